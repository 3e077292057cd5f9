// Reading a certificate project from the tables of a Word document: the main part streamed
// through an XML reader once, only the cells the project needs kept, each cut to its box.
#include "Globals/office/WordProject.h"

#include "Globals/office/WordDocument.h"
#include "Platform/ProcessGroup.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <vector>

namespace {

// A conversion that hangs (a dialog of the converter, a huge file) must not hold the editor.
constexpr int kConvertMs = 120000;
// How often a conversion under way asks whether it is still wanted.
constexpr int kConvertPollMs = 100;

[[noreturn]] void raise(const QString &text)
{
    throw EOfficeError(text.toStdString());
}

[[noreturn]] void raiseAbandoned()
{
    raise(QStringLiteral("Чтение проекта прервано."));
}

// Elements that only wrap content where a table, row, cell or paragraph may stand: content
// controls, custom XML, smart tags, tracked insertions and moves, and hyperlinks and simple
// fields inside a paragraph.
bool isWrapper(QStringView name)
{
    static const QString wrappers[] = {QStringLiteral("w:sdt"),       QStringLiteral("w:sdtContent"),
                                       QStringLiteral("w:customXml"), QStringLiteral("w:smartTag"),
                                       QStringLiteral("w:ins"),       QStringLiteral("w:moveTo"),
                                       QStringLiteral("w:hyperlink"), QStringLiteral("w:fldSimple"),
                                       QStringLiteral("w:dir"),       QStringLiteral("w:bdo")};
    return std::find(std::begin(wrappers), std::end(wrappers), name) != std::end(wrappers);
}

// A cell's text as it is read, cleaned as the project's cells are and cut where its box is full:
// the trailing run of U+0000 to U+0020 (Word's end-of-cell marks, blanks and line breaks) never
// counts, and a header cell loses its control characters but line breaks and tabs. A line break
// counts two, as the store keeps it.
class CellText
{
public:
    CellText(int limit, bool header) : m_limit(limit), m_header(header) {}

    void append(QStringView piece)
    {
        for (const QChar c : piece) {
            if (m_cut)
                return;
            append(c);
        }
    }
    // The text kept: what fits, without a trailing run of blanks.
    const QString &text() const { return m_kept; }
    // Its characters as the store counts them.
    int width() const { return m_keptWidth; }
    bool cut() const { return m_cut; }

private:
    static bool deleted(char16_t u) { return u <= 0x08 || u == 0x0B || u == 0x0C || (u >= 0x0E && u <= 0x1F); }

    void append(QChar c)
    {
        const char16_t u = c.unicode();
        if (m_header && deleted(u))
            return;
        const int width = u == u'\n' ? 2 : 1;
        if (u <= 0x20) {
            // Blanks count only once something follows them.
            if (m_keptWidth + m_blanksWidth + width <= m_limit) {
                m_blanks += c;
                m_blanksWidth += width;
            } else {
                m_blanksOver = true;
            }
            return;
        }
        if (m_blanksOver || m_keptWidth + m_blanksWidth + width > m_limit) {
            m_cut = true;
            // Half a character pair is no character.
            if (!m_kept.isEmpty() && m_kept.back().isHighSurrogate() && c.isLowSurrogate())
                m_kept.chop(1);
            return;
        }
        m_kept += m_blanks;
        m_keptWidth += m_blanksWidth;
        m_blanks.clear();
        m_blanksWidth = 0;
        m_kept += c;
        m_keptWidth += width;
    }

    int m_limit;
    bool m_header;
    QString m_kept;
    QString m_blanks;
    int m_keptWidth = 0;
    int m_blanksWidth = 0;
    bool m_blanksOver = false;
    bool m_cut = false;
};

// Where each header box stands: table, row and column, counted from 1 as Word counts them.
struct HeaderPlace
{
    int table, row, column;
};
constexpr HeaderPlace kHeaderPlaces[] = {{1, 2, 1}, {1, 4, 1}, {1, 6, 1}, {1, 6, 2},
                                         {1, 4, 2}, {3, 2, 2}, {3, 4, 2}, {3, 3, 2}};
constexpr int kGoodsTable = 2;
constexpr int kGoodsColumns = WordProject::GoodsCells;

// What the reading learnt of a row the project needs: its cells and the grid columns they cover
// (a cell merged across columns leaves its row fewer cells), and the texts of the cells wanted.
struct RowSeen
{
    int cells = 0;
    int covered = 0;
    std::array<std::optional<CellText>, kGoodsColumns> texts;
};

// The main part read as a stream of elements. Tables, rows, cells and paragraphs count where they
// stand in their parent or inside wrappers (not inside a nested table); a paragraph's text is its
// runs' wherever they are wrapped, deleted and moved-away text, field instructions and
// properties not being text. The reader keeps its own stack, so that no nesting runs it out of
// the machine's, and refuses a nesting deeper than a project may bring before what it holds of
// the open elements (its own and the XML reader's) grows past a few megabytes.
class ProjectReader
{
public:
    ProjectReader(const QString &what, const WordProjectBounds &bounds) : m_what(what), m_bounds(bounds)
    {
        // Prefixes are compared as Word writes them; undeclared ones are no error of ours.
        m_xml.setNamespaceProcessing(false);
    }

