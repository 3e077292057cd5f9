#!/usr/bin/env python3
"""Tests of tools/check-layers.py's refusal of program-wide mutable variables (at namespace scope,
or static in a function or class), of headers a folder may not include, of names spelled outside
the file that owns them, and of its list of known breaches, which lets each listed line pass once:
the check is run as it is on a small tree of its own per case, and must name exactly the offending
lines."""
import os, re, shutil, subprocess, sys, tempfile, unittest

check = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'check-layers.py')

def run_check(sources, known=None):
    """The check run on a tree of its own holding the files (path -> text) and, when given, the
    list of known breaches (lines)."""
    with tempfile.TemporaryDirectory() as tree:
        os.makedirs(os.path.join(tree, 'tools'))
        shutil.copy(check, os.path.join(tree, 'tools', 'check-layers.py'))
        if known is not None:
            sources = dict(sources)
            sources['tools/layers-known.txt'] = '# breaches still carried\n' + ''.join(line + '\n' for line in known)
        for path, text in sources.items():
            os.makedirs(os.path.join(tree, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(tree, path), 'w', encoding='utf-8') as f:
                f.write(text)
        return subprocess.run([sys.executable, os.path.join(tree, 'tools', 'check-layers.py'), tree],
                              capture_output=True, text=True, cwd=tree)


CASES = [
    ('a variable in an anonymous namespace', '''
namespace {
QString g_override;
int g_next = 1;
}
''', ['QString g_override;', 'int g_next = 1;']),
    ('a variable in a named namespace and outside any', '''
namespace Platform {
namespace Detail {
QHash<sqlite3 *, int> cache;
}
}
bool g_open = false;
''', ['QHash<sqlite3 *, int> cache;', 'bool g_open = false;']),
    ('static, inline and extern ones', '''
static int s_count = 0;
inline QString g_name;
extern DialogResponder *g_responder;
''', ['static int s_count = 0;', 'inline QString g_name;', 'extern DialogResponder *g_responder;']),
    ('constants, types, functions and members are none', '''
namespace {
const QString kName = QStringLiteral("{ a brace in a text");
constexpr int kLimit = 5;
static const char *const kWords[] = {"a", "b"};
const QStringList kList = {
    QStringLiteral("x"),
};
struct Mark
{
    int digit = 0;
    QString text;
};
using Callback = std::function<void()>;
enum class Kind { A, B };
bool isSeparator(QChar c) { return c == u'{' || c == u'\\\\'; }
QString fill(const QString &text,
             QString padding = QString());
int counter()
{
    static const QString kOnce = QStringLiteral("x");
    static constexpr int kStep = 2;
    static const char *const kText = "y";
    int local = 1;
    const char *view = "z";
    return local + kStep + static_cast<int>(kOnce.size()) + int(*view) + int(*kText);
}
} // namespace
Connection &Connection::operator=(Connection &&other) noexcept
{
    return *this;
}
''', []),
    ('a function object whose type has parentheses', '''
namespace {
std::function<std::optional<QString>(quint32 id)> g_source;
const std::function<void(int)> kNothing = [](int) {};
}
''', ['std::function<std::optional<QString>(quint32 id)> g_source;']),
    ('a pointer to const is a variable, a const pointer is none', '''
const char *g_name = "a";
const QWidget *g_shown = nullptr;
const char *const kName = "b";
static constexpr const char *kOther = "c";
const std::array<QString Project::*, 2> kBoxes = {&Project::a, &Project::b};
std::vector<const Row *> g_rows;
''', ['const char *g_name = "a";', 'const QWidget *g_shown = nullptr;', 'std::vector<const Row *> g_rows;']),
    ('statics in a function or a class live as long as the process', '''
Handler &handler()
{
    static Handler h;
    return h;
}
void count()
{
    if (ready) {
        static std::atomic<int> calls{0};
        ++calls;
    }
    static const QString kDone = QStringLiteral("ok");
    static QHash<QString, Info> table = {};
}
class Engine
{
    static int s_instances;
    static void reset();
    static const int kLimit = 3;
};
''', ['static Handler h;', 'static std::atomic<int> calls{0};', 'static QHash<QString, Info> table = {};',
      'static int s_instances;']),
]


class ProgramWideVariables(unittest.TestCase):
    def test_every_program_wide_mutable_variable_is_named(self):
        for name, source, expected in CASES:
            with self.subTest(name):
                run = run_check({'sources/Platform/Case.cpp': source})
                named = [line.split('program-wide mutable variable: ', 1)[1]
                         for line in run.stdout.splitlines() if 'program-wide mutable variable' in line]
                self.assertEqual(named, expected, run.stdout)
                self.assertEqual(run.returncode, 1 if expected else 0, run.stdout)


# Each case: the files of a small tree (path -> text) and the breaches the check must name, as
# "file:line: what" without the reason.
FILE_CASES = [
    ('a page-layout file including the form editor\'s window, from the top and relatively', {
        'pagelayout/forms/Header.cpp': '#include "Header.h"\n#include "editor/EditSQLite.h"\n',
        'pagelayout/Sheet.cpp': '// the sheet\n#include "../editor/EditSQLite.h"\n',
    }, ['pagelayout/Sheet.cpp:2: includes editor/EditSQLite.h',
        'pagelayout/forms/Header.cpp:2: includes editor/EditSQLite.h']),
    ('what the two editors share, the editor itself and the page-layout tests may include it', {
        'pagelayout/editor/Project.cpp': '#include "editor/CertificateBoxes.h"\n',
        'pagelayout/editor/tests/Fixture.h': '#include "editor/EditSQLite.h"\n',
        'editor/ProjectFill.cpp': '#include "EditSQLite.h"\n',
        'app/Wiring.cpp': '#include "editor/EditSQLite.h"\n',
    }, []),
    ('the register\'s file name spelled outside its header, whole or in a longer name', {
        'app/Backup.cpp': 'const QString a = QStringLiteral("QZ7.sqb");\n'
                          'const QString b = QStringLiteral("QZ7.sqb-journal");\n',
        'worker/Download.cpp': 'void f()\n{\n    open(QStringLiteral("data/QZ7.sqb"));\n}\n',
    }, ['app/Backup.cpp:1: spells "QZ7.sqb"', 'app/Backup.cpp:2: spells "QZ7.sqb"',
        'worker/Download.cpp:3: spells "QZ7.sqb"']),
    ('the name in its header, in a comment, in a test and taken from the constant', {
        'sources/Platform/StoreFileName.h': 'inline const QString kStoreFileName = QStringLiteral("QZ7.sqb");\n',
        'store/LocalStore.h': '// The local store "data/QZ7.sqb": the register.\n',
        'store/tests/StoreTest.cpp': 'const QString kName = QStringLiteral("QZ7.sqb");\n',
        'app/Import.cpp': 'refuse(QStringLiteral("база данных %1 повреждена").arg(Platform::kStoreFileName));\n',
    }, []),
]


class FileRules(unittest.TestCase):
    def test_refused_headers_and_names_spelled_twice_are_named(self):
        for name, sources, expected in FILE_CASES:
            with self.subTest(name):
                run = run_check(sources)
                named = sorted(m.group(1) for m in (re.match(r'^(\S+:\d+: (?:includes [^\s:]+|spells "[^"]+"))', l)
                                                    for l in run.stdout.splitlines()) if m)
                self.assertEqual(named, sorted(expected), run.stdout)
                self.assertEqual(run.returncode, 1 if expected else 0, run.stdout)


# Each case: the files of a small tree (path -> text), the list of known breaches, and the check's
# lines that must come out (a new breach as "file:line: its text", a listed one gone as "gone: its
# text"). The process's own state (the syslog lock here) is listed like every other breach.
KNOWN = 'sources/Platform/Dialogs.cpp: program-wide mutable variable: bool g_sessionEnding = false;'
TWICE = 'namespace {\nbool g_sessionEnding = false;\n}\nnamespace Other {\nbool g_sessionEnding = false;\n}\n'
KNOWN_CASES = [
    ('a listed breach', {'sources/Platform/Dialogs.cpp': 'bool g_sessionEnding = false;\n'}, [KNOWN], []),
    ('a listed breach moved down its file',
     {'sources/Platform/Dialogs.cpp': '// the dialogs\n\nbool g_sessionEnding = false;\n'}, [KNOWN], []),
    ('a second copy of a listed line in its file', {'sources/Platform/Dialogs.cpp': TWICE}, [KNOWN],
     ['sources/Platform/Dialogs.cpp:5: program-wide mutable variable: bool g_sessionEnding = false;']),
    ('two copies listed twice', {'sources/Platform/Dialogs.cpp': TWICE}, [KNOWN, KNOWN], []),
    ('the same line in another file', {'sources/Platform/Dialogs.cpp': 'bool g_sessionEnding = false;\n',
                                       'sources/Platform/Batch.cpp': 'bool g_sessionEnding = false;\n'},
     [KNOWN], ['sources/Platform/Batch.cpp:1: program-wide mutable variable: bool g_sessionEnding = false;']),
    ('one copy listed twice', {'sources/Platform/Dialogs.cpp': 'bool g_sessionEnding = false;\n'}, [KNOWN, KNOWN],
     ['gone: ' + KNOWN]),
    ('the process\'s own state, not listed', {'sources/Platform/EventLog.cpp': 'std::mutex g_mutex;\n'}, [],
     ['sources/Platform/EventLog.cpp:1: program-wide mutable variable: std::mutex g_mutex;']),
    ('the process\'s own state, listed',
     {'sources/Platform/EventLog.cpp': 'std::mutex g_mutex;\n'},
     ['sources/Platform/EventLog.cpp: program-wide mutable variable: std::mutex g_mutex;'], []),
]


class KnownBreaches(unittest.TestCase):
    def test_each_listed_line_lets_one_breach_pass(self):
        for name, sources, listed, expected in KNOWN_CASES:
            with self.subTest(name):
                run = run_check(sources, listed)
                named = sorted(re.sub(r'^listed in tools/layers-known.txt but gone \(remove the line\): ', 'gone: ', l)
                               for l in run.stdout.splitlines() if not l.startswith('layers: '))
                self.assertEqual(named, sorted(expected), run.stdout)
                self.assertEqual(run.returncode, 1 if expected else 0, run.stdout)


if __name__ == '__main__':
    unittest.main()
