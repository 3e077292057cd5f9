// The benchmark's harness: the shared program folders, the measure list, timing and output.
#include "BenchHarness.h"
#include "Platform/StoreFileName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QCoreApplication>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace Bench {

namespace {

// The list is a function-local static, built on the first call. Measures register from static
// initialisers in other files, whose order across files is not fixed, so a plain global might not
// exist yet when the first one arrives.
std::vector<Measure> &registry()
{
    static std::vector<Measure> list;
    return list;
}

// Each name must exist in dictionaryDir(), since makeProgramFolder() links them all and
// linkOrCopy() throws on a missing source.
const char *const kDataFiles[] = {"i.cod", "k.cod", "a.cod", "b.cod", "c.cod", "e.cod", "f.cod"};

// A hard link where the file system allows it (the program replaces files by renaming, so the
// shared original is never written through the link), a copy otherwise.
void linkOrCopy(const QString &from, const QString &to)
{
    // Both ways need the target name to be free: link() fails on an existing name and
    // QFile::copy() does not overwrite.
    QFile::remove(to);
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return;
    if (!QFile::copy(from, to))
        throw std::runtime_error("cannot copy " + from.toStdString() + " to " + to.toStdString());
}

// Takes its own copy, so sorting leaves the caller's order alone. The vector must not be empty, as
// n / 2 - 1 would wrap around. {3, 1, 2} gives 2; {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

void settle()
{
    ::sync();
}

// The constant true exists so that a static initialiser can make the call. Adding may reallocate
// and reorder the list, so pointers into measures(), such as those main() collects, hold only once
// registration is over.
bool addMeasure(Measure measure)
{
    auto &list = registry();
    list.push_back(std::move(measure));
    // Sorting after every insertion keeps measures() ordered at any moment; the stable sort leaves
    // measures of equal order as they were registered.
    std::stable_sort(list.begin(), list.end(), [](const Measure &a, const Measure &b) { return a.order < b.order; });
    return true;
}

const std::vector<Measure> &measures()
{
    return registry();
}

namespace {

std::map<QString, ChildStep> &children()
{
    static std::map<QString, ChildStep> steps;
    return steps;
}

} // namespace

bool addChild(const QString &name, ChildStep step)
{
    // A second step under the same name replaces the first.
    children()[name] = std::move(step);
    return true;
}

// Returns the process's exit code: 2 for an unknown name, 1 when the status file cannot be opened,
// 0 otherwise. An exception from the step passes through to main(), which turns it into 1.
int runChild(const QString &name, const QString &root)
{
    const auto it = children().find(name);
    if (it == children().end())
        return 2;
    // The step has to finish before the status is read, or its memory would be missing from the
    // peak.
    const double seconds = it->second(root);
    // VmHWM of this process image (getrusage's maximum would still hold the parent's from
    // before the exec).
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 1;
    std::printf("seconds %.9f\n", seconds);
    // A line such as "VmHWM:   20480 kB" loses its six-character label, then the padding, then the
    // unit, leaving 20480. The two printed lines are what runChildProcess() parses, so both ends
    // must change together.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            std::printf("peak_kib %s\n", line.mid(6).trimmed().split(' ').first().constData());
    std::fflush(stdout);
    return 0;
}

namespace {

// The steady clock (the same for every process of the machine) when the parent started the child.
const char kExecAt[] = "QZ7_BENCH_EXEC_AT";

qint64 steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

double sinceExec()
{
    bool ok = false;
    // An unset variable reads as an empty string, which fails the conversion, so a step calling
    // this works only in a child started by runChildProcess().
    const qint64 at = qEnvironmentVariable(kExecAt).toLongLong(&ok);
    if (!ok)
        throw std::runtime_error("no start time from the parent");
    return double(steadyNanoseconds() - at) / 1e9;
}

ChildResult runChildProcess(const QString &name, const QString &root)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Stamped just before the start, as whatever happens between here and the exec counts towards
    // sinceExec().
    environment.insert(QLatin1String(kExecAt), QString::number(steadyNanoseconds()));
    child.setProcessEnvironment(environment);
    // The same binary is started again; --child sends its main() to runChild() before any measure
    // is chosen.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), name, QStringLiteral("--root"), root});
    // The limit is ten minutes, in milliseconds. A child that never started also fails the first
    // test, and the exit code means something only after a normal exit, hence the order.
    if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        throw std::runtime_error("child " + name.toStdString() + " failed: " + child.readAllStandardError().toStdString());
    ChildResult r;
    bool seconds = false, peak = false;
    // Lines that are not exactly two words are passed over, including the empty piece after the
    // last newline, so a step may print other text.
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() != 2)
            continue;
        if (words.first() == "seconds")
            r.seconds = words.last().toDouble(&seconds);
        else if (words.first() == "peak_kib")
            r.peakMiB = words.last().toDouble(&peak) / 1024.0;
    }
    // Both flags are also false when a number does not parse, so a garbled report counts as a
    // missing one.
    if (!seconds || !peak)
        throw std::runtime_error("child " + name.toStdString() + " reported nothing");
    return r;
}

