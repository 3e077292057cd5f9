// The numbered messages of the editors and the register: saves, dates, dictionaries, project downloads.
#pragma once
#include <QtGlobal>

// another run has taken over the database: nothing can be saved
inline constexpr quint32 msgDatabaseTakenOver = 0x40001401;
// saving a duplicate that can no longer be changed afterwards
inline constexpr quint32 msgSaveDuplicateQuestion = 0x40001402;
// blank number is not a whole number (first pass)
inline constexpr quint32 msgBlankNotDigits = 0x40001403;
// box 12 date unreadable
inline constexpr quint32 msgBox12DateUnreadable = 0x40001404;
// box 13 date unreadable
inline constexpr quint32 msgBox13DateUnreadable = 0x40001405;
// the year digit of the registration number is not a digit
inline constexpr quint32 msgNumberYearUnreadable = 0x40001406;
// the sequence part of the registration number is not a number
inline constexpr quint32 msgNumberSequenceUnreadable = 0x40001407;
// save without an edit mode
inline constexpr quint32 msgNoEditModeToSave = 0x40001408;
// save in an edit mode that cannot be saved
inline constexpr quint32 msgEditModeNotSavable = 0x40001409;
// blank number is not a whole number (second pass)
inline constexpr quint32 msgBlankNotWhole = 0x4000140A;
// creation date of the document unusable
inline constexpr quint32 msgCreationDateUnusable = 0x4000140B;
// status change date of the document unusable
inline constexpr quint32 msgStatusDateUnusable = 0x4000140C;
// creation and status change dates cannot be compared
inline constexpr quint32 msgDatesNotComparable = 0x4000140D;
// a save or link update failed and was rolled back (%1 error text)
inline constexpr quint32 msgSaveRolledBack = 0x4000140E;
// info line while unsaved changes are pending
inline constexpr quint32 msgUnsavedChangesPending = 0x4000140F;
// leaving the editor with unsaved changes
inline constexpr quint32 msgSaveChangesQuestion = 0x40001410;
// editor shown without an edit mode
inline constexpr quint32 msgEditorWithoutMode = 0x40001411;
// editor shown in an edit mode it does not support
inline constexpr quint32 msgEditorModeUnsupported = 0x40001412;
// the editor's form could not be prepared
inline constexpr quint32 msgEditorFormFailed = 0x40001413;
// adding a counterparty with both texts empty
inline constexpr quint32 msgNothingTyped = 0x40001414;
// the dictionary already holds the entry
inline constexpr quint32 msgAlreadyThere = 0x40001415;
// adding a counterparty (%1 first text, %2 second text)
inline constexpr quint32 msgAddParty = 0x40001416;
// copying a goods value to every goods row (%1 the value)
inline constexpr quint32 msgCopyToEveryGoodsRow = 0x40001417;
// project download: the dialog library is missing
inline constexpr quint32 msgProjectDialogLibraryMissing = 0x40001418;
// project download: the login dialog is missing from the library
inline constexpr quint32 msgProjectLoginDialogMissing = 0x40001419;
// project number is not a whole number
inline constexpr quint32 msgProjectNumberNotWhole = 0x4000141A;
// status bar while a project or document is being read
inline constexpr quint32 msgLoadingData = 0x4000141B;
// project service: connection failed (%1 system error text)
inline constexpr quint32 msgProjectConnectFailed = 0x4000141C;
// project service: request could not be sent (%1 system error text)
inline constexpr quint32 msgProjectSendFailed = 0x4000141D;
// project service: no such project
inline constexpr quint32 msgProjectNotFound = 0x4000141E;
// project service: access refused
inline constexpr quint32 msgProjectAccessRefused = 0x4000141F;
// project service: any other error answer (%1 the server's error)
inline constexpr quint32 msgProjectServerError = 0x40001420;
// the country code of a project is unknown
inline constexpr quint32 msgProjectCountryUnknown = 0x40001421;
// an action ended with an error (status bar or log line)
inline constexpr quint32 msgActionEndedWithError = 0x40001422;
// adding an empty value to a dictionary, or the addition refused
inline constexpr quint32 msgNoText = 0x40001423;
// adding goods to the goods list (%1 the text)
inline constexpr quint32 msgAddGoods = 0x40001424;
// adding a packaging kind (%1 the text)
inline constexpr quint32 msgAddUnit = 0x40001425;
// status bar while a Word document is being read
inline constexpr quint32 msgLoadingWordDocument = 0x40001426;
