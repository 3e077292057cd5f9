// Measures of the data files' cipher: enciphering and deciphering a data file of 10 MB through the
// program's file routines, against bare OpenSSL and file calls.
#include "../BenchHarness.h"
#include "Bare.h"

#include "Globals/codfile/CodFile.h"
#include "Globals/codfile/DataCipher.h"
#include "Globals/codfile/FileHelpers.h"

#include <QFile>
#include <QFileInfo>


namespace {

// Times the enciphering and deciphering of the same 10 MB, once through the program's file
// routines and once through the Bare functions. Each timed function first gets its bytes from
// content and prepares its file, then calls settle, and times the file and cipher work alone; the
// checks on the result come after the clock has stopped. cipherMeasure pairs a program function
// with its bare counterpart, and registered adds both pairs to the bench.
const QByteArray kKey = BenchGen::InstallationKey;

// 10 << 20 is 10,485,760 bytes.
constexpr qsizetype kFileSize = 10 << 20;

// A packet's bytes: the goods dictionary repeated to the size.
QByteArray content(Bench::Context &ctx)
{
    // Built by the first caller and kept for the later ones, so all four functions work on
    // identical bytes.
    static QByteArray bytes;
    if (bytes.isEmpty()) {
        const QByteArray goods = LoadFileToStr(ctx.dictionaryDir() + QStringLiteral("/b.cod"));
        bytes.clear();
        // The dictionary file must hold at least one byte for this loop to end. The last pass may
        // overshoot, and the truncation brings the size to exactly kFileSize.
        while (bytes.size() < kFileSize)
            bytes += goods;
        bytes.truncate(kFileSize);
    }
    return bytes;
}

QString cipherFile(Bench::Context &ctx, const char *name)
{
    // Both sides write into the same scratch directory, so they are timed on the same file system.
    return ctx.scratchDir(QStringLiteral("cipher")) + QLatin1Char('/') + QLatin1String(name);
}

double encipher(Bench::Context &ctx)
{
    const QByteArray data = content(ctx);
    const QString path = cipherFile(ctx, "data.cod");
    Bench::settle();
    const double t = Bench::time([&] { SaveStreamToDataFile(path, data, true, kKey); });
    // The cipher keeps the length, so the file must be exactly as long as the plain data.
    if (QFileInfo(path).size() != data.size())
        throw std::runtime_error("the enciphered file has the wrong size");
    return t;
}

double bareEncipher(Bench::Context &ctx)
{
    const QByteArray data = content(ctx);
    const QString path = cipherFile(ctx, "bare.cod");
    Bench::settle();
    return Bench::time([&] { Bare::writeFile(path, Bare::cfb8(data, kKey, true)); });
}

double decipher(Bench::Context &ctx)
{
    const QByteArray data = content(ctx);
    const QString path = cipherFile(ctx, "data.cod");
    // The file is written here, untimed, so that this measure does not depend on the enciphering
    // one having run before.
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
    // The bare side reads a file it wrote itself, again outside the timing.
    Bare::writeFile(path, Bare::cfb8(data, kKey, true));
    Bench::settle();
    QByteArray plain;
    const double t = Bench::time([&] { plain = Bare::cfb8(Bare::readFile(path), kKey, false); });
    if (plain != data)
        throw std::runtime_error("the bare deciphered file differs");
    return t;
}

Bench::Measure cipherMeasure(const char *name, int order, bool enciphering)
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
    return m;
}

// The variable exists for its initializer, which registers the measures during static
// initialization. The second is added only if the first call returned true.
const bool registered = Bench::addMeasure(cipherMeasure("encipher_10MB", 80, true))
                        && Bench::addMeasure(cipherMeasure("decipher_10MB", 81, false));

} // namespace
