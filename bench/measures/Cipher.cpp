// Measures of the data files' cipher: enciphering and deciphering a data file (10 MB, or 1 MB
// with --quick) through the program's file routines, against bare OpenSSL and file calls.
#include "../BenchHarness.h"

#include "Globals/codfile/CodFile.h"
#include "Globals/codfile/DataCipher.h"
#include "Globals/codfile/FileHelpers.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace {

const QByteArray kKey = BenchGen::InstallationKey;

qsizetype fileSize(const Bench::Context &ctx)
{
    return ctx.quick() ? 1 << 20 : 10 << 20;
}

// A packet's bytes: the goods dictionary repeated to the size.
QByteArray content(Bench::Context &ctx)
{
    static QByteArray bytes;
    const qsizetype size = fileSize(ctx);
    if (bytes.size() != size) {
        const QByteArray goods = LoadFileToStr(ctx.dictionaryDir() + QStringLiteral("/b.cod"));
        bytes.clear();
        while (bytes.size() < size)
            bytes += goods;
        bytes.truncate(size);
    }
    return bytes;
}

QByteArray bareCfb8(const QByteArray &in, bool encipher)
{
    unsigned char key[32] = {};
    std::memcpy(key, kKey.constData(), size_t(qMin<qsizetype>(32, kKey.size())));
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    QByteArray out(in.size(), Qt::Uninitialized);
    int n = 0;
    int tail = 0;
    if (!c
        || EVP_CipherInit_ex(c, EVP_aes_256_cfb8(), nullptr, key, reinterpret_cast<const unsigned char *>(DataCipherIV),
                             encipher ? 1 : 0) != 1
        || EVP_CipherUpdate(c, reinterpret_cast<unsigned char *>(out.data()), &n,
                            reinterpret_cast<const unsigned char *>(in.constData()), int(in.size())) != 1
        || EVP_CipherFinal_ex(c, reinterpret_cast<unsigned char *>(out.data()) + n, &tail) != 1) {
        EVP_CIPHER_CTX_free(c);
        throw std::runtime_error("bare OpenSSL failed");
    }
    EVP_CIPHER_CTX_free(c);
    return out;
}

// The bare atomic write: temporary file, write, fsync, rename, fsync of the folder.
void bareWrite(const QString &path, const QByteArray &bytes)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".tmp";
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size() || ::fsync(fd) != 0
        || ::close(fd) != 0 || ::rename(temp.constData(), target.constData()) != 0)
        throw std::runtime_error("bare write failed");
    const QByteArray folder = target.left(target.lastIndexOf('/'));
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

QByteArray bareRead(const QString &path)
{
    QByteArray bytes;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("bare read failed");
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        bytes.append(buf, n);
    }
    ::close(fd);
    return bytes;
}

QString cipherFile(Bench::Context &ctx, const char *name)
{
    return ctx.scratchDir(QStringLiteral("cipher")) + QLatin1Char('/') + QLatin1String(name);
}

double encipher(Bench::Context &ctx)
{
    const QByteArray data = content(ctx);
    const QString path = cipherFile(ctx, "data.cod");
    Bench::settle();
    const double t = Bench::time([&] { SaveStreamToDataFile(path, data, true, kKey); });
    if (QFileInfo(path).size() != data.size())
        throw std::runtime_error("the enciphered file has the wrong size");
    return t;
}

double bareEncipher(Bench::Context &ctx)
{
    const QByteArray data = content(ctx);
    const QString path = cipherFile(ctx, "bare.cod");
    Bench::settle();
    return Bench::time([&] { bareWrite(path, bareCfb8(data, true)); });
}

double decipher(Bench::Context &ctx)
{
    const QByteArray data = content(ctx);
    const QString path = cipherFile(ctx, "data.cod");
    SaveStreamToDataFile(path, data, true, kKey);
    Bench::settle();
    QByteArray plain;
    const double t = Bench::time([&] { LoadDataFileToStream(path, plain, true, kKey); });
    if (plain != data)
        throw std::runtime_error("the deciphered file differs");
    return t;
}

double bareDecipher(Bench::Context &ctx)
{
    const QByteArray data = content(ctx);
    const QString path = cipherFile(ctx, "bare.cod");
    bareWrite(path, bareCfb8(data, true));
    Bench::settle();
    QByteArray plain;
    const double t = Bench::time([&] { plain = bareCfb8(bareRead(path), false); });
    if (plain != data)
        throw std::runtime_error("the bare deciphered file differs");
    return t;
}

Bench::Measure cipherMeasure(const char *name, int order, bool enciphering, Bench::Measure::Mode mode)
{
    Bench::Measure m;
    m.name = QString::fromLatin1(name);
    m.order = order;
    m.what = enciphering ? QStringLiteral("SaveStreamToDataFile, enciphered (AES-256 CFB-8, atomic write)")
                         : QStringLiteral("LoadDataFileToStream, deciphered");
    m.baselineWhat = enciphering ? QStringLiteral("bare EVP_aes_256_cfb8, write, fsync, rename")
                                 : QStringLiteral("bare read, EVP_aes_256_cfb8");
    m.run = enciphering ? encipher : decipher;
    m.baseline = enciphering ? bareEncipher : bareDecipher;
    m.mode = mode;
    return m;
}

const bool registered = Bench::addMeasure(cipherMeasure("encipher_10MB", 80, true, Bench::Measure::Mode::Full))
                        && Bench::addMeasure(cipherMeasure("decipher_10MB", 81, false, Bench::Measure::Mode::Full))
                        && Bench::addMeasure(cipherMeasure("encipher_1MB", 80, true, Bench::Measure::Mode::Quick))
                        && Bench::addMeasure(cipherMeasure("decipher_1MB", 81, false, Bench::Measure::Mode::Quick));

} // namespace