    void feed(QByteArrayView piece, bool last = false)
    {
        if (m_fed == 0 && !piece.isEmpty()) {
            const QByteArrayView head = piece.first(std::min<qsizetype>(piece.size(), 2));
            m_utf16 = head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF") || (head.size() > 1 && (!head[0] || !head[1]));
            if (m_utf16)
                m_decoder = QStringDecoder(head.startsWith("\xFE\xFF") || !head[0] ? QStringDecoder::Utf16BE
                                                                                    : QStringDecoder::Utf16LE);
        }
        m_fed += piece.size();
        QByteArray data = m_carried;
        m_carried.clear();
        if (m_utf16) {
            // Read as UTF-8, so that the same bytes are dropped whatever the part's encoding; a
            // character pair cut by the end of the piece waits for its second half.
            QString text = m_highSurrogate + QString(m_decoder(piece));
            m_highSurrogate.clear();
            if (!last && !text.isEmpty() && text.back().isHighSurrogate()) {
                m_highSurrogate = text.back();
                text.chop(1);
            }
            data += text.toUtf8();
        } else {
            data += piece;
        }
        data = withoutNoise(data, last);
        // Text handed over as such is read as it stands, not as the declaration names its encoding.
        if (m_utf16)
            m_xml.addData(QString::fromUtf8(data));
        else
            m_xml.addData(data);
        readAvailable();
    }

    WordProject finish()
    {
        if (!m_carried.isEmpty() || !m_highSurrogate.isEmpty())
            feed({}, true);
        if (!m_done)
            malformed();
        if (!m_bodySeen)
            raise(QStringLiteral("в документе нет основного текста"));
        if (m_tables < 3)
            raise(QStringLiteral("В проекте %1 табл., нужно три: графы 1-5, товары и графа 13.").arg(m_tables));
        WordProject p;
        for (std::size_t i = 0; i < std::size(kHeaderPlaces); ++i) {
            const HeaderPlace &at = kHeaderPlaces[i];
            p.*WordProject::HeaderBoxes[i] = take(at.table, at.row, at.column, {0, int(i)}, p);
        }
        for (int r = 2; r <= m_rows[kGoodsTable - 1]; ++r) {
            QStringList row;
            for (int c = 1; c <= kGoodsColumns; ++c)
                row << take(kGoodsTable, r, c, {r - 1, c - 1}, p);
            p.goods.append(row);
        }
        return p;
    }

private:
    enum class Place { Root, Document, Body, Table, Row, Cell, CellProperties, Paragraph, Text };
    struct Frame
    {
        Place place;
        bool wrapper;   // a wrapper standing where `place` is, not that element itself
    };

