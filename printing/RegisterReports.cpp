// The register's list and certificate reports and their preview window.
#include "RegisterReports.h"

#include "AskPdfPath.h"
#include "CertificateData.h"
#include "CertificateTemplate.h"
#include "ReportFunctions.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "store/CertificateReads.h"
#include "store/LocalStore.h"
#include "Globals/report/ReportPrinter.h"
#include "Platform/AppRoot.h"
#include "Platform/Dialogs.h"
#include "Platform/sqlite/SqlValues.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QPrintDialog>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Builds the register's two reports and shows finished pages in a modal preview. ConditionRows
// turns the last search into two-column rows, which loadHeader binds to a report template as a
// data set. BuildListReport prepares one report from them; BuildCertsReport prepares a header and
// appends one filled certificate template per record. Both return prepared pages, which
// ShowReportPreview displays, prints or exports without preparing them again.
std::shared_ptr<TReportDataSet> conditionSet(const TConditionRows &rows)
{
    auto ds = std::make_shared<TReportDataSet>(QStringLiteral("frxDBDatasetCondition"),
                                               QStringList{QStringLiteral("s1"), QStringLiteral("s2")});
    for (const auto &[s1, s2] : rows)
        ds->Append({s1, s2});
    return ds;
}

// Leaves the report loaded and bound to the conditions but not prepared, so that a caller can add
// its own data sets first.
void loadHeader(TReport &report, const QString &file, const TConditionRows &conditions)
{
    RegisterReportFunctions(report);
    report.LoadFromFile(Platform::appPath(QStringLiteral("data\\") + file));
    report.SetDataSet(conditionSet(conditions));
}

// Sizes 6 to 10 are kept; a missing, non-numeric or other value becomes 10. A stored 8 stays 8,
// while a stored 12 gives 10, unlike ApplyStoredSizes, where values out of range count as 12.
int fittedSize(const TReportDataSet &c, int box)
{
    bool ok = false;
    const int size = c.Value(QStringLiteral("fSize%1").arg(box)).toInt(&ok);
    return ok && size >= 6 && size <= 10 ? size : 10;
}

} // namespace

TConditionRows ConditionRows(LocalStore &store, int listed, const std::optional<TListConditions> &conditions)
{
    // The total is counted with the expert condition of the search that was actually run, not with
    // the text now in the expert box.
    const QByteArray expert = conditions ? conditions->searchedExpertUtf8 : QByteArray();
    const qint64 total = CertificateReads::CountCertificates(store.db(), expert, CertificateReads::TDrafts::LeftOut);
    TConditionRows rows;
    rows.append({QStringLiteral("Всего сертификатов: %1").arg(total), QString()});
    rows.append({QStringLiteral("Выбрано сертификатов: %1").arg(listed), QString()});
    rows.append({QStringLiteral("Список поисковых условий, накладываемых при отборе"), QString()});
    // Without a search the header consists of the three fixed rows above.
    if (!conditions)
        return rows;
    const TSearchConditions &c = conditions->search;
    const auto add = [&rows](const QString &label, const QString &value) {
        if (!value.isEmpty())
            rows.append({label, value});
    };
    if (c.rr != QLatin1String("??") || c.cc != QLatin1String("??") || c.g != QLatin1String("?")
        || c.x != QLatin1String("??????"))
        rows.append({QStringLiteral("ReferenceNo"), c.rr + c.cc + c.g + conditions->chamberText + c.x});
    if (c.paper != QLatin1String("???????"))
        rows.append({QStringLiteral("Бланк"), c.paper});
    // Either end of the period may be missing, and each gets its own row, so an open-ended period
    // shows one.
    if (c.begin)
        rows.append({QStringLiteral("период (с)"), Platform::Sql::dateText(*c.begin)});
    if (c.end)
        rows.append({QStringLiteral("период (по)"), Platform::Sql::dateText(*c.end)});
    add(QStringLiteral("Грузоотправитель"), c.sender);
    add(QStringLiteral("Экспортёр"), c.exporter);
    add(QStringLiteral("Грузополучатель"), c.recipient);
    add(QStringLiteral("Импортёр"), c.importer);
    add(QStringLiteral("Для служебных отметок"), c.marks);
    // The status row is added even when its text is empty, unlike the rows that go through add.
    rows.append({QStringLiteral("Статус"), conditions->statusText});
    add(QStringLiteral("Эксперт"), conditions->expertText);
    add(QStringLiteral("Критерии происхождения"), c.critery);
    // A list's entries stand under one label of their own.
    const auto list = [&rows](const QString &label, const QStringList &entries) {
        QStringList filled;
        for (const QString &e : entries)
            if (!e.isEmpty())
                filled += e;
        if (filled.isEmpty())
            return;
        // The label gets a row with an empty second column and each entry a row with an empty
        // first. Goods "", "tea", "salt" give three rows: the label, tea and salt. A list with
        // only empty entries adds nothing, not even its label.
        rows.append({label, QString()});
        for (const QString &e : filled)
            rows.append({QString(), e});
    };
    list(QStringLiteral("Для представления в ..."), c.countries);
    list(QStringLiteral("Товар"), c.goods);
    return rows;
}

TPreparedPages BuildListReport(LocalStore &store, const QList<qint64> &ids, const TConditionRows &conditions)
{
    TReport report;
    loadHeader(report, QStringLiteral("ReportListQZ7.fr3"), conditions);
    report.SetDataSet(LoadCertificates(store.db(), ids, CertificateDataSetName));
    if (!report.PrepareReport())
        throw EReportError(QStringLiteral("отчёт не подготовлен"));
    return report.PreparedPages();
}

