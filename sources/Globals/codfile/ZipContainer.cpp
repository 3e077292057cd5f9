// The zip layer of data files over libzip, in memory.
#include "Globals/codfile/ZipContainer.h"

#include <zip.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <memory>

namespace {

// Entries larger than this are refused rather than exhausting memory on a hostile archive;
// real data files are a few megabytes at most.
constexpr zip_uint64_t MaxEntrySize = 1024ull * 1024 * 1024;

// The message leaves as UTF-8 bytes (toStdString), so a catcher must decode what() with
// QString::fromUtf8 or the Russian text is garbled.
[[noreturn]] void raise(const QString &what, const QString &reason)
{
    throw EZipError(QStringLiteral("%1: %2").arg(what, reason).toStdString());
}

// Consumes the caller's error object: the text is taken first, because zip_error_fini releases the
// storage it comes from, and the throw then skips the caller's own zip_error_fini.
[[noreturn]] void raise(const QString &what, zip_error_t *error)
{
    const QString text = ZipReason(error);
    zip_error_fini(error);
    raise(what, text);
}

// Reads the error kept inside the archive, so the archive must still be open here; the caller's
// holder discards it only while the exception unwinds.
[[noreturn]] void raise(const QString &what, zip_t *archive)
{
    raise(what, ZipReason(zip_get_error(archive)));
}

// Uses zip_discard rather than zip_close, so an archive abandoned halfway through building is
// dropped without an attempt to write it.
struct ArchiveDiscard
{
    void operator()(zip_t *z) const { zip_discard(z); }
};
struct FileClose
{
    void operator()(zip_file_t *f) const { zip_fclose(f); }
};

// The archive in the bytes, read-only, its directory checked; raises EZipError saying what failed.
std::unique_ptr<zip_t, ArchiveDiscard> openArchive(const QByteArray &archiveBytes, const QString &what)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 before &error tells libzip not to take over the buffer. It isn't copied either, so
    // archiveBytes must stay alive and unchanged as long as the returned archive is in use.
    zip_source_t *source = zip_source_buffer_create(archiveBytes.constData(),
                                                    static_cast<zip_uint64_t>(archiveBytes.size()), 0, &error);
    if (!source)
        raise(what, &error);
    zip_t *raw = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!raw) {
        // A successful open hands the source to the archive; a failed one leaves it with us, so it
        // is freed here and must not be freed after success.
        zip_source_free(source);
        raise(what, &error);
    }
    zip_error_fini(&error);
    return std::unique_ptr<zip_t, ArchiveDiscard>(raw);
}

} // namespace

// The user meets these texts (a wrong update package, a damaged data file): libzip's own English
// text only for the causes no clerk can act on.
QString ZipReason(const zip_error_t *error)
{
    switch (zip_error_code_zip(error)) {
    case ZIP_ER_NOZIP: return QStringLiteral("файл не является zip-архивом");
    case ZIP_ER_INCONS:
    case ZIP_ER_EOF:
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ZLIB: return QStringLiteral("архив повреждён");
    case ZIP_ER_CRC: return QStringLiteral("архив повреждён: не сошлась контрольная сумма");
    case ZIP_ER_NOPASSWD: return QStringLiteral("архив защищён паролем");
    case ZIP_ER_WRONGPASSWD: return QStringLiteral("неверный пароль архива");
    case ZIP_ER_ENCRNOTSUPP: return QStringLiteral("способ шифрования архива не поддерживается");
    case ZIP_ER_MEMORY: return QStringLiteral("недостаточно памяти");
    // zip_error_strerror takes a non-const pointer because it stores the composed text in the
    // error object, hence the cast; the object passed in must not be truly const.
    default: return QStringLiteral("ошибка работы с архивом (%1)").arg(QString::fromUtf8(zip_error_strerror(const_cast<zip_error_t *>(error))));
    }
}

// Padding keeps the leading zero of a number below 0x10: 0x04 gives "04", not "4". Changing a
// number or their order changes the password, and archives already written would no longer open.
QByteArray CodZipPassword()
{
    // Two numbers, each in upper-case hexadecimal of at least two digits, joined.
    static const quint32 parts[2] = {0x5E27A9u, 0xC3u};
    QByteArray password;
    for (quint32 n : parts)
        password += QByteArray::number(n, 16).toUpper().rightJustified(2, '0');
    return password;
}

