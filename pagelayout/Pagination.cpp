// The pagination pass: one sheet at a time, measuring only the grid's last row in each turn.
#include "Pagination.h"

#include "CellText.h"

#include <QPainter>

#include <map>
#include <memory>

namespace {

const QString kNoRoomForLine = QStringLiteral("на страницу не входит даже одна строка текста");

int restOfSheet(const SheetRows &sheet, const SheetGeometry &geometry)
{
    int used = 0;
    for (std::size_t j = 0; j + 1 < sheet.Heights.size(); ++j)
        used += sheet.Heights[j] + 1;
    return geometry.Height - used;
}

QRect textBox(const SheetGeometry &geometry, int column, int rowHeight)
{
    return QRect(geometry.PaddingLeft, geometry.PaddingTop,
                 geometry.ColWidths[std::size_t(column)] - geometry.PaddingLeft - geometry.PaddingRight,
                 rowHeight - geometry.PaddingTop - geometry.PaddingBottom);
}

// The cell texts a pass has loaded: measuring the last row and then sizing it use the same texts.
class TextCache
{
public:
    explicit TextCache(const TGlobalGridInfo &rows) : m_rows(rows) {}
    const CellText &get(int row, int column)
    {
        std::unique_ptr<CellText> &text = m_texts[{row, column}];
        if (!text) {
            text = std::make_unique<CellText>();
            text->Load(m_rows, row, column);
        }
        return *text;
    }

private:
    const TGlobalGridInfo &m_rows;
    std::map<std::pair<int, int>, std::unique_ptr<CellText>> m_texts;
};

struct RowFit
{
    bool overflow = false;
    bool partFits = false;
    QString problem;
};

// Measures every column of the last row and records where each text goes on.
RowFit measureLastRow(SheetRows &sheet, TextCache &texts, const SheetGeometry &geometry, QPainter &canvas)
{
    RowFit fit;
    const std::size_t last = sheet.Rows.size() - 1;
    const int height = sheet.Heights[last];
    for (std::size_t c = 0; c < sheet.Rows[last].size(); ++c) {
        TCellParam &r = sheet.Rows[last][c];
        if (r.FirstChar == -1) {
            r.NextRow = r.DocRow;
            r.NextChar = -1;
            continue;
        }
        const QRect box = textBox(geometry, int(c), height);
        const CellText &text = texts.get(r.DocRow, int(c));
        const int len = text.TextLengthEx();
        r.TextLen = len;
        const int v = box.height() > 0 ? text.CountViewSymbs(canvas, box, r.FirstChar) : 0;
        if (len == 0) {
            // An empty text still takes its one line; without room for it the row moves on.
            if (box.height() > 0 && text.FitsOneLine(canvas, box, 0)) {
                r.NextRow = r.DocRow;
                r.NextChar = -1;
            } else {
                fit.overflow = true;
                r.NextRow = r.DocRow;
                r.NextChar = r.FirstChar;
            }
            continue;
        }
        if (r.FirstChar < v) {
            r.NextRow = r.DocRow;
            if (v == len) {
                r.NextChar = -1;
            } else {
                fit.overflow = fit.partFits = true;
                r.NextChar = v + 1;
            }
            continue;
        }
        const bool onlyFinalMark = (len == v && text.IsParagraphEnd(len - 1) && r.FirstChar == len)
                                   || (len > 1 && r.FirstChar == v && v == len && text.IsParagraphEnd(v - 2));
        r.NextRow = r.DocRow;
        if (onlyFinalMark) {
            r.NextChar = -1;
        } else {
            fit.overflow = true;
            r.NextChar = r.FirstChar;
        }
    }
    if (fit.overflow && !fit.partFits && sheet.Rows.size() == 1) {
        // Nothing of the row fits an empty sheet: moving it on would never end. It shows one
        // line of each text here instead, and the caller is told once.
        fit.problem = kNoRoomForLine;
        fit.overflow = false;
        for (std::size_t c = 0; c < sheet.Rows[last].size(); ++c) {
            TCellParam &r = sheet.Rows[last][c];
            if (r.FirstChar == -1 || r.NextChar == -1)
                continue;
            const CellText &text = texts.get(r.DocRow, int(c));
            const int end = text.FirstLineEnd(canvas, textBox(geometry, int(c), height).width(), r.FirstChar);
            if (end >= r.TextLen) {
                r.NextChar = -1;
            } else {
                r.NextChar = end;
                fit.overflow = fit.partFits = true;
            }
        }
    }
    return fit;
}

// The former last row keeps only the height its parts need.
int contentHeight(const TRowRecords &row, int rowHeight, TextCache &texts, const SheetGeometry &geometry,
                  QPainter &canvas)
{
    int h = 0;
    for (std::size_t c = 0; c < row.size(); ++c) {
        if (row[c].FirstChar == -1)
            continue;
        const QRect box = textBox(geometry, int(c), rowHeight);
        h = std::max(h, texts.get(row[c].DocRow, int(c)).NeededHeight(canvas, box.width(), box.height(), row[c].FirstChar));
    }
    return geometry.PaddingTop + h + geometry.PaddingBottom;
}

TRowRecords freshRow(int docRow, std::size_t columns)
{
    return TRowRecords(columns, TCellParam{docRow, 0, -1, -1, 0});
}

} // namespace

