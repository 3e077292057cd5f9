// Putting a prepared project into the form editor.
#include "ProjectFill.h"

#include "EditSQLite.h"
#include "CertificateBoxes.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/PageForm.h"
#include "store/CertEditBuffer.h"
#include "store/CertificateSave.h"
#include "store/QelCredentials.h"
#include "store/Certificates.h"
#include "store/ParamQuery.h"
#include "store/StoreSchema.h"
#include "Globals/controls/HlDialogs.h"
#include "Globals/dataset/DataSet.h"
#include "Globals/office/WordProject.h"
#include "Globals/qelproject/QelProject.h"
#include "Globals/common/ProgramState.h"
#include "Platform/BlobText.h"
#include "Platform/Dialogs.h"
#include "Platform/RunAside.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include "Platform/messages/EditorMessages.h"

namespace ProjectFill {

namespace {

// The cells of a Word project's goods row: the box's number and the goods row's value it fills
// (its index in StoreSchema::GoodsColumns). The form has one cell for box 7 and one for box 10:
// the kind of package and the net mass.
struct WordGoodsBox
{
    const char16_t *label;
    int value;
};
constexpr WordGoodsBox kWordGoodsBoxes[] = {{u"Графа 6", 0}, {u"Графа 7", 2},  {u"Графа 8", 3},
                                            {u"Графа 9", 4}, {u"Графа 10", 6}, {u"Графа 11", 7}};
static_assert(std::size(kWordGoodsBoxes) == std::size_t(WordProject::GoodsCells));

// The goods table holds exactly these rows afterwards (columns by name, the others empty).
void ReplaceGoods(TfEditSQLite &editor, const QList<QMap<QString, QString>> &rows)
{
    DataSet &goods = editor.cdsD();
    goods.DisableControls();
    goods.Close();
    goods.CreateDataSet();
    for (const QMap<QString, QString> &r : rows) {
        QVariantList values;
        for (const QString &column : StoreSchema::goodsColumnNames())
            values.append(Platform::wideToBlob(CleanForStore(r.value(column))));
        goods.AppendRecord(values);
    }
    goods.EnableControls();
    goods.First();
    if (!goods.IsEmpty())
        goods.Edit();
}

void Finish(TfEditSQLite &editor)
{
    editor.SetEnableActions();
    editor.pInfo->setVisible(!editor.mInfo->toPlainText().isEmpty());
    editor.aChangeExecute(&editor);
}

void SetIfEmpty(QPlainTextEdit *memo, const QString &text)
{
    if (MemoText(memo).isEmpty())
        SetMemoText(memo, text);
}

void SetIfEmpty(QLineEdit *edit, const QString &text)
{
    if (edit->text().isEmpty())
        edit->setText(text);
}

} // namespace

void SetIfGiven(QPlainTextEdit *memo, const QelProject::Project &project, const char *name)
{
    if (project.row.contains(QLatin1String(name)))
        SetMemoText(memo, project.value(QLatin1String(name)));
}

void SetIfGiven(QLineEdit *edit, const QelProject::Project &project, const char *name)
{
    if (project.row.contains(QLatin1String(name)))
        edit->setText(project.value(QLatin1String(name)));
}

CountryCode CountryCodeIn(const DataSet &countries)
{
    return [&countries](const QString &name) -> std::optional<QString> {
        const int pp = countries.FieldByName(QStringLiteral("PP")).Index();
        const int alpha = countries.FieldByName(QStringLiteral("alpha")).Index();
        for (int r = 0; r < countries.RecordCount(); ++r)
            if (countries.RowValue(r, pp).toString() == name)
                return countries.RowValue(r, alpha).toString();
        return std::nullopt;
    };
}

std::optional<QelLogin> AskQelLogin(LocalStore &store, const QString &user, const QByteArray &installationKey)
{
    switch (HlDialogsEntryState(QLatin1String(EntryShowDlgQelLogin))) {
    case THlDialogsState::LibraryMissing:
        Platform::showMessage(GetCaption(msgProjectDialogLibraryMissing), ProgramName, Platform::MsgIcon::Error);
        return std::nullopt;
    case THlDialogsState::EntryMissing:
        Platform::showMessage(GetCaption(msgProjectLoginDialogMissing), ProgramName, Platform::MsgIcon::Error);
        return std::nullopt;
    case THlDialogsState::Ready:
        break;
    }
    const QelCredentials::Account saved = QelCredentials::Read(store, user, installationKey);
    QString login = saved.login, password = saved.password, userLogin, number;
    if (ShowDlgQelLogin(login, password, userLogin, number, QStringLiteral("Сертификат QZ-7 :Подключение к QEL"),
                        QStringLiteral("Укажите логин пользователя и номер проекта сертификата!"),
                        QStringLiteral("Имя эксперта"), QStringLiteral("Пароль эксперта"), QStringLiteral("Получить"),
                        QStringLiteral("Отменить"), QLatin1Char('*'), QStringLiteral("Имя пользователя"),
                        QStringLiteral("Номер проекта сертификата"))
        != 1)
        return std::nullopt;
    bool ok = false;
    number = number.trimmed();
    number.toInt(&ok, 10);
    if (!ok) {
        Platform::showMessage(GetCaption(msgProjectNumberNotWhole), ProgramName, Platform::MsgIcon::Error);
        return std::nullopt;
    }
    // The names travel as fields of the worker's command line, split at commas: an empty one or
    // one with a comma would fail only after the first requests, and a kept one every time after.
    for (const auto &[value, caption] : {std::pair{login, QStringLiteral("Имя эксперта")},
                                         std::pair{userLogin, QStringLiteral("Имя пользователя")}}) {
        const QString refusal = value.trimmed().isEmpty() ? QStringLiteral("Не заполнено поле «%1».")
                                : value.contains(QLatin1Char(',')) ? QStringLiteral("Поле «%1» не может содержать запятую.")
                                                                   : QString();
        if (!refusal.isEmpty()) {
            Platform::showMessage(refusal.arg(caption), ProgramName, Platform::MsgIcon::Error);
            return std::nullopt;
        }
    }
    if (password.contains(QLatin1Char('\n')) || password.contains(QLatin1Char('\r'))) {
        Platform::showMessage(QStringLiteral("Пароль эксперта не может содержать перевод строки."), ProgramName,
                              Platform::MsgIcon::Error);
        return std::nullopt;
    }
    QelCredentials::Save(store, user, installationKey, {login, password});
    return QelLogin{login, password, userLogin, number};
}

void FromService(TfEditSQLite &editor, TCertificates &certificates, const QelProject::Project &project,
                 const CountryCode &countryCode)
{
    const auto memo = [&](QPlainTextEdit *box, const char *name) { SetIfGiven(box, project, name); };
    const auto edit = [&](QLineEdit *box, const char *name) { SetIfGiven(box, project, name); };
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
    if (project.row.contains(QStringLiteral("d122"))) {
        // A wrong code would go into the registration number: an unknown country keeps the old one.
        if (const std::optional<QString> alpha = countryCode(project.value(QStringLiteral("d122"))))
            editor.DBEditCC->setText(*alpha);
        else
            Platform::showMessage(GetCaption(msgProjectCountryUnknown), ProgramName, Platform::MsgIcon::Warning);
    }
    edit(editor.People13, "People13");
    ParamQuery &buffer = certificates.Buffer();
    for (int n = 1; n <= 13; ++n)
        buffer.setValue(CertParam::fSize1 + n - 1, project.fontSize(n));
    const bool noAct = project.noAct();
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

void FillEmptyBoxes(const WordBoxes &boxes, const WordProject &project)
{
    SetIfEmpty(boxes.exporter, project.exporter);
    SetIfEmpty(boxes.importer, project.importer);
    SetIfEmpty(boxes.transport, project.transport);
    SetIfEmpty(boxes.marks, project.marks);
    SetIfEmpty(boxes.presentedIn, project.presentedIn);
    SetIfEmpty(boxes.country, project.country);
    SetIfEmpty(boxes.date, project.date);
    SetIfEmpty(boxes.applicant, project.applicant);
}

void FromWord(TfEditSQLite &editor, const WordProject &project)
{
    FillEmptyBoxes({editor.dbeExporter, editor.dbeImporter, editor.dbm3, editor.dbm4, editor.dbe122, editor.dbe121,
                    editor.dbe123, editor.People13},
                   project);
    QList<QMap<QString, QString>> rows;
    for (const QStringList &cells : project.goods) {
        QMap<QString, QString> row;
        for (std::size_t c = 0; c < std::size(kWordGoodsBoxes); ++c)
            row.insert(StoreSchema::goodsColumnNames().at(kWordGoodsBoxes[c].value), cells.value(qsizetype(c)));
        rows.append(row);
    }
    ReplaceGoods(editor, rows);
    Finish(editor);
}

namespace {

// The file dialog of the Word import ("Выберите проект"); empty when cancelled.
QString ChooseWordFile(QWidget *parent)
{
    QFileDialog dialog(parent, QStringLiteral("Выберите проект"), QString(),
                       QStringLiteral("Проекты (*.docx *.doc *.rtf)"));
    dialog.setObjectName(QStringLiteral("OpenDialogW"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("docx"));
    if (Platform::execModal(dialog, Platform::ModalKind::NeedsInput, QDialog::Rejected) != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

// The object a running import hangs under its editor: while it is there, no second one starts;
// the read file's project comes to it, so that it goes with a closed editor.
const QString kWordImport = QStringLiteral("ProjectFill.WordImport");

// The header boxes a Word project fills, in the order of WordProject::HeaderBoxes, with what
// each holds: the limits the certificate's check and the form editor's warnings hold them to.
struct WordBox
{
    const char16_t *label;
    int limit;
};
constexpr WordBox kWordHeaderBoxes[] = {
    {u"Графа 1 (экспортёр)", 720},           {u"Графа 2 (импортёр)", 720},
    {u"Графа 3 (транспорт)", 720},           {u"Графа 5 (отметки)", 720},
    {u"Графа 4 (для представления в)", 70},  {u"Графа 13 (страна)", 70},
    {u"Графа 13 (дата)", 10},                {u"Графа 13 (Ф.И.О.)", 140},
};
static_assert(std::size(kWordHeaderBoxes) == std::tuple_size_v<decltype(WordProjectBounds::header)>);

// What the clerk is told of the texts cut: each box and, for goods, the rows.
QString CutText(const WordProject &project, const WordProjectBounds &bounds)
{
    QStringList lines;
    for (std::size_t i = 0; i < std::size(kWordHeaderBoxes); ++i)
        if (project.cut.contains(WordProject::Cut{0, int(i)}))
            lines << QStringLiteral("%1: до %2 знаков").arg(QString::fromUtf16(kWordHeaderBoxes[i].label)).arg(bounds.header[i]);
    constexpr int kRowsNamed = 10;
    for (std::size_t c = 0; c < std::size(kWordGoodsBoxes); ++c) {
        QStringList rows;
        int more = 0;
        for (const WordProject::Cut &cut : project.cut)
            if (cut.goodsRow > 0 && cut.box == int(c)) {
                if (rows.size() < kRowsNamed)
                    rows << QString::number(cut.goodsRow);
                else
                    ++more;
            }
        if (rows.isEmpty())
            continue;
        QString line = QStringLiteral("%1, %2 %3").arg(QString::fromUtf16(kWordGoodsBoxes[c].label),
                                                      rows.size() == 1 ? QStringLiteral("строка") : QStringLiteral("строки"),
                                                      rows.join(QStringLiteral(", ")));
        if (more > 0)
            line += QStringLiteral(" и ещё %1").arg(more);
        lines << line + QStringLiteral(": до %1 знаков").arg(bounds.goods[c]);
    }
    return QStringLiteral("Текст проекта не поместился в графы сертификата и обрезан:\n") + lines.join(QLatin1Char('\n'));
}
} // namespace

WordProjectBounds CertificateBounds()
{
    WordProjectBounds bounds;
    for (std::size_t i = 0; i < bounds.header.size(); ++i)
        bounds.header[i] = kWordHeaderBoxes[i].limit;
    for (std::size_t i = 0; i < bounds.goods.size(); ++i)
        bounds.goods[i] = StoreSchema::GoodsColumns[std::size_t(kWordGoodsBoxes[i].value)].limit;
    // As many goods rows as the goods number (box 6, of its limit's digits) can number.
    bounds.rows = 1;
    for (int digits = StoreSchema::GoodsColumns[0].limit; digits > 0; --digits)
        bounds.rows *= 10;
    bounds.rows -= 1;
    // Some two hundred and fifty sheets of goods: far beyond any certificate, and still laid out
    // by the page-layout editor in a few seconds.
    bounds.goodsText = 500000;
    return bounds;
}

bool WordImportRunning(const PageForm &editor)
{
    return editor.findChild<QObject *>(kWordImport, Qt::FindDirectChildrenOnly) != nullptr;
}

bool ImportWord(PageForm &editor, const std::function<void(const WordProject &)> &apply,
                const std::function<void(const QString &)> &statusText, const QString &context)
{
    if (WordImportRunning(editor))
        return false;
    statusText(QString());
    const QString path = ChooseWordFile(&editor);
    if (path.isEmpty() || WordImportRunning(editor))
        return false;
    auto *running = new QObject(&editor);
    running->setObjectName(kWordImport);
    statusText(GetCaption(msgLoadingWordDocument));
    // A .doc is converted by LibreOffice, which may take a while: the window is served meanwhile.
    // The program's end does not wait for a reading nobody will take.
    const WordProjectBounds bounds = CertificateBounds();
    Platform::RunAside(
        running, [path, bounds] { return ReadWordProject(path, bounds, Platform::AsideAbandoned); },
        [running, &editor, session = editor.Session(), apply, statusText, context,
         bounds](Platform::AsideResult<WordProject> result) {
            delete running;
            WordProject project;
            try {
                project = result.take();
            } catch (const std::exception &e) {
                const QString reason = QString::fromUtf8(e.what());
                LogError(context, reason);
                statusText(GetCaption(msgActionEndedWithError));
                Platform::showMessage(reason, ProgramName, Platform::MsgIcon::Error);
                return;
            }
            if (editor.Session() != session) {
                LogError(context, kProjectTooLateLog);
                statusText(kProjectTooLate);
                return;
            }
            apply(project);
            statusText(QString());
            if (!project.cut.isEmpty())
                Platform::showMessage(CutText(project, bounds), ProgramName, Platform::MsgIcon::Warning);
        });
    return true;
}

bool ImportWord(TfEditSQLite &editor, const std::function<void(const QString &)> &statusText)
{
    return ImportWord(
        editor, [&editor](const WordProject &project) { FromWord(editor, project); }, statusText,
        QStringLiteral("EditSQLite.TfEditSQLite.aDownLoadWordExecute"));
}

} // namespace ProjectFill
