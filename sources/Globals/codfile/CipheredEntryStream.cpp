// Reading the first entry of an enciphered zip file as a stream; see CipheredEntryStream.h.
#include "Globals/codfile/CipheredEntryStream.h"

#include "Globals/codfile/DataCipher.h"
#include "Globals/codfile/FileHelpers.h"
#include "Globals/codfile/ZipContainer.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <zip.h>

#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kBlock = 16; // the cipher's feedback register

[[noreturn]] void raise(const QString &path, const QString &reason)
{
    throw EZipError(QStringLiteral("Не удаётся прочитать пакет %1: %2").arg(path, reason).toStdString());
}

} // namespace

struct CipheredEntryStream::Impl
{
    QString path;
    QFile file;
    qint64 fileSize = 0;
    unsigned char key[32] = {};
    EVP_CIPHER_CTX *ctx = nullptr;
    qint64 cipherAt = -1;  // the place the cipher's register stands at; -1: not set
    qint64 sourceAt = 0;   // the zip source's read place
    // Initialised by the stream's constructor before anything there can throw, because the
    // destructor below finishes it in every case.
    zip_error_t error;
    zip_t *archive = nullptr;
    zip_file_t *entry = nullptr;
    zip_uint64_t entrySize = 0;
    zip_uint64_t entryRead = 0;

    // The order matters: the entry belongs to the archive and is closed first, and discarding the
    // archive may still call the callback, which needs this object whole. OPENSSL_cleanse is used
    // for the key because the compiler may drop a plain memset before the end of an object's life.
    ~Impl()
    {
        if (entry)
            zip_fclose(entry);
        if (archive)
            zip_discard(archive);
        if (ctx)
            EVP_CIPHER_CTX_free(ctx);
        OPENSSL_cleanse(key, sizeof key);
        zip_error_fini(&error);
    }

