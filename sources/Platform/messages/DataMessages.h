// The numbered messages of the data module and the store: the store's state, the certificate check's findings, status changes.
#pragma once
#include <QtGlobal>

// the workstation identity cannot be read (%1 program folder)
inline constexpr quint32 msgIdentityUnreadable = 0x40001301;
// a dictionary file cannot be deciphered
inline constexpr quint32 msgDictionaryNotDeciphered = 0x40001302;
// a damaged dictionary file was set aside: the program has to be restarted (%1 the file, %2 its new name)
inline constexpr quint32 msgDictionaryDamaged = 0x40001303;
// no database yet: a new empty one is created (%1 program folder)
inline constexpr quint32 msgNoDatabaseYet = 0x40001304;
// the database cannot be worked with: damaged, unreadable, too old (%1 its file, %2 why)
inline constexpr quint32 msgDatabaseUnusable = 0x40001305;
// an old database is about to be converted
inline constexpr quint32 msgDatabaseConversion = 0x40001306;
// the database belongs to another installation
inline constexpr quint32 msgForeignDatabase = 0x40001307;
// the findings of a certificate check (%1 findings)
inline constexpr quint32 msgCheckFindings = 0x40001308;
// a status change could not be stored (%1 error text)
inline constexpr quint32 msgStatusNotChanged = 0x40001309;
// no free sequence number left in the workstation's range
inline constexpr quint32 msgNoFreeSequenceNumber = 0x4000130A;
// finding: wrong destination code in the registration number (%1 findings so far)
inline constexpr quint32 msgFindingDestinationCode = 0x4000130B;
// finding: blank number is zero (%1 findings so far)
inline constexpr quint32 msgFindingNoBlankNumber = 0x4000130C;
// finding: blank number used elsewhere (%1 findings so far, %2 blank number, %3 other certificate)
inline constexpr quint32 msgFindingBlankUsed = 0x4000130D;
// finding: registration number used elsewhere (%1 findings so far, %2 number, %3 other certificate)
inline constexpr quint32 msgFindingNumberUsed = 0x4000130E;
// finding: neither consignor nor exporter (%1 findings so far)
inline constexpr quint32 msgFindingNoConsignor = 0x4000130F;
// finding: neither consignee nor importer (%1 findings so far)
inline constexpr quint32 msgFindingNoConsignee = 0x40001310;
// finding: sequence number outside the workstation's range (%1 findings so far)
inline constexpr quint32 msgFindingOutsideRange = 0x40001311;
// finding: box 12 date unreadable (%1 findings so far)
inline constexpr quint32 msgFindingBox12Date = 0x40001312;
// finding: box 12 date too old (%1 findings so far)
inline constexpr quint32 msgFindingBox12DateOld = 0x40001313;
// finding: a text over its length limit (%1 findings so far, %2 field label)
inline constexpr quint32 msgFindingTextTooLong = 0x40001314;
// finding: box 13 date missing or unreadable (%1 findings so far)
inline constexpr quint32 msgFindingBox13Date = 0x40001315;
// finding: a blank number that does not fit the blank's seven digits (%1 findings so far, %2 number)
inline constexpr quint32 msgFindingBlankTooLong = 0x40001316;
// a dictionary file found damaged during the work was set aside; the work goes on with the
// dictionary empty (%1 the file, %2 its new name, %3 the dictionary's name)
inline constexpr quint32 msgDictionaryDamagedInWork = 0x40001317;
// a dictionary starts empty because its file was found damaged (%1 the dictionary's name, %2 the
// file, %3 the name of its damaged copy)
inline constexpr quint32 msgDictionaryStartsEmpty = 0x40001318;
// finding: the countries dictionary is empty, no country can be checked (%1 findings so far)
inline constexpr quint32 msgFindingNoCountries = 0x40001319;
// a save asked for in a run whose work has been stopped
inline constexpr quint32 msgRunStoppedNothingSaved = 0x4000131A;
// the goods file, there at the start, was gone at its first use: the work goes on with the
// dictionary empty (%1 the file, %2 the dictionary's name)
inline constexpr quint32 msgDictionaryGoneInWork = 0x4000131B;
// a dictionary's update file does not read: it was kept aside and not installed (%1 the
// dictionary's name, %2 the update file, %3 its new name)
inline constexpr quint32 msgDictionaryUpdateDamaged = 0x4000131C;
// a dictionary starts empty: its file is missing and no damaged copy lies beside it (%1 the
// dictionary's name, %2 the file)
inline constexpr quint32 msgDictionaryMissing = 0x4000131D;
