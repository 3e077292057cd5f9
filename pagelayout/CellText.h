// Goods cell texts as the printout wraps them: each text of the page-layout editor's goods rows
// is turned into plain text and wrapped once per font size and width (kept until the text
// changes), so that the sheets break where the printed pages do, and an edit lays out only the
// text that changed.
#pragma once
#include "GoodsRows.h"

#include "Globals/report/RowBreaks.h"

#include <QFont>
#include <QHash>
#include <QString>

#include <memory>

// The font of goods cells: Arial of `points`, no style (made once per size).
const QFont &CellFont(int points);
// The same font as the report measures and draws it (see MemoFont).
QFont PrintedCellFont(int points);

struct TCellLines
{
    QString Text;      // plain, paragraphs ending in LF as the cell editor counts them
    TTextLines Lines;  // wrapped at the column's text width
};

class TCellLinesCache
{
public:
    // Column `column` of the goods row wrapped at `widthMm` in the column's font size, as it
    // prints. Shared, so that what a caller holds outlives the cache dropping it.
    std::shared_ptr<const TCellLines> Get(const TGlobalGridInfo &rows, int row, int column, double widthMm);
    int Size() const { return int(m_lines.size()); }

private:
    struct Key
    {
        QByteArray rtf;
        int points;
        double width;
        QString joinedFirst;
        bool operator==(const Key &) const = default;
    };
    friend size_t qHash(const Key &key, size_t seed) { return qHashMulti(seed, key.rtf, key.points, key.width, key.joinedFirst); }

    QHash<Key, std::shared_ptr<const TCellLines>> m_lines;
};
