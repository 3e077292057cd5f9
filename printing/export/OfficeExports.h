// The register's office exports as the user starts them: the list to Excel, the listed
// certificates or the current one to Word. Each writes a new document into the user's
// documents folder and hands it to the desktop's default application; a failure is logged and
// told to the user. The register's current certificate and pages are left as they were.
#pragma once
#include "printing/export/ListToExcel.h"

#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

class LocalStore;
class RunContext;
class TRegisterList;

struct TOfficeExportSource
{
    std::function<LocalStore *()> store;                     // null while no store is open
    std::function<const TRegisterList *()> list;             // the register's list as shown
    std::function<std::optional<qint64>()> currentId;        // the register's current certificate
    std::function<std::optional<TListConditions>()> conditions;       // nothing before a search
    std::function<QList<QPair<QString, QString>>()> searchOptions;    // name and value rows
    std::function<void(const QString &)> statusText;
    const RunContext *run = nullptr;                         // the run's context: the installation's numbers
};

class TOfficeExports
{
public:
    explicit TOfficeExports(TOfficeExportSource source) : m_source(std::move(source)) {}

    // Each returns the written file, or an empty text after a failure the user was told of.
    QString SendListCertsToExcel();
    QString SendCertsToWord();
    QString ExportToWord();

private:
    QString run(const QString &context, const std::function<QString()> &body);
    QString writeWord(const QList<qint64> &ids, bool reportHeader, const QString &baseName);

    TOfficeExportSource m_source;
};