TRowRecords FirstSheetRow(int columns)
{
    return freshRow(0, std::size_t(columns));
}

TRowRecords ContinuationRow(const TRowRecords &previousLast)
{
    TRowRecords row;
    for (const TCellParam &p : previousLast)
        row.push_back({p.NextRow, p.NextChar, -1, -1, p.TextLen});
    return row;
}

SheetPassResult LayOutSheet(SheetRows &sheet, int keep, const TGlobalGridInfo &rows,
                            const SheetGeometry &geometry, QPainter &canvas)
{
    SheetPassResult result;
    sheet.Rows.resize(std::size_t(keep) + 1);
    sheet.Heights.resize(std::size_t(keep) + 1);
    sheet.Heights.back() = keep == 0 ? geometry.Height : restOfSheet(sheet, geometry);

    TextCache texts(rows);
    RowFit fit;
    for (;;) {
        fit = measureLastRow(sheet, texts, geometry, canvas);
        if (!fit.problem.isEmpty())
            result.Problem = fit.problem;
        if (fit.overflow)
            break;
        const int next = sheet.Rows.back().front().DocRow + 1;
        if (!rows.IsRow(next))
            break;
        const std::size_t former = sheet.Rows.size() - 1;
        sheet.Heights[former] = contentHeight(sheet.Rows[former], sheet.Heights[former], texts, geometry, canvas);
        sheet.Rows.push_back(freshRow(next, sheet.Rows[former].size()));
        sheet.Heights.push_back(0);
        sheet.Heights.back() = restOfSheet(sheet, geometry);
    }
    if (!fit.overflow)
        return result;

    result.Overflow = true;
    const TRowRecords &last = sheet.Rows.back();
    for (const TCellParam &r : last) {
        TCellParam cand = r;
        if (fit.partFits) {
            cand.DocRow = r.NextRow;
            cand.FirstChar = r.NextChar;
        } else {
            cand.FirstChar = 0;
        }
        result.Continuation.push_back({cand.DocRow, cand.FirstChar, -1, -1, cand.TextLen});
    }
    if (!fit.partFits) {
        // The row goes whole to the next sheet; the row before it points there.
        TRowRecords &before = sheet.Rows[sheet.Rows.size() - 2];
        for (std::size_t c = 0; c < before.size(); ++c) {
            before[c].NextRow = last[c].DocRow;
            before[c].NextChar = last[c].FirstChar;
        }
        sheet.Rows.pop_back();
        sheet.Heights.pop_back();
        sheet.Heights.back() = restOfSheet(sheet, geometry);
    }
    return result;
}

PaginationResult Paginate(const TGlobalGridInfo &rows, const SheetGeometry &geometry)
{
    PaginationResult result;
    QImage device = MeasureImage();
    QPainter canvas(&device);
    const int columns = int(geometry.ColWidths.size());
    SheetRows sheet;
    sheet.Rows.push_back(rows.Count() > 0 ? FirstSheetRow(columns) : TRowRecords(std::size_t(columns)));
    SheetGeometry sheetGeometry = geometry;
    for (;;) {
        const SheetPassResult pass = LayOutSheet(sheet, 0, rows, sheetGeometry, canvas);
        if (!pass.Problem.isEmpty() && !result.Problems.contains(pass.Problem))
            result.Problems.append(pass.Problem);
        result.Sheets.push_back(std::move(sheet));
        if (!pass.Overflow)
            break;
        sheet = SheetRows{};
        sheet.Rows.push_back(pass.Continuation);
        if (geometry.NextHeight > 0)
            sheetGeometry.Height = geometry.NextHeight;
    }
    return result;
}
