#!/usr/bin/env python3
"""Checks the build's target graph against the layers: every target links only targets of its own
folder's layer or below, the worker only the shared library and the store, and feature folders
only the feature folders listed beside them; neither the store nor Quillon reaches a window target.
Also refuses program-wide mutable variables (at namespace scope, or static in a function or class),
a header a folder may not include, and a name spelled outside the one file that owns it. Reads the CMakeLists.txt files; given a build
folder (argument, or the current folder when it is one), also the built store library's symbols and
Quillon's link line. Exit 1 and one line per breach."""
import collections, os, re, sys

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Folder prefix -> (layer rank, layer name). Longest prefix wins; folders not listed sit beside
# the layers (tests, tools, bench, fuzz) and are not checked.
LAYERS = [
    ('sources/Platform', 0, 'platform'),
    ('sources/Globals', 1, 'shared library'),
    ('resources', 1, 'shared library'),
    ('store', 2, 'store'),
    ('register', 3, 'feature'),
    ('editor', 3, 'feature'),
    ('printing', 3, 'feature'),
    ('pagelayout', 3, 'feature'),
    ('sync', 3, 'feature'),
    ('worker', 3, 'worker'),
    ('app', 4, 'app'),
]
# Which feature folders a feature folder may use (printing's report engine and templates serve the
# page-layout editor; the page-layout editor takes the form editor's place and shares its pick lists).
FEATURE_USES = {
    'register': set(),
    'editor': {'register'},
    'printing': set(),
    'pagelayout': {'printing', 'editor', 'register'},
    'sync': set(),
}

def layer_of(folder):
    best = None
    for prefix, rank, name in LAYERS:
        if folder == prefix or folder.startswith(prefix + '/'):
            if best is None or len(prefix) > len(best[0]):
                best = (prefix, rank, name)
    return best

def beside(folder):
    parts = folder.split('/')
    return 'tests' in parts or parts[0] in ('tools', 'bench', 'fuzz', 'tests')

targets = {}   # name -> folder
links = {}     # name -> [names]
def_re = re.compile(r'\b(?:add_library|qt_add_library|add_executable)\(\s*([A-Za-z0-9_.-]+)')
link_re = re.compile(r'\btarget_link_libraries\(\s*([A-Za-z0-9_.-]+)([^)]*)\)', re.S)
for root, dirs, files in os.walk(top):
    rel = os.path.relpath(root, top)
    dirs[:] = [d for d in dirs if not d.startswith(('.', 'build')) and d != 'demo']
    if 'CMakeLists.txt' not in files:
        continue
    text = re.sub(r'#[^\n]*', '', open(os.path.join(root, 'CMakeLists.txt')).read())
    folder = '' if rel == '.' else rel
    for m in def_re.finditer(text):
        targets[m.group(1)] = folder
    for m in link_re.finditer(text):
        words = [w for w in m.group(2).split() if w not in ('PUBLIC', 'PRIVATE', 'INTERFACE')]
        links.setdefault(m.group(1), []).extend(words)

breaches = []
for name, deps in sorted(links.items()):
    folder = targets.get(name)
    if folder is None or beside(folder):
        continue
    me = layer_of(folder)
    if me is None:
        breaches.append(f'{name} ({folder}): its folder is in no layer')
        continue
    for dep in deps:
        dfolder = targets.get(dep)
        if dfolder is None:
            continue  # outside libraries (Qt, SQLite, ...)
        if beside(dfolder):
            breaches.append(f'{name} ({folder}) links {dep} from {dfolder}, which only tests and tools may use')
            continue
        other = layer_of(dfolder)
        if other is None:
            continue
        if other[1] > me[1]:
            breaches.append(f'{name} ({me[2]}) links {dep} ({other[2]}), a layer above it')
        elif me[2] == 'worker' and other[0] != 'worker' and other[1] > 2:
            breaches.append(f'{name} (worker) links {dep} ({dfolder}): the worker uses the shared library and the store only')
        elif me[2] == 'feature' and other[2] == 'feature':
            mine, theirs = me[0], other[0]
            if mine != theirs and theirs not in FEATURE_USES.get(mine, set()):
                breaches.append(f'{name} ({mine}) links {dep} ({theirs}): a feature folder it may not use')

# The store shows no window and Quillon carries none of the main program's: neither reaches a
# window target through its links. The shared library's window targets are named here; every
# target of a feature folder or of app/ is one too.
WINDOW_TARGETS = {'qz7_controls', 'qz7_dbcontrols', 'qz7_bngrids', 'qz7_layout'}

def is_window_target(name):
    folder = targets.get(name)
    if folder is None or beside(folder):
        return False
    layer = layer_of(folder)
    return name in WINDOW_TARGETS or (layer is not None and layer[2] in ('feature', 'app'))

def reached(name):
    seen, todo = set(), [name]
    while todo:
        for dep in links.get(todo.pop(), []):
            if dep in targets and dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen

