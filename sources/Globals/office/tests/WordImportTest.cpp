// Reading a project from Word files as applicants make them: text nested in hyperlinks, tracked
// changes, smart tags, content controls and fields; tables inside content controls; merged
// cells; files that are damaged or made to inflate beyond any document's size; and files wide
// or long beyond any certificate, read within bounded memory.
#include "Globals/codfile/ZipContainer.h"
#include "Globals/office/WordDocument.h"
#include "tests/support/MemoryBounds.h"
#include "Globals/office/WordProject.h"
#include "tests/support/WordTables.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string_view>
#include <vector>

namespace {

const QList<QStringList> kHeader = {
    {"1 Экспортёр", "№"},     {"ООО «Ромашка»", "RU"}, {"2 Импортёр", "4 Для представления в"},
    {"Importer GmbH", "Германия"}, {"3 Транспорт", "5 Отметки"}, {"Авто", "нет"},
};
const QList<QStringList> kGoods = {
    {"6", "7", "8", "9", "10", "11"},
    {"1", "ящики", "Чай чёрный", "П", "100 кг", "INV-1"},
    {"2", "", "Кофе", "П", "", ""},
};
const QList<QStringList> kBox13 = {{"13", ""}, {"Страна", "Россия"}, {"Заявитель", "Петров П.П."}, {"Дата", "11.12.2026"}};

class WordImport : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }

    // A project laid out as the form, with its main part changed by the edit before it is saved.
    QString project(const std::function<void(pugi::xml_node body)> &edit)
    {
        const QString file = path(QStringLiteral("p.docx"));
        TestSupport::WriteWordTables(file, {kHeader, kGoods, kBox13}, path(QStringLiteral("template")));
        OoxmlPackage doc = OoxmlPackage::open(file);
        edit(Docx::body(doc));
        doc.save(file);
        return file;
    }

    QTemporaryDir dir;
};

// Replaces the cell's content by the given WordprocessingML (namespace prefixes as Word writes them).
void setCellXml(pugi::xml_node cell, const char *xml)
{
    for (pugi::xml_node p = cell.child("w:p"); p; p = cell.child("w:p"))
        cell.remove_child(p);
    pugi::xml_document snippet;
    ASSERT_TRUE(snippet.load_string((std::string("<x>") + xml + "</x>").c_str(),
                                    pugi::parse_default | pugi::parse_comments | pugi::parse_pi));
    for (pugi::xml_node n : snippet.first_child().children())
        cell.append_copy(n);
}

// Moves the node into a block-level content control standing in its place.
void wrapInContentControl(pugi::xml_node node)
{
    pugi::xml_node sdt = node.parent().insert_child_before("w:sdt", node);
    sdt.append_child("w:sdtPr").append_child("w:alias").append_attribute("w:val").set_value("Блок");
    sdt.append_child("w:sdtContent").append_move(node);
}

} // namespace

