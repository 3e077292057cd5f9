// The package layer over libzip: read wholly into memory, written in one piece.
#include "Globals/office/OoxmlPackage.h"

#include "Globals/codfile/FileHelpers.h"
#include "Globals/codfile/ZipContainer.h"

#include <QFile>

#include <zip.h>

#include <sstream>

namespace {

// Office parts are a few megabytes at most; a larger entry is a damaged or hostile package.
constexpr zip_uint64_t MaxPartSize = 256ull * 1024 * 1024;
const QString ContentTypes = QStringLiteral("[Content_Types].xml");

[[noreturn]] void raise(const QString &what, const QString &reason)
{
    throw EOfficeError((what + QStringLiteral(": ") + reason).toStdString());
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

} // namespace

OoxmlPackage OoxmlPackage::open(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        raise(path, f.errorString());
    return fromBytes(f.readAll(), path);
}

OoxmlPackage OoxmlPackage::fromBytes(const QByteArray &zipBytes, const QString &what)
{
    OoxmlPackage p;
    p.m_what = what;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source =
        zip_source_buffer_create(zipBytes.constData(), zip_uint64_t(zipBytes.size()), 0, &error);
    if (!source)
        raise(what, QString::fromUtf8(zip_error_strerror(&error)));
    zip_t *raw = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!raw) {
        const QString reason = QString::fromUtf8(zip_error_strerror(&error));
        zip_source_free(source);
        zip_error_fini(&error);
        raise(what, reason);
    }
    zip_error_fini(&error);
    std::unique_ptr<zip_t, ArchiveDiscard> archive(raw);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)
            || !(st.valid & ZIP_STAT_SIZE))
            raise(what, QString::fromUtf8(zip_strerror(archive.get())));
        const QString name = QString::fromUtf8(st.name);
        if (name.endsWith(QLatin1Char('/')))
            continue;
        if (st.size > MaxPartSize)
            raise(what, QStringLiteral("слишком большая часть документа ") + name);
        std::unique_ptr<zip_file_t, FileClose> file(zip_fopen_index(archive.get(), zip_uint64_t(i), 0));
        if (!file)
            raise(what, QString::fromUtf8(zip_strerror(archive.get())));
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        const zip_int64_t n = st.size ? zip_fread(file.get(), data.data(), st.size) : 0;
        if (n < 0 || zip_uint64_t(n) != st.size)
            raise(what, QStringLiteral("не читается часть документа ") + name);
        p.m_order.append(name);
        p.m_raw.insert(name, data);
    }
    if (!p.hasPart(ContentTypes))
        raise(what, QStringLiteral("это не документ Office (нет списка типов содержимого)"));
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
        raise(m_what, QStringLiteral("нет части документа ") + name);
    auto doc = std::make_unique<pugi::xml_document>();
    const QByteArray &data = m_raw[name];
    const pugi::xml_parse_result r = doc->load_buffer(data.constData(), size_t(data.size()),
                                                      pugi::parse_default | pugi::parse_ws_pcdata_single);
    if (!r)
        raise(m_what, QStringLiteral("часть документа %1: %2").arg(name, QString::fromUtf8(r.description())));
    m_raw.remove(name);
    return *m_xml.emplace(name, std::move(doc)).first->second;
}

QByteArray OoxmlPackage::bytes(const QString &name) const
{
    if (auto it = m_xml.find(name); it != m_xml.end())
        return serialise(*it->second);
    if (!m_raw.contains(name))
        raise(m_what, QStringLiteral("нет части документа ") + name);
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