// --- Context -----------------------------------------------------------------------------------

Context::Context(const Settings &settings, const BenchGen::TextPools &texts) : m_settings(settings), m_texts(texts)
{
    QDir().mkpath(m_settings.workDir);
}

Context::~Context() = default;

BenchGen::RegisterSpec Context::registerSpec() const
{
    BenchGen::RegisterSpec spec;
    spec.certificates = m_size;
    // Several years in every size: the small registers simply have fewer certificates a day.
    spec.firstDay = QDate(2019, 1, 9);
    spec.lastDay = QDate(2024, 12, 27);
    return spec;
}

QString Context::dictionaryDir()
{
    const QString dir = m_settings.workDir + QStringLiteral("/dictionaries");
    // The flag is set only after the writing returns, so an exception there leaves the next call
    // to try again.
    if (!m_dictionariesReady) {
        BenchGen::writeDataFiles(dir, m_texts);
        m_dictionariesReady = true;
    }
    return dir;
}

const Program &Context::program()
{
    if (!m_program)
        makeProgramFolder(QString());
    return *m_program;
}

void Context::adoptRegister(const QString &storePath, const BenchGen::RegisterStats &stats)
{
    // With a program already in place the offered register is ignored and its file stays where it
    // is.
    if (m_program)
        return;
    makeProgramFolder(storePath);
    // makeProgramFolder() fills in the stats only for a register it generates itself.
    m_program->stats = stats;
}

void Context::makeProgramFolder(const QString &storePath)
{
    Program p;
    p.root = m_settings.workDir + QStringLiteral("/program-%1").arg(m_size);
    p.dataDir = p.root + QStringLiteral("/data");
    p.storePath = p.dataDir + QLatin1Char('/') + Platform::kStoreFileName;
    // Clears what a kept or half-made folder left behind. An adopted storePath must therefore lie
    // outside this folder.
    QDir(p.root).removeRecursively();
    if (!QDir().mkpath(p.dataDir))
        throw std::runtime_error("cannot create " + p.dataDir.toStdString());
    const QString dictionaries = dictionaryDir();
    for (const char *name : kDataFiles)
        linkOrCopy(dictionaries + QLatin1Char('/') + QLatin1String(name), p.dataDir + QLatin1Char('/') + QLatin1String(name));
    if (storePath.isEmpty()) {
        p.stats = BenchGen::makeRegister(p.storePath, registerSpec(), m_texts);
    } else if (!QFile::rename(storePath, p.storePath)) {
        throw std::runtime_error("cannot move " + storePath.toStdString() + " into the program folder");
    }
    // Assigned last, so an exception above leaves no program and the next program() call starts
    // afresh.
    m_program = p;
}

QString Context::scratchDir(const QString &name)
{
    // Asking again for the same name at the same size empties the folder, so paths from the
    // earlier call go stale.
    const QString dir = m_settings.workDir + QStringLiteral("/scratch-%1-%2").arg(m_size).arg(name);
    QDir(dir).removeRecursively();
    if (!QDir().mkpath(dir))
        throw std::runtime_error("cannot create " + dir.toStdString());
    return dir;
}