TEST_F(WordImport, EveryRunOfACellCountsWhereverItIsNested)
{
    const struct
    {
        const char *name;
        const char *xml;
        QString exporter;
    } cases[] = {
        {"hyperlink", R"(<w:p><w:r><w:t xml:space="preserve">ООО </w:t></w:r><w:hyperlink r:id="rId9"><w:r><w:t>«Ромашка»</w:t></w:r></w:hyperlink></w:p>)",
         QStringLiteral("ООО «Ромашка»")},
        {"tracked insertion and deletion",
         R"(<w:p><w:ins w:id="1" w:author="a"><w:r><w:t>Новое</w:t></w:r></w:ins><w:del w:id="2" w:author="a"><w:r><w:delText>Старое</w:delText></w:r></w:del></w:p>)",
         QStringLiteral("Новое")},
        {"smart tag", R"(<w:p><w:smartTag w:uri="urn:x" w:element="City"><w:r><w:t>Тверь</w:t></w:r></w:smartTag></w:p>)",
         QStringLiteral("Тверь")},
        {"inline content control",
         R"(<w:p><w:sdt><w:sdtPr><w:alias w:val="Имя"/></w:sdtPr><w:sdtContent><w:r><w:t>Контроль</w:t></w:r></w:sdtContent></w:sdt></w:p>)",
         QStringLiteral("Контроль")},
        {"content control around paragraphs",
         R"(<w:sdt><w:sdtPr/><w:sdtContent><w:p><w:r><w:t>Первая</w:t></w:r></w:p><w:p><w:r><w:t>Вторая</w:t></w:r></w:p></w:sdtContent></w:sdt>)",
         QStringLiteral("Первая\nВторая")},
        {"field result, not its instruction",
         R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText> DOCPROPERTY Company </w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>Поле</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r></w:p>)",
         QStringLiteral("Поле")},
        {"simple field", R"(<w:p><w:fldSimple w:instr=" AUTHOR "><w:r><w:t>Автор</w:t></w:r></w:fldSimple></w:p>)",
         QStringLiteral("Автор")},
        {"comment between texts", R"(<w:p><w:r><w:t xml:space="preserve">ООО </w:t><!-- «Лютик» --><w:t>«Ромашка»</w:t></w:r></w:p>)",
         QStringLiteral("ООО «Ромашка»")},
        {"instruction between texts", R"(<w:p><w:r><w:t xml:space="preserve">ООО </w:t><?x «Лютик»?><w:t>«Ромашка»</w:t></w:r></w:p>)",
         QStringLiteral("ООО «Ромашка»")},
        {"character data that looks like a comment", R"(<w:p><w:r><w:t><![CDATA[ООО <!--«Ромашка»-->]]></w:t></w:r></w:p>)",
         QStringLiteral("ООО <!--«Ромашка»-->")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = project([&](pugi::xml_node body) { setCellXml(Docx::cell(Docx::tables(body)[0], 2, 1), c.xml); });
        EXPECT_EQ(ReadWordProject(file).exporter, c.exporter);
    }
}

TEST_F(WordImport, TablesRowsAndCellsInsideContentControlsAreFound)
{
    const QString file = project([](pugi::xml_node body) {
        const std::vector<pugi::xml_node> tables = Docx::tables(body);
        wrapInContentControl(Docx::row(tables[1], 3));
        wrapInContentControl(Docx::cell(tables[2], 2, 2));
        wrapInContentControl(tables[0]);
    });
    const WordProject p = ReadWordProject(file);
    EXPECT_EQ(p.exporter, QStringLiteral("ООО «Ромашка»"));
    EXPECT_EQ(p.country, QStringLiteral("Россия"));
    ASSERT_EQ(p.goods.size(), 2);
    EXPECT_EQ(p.goods[1], QStringList({"2", "", "Кофе", "П", "", ""}));
}

TEST_F(WordImport, AMergedHeaderCellReadsAsOneAndAMissingCellIsToldInRussian)
{
    const auto mergeRow4 = [](bool span) {
        return [span](pugi::xml_node body) {
            pugi::xml_node row = Docx::row(Docx::tables(body)[0], 4);
            pugi::xml_node second = Docx::cell(Docx::tables(body)[0], 4, 2);
            row.remove_child(second);
            if (span)
                Docx::cell(Docx::tables(body)[0], 4, 1).child("w:tcPr").append_child("w:gridSpan").append_attribute("w:val").set_value(2);
        };
    };
    const WordProject merged = ReadWordProject(project(mergeRow4(true)));
    EXPECT_EQ(merged.importer, QStringLiteral("Importer GmbH"));
    EXPECT_EQ(merged.presentedIn, QString());
    EXPECT_EQ(merged.country, QStringLiteral("Россия"));

    try {
        ReadWordProject(project(mergeRow4(false)));
        ADD_FAILURE() << "a row short of a cell was read";
    } catch (const EOfficeError &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("В таблице 1 проекта нет ячейки (строка 4, столбец 2): проект должен быть составлен по образцу."));
    }
}

