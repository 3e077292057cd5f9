// The benchmark's harness: measures, each timed beside its baseline (the least that bare SQLite
// or OpenSSL needs for the same result) in the same process, at the register sizes asked for.
//
// Adding a measure: a file in bench/measures/ (listed in bench/CMakeLists.txt) that registers it
// at start-up:
//
//     static const bool registered = Bench::addMeasure({
//         "register_page", 40, "first page of the register", "bare SELECT ... LIMIT 1000",
//         [](Bench::Context &ctx) { ...; return Bench::time([&] { ... }); },
//         [](Bench::Context &ctx) { ...; return Bench::time([&] { ... }); }});
//
// run and baseline each do one repetition and return the seconds of their timed part, so that
// preparing the repetition (a fresh file, marks to reset) stays out of the time. Both must reach
// the same result, and leave the shared program folder as they found it.
#pragma once
#include "ProgramFolder.h"

#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace Bench {

// The program folder of one size: the data files and the register, made once and shared.
struct Program
{
    QString root;         // QZ7_ROOT for the program's own code
    QString dataDir;      // root + "/data"
    QString storePath;    // dataDir + "/" + Platform::kStoreFileName
    BenchGen::RegisterStats stats;
};

class Context
{
public:
    struct Settings
    {
        QString workDir;
        bool keep = false;   // leave the program folders for a look afterwards
    };
    Context(const Settings &settings, const BenchGen::TextPools &texts);
    ~Context();

    qint64 size() const { return m_size; }       // certificates in the register
    const BenchGen::TextPools &texts() const { return m_texts; }
    BenchGen::RegisterSpec registerSpec() const;

    // The dictionaries as data files (written once for all sizes).
    QString dictionaryDir();

    // The program folder of this size, made on first use. adoptRegister hands over a register
    // of this size that a measure has made anyway (the generator's), so it is not made twice.
    const Program &program();
    void adoptRegister(const QString &storePath, const BenchGen::RegisterStats &stats);
    bool hasProgram() const { return m_program.has_value(); }

    // An empty folder of the measure's own, removed when the size is done.
    QString scratchDir(const QString &name);

    void beginSize(qint64 size);
    void endSize();

private:
    void makeProgramFolder(const QString &storePath);

    Settings m_settings;
    const BenchGen::TextPools &m_texts;
    qint64 m_size = 0;
    bool m_dictionariesReady = false;
    std::optional<Program> m_program;
};

using Step = std::function<double(Context &)>;

struct Measure
{
    QString name;
    int order = 100;            // measures run in this order; the generator first
    QString what;               // what is timed
    QString baselineWhat;       // what the baseline does
    Step run;
    Step baseline;
    int maxRepetitions = 7;
    int minRepetitions = 1;     // even past the time budget (2: each side once first)
    // What run and baseline return: seconds, or another quantity named here (e.g. "MiB").
    QString unit = QStringLiteral("s");
};

bool addMeasure(Measure measure);
const std::vector<Measure> &measures();

// Work run in a process of its own (qz7_bench --child NAME --root FOLDER), for what only a fresh
// process shows: a start as the next run makes it, its peak resident memory. The step returns
// the seconds of its timed part; the child prints them and its peak when done.
using ChildStep = std::function<double(const QString &root)>;
bool addChild(const QString &name, ChildStep step);
int runChild(const QString &name, const QString &root);
struct ChildResult
{
    double seconds = 0;
    double peakMiB = 0;
};
// Runs a child to its end; raises when it fails.
ChildResult runChildProcess(const QString &name, const QString &root);
// In a child: the seconds since its parent started its process (before the exec), so that a
// start is timed as the user waits for it, loading of the binary and its libraries included.
double sinceExec();

// Writes the dirty pages of earlier steps to disk, so that a timed step that writes much does
// not pay for the writing of the one before it. Call it before the timed part, untimed.
void settle();

// Seconds that f takes.
template<typename F>
double time(F &&f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Both sides of a measure must reach the same result: for each key (the register size, the
// step) the first side to finish leaves its result and every later one must equal it.
template<typename Key, typename Value>
class Agreement
{
public:
    // The result an earlier side left when got differs from it; null when they agree or got is
    // the first for the key.
    const Value *differs(const Key &key, const Value &got)
    {
        const auto [it, first] = m_first.try_emplace(key, got);
        return first || it->second == got ? nullptr : &it->second;
    }

private:
    std::map<Key, Value> m_first;
};

struct Result
{
    QString measure;
    qint64 n = 0;
    double seconds = 0;
    double baselineSeconds = 0;
    int repetitions = 0;
    QString unit = QStringLiteral("s");
    QString failure;   // why the measure failed; its times are then meaningless
    double ratio() const { return baselineSeconds > 0 ? seconds / baselineSeconds : 0; }
};

// Runs one measure at the context's size: pairs of (ours, baseline) in alternating order until
// the time budget is spent or maxRepetitions is reached; the medians of each side.
Result runMeasure(const Measure &measure, Context &ctx, double budgetSeconds);

// The table for people and the JSON array for tools; a failed measure shows its failure.
QString formatTable(const std::vector<Result> &results);
QByteArray formatJson(const std::vector<Result> &results);

} // namespace Bench
