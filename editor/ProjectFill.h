// Fills the open form editor from a prepared project: the project service's reply, or the
// tables of a Word document. The project is complete before anything is put into the form,
// so that a damaged one leaves the form as it was. Also what both editors' downloads share:
// the login question, the country lookup and the Word file's choice and reading.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include "Platform/messages/EditorMessages.h"

class DataSet;
class PageForm;
class LocalStore;
class QLineEdit;
class QPlainTextEdit;
class TCertificates;
class TfEditSQLite;
struct WordProject;
struct WordProjectBounds;
namespace QelProject {
struct Project;
}

namespace ProjectFill {

// A box of either editor set from the service's reply, where the reply carries the attribute.
void SetIfGiven(QPlainTextEdit *memo, const QelProject::Project &project, const char *name);
void SetIfGiven(QLineEdit *edit, const QelProject::Project &project, const char *name);

// The boxes a Word project fills, as either editor holds them.
struct WordBoxes
{
    QPlainTextEdit *exporter, *importer, *transport, *marks;
    QLineEdit *presentedIn, *country, *date, *applicant;
};
// Each box the document gives, where the box is empty.
void FillEmptyBoxes(const WordBoxes &boxes, const WordProject &project);

// The two-letter code of a country by its name in the countries list; nothing when unknown.
using CountryCode = std::function<std::optional<QString>(const QString &countryName)>;
// The lookup in the countries list (field PP, exact), which keeps its current row.
CountryCode CountryCodeIn(const DataSet &countries);

// A project that came after the user had left its certificate is dropped: the status bar's text
// and the log's.
inline const QString kProjectTooLate = QStringLiteral("Проект не загружен: документ был закрыт");
inline const QString kProjectTooLateLog = QStringLiteral("проект получен после закрытия документа и не загружен");

// What the login dialog of a download gave.
struct QelLogin
{
    QString expertLogin;
    QString expertPassword;
    QString userLogin;
    QString projectNumber; // a whole number, as typed without surrounding blanks
};
// The login dialog of a download, filled with the user's saved account. The account is saved
// once the dialog is confirmed with a whole project number; nothing when cancelled, when the
// number is no whole number (message msgProjectNumberNotWhole) or the dialog cannot be had (msgProjectDialogLibraryMissing/19).
std::optional<QelLogin> AskQelLogin(LocalStore &store, const QString &user, const QByteArray &installationKey);

// Every box the service gives, the font sizes of the edit buffer, box 14 and the goods rows
// (replaced). A destination the countries list does not know leaves the country code as it was
// and says so (message msgProjectCountryUnknown).
void FromService(TfEditSQLite &editor, TCertificates &certificates, const QelProject::Project &project,
                 const CountryCode &countryCode);

// Header boxes only where the form's box is empty; the goods rows replaced by the document's.
void FromWord(TfEditSQLite &editor, const WordProject &project);

// What a certificate takes of a Word project: the limits of its boxes, and its goods rows.
WordProjectBounds CertificateBounds();

// The Word import into an editor: the file asked for, then read on a thread of its own while
// the window is served; the whole project is handed to `apply` on the window's thread, each
// text cut to what its box holds (the clerk is told which were cut), at most as many goods rows
// as a certificate numbers. Nothing is applied when the file is refused (the reason is logged
// under `context` and shown: more goods rows than that among the reasons), when
// the editor left the document before the file was read (said in the status bar), or when
// the editor is gone. False when nothing was started: no file chosen, or an import into this
// editor still runs.
bool ImportWord(PageForm &editor, const std::function<void(const WordProject &)> &apply,
                const std::function<void(const QString &)> &statusText, const QString &context);
// The same into the form editor.
bool ImportWord(TfEditSQLite &editor, const std::function<void(const QString &)> &statusText);
// An import into the editor was started and has not ended.
bool WordImportRunning(const PageForm &editor);

} // namespace ProjectFill
