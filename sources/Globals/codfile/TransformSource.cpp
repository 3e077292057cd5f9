// ThlTransformSource: reader and writer of the older 3DES data-file container.
#include "Globals/codfile/TransformSource.h"

#include "Globals/codfile/CodFile.h"
#include "Globals/codfile/CodFileInternal.h"
#include "Globals/codfile/DataCipher.h"
#include "Globals/codfile/ZipContainer.h"

#include <openssl/crypto.h>

namespace {

// The default key text is put together at run time from these numbers, each in upper-case
// hexadecimal of at least two digits.
QByteArray builtKey()
{
    static const quint32 parts[8] = {0xA7u, 0x3D1u, 0x5Cu, 0xE2u, 0x19Bu, 0x04u, 0x7Fu, 0xD8u};
    QByteArray key;
    for (quint32 n : parts)
        key += QByteArray::number(n, 16).toUpper().rightJustified(2, '0');
    return key;
}

// An XML packet starts with "<", after an optional UTF-8 byte-order mark and blanks.
bool looksLikePacket(const QByteArray &content)
{
    qsizetype i = content.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < content.size() && (content[i] == ' ' || content[i] == '\t' || content[i] == '\r' || content[i] == '\n'))
        ++i;
    return i < content.size() && content[i] == '<';
}

} // namespace

ThlTransformSource::ThlTransformSource(QObject *owner)
    : QObject(owner)
    , m_key(builtKey())
    , m_zipPass(CodZipPassword())
{
}

ThlTransformSource::~ThlTransformSource()
{
    OPENSSL_cleanse(m_key.data(), static_cast<size_t>(m_key.size()));
}

void ThlTransformSource::split(const QString &path)
{
    const TDataFilePath parts = SplitDataFilePath(path);
    m_folder = parts.folder;
    m_fileName = parts.fileName;
    m_baseName = parts.baseName;
    m_extension = parts.extension;
    m_isZip = parts.isZip;
}

QByteArray ThlTransformSource::keyOrDefault(const QByteArray &keyText) const
{
    return keyText.isEmpty() ? m_key : keyText;
}

bool ThlTransformSource::LoadStream(const QString &path, QByteArray &stream, const QByteArray &keyText)
{
    if (!CodFileInternal::dataFileExists(path))
        return false;
    split(path);
    // The component's zip password is the one of every data file, so its archives and those of
    // the plain readers are interchangeable.
    QByteArray content = CodFileInternal::readContainer(path, SplitDataFilePath(path));
    if (m_isCrypto) {
        try {
            content = OpenTripleDesContainer(content, keyOrDefault(keyText));
        } catch (const ECipherError &) {
            throw ECodFileError("Error raise while encrypting process.");
        }
        // CBC padding alone lets about one wrong key in 256 through with garbage; the container
        // only ever holds an XML packet, so anything else was deciphered with the wrong key.
        if (!looksLikePacket(content)) {
            OPENSSL_cleanse(content.data(), static_cast<size_t>(content.size()));
            throw ECodFileError("Error raise while encrypting process.");
        }
    }
    stream = content;
    return true;
}

void ThlTransformSource::SaveStream(const QString &path, const QByteArray &stream, const QByteArray &keyText)
{
    if (stream.isEmpty())
        return;
    split(path);
    CodFileInternal::writeContainer(SplitDataFilePath(path),
                                    m_isCrypto ? SealTripleDesContainer(stream, keyOrDefault(keyText)) : stream);
}
