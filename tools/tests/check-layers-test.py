#!/usr/bin/env python3
"""Tests of tools/check-layers.py's refusal of program-wide mutable variables (at namespace scope,
or static in a function or class): the check is run as it is on a small tree of its own, one
source file per case, and must name exactly the lines that define such a variable."""
import os, shutil, subprocess, sys, tempfile, unittest

check = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'check-layers.py')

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
''', ['const char *g_name = "a";', 'const QWidget *g_shown = nullptr;']),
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
            with self.subTest(name), tempfile.TemporaryDirectory() as tree:
                os.makedirs(os.path.join(tree, 'tools'))
                os.makedirs(os.path.join(tree, 'sources', 'Platform'))
                shutil.copy(check, os.path.join(tree, 'tools', 'check-layers.py'))
                with open(os.path.join(tree, 'sources', 'Platform', 'Case.cpp'), 'w', encoding='utf-8') as f:
                    f.write(source)
                run = subprocess.run([sys.executable, os.path.join(tree, 'tools', 'check-layers.py'), tree],
                                     capture_output=True, text=True, cwd=tree)
                named = [line.split('program-wide mutable variable: ', 1)[1]
                         for line in run.stdout.splitlines() if 'program-wide mutable variable' in line]
                self.assertEqual(named, expected, run.stdout)
                self.assertEqual(run.returncode, 1 if expected else 0, run.stdout)


if __name__ == '__main__':
    unittest.main()