    // Control characters XML does not admit, raw or as references (some writers put them into
    // texts all the same), are dropped, as a cell's cleaning would drop them. In UTF-8 such a byte
    // is always a character of its own (a part in UTF-16 comes here as UTF-8). Comments and
    // processing instructions are dropped too: they are never text, and the XML reader would hold
    // one of any length whole, reading it again from its start at every piece. A reference or
    // markup cut by the end of the piece waits for the next one, unless the piece is the last.
    QByteArray withoutNoise(const QByteArray &data, bool last)
    {
        QByteArray out;
        out.reserve(data.size());
        const qsizetype n = data.size();
        const QByteArrayView view(data);
        for (qsizetype i = 0; i < n; ++i) {
            const uchar b = uchar(data[i]);
            if (m_span == Span::Comment || m_span == Span::Instruction) {
                // Ends at "-->" or "?>"; the dashes or the question mark before '>' are counted.
                const char closing = m_span == Span::Comment ? '-' : '?';
                const int needed = m_span == Span::Comment ? 2 : 1;
                if (b == '>' && m_closing >= needed)
                    m_span = Span::Markup;
                m_closing = b == uchar(closing) ? m_closing + 1 : 0;
                continue;
            }
            if (b < 0x20 && b != '\t' && b != '\n' && b != '\r')
                continue;
            if (m_span == Span::CData) {
                if (b == '>' && m_closing >= 2)
                    m_span = Span::Markup;
                m_closing = b == ']' ? m_closing + 1 : 0;
                out.append(char(b));
                continue;
            }
            if ((b == '&' || b == '<') && !last && n - i < kLongestMark) {
                m_carried = data.mid(i);
                break;
            }
            if (b == '<' && i + 1 < n && (data[i + 1] == '!' || data[i + 1] == '?')) {
                const QByteArrayView at = view.sliced(i);
                if (at.startsWith("<!--")) {
                    m_span = Span::Comment;
                    m_closing = 0;
                    i += 3;
                    continue;
                }
                // The declaration at the head is no instruction: it may name the encoding.
                if (at.startsWith("<?") && !(at.startsWith("<?xml") && at.size() > 5 && std::isspace(uchar(at[5])))) {
                    m_span = Span::Instruction;
                    m_closing = 0;
                    i += 1;
                    continue;
                }
                if (at.startsWith("<![CDATA[")) {
                    m_span = Span::CData;
                    m_closing = 0;
                }
            }
            if (b == '&' && i + 1 < n && data[i + 1] == '#') {
                // Only as far as the longest reference: a file of "&#" alone stays linear.
                const qsizetype semicolon = view.sliced(i + 2, qMin(kLongestMark, n - i - 2)).indexOf(';');
                const qsizetype end = semicolon < 0 ? -1 : i + 2 + semicolon;
                if (end > 0 && end - i <= kLongestMark) {
                    const QByteArray digits = data.mid(i + 2, end - i - 2);
                    bool ok = false;
                    const uint code = digits.startsWith('x') ? digits.mid(1).toUInt(&ok, 16) : digits.toUInt(&ok, 10);
                    if (ok && code < 0x20 && code != '\t' && code != '\n' && code != '\r') {
                        i = end;
                        continue;
                    }
                }
            }
            out.append(char(b));
        }
        return out;
    }

    [[noreturn]] void malformed() const { OoxmlPackage::raiseMalformed(m_what, Docx::MainPart, m_xml.characterOffset()); }

