// qz7_bench: the register at scale, each measure beside its bare SQLite / OpenSSL baseline.
//
//   qz7_bench [--sizes 10000,100000,1000000] [--json] [--quick] [--filter REGEX]
//             [--dir FOLDER] [--keep] [--list]
//
// Prints a table (to standard output, or to standard error with --json) and, with --json, one
// JSON array of {"measure", "n", "seconds", "baseline_seconds", "ratio"} on standard output.
#include "BenchHarness.h"

#include "Platform/Dialogs.h"

#include <QCommandLineParser>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>

namespace {

// "10000", "100k", "1M".
std::optional<qint64> parseSize(QString text)
{
    text = text.trimmed();
    qint64 factor = 1;
    if (text.endsWith(QLatin1Char('k'), Qt::CaseInsensitive))
        factor = 1000;
    else if (text.endsWith(QLatin1Char('M')))
        factor = 1000000;
    if (factor != 1)
        text.chop(1);
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n <= 0)
        return std::nullopt;
    return n * factor;
}

void printErr(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

} // namespace

int main(int argc, char *argv[])
{
    // A fixed threshold: large blocks always come fresh from the system, as in a program that has
    // just started. Left dynamic, glibc raises it after the first large blocks are freed, and
    // the later repetitions (and measures) would run on recycled memory, faster by chance of order.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // The register's measures drive its models and pager as the window does, without a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qz7_bench"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("QZ7 at scale: each measure beside its bare SQLite/OpenSSL baseline."));
    parser.addHelpOption();
    const QCommandLineOption sizesOption(QStringLiteral("sizes"),
                                         QStringLiteral("Register sizes in certificates, comma-separated (10000,100k,1M)."),
                                         QStringLiteral("list"), QStringLiteral("10000,100000,1000000"));
    const QCommandLineOption jsonOption(QStringLiteral("json"), QStringLiteral("JSON array on standard output, the table on standard error."));
    const QCommandLineOption quickOption(QStringLiteral("quick"),
                                         QStringLiteral("Few repetitions of the same measures (the smoke test)."));
    const QCommandLineOption filterOption(QStringLiteral("filter"), QStringLiteral("Only the measures whose name matches."),
                                          QStringLiteral("regex"));
    const QCommandLineOption dirOption(QStringLiteral("dir"),
                                       QStringLiteral("Work folder (a 1,000,000 register takes about 3 GB); a temporary one by default."),
                                       QStringLiteral("folder"));
    const QCommandLineOption keepOption(QStringLiteral("keep"), QStringLiteral("Keep the work folder."));
    const QCommandLineOption listOption(QStringLiteral("list"), QStringLiteral("List the measures and their baselines."));
    // A measure's own process (the peak memory of a start): not for people.
    QCommandLineOption childOption(QStringLiteral("child"), QStringLiteral("Run one child step."), QStringLiteral("name"));
    childOption.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption rootOption(QStringLiteral("root"), QStringLiteral("The child's program folder."), QStringLiteral("folder"));
    rootOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({sizesOption, jsonOption, quickOption, filterOption, dirOption, keepOption, listOption, childOption,
                       rootOption});
    parser.process(app);
    if (parser.isSet(childOption)) {
        Platform::setBatchMode(true);
        try {
            return Bench::runChild(parser.value(childOption), parser.value(rootOption));
        } catch (const std::exception &e) {
            printErr(QStringLiteral("qz7_bench child: %1\n").arg(QString::fromUtf8(e.what())));
            return 1;
        }
    }

    const bool quick = parser.isSet(quickOption);
    const bool json = parser.isSet(jsonOption);
    const QRegularExpression filter(parser.isSet(filterOption) ? parser.value(filterOption) : QStringLiteral("."));
    if (!filter.isValid()) {
        printErr(QStringLiteral("qz7_bench: bad --filter: %1\n").arg(filter.errorString()));
        return 2;
    }
    std::vector<const Bench::Measure *> chosen;
    for (const Bench::Measure &m : Bench::measures()) {
        if (filter.match(m.name).hasMatch())
            chosen.push_back(&m);
    }
    if (parser.isSet(listOption)) {
        for (const Bench::Measure *m : chosen)
            std::printf("%-26s %s\n%-26s baseline: %s\n", qPrintable(m->name), qPrintable(m->what), "",
                        qPrintable(m->baselineWhat));
        return 0;
    }
    std::vector<qint64> sizes;
    for (const QString &part : parser.value(sizesOption).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const std::optional<qint64> n = parseSize(part);
        if (!n) {
            printErr(QStringLiteral("qz7_bench: bad size '%1'\n").arg(part));
            return 2;
        }
        sizes.push_back(*n);
    }
    if (sizes.empty() || chosen.empty()) {
        printErr(QStringLiteral("qz7_bench: nothing to run\n"));
        return 2;
    }

    std::optional<QTemporaryDir> temp;
    QString work = parser.value(dirOption);
    if (work.isEmpty()) {
        temp.emplace(QDir::tempPath() + QStringLiteral("/qz7-bench-XXXXXX"));
        if (!temp->isValid()) {
            printErr(QStringLiteral("qz7_bench: cannot make a work folder\n"));
            return 1;
        }
        temp->setAutoRemove(!parser.isSet(keepOption));
        work = temp->path();
    } else {
        work = QDir(work).absolutePath();
    }
    // The program's own code runs here without a screen and writes its log into the work folder.
    Platform::setBatchMode(true);
    qputenv("QZ7_EVENT_LOG", QFile::encodeName(work + QStringLiteral("/events.jsonl")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work + QStringLiteral("/config")));

    std::vector<Bench::Result> results;
    bool stopped = false;
    try {
        QElapsedTimer clock;
        clock.start();
        printErr(QStringLiteral("qz7_bench: dictionaries of %1 goods and %2 counterparties, work folder %3\n")
                     .arg(BenchGen::DictionarySpec().goods)
                     .arg(BenchGen::DictionarySpec().counterparties)
                     .arg(work));
        const BenchGen::TextPools texts;
        Bench::Context ctx({work, parser.isSet(keepOption)}, texts);
        const double budget = quick ? 0.5 : 6.0;
        for (qint64 n : sizes) {
            ctx.beginSize(n);
            for (const Bench::Measure *m : chosen) {
                // A measure that fails is reported in its row; the others still run.
                try {
                    results.push_back(Bench::runMeasure(*m, ctx, budget));
                } catch (const std::exception &e) {
                    Bench::Result failed;
                    failed.measure = m->name;
                    failed.n = n;
                    failed.failure = QString::fromUtf8(e.what());
                    results.push_back(failed);
                    printErr(QStringLiteral("  %1 n=%2 failed: %3\n").arg(m->name).arg(n).arg(failed.failure));
                    continue;
                }
                const Bench::Result &r = results.back();
                printErr(QStringLiteral("  %1 n=%2: %3 %7, baseline %4 %7, ratio %5 (%6 reps)\n")
                             .arg(r.measure)
                             .arg(r.n)
                             .arg(r.seconds, 0, 'f', 4)
                             .arg(r.baselineSeconds, 0, 'f', 4)
                             .arg(r.ratio(), 0, 'f', 2)
                             .arg(r.repetitions)
                             .arg(r.unit));
            }
            ctx.endSize();
        }
        printErr(QStringLiteral("qz7_bench: done in %1 s\n").arg(double(clock.elapsed()) / 1000.0, 0, 'f', 1));
    } catch (const std::exception &e) {
        // What was measured before is still printed.
        printErr(QStringLiteral("qz7_bench: %1\n").arg(QString::fromUtf8(e.what())));
        stopped = true;
    }

    const QString table = Bench::formatTable(results);
    if (json) {
        printErr(table);
        const QByteArray array = Bench::formatJson(results);
        std::fwrite(array.constData(), 1, size_t(array.size()), stdout);
    } else {
        std::fputs(table.toLocal8Bit().constData(), stdout);
    }
    const bool anyFailed =
        std::any_of(results.begin(), results.end(), [](const Bench::Result &r) { return !r.failure.isEmpty(); });
    return stopped || anyFailed ? 1 : 0;
}
