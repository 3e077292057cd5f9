// The numbered messages of the settings page.
#pragma once
#include <QtGlobal>

// number range with the upper bound below the lower one
inline constexpr quint32 msgRangeUpperBelowLower = 0x40001901;
// number range holding a number used this year (%1 registration number)
inline constexpr quint32 msgRangeNumberUsed = 0x40001902;
