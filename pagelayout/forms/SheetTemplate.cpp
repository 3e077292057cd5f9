// Template geometry of the sheet forms and the fitting of their box fonts.
#include "SheetTemplate.h"
#include "Globals/report/Report.h"
#include "Globals/textfit/YRText.h"
#include "Globals/common/ProgramState.h"
#include "Platform/Dialogs.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <cmath>

namespace {

// Converts the print template's millimetres to pixels of the form's device and paints and measures
// with the result. Rect serves the editors' layout and the captions, while PaintLines and
// PaintBand walk the objects of one band. The names listed here are those CheckObjects demands
// before the forms are used, because later lookups pass over a missing object silently. The free
// functions at the end set up the forms' look and fit box fonts.
const char *const kRequired[] = {
    "ReportTitle1", "PageHeader1", "PageFooter1", "M1_1", "M2_1", "M3_1", "M4_1", "M4_2", "M4_3", "M4_4", "M4_5", "M5_1",
    "M12_1", "M12_2", "M12_4", "M13_1", "M13_3", "M13_4", "Line1", "Line25",
};

} // namespace

TSheetTemplate::TSheetTemplate(const TReport &report, const QPaintDevice &device)
    : m_report(report), m_dpiX(device.logicalDpiX()), m_dpiY(device.logicalDpiY())
{
}

QStringList TSheetTemplate::MissingObjects(const TReport &report)
{
    QStringList missing;
    for (const char *name : kRequired) {
        const QString n = QString::fromLatin1(name);
        // The list mixes bands and objects, so a name counts as missing only when neither lookup
        // finds it.
        if (!report.FindObject(n) && !report.FindBand(n))
            missing += n;
    }
    return missing;
}

bool TSheetTemplate::CheckObjects(const TReport &report)
{
    const QStringList missing = MissingObjects(report);
    if (missing.isEmpty())
        return true;
    Platform::showMessage(QStringLiteral("Шаблон печати \"QZ7.fr3\" не подходит для редактора по листам: в нём нет ")
                              + missing.join(QStringLiteral(", ")) + QLatin1Char('.'),
                          ProgramName, Platform::MsgIcon::Error);
    return false;
}

// Rounds to the nearest pixel: 10 mm at 96 dpi is 37.8, which gives 38.
int TSheetTemplate::px(double mm, int dpi) const
{
    return int(std::lround(mm * dpi / 25.4));
}

int TSheetTemplate::TenthsToX(int tenths) const
{
    return TruncMulDiv10(tenths, m_dpiX * 100, 2540);
}

int TSheetTemplate::TenthsToY(int tenths) const
{
    return TruncMulDiv10(tenths, m_dpiY * 100, 2540);
}

// An unknown name gives an empty rectangle, so an editor placed on it would have no size.
QRect TSheetTemplate::Rect(const QString &name) const
{
    const TReportObject *o = m_report.FindObject(name);
    if (!o)
        return {};
    return QRect(px(o->Left, m_dpiX), px(o->Top, m_dpiY), px(o->Width, m_dpiX), px(o->Height, m_dpiY));
}

// Draws the band's lines, then its visible memos whose names begin with "k", in the template's own
// fonts and alignment. Other memos are skipped.
void TSheetTemplate::PaintBand(QPainter &painter, const QString &band, const QPoint &origin) const
{
    PaintLines(painter, band, origin);
    const TReportBand *b = m_report.FindBand(band);
    if (!b)
        return;
    painter.save();
    for (const auto &o : b->Objects) {
        if (!o->Visible || o->Kind != TObjectKind::Memo || !o->Name.startsWith(QLatin1Char('k')))
            continue;
        QFont f(ResolveFontFamily(o->FontName));
        f.setPointSize(o->FontSize);
        f.setBold(o->Bold);
        painter.setFont(f);
        const QRect r(origin + QPoint(px(o->Left, m_dpiX), px(o->Top, m_dpiY)),
                      QSize(px(o->Width, m_dpiX), px(o->Height, m_dpiY)));
        painter.drawText(r, int(o->HAlign | o->VAlign) | Qt::TextWordWrap, o->Text);
    }
    painter.restore();
}

// Joins the rectangles of the caption's memos, applies origin and inset, and measures the text
// there. No memo found means an empty result, which PaintCaptions takes as a sign to skip the
// caption.
QRect TSheetTemplate::CaptionTextRect(const QFont &font, const TSheetCaption &caption, const QPoint &origin, QFont *fitted) const
{
    QRect r;
    for (const QString &memo : caption.memos)
        r = r.united(Rect(memo));
    if (r.isEmpty())
        return {};
    r = r.translated(origin).adjusted(caption.leftInset, 0, 0, 0);
    QFont f = font;
    QRect text = QFontMetrics(f).boundingRect(r, caption.flags, caption.text);
    // Shrinks one pixel at a time until the text lies inside the box. Starting at 11 it tries 10,
    // 9, 8, 7 and 6, then stops even if the text is still too large.
    for (int pixels = f.pixelSize(); caption.whole && pixels > 6 && !r.contains(text); --pixels) {
        f.setPixelSize(pixels - 1);
        text = QFontMetrics(f).boundingRect(r, caption.flags, caption.text);
    }
    if (fitted)
        *fitted = f;
    return text;
}

