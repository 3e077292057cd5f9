// The package layer over libzip: parts inflated within bounds, written in one piece.
#include "Globals/office/OoxmlPackage.h"

#include "Globals/codfile/FileHelpers.h"
#include "Globals/codfile/ZipContainer.h"

#include <QFile>

#include <zip.h>

#include <algorithm>
#include <limits>
#include <sstream>

namespace {

// Office parts of a certificate or a project are a few megabytes at most; a larger part, or a
// package that would inflate to more than the total, is damaged or made to exhaust the memory.
constexpr zip_uint64_t MaxPartSize = 64ull * 1024 * 1024;
constexpr zip_uint64_t MaxTotalSize = 256ull * 1024 * 1024;
constexpr zip_uint64_t ReadChunk = 1024 * 1024;
// Word writes a few dozen parts, and a part for each picture: a directory of more is not read.
constexpr qint64 MaxParts = 10000;
const QString ContentTypes = QStringLiteral("[Content_Types].xml");

[[noreturn]] void raise(const QString &what, const QString &reason)
{
    throw EOfficeError((what + QStringLiteral(": ") + reason).toStdString());
}

// libzip's refusals in the clerk's words.
QString zipReason(int code)
{
    switch (code) {
    case ZIP_ER_NOENT:
        return QStringLiteral("файл не найден");
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
        return QStringLiteral("файл не открывается для чтения");
    case ZIP_ER_NOZIP:
        return QStringLiteral("это не документ Office (.docx, .xlsx) или файл повреждён");
    case ZIP_ER_MEMORY:
        return QStringLiteral("не хватает памяти для чтения файла");
    default:
        return QStringLiteral("файл повреждён и не читается");
    }
}

struct ArchiveDiscard
{
    void operator()(zip_t *z) const { zip_discard(z); }
};
struct FileClose
{
    void operator()(zip_file_t *f) const { zip_fclose(f); }
};

QByteArray serialise(const pugi::xml_document &doc)
{
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    const std::string s = out.str();
    return QByteArray(s.data(), qsizetype(s.size()));
}

// Inflates one part in pieces handed to take, never past its declared size nor the package's
// total: a part whose data runs longer than its header says is refused as soon as it does.
void inflateInPieces(zip_t *archive, zip_uint64_t index, const QString &name, const QString &what, zip_uint64_t &total,
                     const std::function<void(QByteArrayView)> &take)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        raise(what, QStringLiteral("часть документа «%1» повреждена").arg(name));
    if (st.size > MaxPartSize)
        raise(what, QStringLiteral("часть документа «%1» распаковывается больше чем в %2 МБ: файл повреждён "
                                   "или составлен так, чтобы переполнить память")
                        .arg(name)
                        .arg(MaxPartSize >> 20));
    if (total + st.size > MaxTotalSize)
        raise(what, QStringLiteral("документ распаковывается больше чем в %1 МБ: файл повреждён или составлен так, "
                                   "чтобы переполнить память")
                        .arg(MaxTotalSize >> 20));
    std::unique_ptr<zip_file_t, FileClose> file(zip_fopen_index(archive, index, 0));
    if (!file)
        raise(what, QStringLiteral("часть документа «%1» не распаковывается").arg(name));
    QByteArray piece(qsizetype(std::min(ReadChunk, std::max<zip_uint64_t>(st.size, 1))), Qt::Uninitialized);
    zip_uint64_t got = 0;
    while (got < st.size) {
        const zip_int64_t n = zip_fread(file.get(), piece.data(), std::min(zip_uint64_t(piece.size()), st.size - got));
        if (n <= 0)
            raise(what, QStringLiteral("часть документа «%1» повреждена (данные короче заявленного)").arg(name));
        got += zip_uint64_t(n);
        take(QByteArrayView(piece.constData(), qsizetype(n)));
    }
    char extra;
    if (zip_fread(file.get(), &extra, 1) != 0)
        raise(what, QStringLiteral("часть документа «%1» повреждена (данные длиннее заявленного)").arg(name));
    total += st.size;
}

