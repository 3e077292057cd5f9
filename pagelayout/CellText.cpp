// Measuring goods cell texts with Qt's text layout through the shared text-fitting routines.
#include "CellText.h"

#include "Globals/bnGrids/bnRichText.h"
#include "Globals/textfit/YRText.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <map>

QImage MeasureImage()
{
    QImage image(1, 1, QImage::Format_ARGB32);
    image.setDotsPerMeterX(3780); // 96 dpi
    image.setDotsPerMeterY(3780);
    return image;
}

const QFont &CellFont(int points)
{
    // Resolving the family asks the font database: the fonts of each size are made once.
    static std::map<int, QFont> fonts;
    auto it = fonts.find(points);
    if (it == fonts.end()) {
        QFont font;
        ApplyFontFamily(font, QStringLiteral("Arial"));
        font.setPointSize(points);
        it = fonts.emplace(points, font).first;
    }
    return it->second;
}

CellText::CellText()
{
    m_document.setDocumentMargin(0);
}

void CellText::Load(const TGlobalGridInfo &rows, int row, int column)
{
    const TNSFields &fields = rows.Row(row).Fields;
    LoadRtf(column < fields.size() ? fields.at(column) : QByteArray(), rows.FontSize(column));
}

void CellText::LoadRtf(const QByteArray &rtf, int points)
{
    m_document.setDefaultFont(CellFont(points));
    LoadRichText(m_document, rtf);
    m_partValid = false;
}

bool CellText::IsParagraphEnd(int p) const
{
    return p >= 0 && p < TextLengthEx() && m_document.characterAt(p) == QChar::ParagraphSeparator;
}

int CellText::CountViewSymbs(QPainter &canvas, const QRect &rect, int start) const
{
    const int length = TextLengthEx();
    if (length == 0)
        return 0;
    const int f = rect.width() > 0 && rect.height() > 0
                      ? firstNotFitting(partFrom(canvas, rect.width(), start), rect.height(), start)
                      : start;
    // The layout counts the final paragraph mark, which the text length leaves out: turn the
    // first position that did not fit into the last one shown.
    if (f == start && length == start && IsParagraphEnd(f - 1))
        return f;
    if (f == start + 1 && IsParagraphEnd(f - 1))
        return f;
    if (f > start)
        return f - 1;
    if (f == start && length == start && IsParagraphEnd(f - 2))
        return f;
    return 0;
}

const QTextDocument &CellText::partFrom(QPainter &canvas, int width, int start) const
{
    width = std::max(1, width);
    start = std::clamp(start, 0, m_document.characterCount() - 1);
    if (m_partValid && m_partWidth == width && m_partStart == start && m_partDevice == canvas.device())
        return m_part ? *m_part : m_document;
    if (start == 0) {
        m_part.reset();
        QTextDocument &whole = const_cast<QTextDocument &>(m_document);
        whole.documentLayout()->setPaintDevice(canvas.device());
        whole.setTextWidth(width);
    } else {
        // Laid out from its own top, as the part is shown at the top of its cell.
        m_part.reset(m_document.clone());
        m_part->documentLayout()->setPaintDevice(canvas.device());
        m_part->setDocumentMargin(0);
        QTextCursor cursor(m_part.get());
        cursor.setPosition(0);
        cursor.setPosition(start, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        m_part->setTextWidth(width);
    }
    m_partValid = true;
    m_partWidth = width;
    m_partStart = start;
    m_partDevice = canvas.device();
    return m_part ? *m_part : m_document;
}

int CellText::firstNotFitting(const QTextDocument &part, qreal height, int start) const
{
    QAbstractTextDocumentLayout *layout = part.documentLayout();
    for (QTextBlock block = part.begin(); block.isValid(); block = block.next()) {
        const qreal top = layout->blockBoundingRect(block).top();
        const QTextLayout *lines = block.layout();
        for (int i = 0; i < lines->lineCount(); ++i) {
            if (top + lines->lineAt(i).y() + lines->lineAt(i).height() > height + 1e-6)
                return start + block.position() + lines->lineAt(i).textStart();
        }
    }
    return start + part.characterCount();
}

bool CellText::FitsOneLine(QPainter &canvas, const QRect &rect, int start) const
{
    return rect.width() > 0 && rect.height() > 0
           && firstNotFitting(partFrom(canvas, rect.width(), start), rect.height(), start) > start;
}

int CellText::NeededHeight(QPainter &canvas, int width, int maxHeight, int start) const
{
    const QTextDocument &part = partFrom(canvas, width, start);
    QAbstractTextDocumentLayout *layout = part.documentLayout();
    qreal fitted = 0;
    for (QTextBlock block = part.begin(); block.isValid(); block = block.next()) {
        const qreal top = layout->blockBoundingRect(block).top();
        const QTextLayout *lines = block.layout();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const qreal bottom = top + lines->lineAt(i).y() + lines->lineAt(i).height();
            if (bottom > maxHeight + 1e-6)
                return std::max(1, int(std::ceil(fitted - 1e-6)));
            fitted = bottom;
        }
    }
    return std::max(1, int(std::ceil(fitted - 1e-6)));
}

int CellText::FirstLineEnd(QPainter &canvas, int width, int start) const
{
    const QTextBlock first = partFrom(canvas, width, start).begin();
    const QTextLayout *lines = first.layout();
    if (lines->lineCount() <= 1)
        return start + first.length(); // the whole paragraph with its mark
    return start + lines->lineAt(1).textStart();
}