void TSheetTemplate::PaintCaptions(QPainter &painter, const QList<TSheetCaption> &captions, const QPoint &origin) const
{
    painter.save();
    painter.setPen(Qt::black);
    // Kept before the loop so that each caption starts from the caller's font, not from the size
    // fitted for the one before.
    const QFont font = painter.font();
    for (const TSheetCaption &c : captions) {
        QFont fitted;
        const QRect text = CaptionTextRect(font, c, origin, &fitted);
        if (text.isEmpty())
            continue;
        QRect r;
        for (const QString &memo : c.memos)
            r = r.united(Rect(memo));
        r = r.translated(origin).adjusted(c.leftInset, 0, 0, 0);
        painter.setFont(fitted);
        // Text that does not fit even after shrinking is cut at its own box instead of running
        // into the next one.
        painter.setClipRect(r);
        painter.drawText(r, c.flags, c.text);
    }
    painter.restore();
}

void TSheetTemplate::PaintLines(QPainter &painter, const QString &band, const QPoint &origin) const
{
    const TReportBand *b = m_report.FindBand(band);
    if (!b)
        return;
    // Lines reaching below the band are cut at its foot, so they do not run on past the header or
    // footer.
    const int foot = origin.y() + px(b->Height, m_dpiY);
    painter.save();
    painter.setPen(QPen(Qt::black, 1));
    for (const auto &o : b->Objects) {
        if (!o->Visible || o->Kind != TObjectKind::Line)
            continue;
        const QPoint from = origin + QPoint(px(o->Left, m_dpiX), px(o->Top, m_dpiY));
        QPoint to = from + QPoint(px(o->Width, m_dpiX), px(o->Height, m_dpiY));
        to.setY(std::min(to.y(), foot));
        // The frame's right edge lies on the sheet's edge: kept on the last pixel column.
        const int right = painter.device()->width() - 1;
        painter.drawLine(QPoint(std::min(from.x(), right), from.y()), QPoint(std::min(to.x(), right), to.y()));
    }
    painter.restore();
}

// A child widget does not fill its background by default, so the white window colour needs
// auto-fill to show.
void MakeSheetForm(QWidget *form, const QString &name)
{
    form->setObjectName(name);
    form->setAutoFillBackground(true);
    QPalette p = form->palette();
    p.setColor(QPalette::Window, Qt::white);
    form->setPalette(p);
}

void ShowDisabledAsPrinted(QWidget *control)
{
    QPalette p = control->palette();
    p.setColor(QPalette::Disabled, QPalette::Text, Qt::black);
    p.setColor(QPalette::Disabled, QPalette::WindowText, Qt::black);
    p.setColor(QPalette::Disabled, QPalette::Base, Qt::white);
    control->setPalette(p);
}

int ControlFontSize(const QWidget *control)
{
    return control->font().pointSize();
}

void SetControlFontSize(QWidget *control, int points)
{
    QFont f = control->font();
    f.setPointSize(points);
    control->setFont(f);
}

// Sets the largest size from 10 down to 6 points at which the text fits, and returns it. If none
// fits, the control is left at 6. The control must be a memo or a one-line edit, since the text is
// read without a further check.
int FitControlFont(QWidget *control)
{
    const auto *memo = qobject_cast<QPlainTextEdit *>(control);
    const QString text = memo ? memo->toPlainText() : qobject_cast<QLineEdit *>(control)->text();
    // The contents rectangle, not the viewport's: a hidden memo's viewport is sized only when shown.
    QRect room = control->contentsRect();
    if (memo) {
        const int margin = int(memo->document()->documentMargin());
        room.adjust(margin, margin, -margin, -margin);
    }
    // Keeps five pixels free at the right, so the text is judged against a slightly narrower box.
    room.setRight(room.right() - 5);
    for (int size = 10; size >= 6; --size) {
        SetControlFontSize(control, size);
        const QFontMetrics fm(control->font());
        // A memo is wrapped to the room's width in a rectangle 100000 high, so its full height can
        // be compared; a one-line edit is judged by width alone.
        const bool fits = memo
            ? fm.boundingRect(QRect(0, 0, std::max(room.width(), 1), 100000), Qt::TextWordWrap, text).height()
                  <= room.height()
            : fm.horizontalAdvance(text) <= room.width();
        if (fits)
            return size;
    }
    return 6;
}