    void readAvailable()
    {
        while (!m_done) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::StartElement:
                start();
                break;
            case QXmlStreamReader::EndElement:
                if (m_skipped > 0)
                    --m_skipped;
                else
                    m_frames.pop_back();
                break;
            case QXmlStreamReader::Characters:
                if (m_skipped == 0 && !m_frames.empty() && m_frames.back().place == Place::Text)
                    appendToCell(m_xml.text());
                break;
            case QXmlStreamReader::DTD:
                // A document type could declare entities that expand without end: Word writes none.
                malformed();
            case QXmlStreamReader::EndDocument:
                m_done = true;
                break;
            case QXmlStreamReader::Invalid:
                if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
                    return;
                malformed();
            default:
                break;
            }
        }
    }

    // The goods text of all rows together is bounded besides each cell: what every row brings,
    // even each within its boxes, is laid out on sheets and kept as the certificate's rows.
    void appendToCell(QStringView piece)
    {
        if (!m_cell)
            return;
        const int before = m_cell->width();
        m_cell->append(piece);
        if (m_table != kGoodsTable)
            return;
        m_goodsText += m_cell->width() - before;
        if (m_goodsText > m_bounds.goodsText)
            raise(QStringLiteral("В графах 6-11 проекта больше %1 знаков: столько текста товаров сертификат не вмещает.")
                      .arg(m_bounds.goodsText));
    }

    void push(Place place, bool wrapper = false) { m_frames.push_back({place, wrapper}); }

    void start()
    {
        if (m_frames.size() + std::size_t(m_skipped) >= std::size_t(WordProjectBounds::Depth))
            raise(QStringLiteral("В проекте элементы разметки вложены друг в друга глубже %1 уровней: документы Word "
                                 "так не составляются, проект не прочитан.")
                      .arg(WordProjectBounds::Depth));
        if (m_skipped > 0) {
            ++m_skipped;
            return;
        }
        const QStringView name = m_xml.qualifiedName();
        const Place at = m_frames.empty() ? Place::Root : m_frames.back().place;
        // A wrapper stands where a table, row, cell or run may, and its content is read as if it
        // stood there itself.
        if ((at == Place::Body || at == Place::Table || at == Place::Row || at == Place::Cell || at == Place::Paragraph)
            && isWrapper(name))
            return push(at, true);
        switch (at) {
        case Place::Root:
            if (name == u"w:document")
                return push(Place::Document);
            break;
        case Place::Document:
            if (name == u"w:body" && !m_bodySeen) {
                m_bodySeen = true;
                return push(Place::Body);
            }
            break;
        case Place::Body:
            if (name == u"w:tbl") {
                m_table = ++m_tables;
                if (m_table <= 3)
                    return push(Place::Table);
            }
            break;
        case Place::Table:
            if (name == u"w:tr")
                return startRow();
            break;
        case Place::Row:
            if (name == u"w:tc")
                return startCell();
            break;
        case Place::Cell:
            if (name == u"w:tcPr" && !m_frames.back().wrapper)
                return push(Place::CellProperties);
            if (name == u"w:p") {
                if (m_cell && m_paragraphs++ > 0)
                    appendToCell(u"\n");
                return push(Place::Paragraph);
            }
            break;
        case Place::CellProperties:
            if (name == u"w:gridSpan" && m_row)
                m_row->covered += std::max(1, m_xml.attributes().value(QStringLiteral("w:val")).toInt()) - 1;
            break;
        case Place::Paragraph:
            if (name == u"w:t")
                return push(Place::Text);
            if (name == u"w:br" || name == u"w:cr")
                appendToCell(u"\n");
            else if (name == u"w:tab")
                appendToCell(u"\t");
            else if (name == u"w:noBreakHyphen")
                appendToCell(u"\u2011");
            if (name == u"w:r")
                return push(Place::Paragraph, true);
            break;
        case Place::Text:
            break;
        }
        m_skipped = 1;
    }

    void startRow()
    {
        const int row = ++m_rows[m_table - 1];
        m_row = nullptr;
        if (m_table == kGoodsTable && row >= 2) {
            if (row - 1 > m_bounds.rows)
                raise(QStringLiteral("В проекте больше %1 строк товаров: столько строк сертификат не вмещает.")
                          .arg(m_bounds.rows));
            m_goods.emplace_back();
            m_row = &m_goods.back();
        } else if (std::any_of(std::begin(kHeaderPlaces), std::end(kHeaderPlaces),
                               [&](const HeaderPlace &p) { return p.table == m_table && p.row == row; })) {
            m_row = &m_header[{m_table, row}];
        }
        push(Place::Row);
    }

    void startCell()
    {
        m_cell = nullptr;
        m_paragraphs = 0;
        if (m_row) {
            const int column = ++m_row->cells;
            ++m_row->covered;
            const std::optional<int> limit = limitOf(m_rows[m_table - 1], column);
            if (limit && column <= kGoodsColumns)
                m_cell = &m_row->texts[std::size_t(column - 1)].emplace(*limit, m_table != kGoodsTable);
        }
        push(Place::Cell);
    }

    // The characters the cell's box holds; nothing for a cell the project does not read.
    std::optional<int> limitOf(int row, int column) const
    {
        if (m_table == kGoodsTable)
            return column <= kGoodsColumns ? std::optional<int>(m_bounds.goods[std::size_t(column - 1)]) : std::nullopt;
        for (std::size_t i = 0; i < std::size(kHeaderPlaces); ++i)
            if (kHeaderPlaces[i].table == m_table && kHeaderPlaces[i].row == row && kHeaderPlaces[i].column == column)
                return m_bounds.header[i];
        return std::nullopt;
    }

    // The text of the cell at (row, column) of table n, and its cut noted; a place a merge covers
    // reads as empty, a missing row or cell fails the whole project.
    QString take(int n, int r, int c, WordProject::Cut where, WordProject &p) const
    {
        if (r > m_rows[n - 1])
            raise(QStringLiteral("В таблице %1 проекта нет строки %2: проект должен быть составлен по образцу.").arg(n).arg(r));
        const RowSeen &row = n == kGoodsTable ? m_goods[std::size_t(r - 2)] : m_header.at({n, r});
        if (c <= row.cells) {
            const CellText &text = *row.texts[std::size_t(c - 1)];
            if (text.cut())
                p.cut.append(where);
            return text.text();
        }
        if (c <= row.covered)
            return {};
        raise(QStringLiteral("В таблице %1 проекта нет ячейки (строка %2, столбец %3): проект должен быть составлен по "
                             "образцу.")
                  .arg(n)
                  .arg(r)
                  .arg(c));
    }

    QString m_what;
    WordProjectBounds m_bounds;
    QXmlStreamReader m_xml;
    // "&#x0000001F;" and "<![CDATA[" and shorter.
    static constexpr qsizetype kLongestMark = 12;
    qint64 m_fed = 0;
    bool m_utf16 = false;
    QStringDecoder m_decoder;
    QString m_highSurrogate;
    QByteArray m_carried;
    // Where the bytes fed stand: in markup and text, or inside a comment, an instruction or a
    // CDATA section (with how many of its closing characters have just been seen).
    enum class Span { Markup, Comment, Instruction, CData };
    Span m_span = Span::Markup;
    int m_closing = 0;
    std::vector<Frame> m_frames;
    int m_skipped = 0;   // depth inside an element whose content the project does not need
    bool m_done = false;
    bool m_bodySeen = false;
    int m_tables = 0;
    int m_table = 0;     // the table being read (from 1)
    std::array<int, 3> m_rows{};
    std::map<std::pair<int, int>, RowSeen> m_header;   // by table and row
    std::vector<RowSeen> m_goods;                        // rows 2, 3, ... of the goods table
    RowSeen *m_row = nullptr;
    CellText *m_cell = nullptr;
    int m_paragraphs = 0;
    qint64 m_goodsText = 0;   // the characters kept in the goods cells so far
};

