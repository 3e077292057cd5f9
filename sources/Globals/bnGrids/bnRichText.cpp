// RTF subset reader and writer over QTextDocument, and the data-aware rich editor.
#include "bnRichText.h"

#include "Globals/dbcontrols/bnTntDB.h"
#include "Platform/BlobText.h"
#include "Platform/Cp1251.h"

#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cctype>
#include <vector>

namespace {

// Turns a subset of RTF into a QTextDocument and back, and keeps a rich-text editor in step with
// one dataset field. Reading goes through the bytes once with a stack of group states: an opening
// brace copies the current state, a closing one drops it, so formatting and skipping end with
// their group. Field values pass through RichTextBytes before loading, which turns other text into
// RTF so the reader meets one form. In the editor, DataChange loads the document and textEdited
// saves it, with m_showing keeping a load from being taken for an edit.
struct GroupState
{
    QTextCharFormat format;
    bool skip = false;
    int unicodeSkip = 1;
};

class RtfReader
{
public:
    RtfReader(const QByteArray &rtf, QTextDocument &document) : m_in(rtf), m_cursor(&document) {}

    void run()
    {
        std::vector<GroupState> stack{GroupState{}};
        bool firstInGroup = false;
        while (m_pos < m_in.size()) {
            const char c = m_in[m_pos++];
            // Valid only until the stack changes, as push_back may move its elements; both brace
            // branches continue at once so that it is taken afresh.
            GroupState &state = stack.back();
            if (c == '{') {
                stack.push_back(stack.back());
                firstInGroup = true;
                continue;
            }
            if (c == '}') {
                // The bottom state stays even with surplus closing braces, so stack.back() has
                // something to return.
                if (stack.size() > 1)
                    stack.pop_back();
                continue;
            }
            const bool first = firstInGroup;
            firstInGroup = false;
            if (c == '\\') {
                controlWord(state, first);
                continue;
            }
            // Raw line breaks are layout of the RTF source, not text; paragraphs come from \par.
            // They are passed over before the skip count and do not use it up.
            if (c == '\r' || c == '\n')
                continue;
            if (m_pendingSkip > 0) {
                --m_pendingSkip;
                continue;
            }
            put(state, Platform::fromCp1251(QByteArray(1, c)));
        }
        // Text still gathered at the end of input would otherwise be lost.
        flush();
    }

private:
    // Characters are gathered while their format stays the same: inserting them one by one
    // makes loading a long text quadratic.
    void put(const GroupState &state, const QString &text)
    {
        if (state.skip)
            return;
        if (!m_pending.isEmpty() && state.format != m_pendingFormat)
            flush();
        m_pendingFormat = state.format;
        m_pending += text;
    }

    void flush()
    {
        if (!m_pending.isEmpty())
            m_cursor.insertText(m_pending, m_pendingFormat);
        m_pending.clear();
    }

    void controlWord(GroupState &state, bool firstInGroup)
    {
        if (m_pos >= m_in.size())
            return;
        const char c = m_in[m_pos];
        // Control symbols are a backslash and one character that is not a letter, with no number
        // or closing space. Ones not handled here are passed over.
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++m_pos;
            if (c == '\'' && m_pos + 2 <= m_in.size()) {
                const QByteArray hex = m_in.mid(m_pos, 2);
                m_pos += 2;
                // A code-page escape counts as one fallback character, though it takes four bytes.
                if (m_pendingSkip > 0)
                    --m_pendingSkip;
                else
                    put(state, Platform::fromCp1251(QByteArray(1, char(hex.toInt(nullptr, 16)))));
            } else if (c == '*') {
                // Marks a destination a reader may ignore; the whole group is skipped, nested
                // groups too, since they copy this state.
                state.skip = true;
            } else if (c == '~') {
                put(state, QString(QChar(0xA0)));
            } else if (c == '\\' || c == '{' || c == '}') {
                put(state, QString(QChar::fromLatin1(c)));
            }
            return;
        }
        const int start = m_pos;
        while (m_pos < m_in.size() && std::isalpha(static_cast<unsigned char>(m_in[m_pos])))
            ++m_pos;
        const QByteArray word = m_in.mid(start, m_pos - start);
        const int numStart = m_pos;
        if (m_pos < m_in.size() && m_in[m_pos] == '-')
            ++m_pos;
        while (m_pos < m_in.size() && std::isdigit(static_cast<unsigned char>(m_in[m_pos])))
            ++m_pos;
        const bool hasNumber = m_pos > numStart;
        // A word without a number counts as 1, so "\b" turns bold on and "\b0" turns it off.
        const int number = hasNumber ? m_in.mid(numStart, m_pos - numStart).toInt() : 1;
        // One space belongs to the control word as its end; a second one is text.
        if (m_pos < m_in.size() && m_in[m_pos] == ' ')
            ++m_pos;

        static const QByteArrayList destinations{"fonttbl", "colortbl", "stylesheet", "info", "pict",
                                                 "header", "footer", "object", "listtable", "generator"};
        // Such a word opens a destination only at the start of its group.
        if (firstInGroup && destinations.contains(word)) {
            state.skip = true;
        } else if (word == "par") {
            if (!state.skip) {
                // The gathered text must go in before the new block, or it would land in the
                // following paragraph.
                flush();
                m_cursor.insertBlock();
            }
        } else if (word == "line") {
            put(state, QString(QChar::LineSeparator));
        } else if (word == "tab") {
            put(state, QStringLiteral("\t"));
        } else if (word == "b") {
            state.format.setFontWeight(number ? QFont::Bold : QFont::Normal);
        } else if (word == "i") {
            state.format.setFontItalic(number != 0);
        } else if (word == "ul") {
            state.format.setFontUnderline(number != 0);
        } else if (word == "ulnone") {
            state.format.setFontUnderline(false);
        } else if (word == "plain") {
            state.format = QTextCharFormat();
        } else if (word == "uc") {
            state.unicodeSkip = number;
        } else if (word == "u") {
            // RTF writes the code as a signed 16-bit number: -3 stands for 65533 (U+FFFD).
            // Characters beyond 16 bits come as two escapes, one per surrogate.
            put(state, QString(QChar(char16_t(number < 0 ? number + 65536 : number))));
            m_pendingSkip = state.unicodeSkip;
        }
    }