for name in ('qz7_store', 'Quillon'):
    for dep in sorted(d for d in reached(name) if is_window_target(d)):
        breaches.append(f'{name} reaches the window target {dep}')

# In a Ninja build folder (the current one, or the one named as the argument) the built store and
# Quillon's link line are read as well: the store's archive references no dialog, message box or
# widget, and no window target's archive is on Quillon's link line.
build = sys.argv[1] if len(sys.argv) > 1 else ('.' if os.path.exists('CMakeCache.txt') else os.path.join(top, 'build'))
store_archive = os.path.join(build, 'store', 'libqz7_store.a')
if os.path.exists(store_archive):
    import subprocess
    symbols = subprocess.run(['nm', '-C', store_archive], capture_output=True, text=True, check=True).stdout
    named = (m.group(1) for m in (re.match(r'^\S*\s+[A-Za-z?-]\s+(.*)$', l) for l in symbols.splitlines()) if m)
    for symbol in sorted({n for n in named if re.search(r'showMessage|showNotice|execModal|QMessageBox|QWidget|QDialog', n)}):
        breaches.append(f'the store library references {symbol}')
# Quillon's link line: Ninja's build statement of the program (its archives come before "||").
ninja_file = os.path.join(build, 'build.ninja')
if os.path.exists(ninja_file):
    for line in open(ninja_file, encoding='utf-8'):
        if re.match(r'build (\S*/)?Quillon:', line):
            archives = {os.path.basename(w) for w in line.split('||')[0].split()}
            for name in sorted(t for t in targets if is_window_target(t)):
                if f'lib{name}.a' in archives:
                    breaches.append(f'Quillon links the window target {name}')

# Mutable program-wide state lives in objects that own it: no variable that is not const may be
# defined at namespace scope (in a named or an anonymous namespace, or outside any), whether
# static, inline, extern or plain, nor as a static of a function or a class, which lives as long.
# A pointer to const is a variable; a const pointer and a reference are not. Comments and
# literals are blanked first, so that their braces and words count for nothing; only lines that
# begin a statement are read.
def blanked(text):
    """The text with comments, string and character literals replaced by blanks (lines kept)."""
    out, i, n = [], 0, len(text)
    keep_lines = lambda s: re.sub(r'[^\n]', ' ', s)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            m = re.match(r'R"([^()\\ ]{0,16})\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            j = text.find(')' + m.group(1) + '"', i + m.end())
            j = n if j < 0 else j + len(m.group(1)) + 2
            out.append('R"' + keep_lines(text[i + 2:j - 1]) + '"')
            i = j
            continue
        elif c in '"\'':
            if c == "'" and i > 0 and text[i - 1].isdigit() and i + 1 < n and text[i + 1].isalnum():  # 1'000
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' and j + 1 < n and text[j + 1] != '\n' else 1
            if j >= n or text[j] == '\n':  # not closed on its line: blanked up to the line's end
                out.append(c + keep_lines(text[i + 1:j]))
            else:
                j += 1
                out.append(c + keep_lines(text[i + 1:j - 1]) + c)
            i = j
            continue
        else:
            out.append(c)
            i += 1
            continue
        out.append(keep_lines(text[i:j]))
        i = j
    return ''.join(out)

NOT_A_VARIABLE = {'using', 'typedef', 'class', 'struct', 'union', 'enum', 'namespace', 'template', 'friend',
                  'static_assert', 'return', 'operator', 'public', 'private', 'protected', 'case', 'default',
                  'goto', 'delete', 'throw', 'else', 'do', 'co_return', 'co_yield', 'co_await'}
# A type may carry a template argument list with parentheses of its own (std::function<void(int)>).
variable = re.compile(r'^\s*((?:[\w:]+(?:\s*<(?:[^;=<>]|<[^;=<>]*>)*>)?[\s\*&]+)+?)(\*?&?\s*[\w:]+)\s*(?:\[[^\]]*\]\s*)?(=|;|\{)')
namespace_open = re.compile(r'^\s*(?:inline\s+)?namespace\b[^{;=]*\{|^\s*extern\s+"C"\s*\{')

def is_mutable(declaration):
    """Whether what a declaration names can be changed: not constexpr, and const where it binds (after
    the last '*' for a pointer, so a pointer to const is a variable); a reference is never reseated."""
    while True:   # a template's arguments say nothing of the variable itself
        plain = re.sub(r'<[^<>]*>', ' ', declaration)
        if plain == declaration:
            break
        declaration = plain
    words = set(re.findall(r'[A-Za-z_]\w*', declaration))
    if 'constexpr' in words:
        return False
    if '*' in declaration:
        return 'const' not in re.findall(r'[A-Za-z_]\w*', declaration.rsplit('*', 1)[1])
    if '&' in declaration:
        return False
    return 'const' not in words

