// The numbered messages of the page-layout editor.
#pragma once
#include <QtGlobal>

// adding an empty text to a dictionary
inline constexpr quint32 msgLayoutNothingTyped = 0x40002101;
// the dictionary already holds the text
inline constexpr quint32 msgLayoutAlreadyThere = 0x40002102;
// adding a counterparty (%1 the text)
inline constexpr quint32 msgLayoutAddParty = 0x40002103;
// adding goods to the goods list (%1 the text)
inline constexpr quint32 msgLayoutAddGoods = 0x40002105;