    QByteArray m_in;
    qsizetype m_pos = 0;
    // Kept by the reader rather than in the group state; counts down over plain characters and
    // code-page escapes.
    int m_pendingSkip = 0;
    QTextCursor m_cursor;
    QString m_pending;
    QTextCharFormat m_pendingFormat;
};

void escapeText(QByteArray &out, const QString &text)
{
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u == QChar::LineSeparator) {
            out += "\\line ";
        } else if (u >= 0x20 && u < 0x80) {
            out += char(u);
        } else if (u >= 0x80) {
            out += "\\u" + QByteArray::number(qint16(u)) + '?';
        }
    }
}

} // namespace

void LoadRichText(QTextDocument &document, const QByteArray &rtf)
{
    document.clear();
    if (!rtf.trimmed().startsWith("{\\rtf")) {
        document.setPlainText(Platform::fromCp1251(rtf));
        return;
    }
    // A text loaded is no edit of the user's: Ctrl+Z never takes it away again.
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    RtfReader(rtf, document).run();
    document.setUndoRedoEnabled(undo);
}

QByteArray SaveRichText(const QTextDocument &document)
{
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1251\\deff0\\uc1 ";
    // \par stands between blocks, not after each: a loaded document already has its first block,
    // so a closing \par would add an empty paragraph at every save.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin())
            out += "\\par\n";
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat f = fragment.charFormat();
            // Weights below Bold, such as DemiBold, are saved as normal.
            const bool bold = f.fontWeight() >= QFont::Bold;
            // Each fragment starts from \plain and names its whole format, so no formatting has to
            // be switched off afterwards.
            out += "\\plain";
            if (bold)
                out += "\\b";
            if (f.fontItalic())
                out += "\\i";
            if (f.fontUnderline())
                out += "\\ul";
            // Ends the last control word. Without it a bold "old" would be read back as the
            // unknown word "bold".
            out += ' ';
            escapeText(out, fragment.text());
        }
    }
    out += '}';
    return out;
}

namespace {

// A text field holds either RTF or plain text, in characters rather than bytes: RTF keeps its
// markup with every character past ASCII as a Unicode escape; plain text becomes RTF of its own,
// so that no character is lost on the way to the reader.
QByteArray textAsRichText(const QString &text)
{
    // Going through the writer escapes braces and backslashes, so "a{b" stays text instead of
    // opening a group.
    if (!text.trimmed().startsWith(QLatin1String("{\\rtf"))) {
        QTextDocument plain;
        plain.setPlainText(text);
        return SaveRichText(plain);
    }
    QByteArray out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80)
            out += char(ch.unicode());
        else
            out += "\\u" + QByteArray::number(qint16(ch.unicode())) + "?";
    }
    return out;
}

} // namespace

// A binary blob is handed on unchanged, plain text included, and LoadRichText then reads it in the
// code page. Other values are decoded to characters first.
QByteArray RichTextBytes(const FieldDef &def, const QVariant &value)
{
    if (def.type == FieldType::Blob && def.blobSubtype == BlobSubtype::Binary)
        return value.toByteArray();
    if (def.type == FieldType::Blob)
        return textAsRichText(Platform::blobToWide(value.toByteArray()));
    return textAsRichText(value.toString());
}

// ---------------------------------------------------------------------------------------------
// TbnDBRichEdit

TbnDBRichEdit::TbnDBRichEdit(QWidget *parent)
    : QTextEdit(parent), m_link(new TbnFieldLink([this] { DataChange(); }, this))
{
    setAcceptRichText(false);
    connect(this, &QTextEdit::textChanged, this, &TbnDBRichEdit::textEdited);
}

void TbnDBRichEdit::DataChange()
{
    // Loading changes the text and so calls textEdited, which must not write the value back. The
    // rollback restores the former value on every way out.
    const QScopedValueRollback showing(m_showing, true);
    const Field f = BoundField();
    // A record being inserted into an empty dataset still has a field to show, so emptiness alone
    // does not clear the editor.
    if (f.IsValid() && (!DataSource()->IsEmpty() || DataSource()->State() == DataSetState::Insert))
        LoadRichText(*document(), RichTextBytes(f.Def(), f.Value()));
    else
        clear();
    setReadOnly(!f.IsValid() || f.ReadOnly());
}

void TbnDBRichEdit::textEdited()
{
    Field f = BoundField();
    if (m_showing || !f.IsValid())
        return;
    try {
        // A record already being edited or inserted stays in its state.
        if (DataSource()->State() == DataSetState::Browse)
            DataSource()->Edit();
        const QByteArray rtf = SaveRichText(*document());
        m_link->Write([&] {
            // Other fields take characters; fromLatin1 loses nothing because SaveRichText gives
            // pure ASCII.
            if (f.DataType() == FieldType::Blob && f.Def().blobSubtype == BlobSubtype::Binary)
                f.SetAsBytes(rtf);
            else
                SetFieldWide(f, QString::fromLatin1(rtf));
        });
    } catch (const std::exception &) {
        // A record that refuses the edit shows what it holds.
        DataChange();
    }
}
