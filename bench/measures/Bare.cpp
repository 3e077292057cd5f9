// Bare SQLite reading of the store and the dictionaries for the start-up baselines.
#include "Bare.h"

#include "store/StoreSchema.h"
#include "Globals/codfile/DataCipher.h"

#include <QFile>

#include <openssl/evp.h>
#include <pugixml.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace Bare {


// Does the least work a program start needs, with direct SQLite, OpenSSL, POSIX and pugixml calls,
// so that the program's own routines can be timed against it. openStore takes the key from the
// store, while parseDataFiles passes the bytes of each file, deciphered for i.cod alone, to
// eachRow, whose callback copies the attributes into Dictionaries. Parsing works inside the file's
// own buffer, so that buffer has to stay alive until its rows are taken. cfb8, readFile and
// writeFile also serve as the bare side of the cipher measures.
QByteArray openStore(const QString &path, bool resetMarks)
{
    Db db(path, SQLITE_OPEN_READWRITE);
    storeSettings(db);
    bool pending = false;
    {
        // One row is enough for the answer. The braces finalize the SELECT at once, since an
        // unfinished one would keep its read open during the reset below.
        Stmt any(db, StoreSchema::AnySelPending);
        pending = any.step();
    }
    if (pending && resetMarks) {
        // No rollback is written out: if the reset throws, its statement is finalized and closing
        // db rolls the transaction back.
        db.exec("BEGIN");
        Stmt reset(db, StoreSchema::ResetSel);
        reset.run();
        db.exec("COMMIT");
    }
    QByteArray key;
    {
        Stmt options(db, "SELECT ParamName, Value FROM Options2 WHERE UserName = ?1");
        static const char16_t common[] = u"COMMON_USER";
        // The user name is compared as a UTF-16 blob, since SQLite never finds a blob equal to a
        // text. The terminator is left out: 11 characters give 22 bytes.
        sqlite3_bind_blob(options, 1, common, int(sizeof(common) - sizeof(char16_t)), SQLITE_STATIC);
        while (options.step()) {
            const QByteArray name(static_cast<const char *>(sqlite3_column_blob(options, 0)), sqlite3_column_bytes(options, 0));
            // The explicit length 6 is needed because the name holds zero bytes, at the first of
            // which a plain C string would end. If no row matches, the returned key stays empty.
            if (name == QByteArray("K\0e\0y\0", 6))
                key = QByteArray(static_cast<const char *>(sqlite3_column_blob(options, 1)), sqlite3_column_bytes(options, 1));
        }
    }
    // Neither insert is run: preparing them is the work wanted here. Both are finalized on return,
    // before db closes.
    Stmt insertM(db, StoreSchema::InsertMcod);
    Stmt insertD(db, StoreSchema::InsertDcod);
    return key;
}

QByteArray cfb8(const QByteArray &in, const QByteArray &keyText, bool encipher)
{
    unsigned char key[32] = {};
    // A longer text is cut and a shorter one is filled up with the zeros already in the array: 40
    // bytes use the first 32, 10 bytes leave 22 zeros.
    std::memcpy(key, keyText.constData(), size_t(qMin<qsizetype>(32, keyText.size())));
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    // CFB-8 works byte by byte without padding, so the output is exactly as long as the input.
    QByteArray out(in.size(), Qt::Uninitialized);
    int n = 0;
    int tail = 0;
    // The null test comes first, so the later calls get a real context. Freeing a null context
    // does nothing, which lets all failures share one path.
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

void writeFile(const QString &path, const QByteArray &bytes)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".tmp";
    // The temporary file lies beside the target, so the rename stays within one file system and
    // replaces the old file in one step.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Each step runs only if the one before it succeeded. The fsync must precede the rename, or a
    // crash could leave the final name on data that never reached the disk. A short write counts
    // as a failure.
    if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size() || ::fsync(fd) != 0
        || ::close(fd) != 0 || ::rename(temp.constData(), target.constData()) != 0)
        throw std::runtime_error("bare write failed");
    const QByteArray folder = target.left(target.lastIndexOf('/'));
    // The rename is an entry in the folder, so the folder needs its own fsync to make it last. If
    // the folder cannot be opened, the file is still in place and no error is raised.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