void Context::beginSize(qint64 size)
{
    m_size = size;
    // References returned by program() end here and in endSize().
    m_program.reset();
}

void Context::endSize()
{
    m_program.reset();
    if (m_settings.keep)
        return;
    QDir work(m_settings.workDir);
    // The patterns match every size, so folders of earlier runs in the same work folder go too;
    // the dictionaries match neither and serve the next size.
    for (const QString &entry : work.entryList({QStringLiteral("program-*"), QStringLiteral("scratch-*")}, QDir::Dirs))
        QDir(work.filePath(entry)).removeRecursively();
}

// --- running and output ------------------------------------------------------------------------

Result runMeasure(const Measure &measure, Context &ctx, double budgetSeconds)
{
    std::vector<double> ours;
    std::vector<double> bare;
    double spent = 0;
    // At least one pair always runs, which median() relies on.
    const int most = std::max(1, measure.maxRepetitions);
    for (int rep = 0; rep < most; ++rep) {
        // Alternate the order, so that neither side always finds the caches warmed by the other.
        if (rep % 2 == 0) {
            ours.push_back(measure.run(ctx));
            bare.push_back(measure.baseline(ctx));
        } else {
            bare.push_back(measure.baseline(ctx));
            ours.push_back(measure.run(ctx));
        }
        spent += ours.back() + bare.back();
        // With a budget of 6 and minRepetitions 2, a first pair of 4 + 5 = 9 is over budget, but 1
        // >= 2 fails, so a second pair runs in the other order. maxRepetitions still wins over the
        // minimum.
        if (spent >= budgetSeconds && rep + 1 >= measure.minRepetitions)
            break;
    }
    Result r;
    r.measure = measure.name;
    r.n = ctx.size();
    r.seconds = median(ours);
    r.baselineSeconds = median(bare);
    r.repetitions = int(ours.size());
    r.unit = measure.unit;
    return r;
}

QString formatTable(const std::vector<Result> &results)
{
    // A negative width aligns left. Widths are minimums, and the rows below must use the same ones
    // to stay under their headings.
    QString out = QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
                      .arg(QStringLiteral("measure"), -28)
                      .arg(QStringLiteral("n"), 9)
                      .arg(QStringLiteral("ours"), 11)
                      .arg(QStringLiteral("baseline"), 11)
                      .arg(QStringLiteral("unit"), 4)
                      .arg(QStringLiteral("ratio"), 8)
                      .arg(QStringLiteral("reps"), 5);
    // A ratio of 0.00 can also mean that the baseline was zero, since ratio() does not divide
    // then.
    for (const Result &r : results)
        out += !r.failure.isEmpty()
                   ? QStringLiteral("%1 %2 FAILED: %3\n").arg(r.measure, -28).arg(r.n, 9).arg(r.failure)
                   : QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
                   .arg(r.measure, -28)
                   .arg(r.n, 9)
                   .arg(r.seconds, 11, 'f', 5)
                   .arg(r.baselineSeconds, 11, 'f', 5)
                   .arg(r.unit, 4)
                   .arg(r.ratio(), 8, 'f', 2)
                   .arg(r.repetitions, 5);
    return out;
}

QByteArray formatJson(const std::vector<Result> &results)
{
    // Each object holds either a failure or the figures, so readers must test for "failure" first.
    // The size goes in as a double, exact up to 2^53.
    QJsonArray array;
    for (const Result &r : results)
        array.append(!r.failure.isEmpty() ? QJsonObject{{QStringLiteral("measure"), r.measure},
                                                        {QStringLiteral("n"), double(r.n)},
                                                        {QStringLiteral("failure"), r.failure}}
                                          : QJsonObject{{QStringLiteral("measure"), r.measure},
                                                        {QStringLiteral("n"), double(r.n)},
                                                        {QStringLiteral("seconds"), r.seconds},
                                                        {QStringLiteral("baseline_seconds"), r.baselineSeconds},
                                                        {QStringLiteral("unit"), r.unit},
                                                        {QStringLiteral("ratio"), r.ratio()}});
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

} // namespace Bench
