// The program-wide variables through which the pages, the data module and the program entry share a run's state.
// All are used on the GUI thread only.
#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// How the editors were opened.
enum TEditMode : quint8 {
    emNone = 0,
    emNew = 1,
    emEdit = 2,
    emTemplate = 3,
    emDuplicate = 4,
    emInsteadDraft = 6,
    emInsteadAnnulled = 7,
};

inline const QString ProgramName = QStringLiteral("QZ7");
inline const QString HomeCountryCode = QStringLiteral("RU");

inline bool WorkStopped = false;
inline bool NormalExit = false;
inline quint8 SyncReminderChoice = 0;    // 1 cancel, 2 start synchronisation, 3 synchronisation to a file
inline int TppNumber = 0;                // chamber number
inline int WorkstationNumber = 0;
inline bool UsersOld = true;             // false on a new installation: start-up creates the administrator
inline QString AddressTPP;
inline QString CurrentUserName = QStringLiteral("unknown");
inline int CurrentUserId = -1;
inline int ReferMinValue = 0;
inline int ReferMaxValue = 0;
inline QString ArchiveFolder;
inline bool SaveAtStart = false;
inline bool SaveAtExit = false;
inline quint8 EditMode = emNone;
inline int EditId = 0;
inline bool DuplicateEdit = false;
inline bool ReadOnlyView = false;
inline int NextBlankNumber = 0;
inline bool PageLayoutSwitch = false;    // run-time only, never stored
inline QString PrinterName;
inline QString ListFilter;
inline QByteArray SearchExpertUtf8;
inline QSet<qint64> SearchIds;        // during one search: the admitted certificates not matched
inline QStringList SearchGoods;
inline QString GoodsFilterField;
inline QString GoodsFilterText;
inline QString ContragentFilterField;
inline QString ContragentFilterText;
