// Goods rows of the page-layout editor: one rich text (RTF) per goods column of each row, and the
// font size each column is shown in.
#pragma once
#include <QByteArray>
#include <QList>

#include <vector>

// The texts of one goods row, one RTF document per column.
using TNSFields = QList<QByteArray>;

struct TMacroString
{
    TNSFields Fields;
};

// The goods rows of the document; a row's index is the row number the page grids refer to.
class TGlobalGridInfo
{
public:
    static constexpr int kDefaultFontSize = 10;

    int Count() const { return int(m_rows.size()); }
    bool IsRow(int index) const { return index >= 0 && index < Count(); }
    const TMacroString &Row(int index) const { return m_rows.at(std::size_t(index)); }
    TMacroString &Row(int index) { return m_rows.at(std::size_t(index)); }
    void Add(TNSFields fields) { m_rows.push_back(TMacroString{std::move(fields)}); }
    void Delete(int index) { m_rows.erase(m_rows.begin() + index); }
    void Clear() { m_rows.clear(); }

    // Points of the column's text; columns without a size of their own use the default.
    int FontSize(int column) const;
    void SetFontSize(int column, int points);

private:
    std::vector<TMacroString> m_rows;
    std::vector<int> m_fontSizes;
};
