// The main program's constants and the state of its run, which the program entry owns and hands
// to the data module and the pages. Used on the GUI thread only.
#pragma once
#include <QString>
#include <QtGlobal>

// How the editors were opened.
enum TEditMode : quint8 {
    emNone = 0,
    emNew = 1,
    emEdit = 2,
    emTemplate = 3,
    emDuplicate = 4,
    emUnsupported = 5,    // no opening sets it: the editors refuse it when shown
    emInsteadDraft = 6,
    emInsteadAnnulled = 7,
};

inline const QString ProgramName = QStringLiteral("QZ7");
// The application's title in the captions of the main window and its dialogs. It is not Qt's
// display name: the desktop would add that to every window title a second time.
inline const QString ApplicationTitle = QStringLiteral("QZ-7");
inline const QString HomeCountryCode = QStringLiteral("RU");

// The state of one run of the main program: the installation, the logged-in user with his
// settings, what the editors were opened for and the run's flags. The program entry owns the one
// object and hands it by reference to the data module and the pages; tests make their own.
class RunContext
{
public:
    // The installation: read from the identity and the options.
    int TppNumber = 0;                // chamber number
    int WorkstationNumber = 0;
    QString AddressTPP;
    bool UsersOld = true;             // false on a new installation: start-up creates the administrator

    // The logged-in user.
    QString CurrentUserName = QStringLiteral("unknown");
    int CurrentUserId = -1;

    // The workstation's settings.
    int ReferMinValue = 0;            // the range of registration sequence numbers
    int ReferMaxValue = 0;
    QString ArchiveFolder;
    bool SaveAtStart = false;
    bool SaveAtExit = false;
    bool PageLayoutSwitch = false;    // the page-layout editor instead of the form editor; never stored
    QString PrinterName;

    // What the editors were opened for.
    quint8 EditMode = emNone;
    int EditId = 0;
    bool DuplicateEdit = false;
    bool ReadOnlyView = false;

    // The run.
    bool WorkStopped = false;
    bool NormalExit = false;
    quint8 SyncReminderChoice = 0;    // 1 cancel, 2 start synchronisation, 3 synchronisation to a file
};
