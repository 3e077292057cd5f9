// Putting a prepared project into the form editor.
#include "register/ProjectFill.h"

#include "register/EditSQLite.h"

#include "core/common/CommonQZ7.h"
#include "core/store/CertEditBuffer.h"
#include "core/store/Certificates.h"
#include "core/store/ParamQuery.h"
#include "Globals/dataset/DataSet.h"
#include "Globals/office/WordProject.h"
#include "Globals/qelproject/QelProject.h"
#include "core/common/ProgramState.h"
#include "Platform/BlobText.h"
#include "Platform/Dialogs.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace ProjectFill {

namespace {

// GetCaption turns these ids into text. When a Word import fails, the status line gets the text of
// kMsgActionFailed while the message box shows the exception's own reason.
constexpr quint32 kMsgCountryUnknown = 0x40001421;
constexpr quint32 kMsgActionFailed = 0x40001422;
constexpr quint32 kMsgWordLoading = 0x40001426;

// The goods table holds exactly these rows afterwards (columns by name, the others empty).
void ReplaceGoods(TfEditSQLite &editor, const QList<QMap<QString, QString>> &rows)
{
    DataSet &goods = editor.cdsD();
    goods.DisableControls();
    goods.Close();
    goods.CreateDataSet();
    for (const QMap<QString, QString> &r : rows) {
        // AppendRecord takes values by position, so the list follows GoodsColumns. A key missing
        // from the map gives an empty string and the row keeps its full length; a key not in
        // GoodsColumns is dropped.
        QVariantList values;
        for (const QString &column : TfEditSQLite::GoodsColumns)
            values.append(Platform::wideToBlob(CleanForStore(r.value(column))));
        goods.AppendRecord(values);
    }
    goods.EnableControls();
    goods.First();
    // With no goods rows there is nothing to edit, so the dataset is left as it is.
    if (!goods.IsEmpty())
        goods.Edit();
}

// The last step of both fills. It has to follow the boxes and the goods, because the info panel's
// visibility is worked out from the text that mInfo holds at this moment.
void Finish(TfEditSQLite &editor)
{
    editor.SetEnableActions();
    editor.pInfo->setVisible(!editor.mInfo->toPlainText().isEmpty());
    editor.aChangeExecute(&editor);
}

// Keeps what the clerk has already entered. The test does not trim, so a box holding only spaces
// counts as filled.
void SetIfEmpty(QPlainTextEdit *memo, const QString &text)
{
    if (TfEditSQLite::MemoText(memo).isEmpty())
        TfEditSQLite::SetMemoText(memo, text);
}

void SetIfEmpty(QLineEdit *edit, const QString &text)
{
    if (edit->text().isEmpty())
        edit->setText(text);
}

} // namespace