def program_wide_variables(text):
    """(line number, line) of each mutable variable that lives as long as the process: defined at
    namespace scope, or static inside a function or class."""
    found = []
    scopes = []       # one entry per open brace: True for a namespace's
    parens = 0
    statement_start = True
    for no, (line, raw) in enumerate(zip(blanked(text).split('\n'), text.split('\n')), 1):
        stripped = line.strip()
        if stripped.startswith('#'):
            continue
        at_namespace_scope = all(scopes)
        if statement_start and parens == 0 and stripped and (at_namespace_scope or re.match(r'(?:static|thread_local)\b', stripped)):
            m = variable.match(line)
            words = re.findall(r'[A-Za-z_]\w*', m.group(1) + ' ' + m.group(2)) if m else []
            if words and not set(words) & NOT_A_VARIABLE and is_mutable(m.group(1) + ' ' + m.group(2)):
                found.append((no, raw.strip()))
        opens_namespace = bool(namespace_open.match(line))
        for c in line:
            if c == '{':
                scopes.append(opens_namespace)
                opens_namespace = False
            elif c == '}':
                if scopes:
                    scopes.pop()
            elif c == '(':
                parens += 1
            elif c == ')':
                parens = max(parens - 1, 0)
        if stripped:
            statement_start = stripped[-1] in ';{}' or (stripped.endswith(':') and not stripped.endswith('::'))
    return found

for root, dirs, files in os.walk(top):
    rel = os.path.relpath(root, top)
    dirs[:] = [d for d in dirs if not d.startswith(('.', 'build')) and d not in ('tests', 'demo')]
    if beside(rel if rel != '.' else ''):
        continue
    for f in files:
        if not f.endswith(('.h', '.cpp')):
            continue
        for no, line in program_wide_variables(open(os.path.join(root, f), encoding='utf-8').read()):
            breaches.append(f'{os.path.join(rel, f)}:{no}: program-wide mutable variable: {line}')

# Headers a folder's own code may not include although its targets may link the one that holds
# them: folder -> {header (from the top) -> why}. Tests of the folder are beside it and may.
HEADERS_REFUSED = {
    'pagelayout': {'editor/EditSQLite.h': 'the form editor\'s window; what both editors share is in editor/CertificateBoxes.h'},
}
# Names written in one file only: every other file of the layers takes them from there. Only
# string literals count; a comment may name the thing it speaks of.
NAMES_OWNED = {
    'QZ7.sqb': 'sources/Platform/StoreFileName.h',
    'temp.sqb': 'store/RestoreReport.cpp',
}
include_re = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')

for root, dirs, files in os.walk(top):
    rel = os.path.relpath(root, top)
    dirs[:] = [d for d in dirs if not d.startswith(('.', 'build')) and d not in ('tests', 'demo')]
    if rel == '.' or beside(rel):
        continue
    refused = {}
    for folder, headers in HEADERS_REFUSED.items():
        if rel == folder or rel.startswith(folder + '/'):
            refused.update(headers)
    for f in files:
        if not f.endswith(('.h', '.cpp')):
            continue
        path = os.path.join(rel, f)
        text = open(os.path.join(root, f), encoding='utf-8').read()
        for no, line in enumerate(text.split('\n'), 1):
            m = include_re.match(line)
            if not m:
                continue
            for name in {m.group(1), os.path.normpath(os.path.join(rel, m.group(1)))}:
                if name in refused:
                    breaches.append(f'{path}:{no}: includes {name}: {refused[name]}')
        plain = blanked(text)   # a literal keeps its quotes, so its place shows through
        for m in re.finditer(r'"[^"\n]*"', plain):
            literal = text[m.start():m.end()]
            for name, owner in NAMES_OWNED.items():
                if name in literal and path != owner:
                    no = text.count('\n', 0, m.start()) + 1
                    breaches.append(f'{path}:{no}: spells "{name}", which {owner} names once')

# Breaches the code still carries, the process's own state among them, are listed in
# layers-known.txt (one per line, without the line number) until they are gone: the list may only
# shrink, a new breach fails. A line stands for one breach: a second breach of the same text (the
# same line copied within its file) is a new one unless the line is listed twice.
known_file = os.path.join(top, 'tools', 'layers-known.txt')
known = collections.Counter()
if os.path.exists(known_file):
    known.update(l.strip() for l in open(known_file, encoding='utf-8') if l.strip() and not l.startswith('#'))
def key(b):
    return re.sub(r':\d+:', ':', b, count=1)
allowed = known.copy()
new = []
for b in breaches:
    if allowed[key(b)] > 0:
        allowed[key(b)] -= 1
    else:
        new.append(b)
gone = sorted(allowed.elements())
for b in new:
    print(b)
for g in gone:
    print(f'listed in tools/layers-known.txt but gone (remove the line): {g}')
print(f'layers: {len(new)} new breaches, {len(breaches) - len(new)} known ones, listed with their reasons in layers-known.txt')
sys.exit(1 if new or gone else 0)
