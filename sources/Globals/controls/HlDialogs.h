// The dialog set the program once took from its separate dialog library (date, comment,
// project-service login, about), built in here with the same arguments and results.
#pragma once
#include <QDate>
#include <QString>
#include <QStringList>

class QWidget;

// Entry names, as callers name them in their messages and event-log entries.
inline constexpr char EntryShowDlgSelectDate[] = "ShowDlgSelectDate";
inline constexpr char EntryShowDlgComment[] = "ShowDlgComment";
inline constexpr char EntryShowDlgQelLogin[] = "ShowDlgQelLogin";
inline constexpr char EntryShowDlgAbout[] = "ShowDlgAbout";

// What a caller finds when it asks for an entry. The dialogs are built in, so the answer is
// Ready unless a test has taken the library or an entry away; callers keep their reactions
// to the other two (messages, stopping the work) because those paths are part of their contract.
enum class THlDialogsState { Ready, LibraryMissing, EntryMissing };

// The library's path as callers show it in their messages (environment variables expanded).
QString HlDialogsPath();

// Whether the named entry can be called.
THlDialogsState HlDialogsEntryState(const QString &entry);

// For tests of the callers: while it lives, the library counts as missing (LibraryMissing),
// or the listed entries do (EntryMissing). Guards do not nest.
class THlDialogsUnavailable
{
public:
    explicit THlDialogsUnavailable(THlDialogsState state, const QStringList &entries = {});
    ~THlDialogsUnavailable();
    THlDialogsUnavailable(const THlDialogsUnavailable &) = delete;
    THlDialogsUnavailable &operator=(const THlDialogsUnavailable &) = delete;
};

// Every dialog below is modal through Platform::execModal; its objectName is the entry's name.
// The input dialogs need input a batch run cannot give and are cancelled there (result 0).

// Calendar opened on `date` (moved into range when earlier than `earliest`; an invalid
// `earliest` sets no bound). 1 when the user chose a date, which is then in `date`; 0 otherwise,
// `date` unchanged.
int ShowDlgSelectDate(QDate &date, const QDate &earliest, const QString &caption, const QString &yesText,
                      const QString &noText);

// Comment box pre-filled with `comment`, under `prompt`. 1 when confirmed, with the edited text
// (line breaks as CR LF) in `comment`; 0 when cancelled, `comment` unchanged. `mode` is what
// the callers pass (1); the box is always multi-line.
int ShowDlgComment(QString &comment, const QString &caption, const QString &prompt, const QString &confirmText,
                   const QString &cancelText, int mode);

// Four fields: expert name and password (pre-filled), user name and project number. 1 when the
// user pressed `okText`, the four variables then hold the input as typed; 0 when
// cancelled, all four unchanged. A null `passwordChar` shows the password in clear.
int ShowDlgQelLogin(QString &expertName, QString &expertPassword, QString &userName, QString &projectNumber,
                    const QString &caption, const QString &prompt, const QString &expertNameLabel,
                    const QString &expertPasswordLabel, const QString &okText, const QString &cancelText,
                    QChar passwordChar, const QString &userNameLabel, const QString &projectNumberLabel);

// About box with the product, version and support texts and one button; returns the dialog's
// result (1 when closed with the button, also the batch answer). Date and time formats are
// left alone, so the callers' resetting them afterwards is harmless.
int ShowDlgAbout(QWidget *owner, const QString &caption, const QString &product, const QString &version,
                 const QString &support, const QString &okText);