// Builds the archive into a growing memory source: entries are only registered in the loop,
// zip_close does the compressing and enciphering, and the finished bytes are then read back from
// the source.
QByteArray ZipEntries(const std::vector<ZipEntry> &entries, const QString &what, int deflateLevel,
                      const QByteArray &password)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!target)
        raise(what, &error);
    // Holds our own reference to the target. If the open below fails, this is the only one and
    // frees the source; if it succeeds, that reference passes to the archive, and zip_source_keep
    // adds the one this holder releases.
    std::unique_ptr<zip_source_t, void (*)(zip_source_t *)> targetHolder(target, zip_source_free);
    std::unique_ptr<zip_t, ArchiveDiscard> archive(zip_open_from_source(target, ZIP_TRUNCATE, &error));
    if (!archive)
        raise(what, &error);
    zip_error_fini(&error);
    zip_source_keep(target); // the archive owns one reference; the built bytes are read back after zip_close

    // libzip reads the entries' buffers at zip_close, which is why they are the caller's, alive until then.
    for (const ZipEntry &entry : entries) {
        zip_source_t *content =
            zip_source_buffer(archive.get(), entry.data.constData(), static_cast<zip_uint64_t>(entry.data.size()), 0);
        if (!content)
            raise(what, archive.get());
        const QByteArray name = entry.name.toUtf8();
        // Without an overwrite flag, a second entry of the same name makes this call fail, so
        // duplicate names raise. The UTF-8 flag marks the name's encoding, which names outside
        // ASCII need to be found again.
        const zip_int64_t index = zip_file_add(archive.get(), name.constData(), content, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // The archive takes over the content source only when the add succeeds; after a
            // failure it is still ours to free.
            zip_source_free(content);
            raise(what, archive.get());
        }
        // Level 0 and an empty password each skip their call and leave libzip's default in force.
        // The password is passed as a C string, so it would end at a zero byte.
        if ((deflateLevel != 0
             && zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                         static_cast<zip_uint32_t>(deflateLevel))
                    != 0)
            || (!password.isEmpty()
                && zip_file_set_encryption(archive.get(), static_cast<zip_uint64_t>(index), ZIP_EM_TRAD_PKWARE,
                                           password.constData())
                       != 0))
            raise(what, archive.get());
    }
    // On failure the archive stays open and owned by the holder, so its error can still be read
    // and it is then discarded.
    if (zip_close(archive.get()) != 0)
        raise(what, archive.get());
    // Without the release, the holder would discard an archive that no longer exists.
    archive.release(); // zip_close freed it

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(target, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(target) != 0)
        raise(what, ZipReason(zip_source_error(target)));
    QByteArray out(static_cast<qsizetype>(st.size), Qt::Uninitialized);
    const zip_int64_t read = zip_source_read(target, out.data(), st.size);
    zip_source_close(target);
    // The buffer was allocated uninitialized, so a short read must raise rather than return a tail
    // of random memory.
    if (read < 0 || static_cast<zip_uint64_t>(read) != st.size)
        raise(what, QStringLiteral("собранный архив прочитан не полностью"));
    return out;
}

QByteArray ZipSingleEntry(const QString &entryName, const QByteArray &data, const QByteArray &password)
{
    return ZipEntries({{entryName, data}}, QStringLiteral("Не удалось упаковать файл «%1» в архив").arg(entryName), 9,
                      password);
}

QByteArray UnzipEntry(const QByteArray &archiveBytes, const QString &entryName, const QByteArray &password,
                      quint64 maxSize, ZipNameMatch match)
{
    const QString what = QStringLiteral("Не удалось извлечь файл «%1» из архива").arg(entryName);
    const std::unique_ptr<zip_t, ArchiveDiscard> archive = openArchive(archiveBytes, what);

    const QByteArray name = entryName.toUtf8();
    // The exact name is tried first, so in an archive with both "K.COD" and "k.cod" a request for
    // "k.cod" gets its own entry; case is ignored only when that finds nothing.
    zip_int64_t index = zip_name_locate(archive.get(), name.constData(), 0);
    if (index < 0 && match == ZipNameMatch::ExactOrAnyCase)
        index = zip_name_locate(archive.get(), name.constData(), ZIP_FL_NOCASE);
    if (index < 0)
        raise(what, QStringLiteral("в архиве нет такого файла"));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        raise(what, archive.get());
    // The smaller limit wins: the default maxSize leaves the 1 GiB cap, while a maxSize of 1000
    // refuses an entry of 1001 bytes and accepts one of 1000. This comes before the allocation,
    // which uses the archive's stated size.
    if (st.size > std::min<zip_uint64_t>(MaxEntrySize, maxSize))
        raise(what, QStringLiteral("файл в архиве слишком велик"));

    std::unique_ptr<zip_file_t, FileClose> file(
        zip_fopen_index_encrypted(archive.get(), static_cast<zip_uint64_t>(index), 0, password.constData()));
    if (!file)
        raise(what, archive.get());
    QByteArray out(static_cast<qsizetype>(st.size), Qt::Uninitialized);
    zip_uint64_t total = 0;
    for (;;) {
        char probe;
        // Once the stated size is filled, reading goes on one byte at a time into probe. With
        // st.size 3, a correct entry then returns 0, while a longer one returns 1 and is refused
        // without writing past out. That last read also lets libzip report a checksum mismatch at
        // the end of the data.
        char *at = total < st.size ? out.data() + total : &probe;
        const zip_uint64_t room = total < st.size ? st.size - total : 1;
        const zip_int64_t n = zip_fread(file.get(), at, room);
        if (n < 0) {
            // Wipes what was already deciphered before the buffer is freed by the exception.
            OPENSSL_cleanse(out.data(), static_cast<size_t>(out.size()));
            const zip_error_t *error = zip_file_get_error(file.get());
            const int code = zip_error_code_zip(error);
            // The archive's old encryption checks a password by one byte: a wrong password passes
            // that check once in 256 and then reads as damaged data.
            if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE
                && (code == ZIP_ER_ZLIB || code == ZIP_ER_CRC))
                raise(what, QStringLiteral("неверный пароль архива или архив повреждён"));
            // Other failures keep their own reason; a checksum mismatch in an unenciphered entry,
            // for instance, isn't blamed on the password.
            raise(what, ZipReason(error));
        }
        if (n == 0)
            break;
        if (total >= st.size)
            raise(what, QStringLiteral("архив повреждён: файл длиннее указанного"));
        total += static_cast<zip_uint64_t>(n);
    }
    // Guards against returning the uninitialized tail of out when the data ends early.
    if (total != st.size)
        raise(what, QStringLiteral("архив повреждён: файл короче указанного"));
    return out;
}

// Opens the bytes with the same flags as openArchive but answers false where that raises. No entry
// is read and no password tried, so true doesn't mean that an entry can be extracted.
bool IsZipArchive(const QByteArray &bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return false;
    }
    zip_t *raw = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    zip_error_fini(&error);
    if (!raw) {
        zip_source_free(source);
        return false;
    }
    std::unique_ptr<zip_t, ArchiveDiscard> archive(raw);
    return zip_get_num_entries(archive.get(), 0) > 0;
}

