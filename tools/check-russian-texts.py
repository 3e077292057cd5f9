#!/usr/bin/env python3
# Fails when a text a clerk reads (a caption, title, hint, message, status or failure text written in
# the sources) has Latin letters and no Cyrillic one, but for the few names of outside things below.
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
# The first text of a failure (an exception's message, a data set's or a packet's failure): it reaches
# message boxes, the event log and the synchronisation page.
FAILURE = re.compile(
    r"(?:\bthrow\s+[\w:]+\s*\(\s*\(?|\b(?:fail|packetError|syntaxError|raiseFile|raise)\s*\(\s*(?:\w+\s*,\s*)?)"
    r"(?:QStringLiteral\(|QString::fromUtf8\(|std::string\()?\s*\"((?:[^\"\\]|\\.)*)\"")
# Failure texts that stay English: the library texts the system has always given (the support staff
# know them by these words), and the texts of a caller's misuse that no input can cause.
FAILURES_KEPT = {
    "Cannot find specified file.", "Error raise while encrypting process.", "Cannot perform this operation on a closed dataset",
    "WideString index out of bounds", "Negative stream capacity invalid", "Negative stream size invalid",
    "Capacity cannot be less than size", "Odd size not valid for WideString", "invalid KeyFields",
    "unsupported DataType for field", "error of the function CalculateFontSize", "error of the function CalculateFontSize10",
    "error of the function MemoPrint", "error of the function CountLinesMemo", "{GetTextOfObj( ) }",
    "[Set ServerName]: found symbol \\\" \\\"",
    "LogEvent: more than 65535 texts in one entry", "not a column of mcod:", "id = 0",
}
# A routine's or a file's name heading the reason that follows ("SendHttpsRequest: ", "i.cod: ").
NAME_HEAD = re.compile(r"^[\w.]+:?$")
# Object names and cell addresses passed first to the helpers ("aSearch", "WaitNew", "A1").
NAME = re.compile(r"^[A-Za-z_]\w*$")
FOLDERS = ("app", "store", "register", "editor", "printing", "pagelayout", "sync", "sources", "worker")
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
                for match in FAILURE.finditer(line):
                    text = readable(match.group(1))
                    if LATIN.search(text) and not CYRILLIC.search(text) and not NAME_HEAD.match(text) \
                            and text not in FAILURES_KEPT:
                        yield f"{str(path.relative_to(root))}:{number}: {match.group(1)}"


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
