#!/usr/bin/env python3
# Fails when a text a clerk reads (a caption, title, hint, message or status text written in the
# sources) has Latin letters and no Cyrillic one, but for the few names of outside things below.
# Usage: check-russian-texts.py <source folder>   (ctest runs it as "russian_texts").
import pathlib
import re
import sys

# Calls whose first text argument a clerk reads.
CALLS = (
    r"setText|setWindowTitle|setToolTip|setStatusTip|setPlaceholderText|setTitle|setTabText|setAccessibleName|"
    r"setIconText|addMenu|addTab|addItem|addItems|showMessage|ShowStatus|showStatus|statusText|makeAction|action|"
    r"toolButton|pushButton|saveButton|group|QPushButton|QLabel|QCheckBox|QRadioButton|QGroupBox|QAction|QMenu"
)
CALL = re.compile(r"\b(?:" + CALLS + r")\s*\(\s*(?:tr\(|QStringLiteral\(|QString::fromUtf8\()?\s*\"((?:[^\"\\]|\\.)*)\"")
# Names that stay as they are: outside programs and formats, the form's name, the registration
# number's own letters.
ALLOWED = {"QEL", "MS Word", "Word", "Excel", "PDF", "QZ-7", "RR", "XX"}
# A programming error's text that no clerk can meet (the program never hands the panel an empty menu).
ALLOWED_IN = {("sources/Globals/controls/Moneybar.cpp", "Cannot assign empty menu")}
# Object names and cell addresses passed first to the helpers ("aSearch", "WaitNew", "A1").
NAME = re.compile(r"^[A-Za-z_]\w*$")
FOLDERS = ("core", "register", "printing", "pagelayout", "sync", "sources", "worker")
LATIN = re.compile(r"[A-Za-z]")
CYRILLIC = re.compile(r"[\u0400-\u04FF]")


def readable(text):
    """The text as shown: markup, placeholders and escapes left out."""
    text = re.sub(r"<[^>]*>", " ", text)
    text = re.sub(r"%\d+|\\[nrt]|&(?=\w)", " ", text)
    return text.strip()


def findings(root):
    for folder in FOLDERS:
        for path in sorted((root / folder).rglob("*.cpp")):
            if "tests" in path.parts:
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                for match in CALL.finditer(line):
                    text = readable(match.group(1))
                    where = str(path.relative_to(root))
                    if NAME.match(text) and (re.search(r"[a-z][A-Z]|\d", text)):
                        continue
                    if LATIN.search(text) and not CYRILLIC.search(text) and text not in ALLOWED \
                            and (where, text) not in ALLOWED_IN:
                        yield f"{where}:{number}: {match.group(1)}"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    found = list(findings(root))
    for f in found:
        print(f)
    if found:
        print(f"{len(found)} English text(s) a clerk would read", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