// Overwrites boxes rather than completing them: a name absent from project.row leaves its box
// alone, while a name present with an empty value clears it.
void FromService(TfEditSQLite &editor, TCertificates &certificates, const QelProject::Project &project,
                 const CountryCode &countryCode)
{
    const auto memo = [&](QPlainTextEdit *box, const char *name) {
        if (project.row.contains(QLatin1String(name)))
            TfEditSQLite::SetMemoText(box, project.value(QLatin1String(name)));
    };
    const auto edit = [&](QLineEdit *box, const char *name) {
        if (project.row.contains(QLatin1String(name)))
            box->setText(project.value(QLatin1String(name)));
    };
    memo(editor.dbeSender, "Sender");
    memo(editor.dbeExporter, "Exporter");
    memo(editor.dbeRecipient, "Recipient");
    memo(editor.dbeImporter, "Importer");
    memo(editor.dbm3, "d3");
    memo(editor.dbm4, "d4");
    edit(editor.dbe112, "d112");
    edit(editor.dbe121, "d121");
    edit(editor.dbe122, "d122");
    edit(editor.dbe123, "d123");
    // dbe122 already has its new text here. When the lookup finds nothing, the filling still goes
    // on after the warning is closed.
    if (project.row.contains(QStringLiteral("d122"))) {
        // A wrong code would go into the registration number: an unknown country keeps the old one.
        if (const std::optional<QString> alpha = countryCode(project.value(QStringLiteral("d122"))))
            editor.DBEditCC->setText(*alpha);
        else
            Platform::showMessage(GetCaption(kMsgCountryUnknown), ProgramName, Platform::MsgIcon::Warning);
    }
    edit(editor.People13, "People13");
    ParamQuery &buffer = certificates.Buffer();
    // The size parameters must stay consecutive: n = 1 writes fSize1 and n = 13 writes fSize1 +
    // 12.
    for (int n = 1; n <= 13; ++n)
        buffer.setValue(CertParam::fSize1 + n - 1, project.fontSize(n));
    const bool noAct = project.noAct();
    // The box is checked when the project has no act. setChecked does not emit clicked, so the
    // click handler is called by hand, and only when the state really changes.
    if (editor.CheckBox_actPresent->isChecked() != noAct) {
        editor.CheckBox_actPresent->setChecked(noAct);
        editor.CheckBox_actPresentClick();
    }
    if (!noAct) {
        memo(editor.Memo_actNumber, "actNumber");
        edit(editor.Edit_actDate, "actDate");
    }
    ReplaceGoods(editor, project.goods);
    Finish(editor);
}

// Unlike FromService, this looks up no country code: presentedIn goes into dbe122 as text and
// DBEditCC is not touched.
void FromWord(TfEditSQLite &editor, const WordProject &project)
{
    SetIfEmpty(editor.dbeExporter, project.exporter);
    SetIfEmpty(editor.dbeImporter, project.importer);
    SetIfEmpty(editor.dbm3, project.transport);
    SetIfEmpty(editor.dbm4, project.marks);
    SetIfEmpty(editor.dbe122, project.presentedIn);
    SetIfEmpty(editor.dbe121, project.country);
    SetIfEmpty(editor.dbe123, project.date);
    SetIfEmpty(editor.People13, project.applicant);
    QList<QMap<QString, QString>> rows;
    // Cells are matched to columns by position. A row with two cells fills the first two columns
    // and value(c) gives empty strings for the rest; surplus cells are ignored.
    for (const QStringList &cells : project.goods) {
        QMap<QString, QString> row;
        for (int c = 0; c < WordProject::GoodsColumns.size(); ++c)
            row.insert(WordProject::GoodsColumns.at(c), cells.value(c));
        rows.append(row);
    }
    ReplaceGoods(editor, rows);
    Finish(editor);
}

QString ChooseWordFile(QWidget *parent)
{
    QFileDialog dialog(parent, QStringLiteral("Выберите проект"), QString(),
                       QStringLiteral("Проекты (*.docx *.doc *.rtf)"));
    dialog.setObjectName(QStringLiteral("OpenDialogW"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("docx"));
    if (Platform::execModal(dialog, Platform::ModalKind::NeedsInput, QDialog::Rejected) != QDialog::Accepted)
        return {};
    // value(0) gives an empty string for an empty list, which callers read the same way as a
    // cancelled dialog.
    return dialog.selectedFiles().value(0);
}

// statusText is called without a test, so it must hold a function. Only the reading is inside the
// try: an exception from FromWord goes on to the caller.
bool ImportWord(TfEditSQLite &editor, const QString &path, const std::function<void(const QString &)> &statusText)
{
    statusText(GetCaption(kMsgWordLoading));
    WordProject project;
    try {
        project = ReadWordProject(path);
    } catch (const std::exception &e) {
        const QString reason = QString::fromUtf8(e.what());
        LogError(QStringLiteral("EditSQLite.TfEditSQLite.aDownLoadWordExecute"), reason);
        statusText(GetCaption(kMsgActionFailed));
        Platform::showMessage(reason, ProgramName, Platform::MsgIcon::Error);
        return false;
    }
    FromWord(editor, project);
    // An empty text takes the loading message off the status line.
    statusText(QString());
    return true;
}

} // namespace ProjectFill
