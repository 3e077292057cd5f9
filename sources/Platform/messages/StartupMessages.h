// The numbered messages of the main program's start-up.
#pragma once
#include <QtGlobal>

// a second start while the program already runs
inline constexpr quint32 msgAlreadyRunning = 0x40001201;
// the workstation settings file cannot be deciphered
inline constexpr quint32 msgConfigNotDeciphered = 0x40001204;
// the workstation settings file cannot be read: it is created anew
inline constexpr quint32 msgConfigRebuilt = 0x40001205;
// the settings were rebuilt although users had been set up: the user list is lost
inline constexpr quint32 msgConfigRebuiltOldUsers = 0x40001206;
// start-up cannot go on: the program closes
inline constexpr quint32 msgRunStopped = 0x40001207;
// a replacement of the data files cut short could be neither completed nor undone (%1 data folder)
inline constexpr quint32 msgDataUnsettled = 0x40001208;
