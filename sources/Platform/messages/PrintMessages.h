// The numbered messages of the print page.
#pragma once
#include <QtGlobal>

// help line: printing on the blank is not allowed
inline constexpr quint32 msgBlankPrintNotAllowed = 0x40001803;
// help line: certificate or number imprint mode (%1 blank number)
inline constexpr quint32 msgInsertBlank = 0x40001804;
// help line: copy mode
inline constexpr quint32 msgCopyOnPlainPaper = 0x40001805;