    // Sets the register for deciphering from place at: the 16 enciphered bytes before it, with
    // the cipher's IV in front of the file's first bytes.
    bool seekCipher(qint64 at)
    {
        // The IV takes the first 16 bytes and the file's bytes follow it, so iv + n is always the
        // 16 bytes before the place. For place 0 that is the IV alone; for 5, the IV's last 11
        // bytes and the file's first 5; for 100, the file's bytes 84 to 99.
        unsigned char iv[2 * kBlock];
        std::memcpy(iv, DataCipherIV, kBlock);
        const qint64 from = std::max<qint64>(0, at - kBlock);
        const qint64 n = at - from;
        if (n > 0 && (!file.seek(from) || file.read(reinterpret_cast<char *>(iv) + kBlock, n) != n))
            return false;
        // Null for the cipher and the key keeps those set in the constructor; only the register is
        // replaced.
        if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, iv + n) != 1)
            return false;
        cipherAt = at;
        return true;
    }

    // Up to len deciphered bytes from the source's place; -1 on a read or cipher failure.
    zip_int64_t readDeciphered(void *out, zip_uint64_t len)
    {
        // At most 1 MiB goes in one call, which keeps the later cast to int in range; libzip asks
        // again for the rest. The length is limited while still unsigned, so a huge one cannot
        // turn negative. At the end of the file this gives 0, which libzip takes as the end.
        const qint64 want = std::min<qint64>(qint64(std::min<zip_uint64_t>(len, 1 << 20)), fileSize - sourceAt);
        if (want <= 0)
            return 0;
        // Reads that follow one another find the register already in place; it is set anew only
        // after a jump.
        if (cipherAt != sourceAt && !seekCipher(sourceAt))
            return -1;
        if (!file.seek(sourceAt))
            return -1;
        QByteArray enciphered(want, Qt::Uninitialized);
        if (file.read(enciphered.data(), want) != want)
            return -1;
        int written = 0;
        // CFB8 gives one byte for each byte taken, so there is no padding and no final call, and
        // any other count is a failure.
        if (EVP_DecryptUpdate(ctx, static_cast<unsigned char *>(out), &written,
                              reinterpret_cast<const unsigned char *>(enciphered.constData()), int(want))
                != 1
            || written != want)
            return -1;
        sourceAt += want;
        cipherAt = sourceAt;
        return want;
    }

    static zip_int64_t callback(void *state, void *data, zip_uint64_t len, zip_source_cmd_t cmd)
    {
        auto *d = static_cast<Impl *>(state);
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            // Only the read place goes back. The register may stand elsewhere, and the next read
            // notices that by comparing the two.
            d->sourceAt = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const zip_int64_t n = d->readDeciphered(data, len);
            if (n < 0)
                zip_error_set(&d->error, ZIP_ER_READ, 0);
            return n;
        }
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            // Nothing is released here: the state is the Impl itself, which the stream owns and
            // which outlives the source.
            return 0;
        case ZIP_SOURCE_STAT: {
            auto *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &d->error);
            if (!st)
                return -1;
            zip_stat_init(st);
            st->size = zip_uint64_t(d->fileSize);
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(*st);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&d->error, data, len);
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t at = zip_source_seek_compute_offset(zip_uint64_t(d->sourceAt), zip_uint64_t(d->fileSize),
                                                                  data, len, &d->error);
            if (at < 0)
                return -1;
            // Moving costs nothing until something is read. libzip needs such jumps because a zip
            // file's directory stands at its end.
            d->sourceAt = at;
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return d->sourceAt;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                                  ZIP_SOURCE_SUPPORTS, -1);
        default:
            zip_error_set(&d->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

CipheredEntryStream::CipheredEntryStream(const QString &path, const QByteArray &keyText) : d(std::make_unique<Impl>())
{
    zip_error_init(&d->error);
    d->path = path;
    d->file.setFileName(path);
    if (!d->file.open(QIODevice::ReadOnly))
        throw EFileError(QStringLiteral("Не удаётся открыть %1: %2").arg(path, d->file.errorString()).toStdString());
    d->fileSize = d->file.size();
    const QByteArray &text = keyText.isEmpty() ? QByteArray::fromRawData(DefaultDataKey, 32) : keyText;
    // The key buffer starts as zeros, so a text shorter than 32 bytes is filled up with zeros, and
    // one longer is cut to its first 32.
    std::memcpy(d->key, text.constData(), size_t(std::min<qsizetype>(text.size(), 32)));
    d->ctx = EVP_CIPHER_CTX_new();
    if (!d->ctx || EVP_DecryptInit_ex(d->ctx, EVP_aes_256_cfb8(), nullptr, d->key,
                                      reinterpret_cast<const unsigned char *>(DataCipherIV))
                       != 1)
        raise(path, QStringLiteral("не удаётся подготовить расшифровку"));

    zip_error_t openError;
    zip_error_init(&openError);
    // The source keeps a bare pointer to the Impl, which lives on the heap and therefore stays
    // where it is.
    zip_source_t *source = zip_source_function_create(&Impl::callback, d.get(), &openError);
    if (source)
        d->archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &openError);
    // A wrong key shows up here: the deciphered bytes do not form a zip file, hence the wording of
    // the message. The reason is copied out before the error is finished, and the source is freed
    // by hand because the archive takes it over only when opening succeeds.
    if (!d->archive) {
        const QString reason = ZipReason(&openError);
        zip_error_fini(&openError);
        if (source)
            zip_source_free(source);
        raise(path, QStringLiteral("это не архив, зашифрованный этим ключом (%1)").arg(reason));
    }
    zip_error_fini(&openError);
    if (zip_get_num_entries(d->archive, 0) < 1)
        raise(path, QStringLiteral("в архиве нет ни одного файла"));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(d->archive, 0, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        raise(path, ZipReason(zip_get_error(d->archive)));
    d->entrySize = st.size;
    d->entry = zip_fopen_index(d->archive, 0, 0);
    if (!d->entry)
        raise(path, ZipReason(zip_get_error(d->archive)));
    // Opened last, so a stream counts as open only once its entry can be read.
    QIODevice::open(QIODevice::ReadOnly);
}

CipheredEntryStream::~CipheredEntryStream() = default;

qint64 CipheredEntryStream::readData(char *data, qint64 maxSize)
{
    const zip_int64_t n = zip_fread(d->entry, data, zip_uint64_t(maxSize));
    if (n < 0) {
        setErrorString(ZipReason(zip_file_get_error(d->entry)));
        return -1;
    }
    d->entryRead += zip_uint64_t(n);
    // For a recorded size of 100, an end after 90 bytes and a 101st byte are both errors. A
    // request for 0 bytes also returns 0, so it is not taken for the end.
    if (d->entryRead > d->entrySize || (n == 0 && maxSize > 0 && d->entryRead != d->entrySize)) {
        setErrorString(QStringLiteral("длина файла в архиве не совпадает с записанной"));
        return -1;
    }
    return n;
}