TPreparedPages BuildCertsReport(LocalStore &store, const QList<qint64> &ids, const TConditionRows &conditions)
{
    TReport header;
    loadHeader(header, QStringLiteral("ReportCertsQZ7.fr3"), conditions);
    if (!header.PrepareReport())
        throw EReportError(QStringLiteral("отчёт не подготовлен"));
    TPreparedPages pages = header.PreparedPages();

    // One template object serves all certificates and collects their pages, so whatever one record
    // sets on it must be set again for the next.
    TReport blank;
    RegisterReportFunctions(blank);
    blank.LoadFromFile(TCertificateTemplate::TemplatePath());
    TCertificateTemplate tmpl(blank);
    const auto certificates = LoadCertificates(store.db(), ids, CertificateDataSetName);
    for (int row = 0; row < certificates->RecordCount(); ++row) {
        certificates->SetRecNo(row);
        // The template prints a single certificate, so each record is copied into a data set of
        // its own with one row. The values are appended in the order of Fields(), which is also
        // the column order of the new set.
        auto one = std::make_shared<TReportDataSet>(CertificateDataSetName, certificates->Fields());
        QVariantList values;
        for (const QString &f : certificates->Fields())
            values += certificates->Value(f);
        one->Append(values);
        blank.SetDataSet(one);
        blank.SetDataSet(LoadGoods(store.db(), one->Value(QStringLiteral("id")).toLongLong(), GoodsDataSetName));
        tmpl.FillCertificateData(*one);
        // Each of the 13 boxes gets an explicit size for every certificate. Skipping a box would
        // leave it at the size of the certificate before.
        for (int box = 1; box <= 13; ++box)
            tmpl.SetBoxSize(box, fittedSize(*one, box));
        // The argument false keeps the pages prepared so far, so the loop builds up one continuous
        // run of pages.
        if (!blank.PrepareReport(false))
            throw EReportError(QStringLiteral("шаблон сертификата не подготовлен"));
    }
    const TPreparedPages &blanks = blank.PreparedPages();
    // The conditions come first, followed by the certificates in the order in which they were
    // loaded.
    pages.insert(pages.end(), blanks.begin(), blanks.end());
    return pages;
}

void ShowReportPreview(const TPreparedPages &pages, const QString &title, const QString &printerName, QWidget *parent)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("ReportPreview"));
    dialog.setWindowTitle(title);
    dialog.resize(900, 700);
    auto *layout = new QVBoxLayout(&dialog);
    auto *preview = new TReportPreview(&dialog);
    preview->setAccessibleName(title);
    layout->addWidget(preview, 1);
    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *print = buttons->addButton(QStringLiteral("Печать..."), QDialogButtonBox::ActionRole);
    QPushButton *pdf = buttons->addButton(QStringLiteral("Сохранить в PDF..."), QDialogButtonBox::ActionRole);
    QPushButton *close = buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    for (QPushButton *b : {print, pdf, close})
        b->setAccessibleName(b->text());
    // What became of the last print or save, so that a click is never left unanswered.
    auto *done = new QLabel(&dialog);
    done->setObjectName(QStringLiteral("lDone"));
    layout->addWidget(done);
    layout->addWidget(buttons);
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
    // The handlers capture local variables by reference. This holds because the dialog runs
    // modally below and is gone before the function returns.
    QObject::connect(print, &QPushButton::clicked, &dialog, [&] {
        try {
            // "PDF" is the page's name for file output and not a system printer, so an empty name
            // is passed and the user picks a printer in the dialog.
            std::unique_ptr<QPrinter> printer = MakePrinter(printerName == QLatin1String("PDF") ? QString() : printerName);
            QPrintDialog ask(printer.get(), &dialog);
            if (Platform::execModal(ask, Platform::ModalKind::NeedsInput, 0) == QDialog::Accepted) {
                PrintPreparedPages(pages, *printer, {});
                done->setText(QStringLiteral("Отправлено на печать"));
            }
        } catch (const std::exception &e) {
            // Exceptions must not leave a slot called by Qt, so errors are logged and shown here,
            // and the preview stays open for another try.
            LogError(QStringLiteral("RegisterReports.ShowReportPreview"), QString::fromUtf8(e.what()));
            Platform::showMessage(QString::fromUtf8(e.what()), title, Platform::MsgIcon::Error);
        }
    });
    QObject::connect(pdf, &QPushButton::clicked, &dialog, [&] {
        const QString path = AskPdfPath(&dialog, QStringLiteral("Сохранить отчёт в PDF"), PdfSuggestion(title + QStringLiteral(".pdf")));
        // A cancelled file choice leaves the label with the result of the previous action.
        if (path.isEmpty())
            return;
        try {
            ExportPdf(pages, path);
            done->setText(QStringLiteral("Сохранено: ") + QDir::toNativeSeparators(path));
        } catch (const std::exception &e) {
            LogError(QStringLiteral("RegisterReports.ShowReportPreview"), QString::fromUtf8(e.what()));
            Platform::showMessage(QString::fromUtf8(e.what()), title, Platform::MsgIcon::Error);
        }
    });
    preview->ShowPages(pages);
    Platform::execModal(dialog, Platform::ModalKind::Choice, QDialog::Rejected);
}