QByteArray inflatePart(zip_t *archive, zip_uint64_t index, const QString &name, const QString &what, zip_uint64_t &total)
{
    QByteArray data;
    inflateInPieces(archive, index, name, what, total, [&data](QByteArrayView piece) { data.append(piece); });
    return data;
}

// A package's parts as its directory counts them, read from the end of the file before the
// archive is opened (an archive's directory is read whole as it opens); -1 when the end is not
// found, which the opening then refuses.
qint64 declaredParts(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // The end record (22 bytes and a comment of up to 64 KiB), and before it the locator of a
    // 64-bit end record when the count does not fit in 16 bits.
    constexpr qint64 kEnd = 22, kLocator = 20, kTail = kEnd + 0xFFFF + kLocator;
    const qint64 from = std::max<qint64>(0, file.size() - kTail);
    if (!file.seek(from))
        return -1;
    const QByteArray tail = file.read(kTail);
    const auto number = [](const QByteArray &bytes, qsizetype at, int size) {
        quint64 v = 0;
        for (int i = size - 1; i >= 0; --i)
            v = (v << 8) | uchar(bytes[at + i]);
        return v;
    };
    // The record whose comment runs to the file's end: a comment may hold the signature too.
    qsizetype end = tail.size();
    do
        end = tail.lastIndexOf(QByteArrayView("PK\x05\x06", 4), end - 1);
    while (end >= 0 && (tail.size() - end < kEnd || end + kEnd + qsizetype(number(tail, end + 20, 2)) != tail.size()));
    if (end < 0)
        return -1;
    const quint64 parts = number(tail, end + 10, 2);
    if (parts != 0xFFFF)
        return qint64(parts);
    const qsizetype locator = end - kLocator;
    if (locator < 0 || !tail.mid(locator, 4).startsWith("PK\x06\x07") || !file.seek(qint64(number(tail, locator + 8, 8))))
        return qint64(parts);
    const QByteArray record = file.read(40);
    if (record.size() < 40 || !record.startsWith("PK\x06\x06"))
        return qint64(parts);
    return qint64(std::min<quint64>(number(record, 32, 8), quint64(std::numeric_limits<qint64>::max())));
}

zip_t *openArchive(const QString &path)
{
    if (declaredParts(path) > MaxParts)
        raise(path, QStringLiteral("документ состоит больше чем из %1 частей: файл повреждён или составлен так, чтобы "
                                   "переполнить память")
                        .arg(MaxParts));
    // libzip reads the file as it needs it: only the directory and the parts asked for.
    int code = 0;
    zip_t *raw = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!raw)
        raise(path, zipReason(code));
    return raw;
}

zip_t *openArchive(const QByteArray &zipBytes, const QString &what)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source =
        zip_source_buffer_create(zipBytes.constData(), zip_uint64_t(zipBytes.size()), 0, &error);
    if (!source) {
        const int code = zip_error_code_zip(&error);
        zip_error_fini(&error);
        raise(what, zipReason(code));
    }
    zip_t *raw = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!raw) {
        const int code = zip_error_code_zip(&error);
        zip_source_free(source);
        zip_error_fini(&error);
        raise(what, zipReason(code));
    }
    zip_error_fini(&error);
    return raw;
}

QString notOffice()
{
    return QStringLiteral("это не документ Office (нет списка типов содержимого)");
}

QString missingPart(const QString &name)
{
    return QStringLiteral("нет части документа ") + name;
}

} // namespace

OoxmlPackage OoxmlPackage::open(const QString &path, const QStringList &parts)
{
    return read(openArchive(path), path, parts);
}

OoxmlPackage OoxmlPackage::fromBytes(const QByteArray &zipBytes, const QString &what, const QStringList &parts)
{
    return read(openArchive(zipBytes, what), what, parts);
}

void OoxmlPackage::streamPart(const QString &path, const QString &part, const TakePiece &take)
{
    stream(openArchive(path), path, part, take);
}

