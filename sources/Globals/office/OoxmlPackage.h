// An office document package (.docx, .xlsx) held in memory: its parts read from a file,
// the XML parts edited as pugixml trees, and the whole written back as a new file atomically.
#pragma once
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <pugixml.hpp>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

struct zip;   // libzip's archive

// The package cannot be read, is damaged, lacks a part, or cannot be written.
class EOfficeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class OoxmlPackage
{
public:
    // Reads every part of the package file, or only the named parts when names are given (a
    // named part the file lacks is not an error here; xml() and bytes() raise for it). What is
    // inflated is bounded per part and in total, each part's data checked against its declared
    // size as it is inflated; the file itself is read as needed, never whole, and a file of more
    // parts than any document has is refused before its directory is read. Raises
    // EOfficeError with a message for the user (missing file, not a zip, damaged or too large).
    static OoxmlPackage open(const QString &path, const QStringList &parts = {});
    static OoxmlPackage fromBytes(const QByteArray &zip, const QString &what, const QStringList &parts = {});

    // Reads one part of a package without holding it: its data is inflated a piece at a time,
    // within the bounds of open(), and each piece handed to `take` before the next is read.
    // Raises EOfficeError as open() does, also for a package without its content types or
    // without the part.
    using TakePiece = std::function<void(QByteArrayView piece)>;
    static void streamPart(const QString &path, const QString &part, const TakePiece &take);
    static void streamPart(const QByteArray &zip, const QString &what, const QString &part, const TakePiece &take);
    // The refusal of a part that is not well-formed XML, at a byte or character offset.
    [[noreturn]] static void raiseMalformed(const QString &what, const QString &part, qint64 offset);

    QStringList partNames() const;
    bool hasPart(const QString &name) const;
    // The parsed XML of a part, kept and edited in place until the package is written.
    // Raises EOfficeError when the part is missing or is not well-formed XML.
    pugi::xml_document &xml(const QString &name);
    QByteArray bytes(const QString &name) const;

    // The package as zip bytes: edited XML parts serialised, the content types first.
    QByteArray toBytes() const;
    // Writes the package to the path through a temporary file renamed over it (mode 0600);
    // a failure leaves an older file of that name as it was. Raises EOfficeError.
    void save(const QString &path) const;

private:
    static OoxmlPackage read(zip *archive, const QString &what, const QStringList &parts);
    static void stream(zip *archive, const QString &what, const QString &part, const TakePiece &take);

    QString m_what;
    QStringList m_order;                  // part names in their package order
    QMap<QString, QByteArray> m_raw;      // parts not parsed (or not yet)
    std::map<QString, std::unique_ptr<pugi::xml_document>> m_xml;
};
