// Fills the open form editor from a prepared project: the project service's reply, or the
// tables of a Word document. The project is complete before anything is put into the form,
// so that a damaged one leaves the form as it was.
#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;
class TCertificates;
class TfEditSQLite;
struct WordProject;
namespace QelProject {
struct Project;
}

namespace ProjectFill {

// The two-letter code of a country by its name in the countries list; nothing when unknown.
using CountryCode = std::function<std::optional<QString>(const QString &countryName)>;

// Every box the service gives, the font sizes of the edit buffer, box 14 and the goods rows
// (replaced). A destination the countries list does not know leaves the country code as it was
// and says so (message 0x40001421).
void FromService(TfEditSQLite &editor, TCertificates &certificates, const QelProject::Project &project,
                 const CountryCode &countryCode);

// Header boxes only where the form's box is empty; the goods rows replaced by the document's.
void FromWord(TfEditSQLite &editor, const WordProject &project);

// The file dialog of the Word import ("Выберите проект"); empty when cancelled.
QString ChooseWordFile(QWidget *parent);

// The Word import of a chosen file: the whole project is read, then put into the form. False
// when the file was refused: the form is untouched, the reason is logged and shown.
bool ImportWord(TfEditSQLite &editor, const QString &path, const std::function<void(const QString &)> &statusText);

} // namespace ProjectFill
