// Goods rows of the page-layout editor and their column font sizes.
#include "GoodsRows.h"

int TGlobalGridInfo::FontSize(int column) const
{
    if (column < 0 || column >= int(m_fontSizes.size()) || m_fontSizes[std::size_t(column)] <= 0)
        return kDefaultFontSize;
    return m_fontSizes[std::size_t(column)];
}

void TGlobalGridInfo::SetFontSize(int column, int points)
{
    if (column < 0)
        return;
    if (column >= int(m_fontSizes.size()))
        m_fontSizes.resize(std::size_t(column) + 1, 0);
    m_fontSizes[std::size_t(column)] = points;
}