// ---------------------------------------------------------------------------------------------
// Damaged and hostile files

namespace {

struct ZipEntrySpec
{
    QByteArray name;
    QByteArray data;        // stored as it is, unless zeros is set
    quint32 zeros = 0;      // the entry inflates to this many zero bytes
    quint32 declared = 0;   // the size its headers declare (0: the true size)
};

void put16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xFF)).append(char(v >> 8));
}
void put32(QByteArray &out, quint32 v)
{
    put16(out, quint16(v & 0xFFFF));
    put16(out, quint16(v >> 16));
}

// One raw deflate stream of that many zero bytes (about a thousandth of their size) and its CRC.
std::pair<QByteArray, quint32> deflatedZeros(quint32 count)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    const QByteArray chunk(1 << 20, '\0');
    QByteArray out;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    uLong crc = crc32(0, nullptr, 0);
    quint32 left = count;
    do {
        const quint32 n = std::min<quint32>(left, quint32(chunk.size()));
        crc = crc32(crc, reinterpret_cast<const Bytef *>(chunk.constData()), n);
        left -= n;
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(chunk.constData()));
        z.avail_in = n;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer.data());
            z.avail_out = uInt(buffer.size());
            deflate(&z, flush);
            out.append(buffer.constData(), buffer.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0);
    } while (left > 0);
    deflateEnd(&z);
    return {out, quint32(crc)};
}

// A zip file written by hand, so that its entries may lie about their sizes.
QByteArray handMadeZip(const QList<ZipEntrySpec> &entries)
{
    QByteArray out, directory;
    std::map<quint32, std::pair<QByteArray, quint32>> deflated;
    for (const ZipEntrySpec &e : entries) {
        QByteArray data = e.data;
        quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(e.data.constData()), uInt(e.data.size())));
        quint32 size = quint32(e.data.size());
        quint16 method = 0;
        if (e.zeros) {
            if (!deflated.count(e.zeros))
                deflated[e.zeros] = deflatedZeros(e.zeros);
            std::tie(data, crc) = deflated[e.zeros];
            size = e.zeros;
            method = 8;
        }
        const quint32 declared = e.declared ? e.declared : size;
        const quint32 offset = quint32(out.size());
        const auto header = [&](QByteArray &h, bool central) {
            put32(h, central ? 0x02014b50 : 0x04034b50);
            if (central)
                put16(h, 20);
            put16(h, 20);
            put16(h, 0);
            put16(h, method);
            put32(h, 0);
            put32(h, crc);
            put32(h, quint32(data.size()));
            put32(h, declared);
            put16(h, quint16(e.name.size()));
            put16(h, 0);
            if (central) {
                put16(h, 0);
                put16(h, 0);
                put16(h, 0);
                put32(h, 0);
                put32(h, offset);
            }
            h += e.name;
        };
        header(out, false);
        out += data;
        header(directory, true);
    }
    const quint32 directoryAt = quint32(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint16(entries.size()));
    put16(out, quint16(entries.size()));
    put32(out, quint32(directory.size()));
    put32(out, directoryAt);
    put16(out, 0);
    return out;
}

const QByteArray kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)";

// Runs the work in a child process, held to 1 GiB of address space when bounded; gives what the
// work told, or "the child died", and the child's peak resident memory in KiB.
std::pair<QString, long> inChild(const std::function<QByteArray()> &work, bool bounded)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {QStringLiteral("no pipe"), -1};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        if (bounded) {
            const rlimit limit{1ul << 30, 1ul << 30};
            setrlimit(RLIMIT_AS, &limit);
        }
        const QByteArray told = work();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const QByteArray report = QByteArray::number(qlonglong(usage.ru_maxrss)) + '\n' + told;
        [[maybe_unused]] const ssize_t written = write(fds[1], report.constData(), size_t(report.size()));
        _exit(0);
    }
    close(fds[1]);
    QByteArray report;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, n);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const qsizetype newline = report.indexOf('\n');
    if (newline < 0)
        return {QStringLiteral("the child died"), -1};
    return {QString::fromUtf8(report.mid(newline + 1)), report.left(newline).toLong()};
}