WordProject readDocx(const QString &path, const WordProjectBounds &bounds, const ReadingAbandoned &abandoned)
{
    ProjectReader reader(path, bounds);
    OoxmlPackage::streamPart(path, Docx::MainPart, [&](QByteArrayView piece) {
        if (abandoned && abandoned())
            raiseAbandoned();
        reader.feed(piece);
    });
    return reader.finish();
}

// Converts a .doc or .rtf into a .docx in the folder; gives the new file's path.
QString convert(const QString &converter, const QString &path, const QString &folder, const ReadingAbandoned &abandoned)
{
    QProcess soffice;
    soffice.setProgram(converter);
    // A profile of its own: a running office of the user's must not take the request over.
    soffice.setArguments({QStringLiteral("-env:UserInstallation=file://") + folder + QStringLiteral("/profile"),
                          QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("docx"),
                          QStringLiteral("--outdir"), folder, path});
    // Its temporary files go with the folder, also when it is stopped before it could remove them.
    const QString temporary = QDir(folder).filePath(QStringLiteral("tmp"));
    QDir().mkpath(temporary);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temporary);
    soffice.setProcessEnvironment(environment);
    // The launcher hands the conversion to a child of its own: a conversion given up is stopped
    // with everything it started, while its launcher still runs (so its group's number is not
    // yet anyone else's).
    const qint64 group = Platform::StartAsGroup(soffice);
    const auto stop = [&soffice, group] { Platform::KillGroup(soffice, group); };
    for (int waited = 0; !soffice.waitForFinished(kConvertPollMs);) {
        if (soffice.state() == QProcess::NotRunning)
            break;
        if (abandoned && abandoned()) {
            stop();
            raiseAbandoned();
        }
        waited += kConvertPollMs;
        if (waited >= kConvertMs) {
            stop();
            raise(QStringLiteral("LibreOffice не преобразовал файл в .docx."));
        }
    }
    const QString converted = QDir(folder).filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".docx"));
    if (soffice.exitStatus() != QProcess::NormalExit || soffice.exitCode() != 0 || !QFileInfo::exists(converted))
        raise(QStringLiteral("LibreOffice не преобразовал файл в .docx."));
    return converted;
}

} // namespace

const std::array<QString WordProject::*, 8> WordProject::HeaderBoxes = {
    &WordProject::exporter,    &WordProject::importer, &WordProject::transport, &WordProject::marks,
    &WordProject::presentedIn, &WordProject::country,  &WordProject::date,      &WordProject::applicant};

WordProject ReadWordProject(const QByteArray &docx, const QString &what, const WordProjectBounds &bounds)
{
    ProjectReader reader(what, bounds);
    OoxmlPackage::streamPart(docx, what, Docx::MainPart, [&reader](QByteArrayView piece) { reader.feed(piece); });
    return reader.finish();
}

QString OfficeConverter()
{
    for (const char *name : {"soffice", "libreoffice"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

WordProject ReadWordProject(const QString &path, const WordProjectBounds &bounds, const ReadingAbandoned &abandoned)
{
    if (QFileInfo(path).suffix().compare(QStringLiteral("docx"), Qt::CaseInsensitive) == 0)
        return readDocx(path, bounds, abandoned);
    const QString converter = OfficeConverter();
    if (converter.isEmpty())
        raise(QStringLiteral("Файл в старом формате Word читается только через LibreOffice, а он не установлен. "
                             "Сохраните проект в формате .docx."));
    QTemporaryDir out;
    if (!out.isValid())
        raise(QStringLiteral("Нет места для преобразования файла: ") + out.errorString());
    return readDocx(convert(converter, path, out.path(), abandoned), bounds, abandoned);
}