QByteArray readFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("bare read failed: " + path.toStdString());
    struct stat st {};
    ::fstat(fd, &st);
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype at = 0;
    // One read may return fewer bytes than asked for, so the loop continues from the current
    // position up to the size fstat gave. If it ends early, the truncation below cuts off the
    // uninitialized tail.
    while (at < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + at, size_t(bytes.size() - at));
        if (n <= 0)
            break;
        at += n;
    }
    ::close(fd);
    bytes.truncate(at);
    return bytes;
}

namespace {

// Calls row(attributes) for every ROW of the packet, parsed in place.
template<typename F>
void eachRow(QByteArray &packet, F &&row)
{
    pugi::xml_document doc;
    // The parser overwrites the packet and its strings point into it, so a callback must copy what
    // it wants to keep. Apart from the basic nodes, parse_escapes asks just for character
    // references to be expanded.
    if (!doc.load_buffer_inplace(packet.data(), size_t(packet.size()), pugi::parse_escapes, pugi::encoding_utf8))
        throw std::runtime_error("bare parse: not XML");
    // Missing elements give null nodes, so a packet without ROWDATA or ROW yields no calls instead
    // of an error.
    for (pugi::xml_node r = doc.document_element().child("ROWDATA").child("ROW"); r; r = r.next_sibling("ROW"))
        row(r);
}

QString text(const pugi::xml_node &row, const char *name)
{
    // A missing attribute reads as an empty text.
    return QString::fromUtf8(row.attribute(name).value());
}

} // namespace

Dictionaries parseDataFiles(const QString &dataDir, bool goods)
{
    const QString at = dataDir + QLatin1Char('/');
    Dictionaries d;
    QByteArray identity = cfb8(readFile(at + QStringLiteral("i.cod")), DefaultDataKey, false);
    eachRow(identity, [&](const pugi::xml_node &r) {
        // The texts go into one flat list, six per row, so a value is found by its place in this
        // list of names.
        for (const char *name : {"PK_Code", "tppn", "NumLocale", "tppa", "tppc", "tppk"})
            d.identity.push_back(text(r, name));
    });
    QByteArray countries = readFile(at + QStringLiteral("a.cod"));
    eachRow(countries, [&](const pugi::xml_node &r) {
        d.countries.push_back({text(r, "alpha"), text(r, "PP"), text(r, "VP"), text(r, "IP")});
    });
    QByteArray parties = readFile(at + QStringLiteral("c.cod"));
    eachRow(parties, [&](const pugi::xml_node &r) {
        // The two lists run in parallel: entry i of counterpartyParts belongs to entry i of
        // counterparties, so both must grow together.
        d.counterparties.emplace_back(text(r, "Nf1"), text(r, "Nf2"));
        d.counterpartyParts.push_back(r.attribute("part").as_int());
    });
    QByteArray units = readFile(at + QStringLiteral("e.cod"));
    eachRow(units, [&](const pugi::xml_node &r) { d.units.push_back(text(r, "ru")); });
    QByteArray supplements = readFile(at + QStringLiteral("f.cod"));
    eachRow(supplements, [&](const pugi::xml_node &r) { d.supplements.push_back(text(r, "code") + text(r, "en")); });
    if (goods)
        parseGoods(dataDir, d);
    return d;
}

void parseGoods(const QString &dataDir, Dictionaries &d)
{
    QByteArray goods = readFile(dataDir + QStringLiteral("/b.cod"));
    eachRow(goods, [&](const pugi::xml_node &r) {
        const char *ru = r.attribute("ru").value();
        // fromRawData wraps the attribute without copying it, which works because the goods buffer
        // outlives the callback. The decoded size is halved below to count code units: 8 bytes
        // make 4.
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(ru, qsizetype(std::strlen(ru))));
        // UTF-16LE: on this little-endian host its code units are taken as they are.
        d.goods.emplace_back(r.attribute("id").as_int(),
                             QString::fromUtf16(reinterpret_cast<const char16_t *>(decoded.decoded.constData()),
                                                decoded.decoded.size() / 2));
    });
}

} // namespace Bare
