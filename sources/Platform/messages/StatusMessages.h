// The numbered messages of the register's status actions.
#pragma once
#include <QtGlobal>

// deleting a certificate (%1 registration number)
inline constexpr quint32 msgDeleteCertificateQuestion = 0x40001601;
// the comment dialog is missing from the dialog library (%1 library path)
inline constexpr quint32 msgCommentDialogMissing = 0x40001602;
// the dialog library cannot be loaded (%1 library path)
inline constexpr quint32 msgDialogLibraryNotLoaded = 0x40001603;
// status bar during the export to Word
inline constexpr quint32 msgExportingToWord = 0x40001604;
// a link names a registration number no certificate has (%1 the number)
inline constexpr quint32 msgLinkedNotFound = 0x40001605;
// the linked certificate exists but the list does not show it: filter or search (%1 the number)
inline constexpr quint32 msgLinkedNotListed = 0x40001606;
// status bar: an action that opens the editor while there is no editor page
inline constexpr quint32 msgEditorUnavailable = 0x40001607;
// status bar: printing after a status change while there is no print page
inline constexpr quint32 msgPrintUnavailable = 0x40001608;
