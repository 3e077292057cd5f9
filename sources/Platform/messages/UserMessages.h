// The numbered messages of the user list.
#pragma once
#include <QtGlobal>

// renaming a user to an empty name
inline constexpr quint32 msgEmptyUserName = 0x40002201;
// renaming a user to the administrator's reserved name (%1 that name)
inline constexpr quint32 msgReservedUserName = 0x40002202;
// the user list could not be written to the configuration file (%1 the reason)
inline constexpr quint32 msgUsersNotWritten = 0x40002203;
