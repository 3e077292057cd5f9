// One goods cell's text as the page-layout editor measures and draws it: the column's RTF laid
// out with the column font, how much of it from a position fits a rectangle, the height a part
// needs, and where its first line ends.
#pragma once
#include "GoodsRows.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QTextDocument>

#include <memory>

class QPaintDevice;

// The font of goods cells: Arial of `points`, no style (made once per size).
const QFont &CellFont(int points);

// A device to measure the layout on when no window is at hand: 96 dpi, as the screen's
// unzoomed pixels that sheet measures are given in.
QImage MeasureImage();

class CellText
{
public:
    CellText();

    // Loads column `column` of the goods row, with the column's font size.
    void Load(const TGlobalGridInfo &rows, int row, int column);
    void LoadRtf(const QByteArray &rtf, int points);
    const QTextDocument &Document() const { return m_document; }

    // Characters of the text (paragraph marks count one each, the final one not at all).
    int TextLengthEx() const { return m_document.characterCount() - 1; }
    // Whether the character at p is a paragraph end; a position outside the text is not.
    bool IsParagraphEnd(int p) const;

    // The last character shown when the text from `start` fills `rect`: the text length when
    // all of it fits, 0 when nothing of it does (also for an empty text).
    int CountViewSymbs(QPainter &canvas, const QRect &rect, int start) const;
    // Whether at least one line of the text from `start` fits the rectangle.
    bool FitsOneLine(QPainter &canvas, const QRect &rect, int start) const;
    // Height in pixels the text from `start` needs at `width`, no more than `maxHeight`
    // (the lines that fit it); an empty part needs its one empty line.
    int NeededHeight(QPainter &canvas, int width, int maxHeight, int start) const;
    // The first character after the first line of the text from `start` at `width`.
    int FirstLineEnd(QPainter &canvas, int width, int start) const;

private:
    // The text from `start` laid out at `width` on the canvas's device; the last one is kept,
    // as measuring a cell and sizing its row ask for the same part.
    const QTextDocument &partFrom(QPainter &canvas, int width, int start) const;
    // The first position after `start` whose line does not end within `height`.
    int firstNotFitting(const QTextDocument &part, qreal height, int start) const;

    QTextDocument m_document;
    mutable std::unique_ptr<QTextDocument> m_part; // null: the part is the document itself
    mutable bool m_partValid = false;
    mutable int m_partWidth = -1;
    mutable int m_partStart = -1;
    mutable const QPaintDevice *m_partDevice = nullptr;
};
