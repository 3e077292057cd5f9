// Bare SQLite reading of the store and the dictionaries for the start-up baselines.
#include "Bare.h"

#include "core/store/StoreSchema.h"

namespace Bare {

namespace {

QString textAt(sqlite3_stmt *st, int col)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, col)), sqlite3_column_bytes(st, col));
}

} // namespace

QByteArray openStore(const QString &path, bool resetMarks)
{
    Db db(path, SQLITE_OPEN_READWRITE);
    storeSettings(db);
    bool pending = false;
    {
        Stmt any(db, StoreSchema::AnySelPending);
        pending = any.step();
    }
    if (pending && resetMarks) {
        db.exec("BEGIN");
        Stmt reset(db, StoreSchema::ResetSel);
        reset.run();
        db.exec("COMMIT");
    }
    QByteArray key;
    {
        Stmt options(db, "SELECT ParamName, Value FROM Options2 WHERE UserName = ?1");
        static const char16_t common[] = u"COMMON_USER";
        sqlite3_bind_blob(options, 1, common, int(sizeof(common) - sizeof(char16_t)), SQLITE_STATIC);
        while (options.step()) {
            const QByteArray name(static_cast<const char *>(sqlite3_column_blob(options, 0)), sqlite3_column_bytes(options, 0));
            if (name == QByteArray("K\0e\0y\0", 6))
                key = QByteArray(static_cast<const char *>(sqlite3_column_blob(options, 1)), sqlite3_column_bytes(options, 1));
        }
    }
    Stmt insertM(db, StoreSchema::InsertMcod);
    Stmt insertD(db, StoreSchema::InsertDcod);
    return key;
}

Dictionaries readDictionaries(const QString &path)
{
    Db db(path, SQLITE_OPEN_READONLY);
    Dictionaries d;
    {
        Stmt q(db, "SELECT PK_Code, tppn, NumLocale, tppa, tppc, tppk FROM i");
        while (q.step())
            for (int c = 0; c < 6; ++c)
                d.identity.push_back(textAt(q, c));
    }
    {
        Stmt q(db, "SELECT alpha, PP, VP, IP FROM a");
        while (q.step())
            d.countries.push_back({textAt(q, 0), textAt(q, 1), textAt(q, 2), textAt(q, 3)});
    }
    {
        Stmt q(db, "SELECT id, ru FROM b");
        while (q.step()) {
            // The blob is UTF-16LE: on this little-endian host its code units are taken as they are.
            d.goods.emplace_back(sqlite3_column_int(q, 0),
                                 QString::fromUtf16(static_cast<const char16_t *>(sqlite3_column_blob(q, 1)),
                                                    sqlite3_column_bytes(q, 1) / 2));
        }
    }
    {
        Stmt q(db, "SELECT Nf1, Nf2, part FROM c");
        while (q.step()) {
            d.counterparties.emplace_back(textAt(q, 0), textAt(q, 1));
            d.counterpartyParts.push_back(sqlite3_column_int(q, 2));
        }
    }
    {
        Stmt q(db, "SELECT ru FROM e");
        while (q.step())
            d.units.push_back(textAt(q, 0));
    }
    {
        Stmt q(db, "SELECT code, en FROM f");
        while (q.step())
            d.supplements.push_back(textAt(q, 0) + textAt(q, 1));
    }
    return d;
}

} // namespace Bare
