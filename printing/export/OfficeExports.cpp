// Running the exports with the user's feedback.
#include "printing/export/OfficeExports.h"

#include "Globals/office/OoxmlPackage.h"
#include "Platform/DesktopOpen.h"
#include "Platform/Dialogs.h"
#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "printing/export/CertsToWord.h"
#include "printing/export/ExportSource.h"

namespace {

const QString ListTemplate = QStringLiteral("список сертификатов QZ7.xlsx");
const QString FirstPageTemplate = QStringLiteral("QZ7PageFirst.docx");
const QString NextPageTemplate = QStringLiteral("QZ7PageNext.docx");

} // namespace

// Common frame of the exports: the body writes the document and returns its path, or throws.
// Failures derived from std::exception end here as a log entry, a message and an empty result, so
// the bodies need no error handling of their own.
QString TOfficeExports::run(const QString &context, const std::function<QString()> &body)
{
    QString path;
    try {
        // Checked before the body runs, because the bodies dereference both pointers.
        if (!m_source.store() || !m_source.list())
            throw EOfficeError("Реестр сертификатов не открыт.");
        path = body();
    } catch (const std::exception &e) {
        const QString message = QString::fromUtf8(e.what());
        LogError(QStringLiteral("SearchSertificate.") + context, message);
        // The callback is optional, and calling an empty std::function would throw, here from
        // inside the handler.
        if (m_source.statusText)
            m_source.statusText(QString());
        Platform::showMessage(QStringLiteral("Документ не создан.\n") + message, ProgramName, Platform::MsgIcon::Error);
        return {};
    }
    if (m_source.statusText)
        m_source.statusText(QStringLiteral("Документ записан: ") + path);
    // A document that cannot be opened is still written, so this only warns and the path is
    // returned as for a success.
    if (!Platform::openWithDesktop(path))
        Platform::showMessage(QStringLiteral("Документ записан, но открыть его не удалось:\n") + path, ProgramName,
                              Platform::MsgIcon::Warning);
    return path;
}

QString TOfficeExports::SendListCertsToExcel()
{
    return run(QStringLiteral("SendListCertsToExcel"), [this] {
        const QString target = ExportTargetPath(QStringLiteral("Список сертификатов QZ7"), QStringLiteral("xlsx"));
        // The run context has to be set in the source, as it is dereferenced here. Without a
        // conditions callback the workbook simply gets no conditions block.
        TListToExcel(*m_source.store(), *m_source.list(), *m_source.run)
            .Write(ExportTemplatePath(ListTemplate), target, m_source.conditions ? m_source.conditions() : std::nullopt);
        return target;
    });
}

QString TOfficeExports::writeWord(const QList<qint64> &ids, bool reportHeader, const QString &baseName)
{
    TCertsToWord word(*m_source.store(), ExportTemplatePath(FirstPageTemplate), ExportTemplatePath(NextPageTemplate));
    // The header must be set before Write. Without a searchOptions callback it gets an empty list
    // of options.
    if (reportHeader)
        word.SetReportHeader(m_source.run->TppNumber, m_source.run->WorkstationNumber,
                             m_source.searchOptions ? m_source.searchOptions() : QList<QPair<QString, QString>>());
    const QString target = ExportTargetPath(baseName, QStringLiteral("docx"));
    word.Write(ids, target);
    return target;
}

QString TOfficeExports::SendCertsToWord()
{
    return run(QStringLiteral("SendCertsToWord"), [this] {
        return writeWord(ListedCertificateIds(*m_source.store(), *m_source.list()), true,
                         QStringLiteral("Сертификаты QZ7"));
    });
}

QString TOfficeExports::ExportToWord()
{
    return run(QStringLiteral("ExportToWord"), [this] {
        const std::optional<qint64> id = m_source.currentId();
        // Thrown inside the body, so the user is told through the same path as for a failed write.
        if (!id)
            throw EOfficeError("В реестре не выбран сертификат.");
        return writeWord({*id}, false, QStringLiteral("Сертификат QZ7"));
    });
}