// Reads the project as the editors do; the read's own text, or its refusal's.
QByteArray readOrRefusal(const QString &file, const std::function<QByteArray(const WordProject &)> &told)
{
    try {
        return told(ReadWordProject(file));
    } catch (const EOfficeError &e) {
        return e.what();
    } catch (const std::exception &e) {
        return QByteArray("other error: ") + e.what();
    }
}

// The read in a child process held to 1 GiB: the refusal's text and the peak memory in KiB.
std::pair<QString, long> readInChild(const QString &file)
{
    return inChild([&file] { return readOrRefusal(file, [](const WordProject &) { return QByteArray("read"); }); }, true);
}

} // namespace

TEST_F(WordImport, AFileMadeToInflateBeyondAnyDocumentIsRefusedWithinBoundedMemory)
{
    QZ7_SKIP_MEMORY_BOUND_UNDER_SANITIZER();
    constexpr quint32 kZeros = 250u << 20;
    QList<ZipEntrySpec> bomb{{"[Content_Types].xml", kContentTypes}, {"word/document.xml", {}, kZeros}};
    for (int i = 1; i <= 22; ++i)
        bomb.append({"word/media/image" + QByteArray::number(i) + ".png", {}, kZeros});
    QList<ZipEntrySpec> lying{{"[Content_Types].xml", kContentTypes}, {"word/document.xml", {}, kZeros, 4096}};
    QList<ZipEntrySpec> parts{{"[Content_Types].xml", kContentTypes}};
    for (int i = 1; i <= 23; ++i)
        parts.append({"word/media/image" + QByteArray::number(i) + ".png", {}, kZeros});
    // A package of n parts in all, none of them the main part.
    const auto crowded = [](int n) {
        QList<ZipEntrySpec> entries{{"[Content_Types].xml", kContentTypes}};
        for (int i = 1; i < n; ++i)
            entries.append({"word/media/p" + QByteArray::number(i), {}});
        return entries;
    };
    const struct
    {
        const char *name;
        QList<ZipEntrySpec> entries;
        QString told;
    } cases[] = {
        {"as many parts as a document may have", crowded(10000), QStringLiteral("нет части документа word/document.xml")},
        {"one part more", crowded(10001), QStringLiteral("документ состоит больше чем из 10000 частей")},
        {"sixty thousand parts", crowded(60000), QStringLiteral("документ состоит больше чем из 10000 частей")},
        {"24 parts of 250 MiB of zeros", bomb, QStringLiteral("часть документа «word/document.xml» распаковывается больше чем в 64 МБ")},
        {"a part longer than its header says", lying, QStringLiteral("часть документа «word/document.xml» повреждена")},
        // Parts a project does not need are not inflated: what is missing is said, not the size.
        {"huge parts besides a missing main part", parts, QStringLiteral("нет части документа word/document.xml")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("bomb.docx"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray zip = handMadeZip(c.entries);
        out.write(zip);
        out.close();
        if (c.entries.size() == 24) {
            EXPECT_LT(zip.size(), 8 << 20);
        }
        const auto [told, peakKiB] = readInChild(file);
        EXPECT_TRUE(told.contains(c.told)) << told.toStdString();
        EXPECT_GT(peakKiB, 0);
        EXPECT_LT(peakKiB, 500 * 1024) << "KiB at the peak";
    }
}

TEST_F(WordImport, DamagedFilesAreToldInRussian)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
        QString told;
    } cases[] = {
        {"not a zip", "просто текст", QStringLiteral("это не документ Office")},
        {"a zip without content types", handMadeZip({{"word/document.xml", "<w:document/>"}}),
         QStringLiteral("нет списка типов содержимого")},
        {"main part not XML", handMadeZip({{"[Content_Types].xml", kContentTypes}, {"word/document.xml", "<w:document><w:body>"}}),
         QStringLiteral("часть документа «word/document.xml» повреждена (ошибка разметки XML")},
        {"no body", handMadeZip({{"[Content_Types].xml", kContentTypes}, {"word/document.xml", "<w:document/>"}}),
         QStringLiteral("в документе нет основного текста")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("damaged.docx"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.bytes);
        out.close();
        try {
            ReadWordProject(file);
            ADD_FAILURE() << "a damaged file was read";
        } catch (const EOfficeError &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(c.told)) << e.what();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Nesting without end

namespace {

// Puts the node inside `levels` levels of wrappers, each level the given elements one inside the
// other (a content control is w:sdt holding w:sdtContent).
void wrapDeep(pugi::xml_node node, const std::vector<const char *> &level, int levels)
{
    pugi::xml_node inner = node.parent().insert_child_before(level.front(), node);
    for (auto name = level.begin() + 1; name != level.end(); ++name)
        inner = inner.append_child(*name);
    for (int i = 1; i < levels; ++i)
        for (const char *name : level)
            inner = inner.append_child(name);
    inner.append_move(node);
}

// The fields the cases below touch, in one line.
QByteArray summary(const WordProject &p)
{
    return (p.exporter + QLatin1Char('|') + p.country + QLatin1Char('|') + p.goods.value(1).join(QLatin1Char(','))).toUtf8();
}

// Elements the node stands inside in the main part, itself counted: its depth from the root.
int depthOf(pugi::xml_node node)
{
    int depth = 0;
    for (; node.type() == pugi::node_element; node = node.parent())
        ++depth;
    return depth;
}

// The levels of elements the node holds, itself counted.
int heightOf(pugi::xml_node node)
{
    struct Deepest : pugi::xml_tree_walker
    {
        int levels = 0;
        bool for_each(pugi::xml_node &n) override
        {
            if (n.type() == pugi::node_element)
                levels = std::max(levels, depth() + 1);
            return true;
        }
    } deepest;
    node.traverse(deepest);
    return deepest.levels + 1;
}

// The project's main part with the marker element's tags each repeated `times` times as the
// given opening and closing tags: a nesting deeper than is worth building as a tree.
void repeatMarker(const QString &file, const QByteArray &open, const QByteArray &close, int times)
{
    OoxmlPackage doc = OoxmlPackage::open(file);
    std::vector<ZipEntry> entries;
    for (const QString &name : doc.partNames()) {
        QByteArray data = doc.bytes(name);
        if (name == Docx::MainPart)
            data.replace("<qz7:deep>", open.repeated(times)).replace("</qz7:deep>", close.repeated(times));
        entries.push_back({name, data});
    }
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(ZipEntries(entries, file, 9, QByteArray()));
}

} // namespace

// Content nested in wrappers, unknown elements or tables as deep as a project may bring
// (WordProjectBounds::Depth levels from the root) is read like a shallow one, inside a cell and
// in the body; a level deeper, and as deep as a small file can nest (five million elements
// around a goods run, a million content controls around a table), is refused with its reason,
// and the reading stays well within memory either way (in a child process held to 1 GiB).
TEST_F(WordImport, ContentNestedAsDeepAsAProjectMayBeIsReadAndDeeperRefusedWithinBoundedMemory)
{
    QZ7_SKIP_MEMORY_BOUND_UNDER_SANITIZER();
    constexpr int kDepth = WordProjectBounds::Depth;
    const QString refused = QStringLiteral("В проекте элементы разметки вложены друг в друга глубже %1 уровней").arg(kDepth);
    // Where the nesting goes: around a node, `level` repeated (a content control is w:sdt holding
    // w:sdtContent), or tables nested in a cell; `over` adds one level past the bound.
    using Nest = std::function<void(pugi::xml_node body, bool over)>;
    const auto around = [](std::function<pugi::xml_node(pugi::xml_node)> node, std::vector<const char *> level) -> Nest {
        return [node, level](pugi::xml_node body, bool over) {
            const pugi::xml_node n = node(body);
            const int levels = (kDepth - depthOf(n) - heightOf(n) + 1) / int(level.size()) + (over ? 1 : 0);
            wrapDeep(n, level, levels);
        };
    };
    const auto exporterRun = [](pugi::xml_node body) { return Docx::cell(Docx::tables(body)[0], 2, 1).child("w:p").child("w:r"); };
    const auto goodsRun = [](pugi::xml_node body) { return Docx::cell(Docx::tables(body)[1], 3, 3).child("w:p").child("w:r"); };
    const Nest nestedTables = [](pugi::xml_node body, bool over) {
        pugi::xml_node at = Docx::cell(Docx::tables(body)[0], 2, 1);
        const int levels = (kDepth - depthOf(at) - 3) / 3 + (over ? 1 : 0);
        for (int i = 0; i < levels; ++i)
            at = at.append_child("w:tbl").append_child("w:tr").append_child("w:tc");
        at.append_child("w:p").append_child("w:r").append_child("w:t").text().set("вложенная");
    };
    const QString exporter = QStringLiteral("ООО «Ромашка»");
    const struct
    {
        const char *name;
        Nest nest;
        QString exporter;
        QString goods = QStringLiteral("|Россия|2,,Кофе,П,,");
    } cases[] = {
        {"hyperlinks around a run in a cell", around(exporterRun, {"w:hyperlink"}), exporter},
        {"inline content controls around a run", around(exporterRun, {"w:sdt", "w:sdtContent"}), exporter},
        {"smart tags", around(exporterRun, {"w:smartTag"}), exporter},
        {"tracked insertions", around(exporterRun, {"w:ins"}), exporter},
        {"tracked moves", around(exporterRun, {"w:moveTo"}), exporter},
        {"inline custom XML", around(exporterRun, {"w:customXml"}), exporter},
        {"simple fields", around(exporterRun, {"w:fldSimple"}), exporter},
        {"direction marks", around(exporterRun, {"w:dir", "w:bdo"}), exporter},
        {"tracked deletions: deleted text is no text", around(exporterRun, {"w:del"}), QString()},
        {"unknown elements around the goods run: no text of the project's", around(goodsRun, {"w:x"}), exporter,
         QStringLiteral("|Россия|2,,,П,,")},
        {"content controls around a paragraph",
         around([](pugi::xml_node body) { return Docx::cell(Docx::tables(body)[0], 2, 1).child("w:p"); }, {"w:sdt", "w:sdtContent"}),
         exporter},
        {"custom XML around a cell", around([](pugi::xml_node body) { return Docx::cell(Docx::tables(body)[2], 2, 2); }, {"w:customXml"}),
         exporter},
        {"content controls around a row", around([](pugi::xml_node body) { return Docx::row(Docx::tables(body)[1], 3); },
                                                 {"w:sdt", "w:sdtContent"}),
         exporter},
        {"content controls around a table in the body",
         around([](pugi::xml_node body) { return Docx::tables(body)[0]; }, {"w:sdt", "w:sdtContent"}), exporter},
        {"unknown elements in the body before the tables",
         around([](pugi::xml_node body) { return body.prepend_child("w:x"); }, {"w:x"}), exporter},
        {"tables nested in a cell are not its text", nestedTables, exporter},
    };
    for (const auto &c : cases) {
        for (const bool over : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (over ? ", a level past the bound" : ", as deep as the bound"));
            const QString file = project([&](pugi::xml_node body) { c.nest(body, over); });
            const auto [told, peakKiB] = inChild([&file] { return readOrRefusal(file, summary); }, true);
            if (over)
                EXPECT_TRUE(told.startsWith(refused)) << told.toStdString();
            else
                EXPECT_EQ(told.toStdString(), (c.exporter + c.goods).toStdString());
            EXPECT_GT(peakKiB, 0);
            EXPECT_LT(peakKiB, 200 * 1024) << "KiB at the peak";
        }
    }

    // As deep as a small file nests: the marker's tags repeated in the main part's bytes.
    const struct
    {
        const char *name;
        std::function<pugi::xml_node(pugi::xml_node)> node;
        QByteArray open, close;
        int times;
    } deepest[] = {
        {"five million unknown elements around the goods run", goodsRun, "<w:x>", "</w:x>", 5000000},
        {"a million content controls around the goods table", [](pugi::xml_node body) { return Docx::tables(body)[1]; },
         "<w:sdt><w:sdtContent>", "</w:sdtContent></w:sdt>", 1000000},
    };
    for (const auto &d : deepest) {
        SCOPED_TRACE(d.name);
        const QString file = project([&](pugi::xml_node body) {
            const pugi::xml_node n = d.node(body);
            n.parent().insert_child_before("qz7:deep", n).append_move(n);
        });
        repeatMarker(file, d.open, d.close, d.times);
        EXPECT_LT(QFileInfo(file).size(), 1 << 20) << "a small file";
        const auto [told, peakKiB] = inChild([&file] { return readOrRefusal(file, summary); }, true);
        EXPECT_TRUE(told.startsWith(refused)) << told.toStdString();
        EXPECT_GT(peakKiB, 0);
        EXPECT_LT(peakKiB, 200 * 1024) << "KiB at the peak";
    }
}

// ---------------------------------------------------------------------------------------------
// Wide and long files

namespace {

// The project's main part written again in UTF-16 with its byte order mark, as some writers
// save it.
void toUtf16(const QString &file)
{
    OoxmlPackage doc = OoxmlPackage::open(file);
    std::vector<ZipEntry> entries;
    for (const QString &name : doc.partNames()) {
        QByteArray data = doc.bytes(name);
        if (name == Docx::MainPart) {
            const QString text = QString::fromUtf8(data);
            data = QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        }
        entries.push_back({name, data});
    }
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(ZipEntries(entries, file, 9, QByteArray()));
}

// The fields a wide or long file touches, in one line: the goods rows, the first row's box 8
// size, and the cuts.
QByteArray sizes(const WordProject &p)
{
    QStringList cuts;
    for (const WordProject::Cut &c : p.cut)
        cuts << QStringLiteral("%1/%2").arg(c.goodsRow).arg(c.box);
    return QStringLiteral("rows %1, box 8 %2, exporter %3, cut %4")
        .arg(p.goods.size())
        .arg(p.goods.value(0).value(2).size())
        .arg(p.exporter.size())
        .arg(cuts.join(QLatin1Char(' ')))
        .toUtf8();
}

} // namespace

// Text without end in one cell, rows without end and a row without end are read once, keeping
// no more of a cell than its box holds and refusing more rows than allowed; the reading stays
// well within memory (in a child process held to 1 GiB), whatever the file inflates to.
TEST_F(WordImport, WideAndLongFilesAreReadOrRefusedWithinBoundedMemory)
{
    QZ7_SKIP_MEMORY_BOUND_UNDER_SANITIZER();
    using Edit = std::function<void(pugi::xml_node body)>;
    const auto box8 = [](std::string text) -> Edit {
        return [text](pugi::xml_node body) {
            pugi::xml_node cell = Docx::cell(Docx::tables(body)[1], 2, 3);
            pugi::xml_node t = cell.child("w:p").child("w:r").child("w:t");
            t.text().set(text.c_str());
        };
    };
    const auto rows = [](int n) -> Edit {
        return [n](pugi::xml_node body) {
            pugi::xml_node table = Docx::tables(body)[1];
            pugi::xml_node last = Docx::row(table, 3);
            for (int i = 2; i < n; ++i)
                table.append_copy(last);
        };
    };
    const auto wideRow = [](pugi::xml_node body) {
        pugi::xml_node row = Docx::row(Docx::tables(body)[1], 2);
        pugi::xml_node cell = Docx::cell(Docx::tables(body)[1], 2, 6);
        for (int i = 0; i < 100000; ++i)
            row.append_copy(cell);
    };
    // Text that is no cell's: a comment or an instruction before the tables.
    const auto before = [](pugi::xml_node_type type, int mebibytes) -> Edit {
        return [type, mebibytes](pugi::xml_node body) {
            pugi::xml_node n = body.prepend_child(type);
            if (type == pugi::node_pi)
                n.set_name("x");
            n.set_value(std::string(std::size_t(mebibytes) << 20, 'c').c_str());
        };
    };
    WordProjectBounds certificate;
    certificate.goods[2] = 10560;
    certificate.rows = 9999;
    certificate.goodsText = 500000;
    const WordProjectBounds wide;
    // Rows of 6,000 characters in box 8: within every box, not within the goods text.
    const auto fullRows = [](int n) -> Edit {
        return [n](pugi::xml_node body) {
            pugi::xml_node table = Docx::tables(body)[1];
            Docx::cell(table, 3, 3).child("w:p").child("w:r").child("w:t").text().set(std::string(6000, 'w').c_str());
            pugi::xml_node last = Docx::row(table, 3);
            for (int i = 2; i < n; ++i)
                table.append_copy(last);
        };
    };
    const struct
    {
        const char *name;
        Edit edit;
        WordProjectBounds bounds;
        QString told;
        long peakMiB = 500;
        bool utf16 = false;
    } cases[] = {
        {"5 MiB in box 8", box8(std::string(5 << 20, 'x')), certificate, "rows 2, box 8 10560, exporter 13, cut 1/2"},
        {"60 MiB in box 8", box8(std::string(60 << 20, 'x')), certificate, "rows 2, box 8 10560, exporter 13, cut 1/2"},
        {"60 MiB in box 8, read without a certificate's bounds", box8(std::string(60 << 20, 'x')), wide,
         "rows 2, box 8 65536, exporter 13, cut 1/2"},
        {"20,000 goods rows within the bounds", rows(20000), wide, "rows 20000, box 8 10, exporter 13, cut "},
        {"20,000 goods rows beyond them", rows(20000), certificate, "В проекте больше 9999 строк товаров"},
        {"a goods row a hundred thousand cells wide", wideRow, certificate, "rows 2, box 8 10, exporter 13, cut "},
        {"goods text just within the bound", fullRows(84), certificate, "rows 84, box 8 10, exporter 13, cut "},
        {"goods text just beyond it", fullRows(85), certificate, "В графах 6-11 проекта больше 500000 знаков"},
        {"goods text of two thousand full rows", fullRows(2000), certificate, "В графах 6-11 проекта больше 500000 знаков"},
        {"a comment of 60 MiB", before(pugi::node_comment, 60), certificate, "rows 2, box 8 10, exporter 13, cut ", 200},
        {"an instruction of 60 MiB", before(pugi::node_pi, 60), certificate, "rows 2, box 8 10, exporter 13, cut ", 200},
        {"a project in UTF-16", [](pugi::xml_node) {}, certificate, "rows 2, box 8 10, exporter 13, cut ", 500, true},
        {"a comment of 30 MiB in UTF-16", before(pugi::node_comment, 30), certificate, "rows 2, box 8 10, exporter 13, cut ",
         200, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = project(c.edit);
        if (c.utf16)
            toUtf16(file);
        const auto [told, peakKiB] = inChild(
            [&] {
                try {
                    return sizes(ReadWordProject(file, c.bounds));
                } catch (const EOfficeError &e) {
                    return QByteArray(e.what());
                }
            },
            true);
        EXPECT_TRUE(told.contains(c.told)) << told.toStdString();
        EXPECT_GT(peakKiB, 0);
        EXPECT_LT(peakKiB, c.peakMiB * 1024) << "KiB at the peak";
    }
}