void OoxmlPackage::streamPart(const QByteArray &zipBytes, const QString &what, const QString &part, const TakePiece &take)
{
    stream(openArchive(zipBytes, what), what, part, take);
}

void OoxmlPackage::stream(zip_t *raw, const QString &what, const QString &part, const TakePiece &take)
{
    std::unique_ptr<zip_t, ArchiveDiscard> archive(raw);
    if (zip_name_locate(archive.get(), ContentTypes.toUtf8().constData(), 0) < 0)
        raise(what, notOffice());
    const zip_int64_t index = zip_name_locate(archive.get(), part.toUtf8().constData(), 0);
    if (index < 0)
        raise(what, missingPart(part));
    zip_uint64_t total = 0;
    inflateInPieces(archive.get(), zip_uint64_t(index), part, what, total, take);
}

void OoxmlPackage::raiseMalformed(const QString &what, const QString &part, qint64 offset)
{
    raise(what, QStringLiteral("часть документа «%1» повреждена (ошибка разметки XML в позиции %2)").arg(part).arg(offset));
}

OoxmlPackage OoxmlPackage::read(zip_t *raw, const QString &what, const QStringList &parts)
{
    std::unique_ptr<zip_t, ArchiveDiscard> archive(raw);
    OoxmlPackage p;
    p.m_what = what;
    zip_uint64_t total = 0;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *entry = zip_get_name(archive.get(), zip_uint64_t(i), 0);
        if (!entry)
            raise(what, QStringLiteral("файл повреждён и не читается"));
        const QString name = QString::fromUtf8(entry);
        if (name.endsWith(QLatin1Char('/')) || (!parts.isEmpty() && !parts.contains(name)) || p.m_raw.contains(name))
            continue;
        p.m_raw.insert(name, inflatePart(archive.get(), zip_uint64_t(i), name, what, total));
        p.m_order.append(name);
    }
    if (!p.hasPart(ContentTypes))
        raise(what, notOffice());
    return p;
}

QStringList OoxmlPackage::partNames() const
{
    return m_order;
}

bool OoxmlPackage::hasPart(const QString &name) const
{
    return m_raw.contains(name) || m_xml.count(name) != 0;
}

pugi::xml_document &OoxmlPackage::xml(const QString &name)
{
    if (auto it = m_xml.find(name); it != m_xml.end())
        return *it->second;
    if (!m_raw.contains(name))
        raise(m_what, missingPart(name));
    auto doc = std::make_unique<pugi::xml_document>();
    const QByteArray &data = m_raw[name];
    const pugi::xml_parse_result r = doc->load_buffer(data.constData(), size_t(data.size()),
                                                      pugi::parse_default | pugi::parse_ws_pcdata_single);
    if (!r)
        raiseMalformed(m_what, name, qint64(r.offset));
    m_raw.remove(name);
    return *m_xml.emplace(name, std::move(doc)).first->second;
}

QByteArray OoxmlPackage::bytes(const QString &name) const
{
    if (auto it = m_xml.find(name); it != m_xml.end())
        return serialise(*it->second);
    if (!m_raw.contains(name))
        raise(m_what, missingPart(name));
    return m_raw.value(name);
}

QByteArray OoxmlPackage::toBytes() const
{
    // Office programs expect the content types as the first entry.
    QStringList names = m_order;
    names.removeAll(ContentTypes);
    names.prepend(ContentTypes);
    std::vector<ZipEntry> entries;
    entries.reserve(size_t(names.size()));
    for (const QString &name : names)
        entries.push_back({name, bytes(name)});
    try {
        return ZipEntries(entries, m_what, 0, QByteArray());
    } catch (const EZipError &e) {
        throw EOfficeError(e.what());
    }
}

void OoxmlPackage::save(const QString &path) const
{
    const QByteArray data = toBytes();
    try {
        FileIO::writeAtomically(path, data, 0600);
    } catch (const std::exception &e) {
        raise(path, QString::fromUtf8(e.what()));
    }
}
