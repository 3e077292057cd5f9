// Tests of the data module on data folders written by hand from the file formats (ciphered with the
// openssl command line, not with our cipher): loading, writing back, damage, updates, filters, helpers.
#include "store/Data.h"
#include "store/LocalStore.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "Globals/codfile/CodFile.h"
#include "Globals/codfile/DataFolderCare.h"
#include "Globals/codfile/FileHelpers.h"
#include "Globals/codfile/TransformSource.h"
#include "Globals/text/TobrinWin.h"
#include "Platform/AppRoot.h"
#include "Platform/Dialogs.h"
#include "Platform/sqlite/Sqlite.h"
#include "tests/support/DataSetRows.h"
#include "tests/support/KillPoints.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include <algorithm>
#include <pugixml.hpp>

#include <functional>
#include <stdexcept>

#include <sys/stat.h>
#include "Platform/messages/DataMessages.h"
#include "Platform/messages/EventIds.h"

using TestSupport::EventLogCapture;
using TestSupport::TempProgramFolder;

// Runs the data module against a temporary program folder: a case writes ciphered and plain files
// there, builds a TDM on it, then compares datasets, files on disk, log entries and scripted
// message boxes with literal expectations. Building the TDM reads i.cod and yields the
// installation key; k.cod is loaded with that key; LoadAll() then reads the dictionaries, except
// the goods, which Goods() reads at first use. The fixture holds what the steps share, above all
// the RunContext, in which the module reports whether the run was stopped. A further start is
// imitated by assigning a fresh RunContext and building another TDM over the same folder. Messages
// and log entries pile up through a case, so looping tests count from a size noted beforehand.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
// gtest finds PrintTo by argument-dependent lookup, so both overloads must stand in the namespace
// that QString and QByteArray belong to, which is Qt's own one when Qt is built with a namespace.
// Elsewhere they would be passed over and a failed comparison would fall back on gtest's generic
// printing.
inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << '"' << bytes.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// The identity's key text (32 ASCII bytes) and the installation key of the fixture.
const QByteArray kIdentityKey = "9F4E7A0B52C8D1E6F37B04A9C5E2D81B";
// The same text goes into tppk of identityRow() and ciphers k.cod in writeDataFolder(). A test
// that changes one must change the other, or the module would read k.cod with the wrong key.
const QByteArray kTppKey = "5A3C9E1B7D2F4A6C8E0B1D3F5A7C9E2B";
// AES works on blocks of 16 bytes, so this must stay 16 characters long; openssl() passes it on as
// 32 hexadecimal digits. Both directions use it, as do both keys.
const QByteArray kIv = "5193728461937285";

// AES-256-CFB8 with the openssl command line: the files are what any implementation of the
// format would write.
QByteArray openssl(const QByteArray &input, const QByteArray &keyText, bool decipher)
{
    // AES-256 takes exactly 32 bytes: a longer key text is cut, a shorter one filled up with zero
    // bytes. The 7-byte key of InstallationKeyIsTakenInItsEightBitForm thus becomes 7 bytes and 25
    // zeros, and the module has to fill it the same way to read the file.
    const QByteArray key = keyText.left(32).leftJustified(32, '\0');
    QStringList args{QStringLiteral("enc"), QStringLiteral("-aes-256-cfb8")};
    if (decipher)
        args << QStringLiteral("-d");
    // -K and -iv take hexadecimal digits and give the key itself, so nothing is derived from a
    // password; -nosalt asks for no salt header. CFB8 works byte by byte and needs no padding, so
    // the output is as long as the input.
    args << QStringLiteral("-K") << QString::fromLatin1(key.toHex()) << QStringLiteral("-iv")
         << QString::fromLatin1(kIv.toHex()) << QStringLiteral("-nosalt");
    QProcess p;
    p.start(QStringLiteral("openssl"), args);
    EXPECT_TRUE(p.waitForStarted()) << "openssl is not installed";
    p.write(input);
    // openssl reads until its input ends. Without closing the channel it would go on waiting and
    // the next call would run into its limit of 30 seconds.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// Lays out each UTF-16 unit as two bytes, the low one first, and encodes the result in Base64, the
// form goods() needs for its WideText column. The letter М, U+041C, becomes the bytes 1C 04 and so
// "HAQ=".
QByteArray wideBase64(const QString &text)
{
    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes.toBase64();
}

// The parts are joined as they stand, with no escaping, so callers must pass well-formed XML.
// rootAttributes follows Version="2.0" directly and therefore has to begin with a space, as in '
// Ver="4"'; this is where the dictionaries carry the stamp that the update tests compare.
QByteArray packet(const QByteArray &fields, const QByteArray &rows, const QByteArray &rootAttributes = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<DATAPACKET Version=\"2.0\"" +
           rootAttributes + "><METADATA><FIELDS>" + fields + "</FIELDS><PARAMS/></METADATA><ROWDATA>" + rows +
           "</ROWDATA></DATAPACKET>";
}

// --- the data folder of a chamber's workstation, written from the format description -----------

const QByteArray kIdentityFields =
    R"(<FIELD attrname="PK_Code" fieldtype="string" WIDTH="20"/>)"
    R"(<FIELD attrname="tppn" fieldtype="i2"/>)"
    R"(<FIELD attrname="NumLocale" fieldtype="i2"/>)"
    R"(<FIELD attrname="tppa" fieldtype="string" WIDTH="1024"/>)"
    R"(<FIELD attrname="tppc" fieldtype="string" WIDTH="128"/>)"
    R"(<FIELD attrname="tppk" fieldtype="string" WIDTH="32"/>)"
    R"(<FIELD attrname="sadr" fieldtype="string" WIDTH="1024"/>)"
    R"(<FIELD attrname="sport" fieldtype="i4"/>)"
    R"(<FIELD attrname="isp" fieldtype="boolean"/>)"
    R"(<FIELD attrname="padr" fieldtype="string" WIDTH="1024"/>)"
    R"(<FIELD attrname="pport" fieldtype="i4"/>)"
    R"(<FIELD attrname="puser" fieldtype="string" WIDTH="128"/>)"
    R"(<FIELD attrname="ppass" fieldtype="string" WIDTH="32"/>)"
    R"(<FIELD attrname="usersOld" fieldtype="boolean"/>)";

// The defaults make an identity the module accepts; the parameters vary the two values that tests
// change most. The columns padr, pport, puser and ppass are declared in kIdentityFields but get no
// attribute here, and the loading test expects such a column, padr, to read as null.
QByteArray identityRow(const QByteArray &code = "QZ7", const QByteArray &usersOld = "FALSE")
{
    return R"(<ROW PK_Code=")" + code +
           R"(" tppn="47" NumLocale="3" tppa="г. Тверь, ул. Советская, 1" tppc="Тверская ТПП" tppk=")" + kTppKey +
           R"(" sadr="sync.example.ru" sport="8443" isp="FALSE" usersOld=")" + usersOld + R"("/>)";
}

// The user list is a dataset inside the field u: its own field list is nested in the FIELD
// element, and its records stand inside the configuration's row as ROWu elements within u. Its id
// is Autoinc, so a user added later needs no id of his own.
const QByteArray kConfigurationFields =
    R"(<FIELD attrname="tppa" fieldtype="string" WIDTH="512"/>)"
    R"(<FIELD attrname="ReferMin" fieldtype="i4"/>)"
    R"(<FIELD attrname="ReferMax" fieldtype="i4"/>)"
    R"(<FIELD attrname="ApchPatch" fieldtype="string" WIDTH="256"/>)"
    R"(<FIELD attrname="beginSave" fieldtype="boolean"/>)"
    R"(<FIELD attrname="endSave" fieldtype="boolean"/>)"
    R"(<FIELD attrname="Country" fieldtype="string" WIDTH="512"/>)"
    R"(<FIELD attrname="Sity12" fieldtype="string" WIDTH="32"/>)"
    R"(<FIELD attrname="Sity13" fieldtype="string" WIDTH="32"/>)"
    R"(<FIELD attrname="u" fieldtype="nested"><FIELDS>)"
    R"(<FIELD attrname="id" fieldtype="i4" SUBTYPE="Autoinc"/>)"
    R"(<FIELD attrname="n" fieldtype="string" WIDTH="64"/>)"
    R"(<FIELD attrname="p" fieldtype="bin.hex" SUBTYPE="Binary"/>)"
    R"(<FIELD attrname="r" fieldtype="i2"/>)"
    R"(</FIELDS><PARAMS/></FIELD>)";

// MD5 digests of "" and of "secret", as the user list keeps them.
const QByteArray kEmptyDigest = "D41D8CD98F00B204E9800998ECF8427E";
const QByteArray kSecretDigest = "5EF50BDFAEBA5BE9DABDC9804099A663";

// The value of p is the Base64 of the digest's hexadecimal text, not of the 16 raw bytes, so
// AsBytes() has to give the 32 characters back. The ids 1 and 2 matter to the loading test, where
// the next user gets 3.
QByteArray configurationRow()
{
    return R"(<ROW tppa="Тверь" ReferMin="100" ReferMax="999999" ApchPatch="/srv/backup" beginSave="FALSE")"
           R"( endSave="TRUE" Country="RU" Sity12="Тверь" Sity13="Тверь"><u>)"
           R"(<ROWu id="1" n="Aдминистратор" p=")" + kEmptyDigest.toBase64() + R"(" r="1"/>)"
           R"(<ROWu id="2" n="Иванова" p=")" + kSecretDigest.toBase64() + R"(" r="2"/>)"
           R"(</u></ROW>)";
}

const QByteArray kCountryFields = R"(<FIELD attrname="alpha" fieldtype="string" WIDTH="2"/>)"
                                  R"(<FIELD attrname="PP" fieldtype="string" WIDTH="32"/>)"
                                  R"(<FIELD attrname="VP" fieldtype="string" WIDTH="32"/>)"
                                  R"(<FIELD attrname="IP" fieldtype="string" WIDTH="32"/>)";

// The marker becomes IP of the row DE, so the update tests can tell old rows from new ones by that
// column. The rows stand as DE, UZ, AM, while with the marker Германия an order by IP gives AM,
// DE, UZ; a list left in file order would therefore fail the loading test.
QByteArray countries(const QByteArray &marker, const QByteArray &rootAttributes)
{
    return packet(kCountryFields,
                  R"(<ROW alpha="DE" PP="Германия" VP="Германии" IP=")" + marker + R"("/>)"
                  R"(<ROW alpha="UZ" PP="Узбекистан" VP="Узбекистана" IP="Узбекистан"/>)"
                  R"(<ROW alpha="AM" PP="Армения" VP="Армении" IP="Армения"/>)",
                  rootAttributes);
}

// Ids run from 1 in the order of the names, so two names take 1 and 2 and a test that appends a
// row goes on with 3. The names must pass through wideBase64(), since the column is declared as
// WideText.
QByteArray goods(const QStringList &names)
{
    QByteArray rows;
    int id = 0;
    for (const QString &n : names)
        rows += "<ROW id=\"" + QByteArray::number(++id) + "\" ru=\"" + wideBase64(n) + "\"/>";
    return packet(R"(<FIELD attrname="id" fieldtype="i4"/>)"
                  R"(<FIELD attrname="ru" fieldtype="bin.hex" SUBTYPE="WideText"/>)",
                  rows);
}

const QByteArray kCounterpartyFields = R"(<FIELD attrname="Nf1" fieldtype="string.uni" WIDTH="4096"/>)"
                                       R"(<FIELD attrname="Nf2" fieldtype="string.uni" WIDTH="4096"/>)"
                                       R"(<FIELD attrname="part" fieldtype="i2"/>)";

// Two rows are of part 1 and one of part 2. Under the dictionary's filter column() therefore finds
// two names and allRows() three. In the file ООО «Ромашка» stands before АО Вектор, the reverse of
// the order by name that tests expect.
QByteArray counterparties()
{
    return packet(kCounterpartyFields, R"(<ROW Nf1="ООО «Ромашка»" Nf2="Тверь, ул. Ленина, 5" part="1"/>)"
                                       R"(<ROW Nf1="АО Вектор" Nf2="Тверь" part="1"/>)"
                                       R"(<ROW Nf1="Müller GmbH" Nf2="Berlin" part="2"/>)");
}

// Two rows of part 0 and one of part 1: the dictionary's filter lets the first two through and
// hides метр. The default stamp is 2, which an update has to exceed to take the dictionary's
// place.
QByteArray units(const QByteArray &rootAttributes = R"( Ver="2")")
{
    return packet(R"(<FIELD attrname="ru" fieldtype="string" WIDTH="64"/>)"
                  R"(<FIELD attrname="part" fieldtype="i2"/>)",
                  R"(<ROW ru="штука" part="0"/><ROW ru="килограмм" part="0"/><ROW ru="метр" part="1"/>)",
                  rootAttributes);
}

// The marker goes into code, the column by which the update tests tell the two files apart, and
// the default stamp is 3. All three columns are needed: an update lacking any of them is expected
// to be set aside.
QByteArray supplements(const QByteArray &marker = "ON", const QByteArray &rootAttributes = R"( Ver="3")")
{
    return packet(R"(<FIELD attrname="part" fieldtype="i2"/>)"
                  R"(<FIELD attrname="code" fieldtype="string" WIDTH="64"/>)"
                  R"(<FIELD attrname="en" fieldtype="string" WIDTH="256"/>)",
                  R"(<ROW part="1" code=")" + marker + R"(" en="original"/>)", rootAttributes);
}

// Walks from the first record to the end, so the result follows the dataset's current order and
// filter. The cursor is left at the end; a caller that needs a certain record has to locate it
// afterwards.
QStringList column(DataSet &ds, const QString &field)
{
    QStringList out;
    for (ds.First(); !ds.Eof(); ds.Next())
        out << ds.FieldByName(field).AsWideString();
    return out;
}

// Every row, whatever the dataset's filter.
QStringList allRows(DataSet &ds, const QString &field)
{
    // The flag is noted and put back, so a test can count hidden rows and then go on checking what
    // the filter shows. The cursor is not restored.
    const bool filtered = ds.Filtered();
    ds.SetFiltered(false);
    QStringList out = column(ds, field);
    ds.SetFiltered(filtered);
    return out;
}

// The node points into doc, so the caller's document must live as long as the node is used. A text
// that does not parse is recorded as a failure, but the test goes on: pugixml hands out empty
// nodes, whose children and attributes are empty too.
pugi::xml_node rootOf(pugi::xml_document &doc, const QByteArray &text)
{
    EXPECT_TRUE(doc.load_buffer(text.constData(), size_t(text.size())));
    return doc.document_element();
}

// gtest builds a new fixture for each case, so folder, log, dialogs and run start afresh there,
// but not between the rounds of a loop inside one case. Looping tests therefore reset run
// themselves and clear whatever files could influence the next round.
class DataModuleTest : public ::testing::Test
{
public:
    // The name is simply appended to data/, so it may also climb out of the folder: the test with
    // the program folder ab.cod passes names that begin with ../.
    QString data(const QString &name) const { return root.file(QStringLiteral("data/") + name); }
    void writePlain(const QString &name, const QByteArray &bytes) const { root.write(QStringLiteral("data/") + name, bytes); }
    void writeCiphered(const QString &name, const QByteArray &plain, const QByteArray &key) const
    {
        writePlain(name, openssl(plain, key, false));
    }
    // A file that is missing or cannot be opened gives an empty array, the same as an empty file.
    // Tests for which the difference matters ask QFile::exists() as well.
    QByteArray readPlain(const QString &name) const
    {
        QFile f(data(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Deciphering goes through openssl, so a check on the result holds the module's cipher against
    // another implementation. CFB8 carries no check of its own: a wrong key gives garbage with
    // exit code 0, and it is the comparison of the text that fails.
    QByteArray readCiphered(const QString &name, const QByteArray &key) const
    {
        return openssl(readPlain(name), key, true);
    }

    // Takes any number of ROW elements, so the same call also writes the identity with two records
    // that the module must refuse. The key is the fixed identity key, not the installation key,
    // which only becomes known from this very file.
    void writeIdentity(const QByteArray &rows = identityRow()) const
    {
        writeCiphered(QStringLiteral("i.cod"), packet(kIdentityFields, rows), kIdentityKey);
    }

    // Writes all seven files in a sound state: i.cod under the identity key, k.cod under the
    // installation key named in i.cod, and the five dictionaries as plain packets. Tests of damage
    // call this first and then spoil a single file, so that whatever the module reports comes from
    // that one.
    void writeDataFolder() const
    {
        writeIdentity();
        writeCiphered(QStringLiteral("k.cod"), packet(kConfigurationFields, configurationRow()), kTppKey);
        writePlain(QStringLiteral("a.cod"), countries("Германия", R"( Ver="4")"));
        writePlain(QStringLiteral("b.cod"), goods({QStringLiteral("Молоко сгущённое"), QStringLiteral("Сыр «Тверской»")}));
        writePlain(QStringLiteral("c.cod"), counterparties());
        writePlain(QStringLiteral("e.cod"), units());
        writePlain(QStringLiteral("f.cod"), supplements());
    }

    // The start-up's reading of the configuration.
    static void loadConfiguration(TDM &dm)
    {
        // Needs a module whose constructor accepted the identity, because GetTppKey() hands out
        // the key read from i.cod. The cursor is put on the first record, the one the tests read
        // their fields from.
        LoadDataSetFromFile(Platform::appPath(QStringLiteral("data\\k.cod")), dm.cdsK, true, dm.GetTppKey());
        dm.cdsK.First();
    }

    // Returns the messages of the whole case in the order they were shown. A loop that wants its
    // own round's messages notes the size before and takes mid() from there, or compares the two
    // sizes.
    QList<Platform::MessageRequest> messagesWith(quint32 id) const
    {
        QList<Platform::MessageRequest> out;
        for (const auto &m : dialogs.messages())
            if (m.messageId == id)
                out << m;
        return out;
    }

    // An entry's context is the first of its strings. An entry without strings gives an empty text
    // there and so does not match a named context.
    QList<QJsonObject> errorsOf(const QString &context) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &e : log.entries())
            if (e.value(QStringLiteral("strings")).toArray().first().toString() == context)
                out << e;
        return out;
    }

    // Members are destroyed in reverse order, the folder last, and a TDM local to a test body is
    // gone before any of them. What a module writes or reports in its teardown thus still finds
    // the folder, the log and the dialogs.
    TempProgramFolder root;
    EventLogCapture log;
    Platform::ScriptedDialogs dialogs;
    RunContext run;   // the run's context the data modules of a case share
};

} // namespace

// ---------------------------------------------------------------------------------------------
// A data folder written from the formats loads; what the module writes back reads the same way.

TEST_F(DataModuleTest, HandWrittenDataFolderLoadsAndIsWrittenBackReadably)
{
    writeDataFolder();
    QList<QPair<int, QString>> steps;
    {
        // The first module lives in a block of its own, so its destructor has run, with whatever
        // it still writes, before the second start further down reads the same folder.
        TDM dm(run, Platform::showNotice);
        ASSERT_FALSE(run.WorkStopped);
        EXPECT_TRUE(dialogs.messages().isEmpty());

        // Identity.
        ASSERT_EQ(dm.cdsI.RecordCount(), 1);
        EXPECT_EQ(dm.cdsI.FieldByName(QStringLiteral("tppc")).AsString(), QStringLiteral("Тверская ТПП"));
        EXPECT_EQ(dm.cdsI.FieldByName(QStringLiteral("sadr")).AsString(), QStringLiteral("sync.example.ru"));
        EXPECT_EQ(dm.cdsI.FieldByName(QStringLiteral("sport")).AsInteger(), 8443);
        EXPECT_TRUE(dm.cdsI.FieldByName(QStringLiteral("padr")).IsNull());
        EXPECT_EQ(run.TppNumber, 47);
        EXPECT_EQ(run.WorkstationNumber, 3);
        EXPECT_FALSE(run.UsersOld);
        EXPECT_EQ(dm.GetTppKey(), kTppKey);

        // Configuration with the nested user list.
        loadConfiguration(dm);
        ASSERT_EQ(dm.cdsK.RecordCount(), 1);
        EXPECT_EQ(dm.cdsK.FieldByName(QStringLiteral("ReferMin")).AsInteger(), 100);
        EXPECT_EQ(dm.cdsK.FieldByName(QStringLiteral("ReferMax")).AsInteger(), 999999);
        EXPECT_EQ(dm.cdsK.FieldByName(QStringLiteral("ApchPatch")).AsString(), QStringLiteral("/srv/backup"));
        EXPECT_TRUE(dm.cdsK.FieldByName(QStringLiteral("endSave")).AsBoolean());
        EXPECT_EQ(dm.cdsK.FieldByName(QStringLiteral("Sity13")).AsString(), QStringLiteral("Тверь"));
        ASSERT_TRUE(dm.cdsIus.Active());
        EXPECT_EQ(column(dm.cdsIus, QStringLiteral("n")), (QStringList{QStringLiteral("Aдминистратор"), QStringLiteral("Иванова")}));
        // The name is sought without regard to case: ИВАНОВА finds Иванова. A hit also moves
        // cdsIus to that user, which the three checks after it rely on; the name Петров, not yet
        // in the list, has to give false.
        ASSERT_TRUE(dm.LocateUser(QStringLiteral("ИВАНОВА")));
        EXPECT_EQ(dm.cdsIus.FieldByName(QStringLiteral("id")).AsInteger(), 2);
        EXPECT_EQ(dm.cdsIus.FieldByName(QStringLiteral("p")).AsBytes(), kSecretDigest);
        EXPECT_EQ(dm.cdsIus.FieldByName(QStringLiteral("r")).AsInteger(), 2);
        EXPECT_FALSE(dm.LocateUser(QStringLiteral("Петров")));

        // Dictionaries.
        dm.LoadAll([&](int position, const QString &text) { steps.append({position, text}); });
        ASSERT_FALSE(run.WorkStopped);
        // Once the dictionaries are loaded the log holds two plain text entries: the path of the
        // program first, then its folder with a closing slash. The order is part of the
        // expectation.
        const QList<QJsonObject> start = log.withId(evTextEntry);
        ASSERT_EQ(start.size(), 2);
        EXPECT_EQ(start[0].value(QStringLiteral("type")).toInt(), 4);
        EXPECT_EQ(start[0].value(QStringLiteral("category")).toInt(), 4);
        EXPECT_EQ(start[0].value(QStringLiteral("strings")).toArray().at(0).toString(), QCoreApplication::applicationFilePath());
        EXPECT_EQ(start[1].value(QStringLiteral("strings")).toArray().at(0).toString(), root.root() + QLatin1Char('/'));
        EXPECT_EQ(dm.CountriesVersion, 4);
        EXPECT_EQ(dm.UnitsVersion, 2);
        EXPECT_EQ(dm.SupplementsVersion, 3);
        EXPECT_EQ(column(dm.cdsA, QStringLiteral("alpha")), (QStringList{"AM", "DE", "UZ"}));   // ordered by IP
        EXPECT_FALSE(dm.cdsA.FieldByName(QStringLiteral("VP")).Visible());
        EXPECT_FALSE(dm.cdsA.FieldByName(QStringLiteral("IP")).Visible());
        EXPECT_TRUE(dm.cdsA.FieldByName(QStringLiteral("PP")).Visible());
        // The countries have a filter that is off after loading, which is why all three rows were
        // seen above. Switched on, it drops UZ and leaves AM and DE.
        dm.cdsA.SetFiltered(true);
        EXPECT_EQ(column(dm.cdsA, QStringLiteral("alpha")), (QStringList{"AM", "DE"}));
        // This call is the first use of the goods and reads b.cod. It comes after LoadAll() has
        // ended, so the goods do not appear among the progress steps compared below.
        EXPECT_EQ(column(dm.Goods(), QStringLiteral("ru")),
                  (QStringList{QStringLiteral("Молоко сгущённое"), QStringLiteral("Сыр «Тверской»")}));
        EXPECT_EQ(dm.Goods().FieldByName(QStringLiteral("ru")).DisplayLabel(), QStringLiteral("Русское наименование товара"));
        EXPECT_FALSE(dm.Goods().FieldByName(QStringLiteral("id")).Visible());
        // Counterparties: only senders and exporters, by name.
        EXPECT_EQ(column(dm.cdsC, QStringLiteral("Nf1")), (QStringList{QStringLiteral("АО Вектор"), QStringLiteral("ООО «Ромашка»")}));
        EXPECT_EQ(allRows(dm.cdsC, QStringLiteral("Nf1")).size(), 3);
        // Of the three units метр is hidden, being of part 1. The other two come ordered by name,
        // although the file has штука first.
        EXPECT_EQ(column(dm.cdsE, QStringLiteral("ru")), (QStringList{QStringLiteral("килограмм"), QStringLiteral("штука")}));
        EXPECT_EQ(column(dm.cdsF, QStringLiteral("code")), QStringList{QStringLiteral("ON")});
        ASSERT_NE(dm.Store(), nullptr);
        EXPECT_TRUE(dm.Store()->isConnected());

        // Changes made during the run.
        dm.cdsIus.Append();
        // No id is set for the new user. The field is Autoinc, and the list read back from k.cod
        // further down shows the next number after 1 and 2, that is 3.
        dm.cdsIus.FieldByName(QStringLiteral("n")).SetAsString(QStringLiteral("Петров"));
        dm.cdsIus.FieldByName(QStringLiteral("p")).SetAsBytes(kEmptyDigest);
        dm.cdsIus.FieldByName(QStringLiteral("r")).SetAsInteger(2);
        dm.cdsIus.Post();
        // The values are given in the order of the dictionary's fields: Nf1, Nf2, part. With part
        // 1 the new row passes the dictionary's filter, so the second start finds it among the
        // visible names.
        dm.cdsC.AppendRecord({QStringLiteral("ИП Сидоров"), QStringLiteral("Тверь"), 1});
        // The filter is taken off before the append because the new unit gets part 1 by default,
        // while the dictionary's filter shows part 0. The second start has to take it off again to
        // locate литр.
        dm.cdsE.SetFiltered(false);
        dm.cdsE.Append();   // a new unit gets its part from the default
        dm.cdsE.FieldByName(QStringLiteral("ru")).SetAsString(QStringLiteral("литр"));
        dm.cdsE.Post();
        // Saving is asked for here and not left to the destructor, so that the files can be
        // examined while the module still exists.
        dm.SaveAll();

        // k.cod deciphers with the installation key to a packet carrying the three users.
        const QByteArray k = readCiphered(QStringLiteral("k.cod"), kTppKey);
        EXPECT_TRUE(k.contains("<DATAPACKET Version=\"2.0\"")) << k.toStdString();
        EXPECT_TRUE(k.contains("attrname=\"u\" fieldtype=\"nested\"")) << k.toStdString();
        pugi::xml_document doc;
        const pugi::xml_node row = rootOf(doc, k).child("ROWDATA").child("ROW");
        EXPECT_STREQ(row.attribute("ApchPatch").value(), "/srv/backup");
        EXPECT_STREQ(row.attribute("endSave").value(), "TRUE");
        // Each user is folded into one text of id, name, Base64 of p and r, such as "3 Петров",
        // the digest and "2". One comparison then covers the values, the number of users and their
        // order, and would also show a digest written back in another form.
        QStringList users;
        for (pugi::xml_node u = row.child("u").child("ROWu"); u; u = u.next_sibling("ROWu"))
            users << QString::fromUtf8(u.attribute("id").value()) + QLatin1Char(' ') + QString::fromUtf8(u.attribute("n").value()) +
                         QLatin1Char(' ') + QString::fromUtf8(u.attribute("p").value()) + QLatin1Char(' ') +
                         QString::fromUtf8(u.attribute("r").value());
        EXPECT_EQ(users, (QStringList{QStringLiteral("1 Aдминистратор ") + QString::fromLatin1(kEmptyDigest.toBase64()) + " 1",
                                      QStringLiteral("2 Иванова ") + QString::fromLatin1(kSecretDigest.toBase64()) + " 2",
                                      QStringLiteral("3 Петров ") + QString::fromLatin1(kEmptyDigest.toBase64()) + " 2"}));

        // The units dictionary keeps its stamp; the plain dictionaries are plain packets.
        pugi::xml_document e;
        EXPECT_STREQ(rootOf(e, readPlain(QStringLiteral("e.cod"))).attribute("Ver").value(), "2");
        pugi::xml_document c;
        // Three rows came from the file and one was appended, which makes four. The dictionary's
        // filter was on while saving, so the count also shows that Müller GmbH, a row of part 2,
        // is not lost from the file for being hidden.
        int counterpartyRows = 0;
        for ([[maybe_unused]] pugi::xml_node r : rootOf(c, readPlain(QStringLiteral("c.cod"))).child("ROWDATA").children("ROW"))
            ++counterpartyRows;
        EXPECT_EQ(counterpartyRows, 4);
        // a.cod and f.cod are never written.
        EXPECT_EQ(readPlain(QStringLiteral("a.cod")), countries("Германия", R"( Ver="4")"));
        EXPECT_EQ(readPlain(QStringLiteral("f.cod")), supplements());
        // k.cod holds the users' digests, so after a write neither the group nor others may have
        // the right to read it. The rights must come from the module's write: the file it replaced
        // was made by the test.
        EXPECT_EQ(QFileInfo(data(QStringLiteral("k.cod"))).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    }
    // One step for each dictionary that LoadAll() reads, with its position and the text to show.
    // The goods have no step, since reading them is put off until Goods() is called.
    EXPECT_EQ(steps, (QList<QPair<int, QString>>{{33, QStringLiteral("Данные: Страны")},
                                                  {89, QStringLiteral("Данные: Контрагенты")},
                                                  {92, QStringLiteral("Данные: Единицы измерения")},
                                                  {95, QStringLiteral("Данные: Дополнения")}}));

    // The next start reads what was written.
    run = RunContext();
    // The context was replaced just before: the first module's numbers and flags would otherwise
    // still stand in it and could pass for results of this start.
    TDM dm(run, Platform::showNotice);
    ASSERT_FALSE(run.WorkStopped);
    loadConfiguration(dm);
    dm.LoadAll();
    ASSERT_FALSE(run.WorkStopped);
    EXPECT_EQ(allRows(dm.cdsIus, QStringLiteral("n")),
              (QStringList{QStringLiteral("Aдминистратор"), QStringLiteral("Иванова"), QStringLiteral("Петров")}));
    // ИП Сидоров now takes its place by name among the rows of part 1. Müller GmbH stays hidden
    // here, as it was in the first run.
    EXPECT_EQ(column(dm.cdsC, QStringLiteral("Nf1")),
              (QStringList{QStringLiteral("АО Вектор"), QStringLiteral("ИП Сидоров"), QStringLiteral("ООО «Ромашка»")}));
    EXPECT_EQ(allRows(dm.cdsE, QStringLiteral("ru")).size(), 4);
    dm.cdsE.SetFiltered(false);   // new units get part 1, which the dictionary's filter hides
    ASSERT_TRUE(dm.cdsE.Locate(QStringLiteral("ru"), QStringLiteral("литр")));
    EXPECT_EQ(dm.cdsE.FieldByName(QStringLiteral("part")).AsInteger(), 1);
    EXPECT_EQ(dm.UnitsVersion, 2);
    EXPECT_EQ(column(dm.Goods(), QStringLiteral("ru")).size(), 2);
}

// ---------------------------------------------------------------------------------------------
// Identity

TEST_F(DataModuleTest, UnusableIdentityStopsTheRunNamingTheProgramFolder)
{
    // Each writer puts one unusable i.cod into the folder, or none. It gets the fixture as an
    // argument, so the lambdas in the table need no capture.
    struct Case
    {
        const char *name;
        std::function<void(DataModuleTest &)> write;
    };
    // An identity is accepted when it has exactly one record, its PK_Code is QZ7 in capitals, and
    // the file is ciphered with the identity key. The cases break these conditions singly. The
    // plain packet shows that a file which would be perfectly readable is still refused when it is
    // not ciphered.
    const Case cases[] = {
        {"missing", [](DataModuleTest &) {}},
        {"two records", [](DataModuleTest &t) { t.writeIdentity(identityRow() + identityRow()); }},
        {"other program", [](DataModuleTest &t) { t.writeIdentity(identityRow("QZ8")); }},
        {"program code in lower case", [](DataModuleTest &t) { t.writeIdentity(identityRow("qz7")); }},
        {"no record", [](DataModuleTest &t) { t.writeIdentity(""); }},
        {"ciphered with another key",
         [](DataModuleTest &t) { t.writeCiphered("i.cod", packet(kIdentityFields, identityRow()), kTppKey); }},
        {"plain packet", [](DataModuleTest &t) { t.writePlain("i.cod", packet(kIdentityFields, identityRow())); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the file first makes a case independent of its place in the table: "missing"
        // writes nothing and would otherwise meet what an earlier case left. The fresh context
        // likewise clears WorkStopped, which the case before has set.
        QFile::remove(data(QStringLiteral("i.cod")));
        run = RunContext();
        c.write(*this);
        const qsizetype before = dialogs.messages().size();
        {
            // The block ends the module before the check for k.cod below. Data files would be
            // written at the end of a run, so looking while the module still lives would prove
            // nothing.
            TDM dm(run, Platform::showNotice);
            EXPECT_TRUE(run.WorkStopped);
            ASSERT_EQ(dialogs.messages().size(), before + 1);
            const Platform::MessageRequest &m = dialogs.messages().last();
            EXPECT_EQ(m.text, GetCaptionFmt(msgIdentityUnreadable, {root.root()}));
            EXPECT_TRUE(m.text.contains(root.root()));
            EXPECT_EQ(m.caption, ProgramName);
            EXPECT_EQ(m.icon, Platform::MsgIcon::Error);
        }
        // A stopped run writes no data file at its end.
        EXPECT_FALSE(QFile::exists(data(QStringLiteral("k.cod"))));
    }
}

TEST_F(DataModuleTest, IdentityInTheOlderContainerIsRead)
{
    // This identity is written through the project's own ThlTransformSource with its cipher
    // switched on, not through openssl(). The module gets no hint which of the two containers it
    // faces and has to read either without a message; usersOld is TRUE here, so the mark is
    // checked as well.
    ThlTransformSource older;
    older.setIsCrypto(true);
    older.SaveStream(data(QStringLiteral("i.cod")), packet(kIdentityFields, identityRow("QZ7", "TRUE")));
    TDM dm(run, Platform::showNotice);
    EXPECT_FALSE(run.WorkStopped);
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_EQ(run.TppNumber, 47);
    EXPECT_TRUE(run.UsersOld);
    EXPECT_EQ(dm.GetTppKey(), kTppKey);
}

TEST_F(DataModuleTest, NegativeWorkstationNumberIsTakenAsZero)
{
    // Only the number is changed, from 3 to -4. The identity remains acceptable: the run goes on,
    // without stopping, and uses 0 as the number.
    QByteArray row = identityRow();
    row.replace("NumLocale=\"3\"", "NumLocale=\"-4\"");
    writeIdentity(row);
    TDM dm(run, Platform::showNotice);
    EXPECT_FALSE(run.WorkStopped);
    EXPECT_EQ(run.WorkstationNumber, 0);
}

TEST_F(DataModuleTest, SetUserOldMarksTheIdentityOnceAndLeavesAMarkedOneUntouched)
{
    const QByteArray plain = packet(kIdentityFields, identityRow());
    writeIdentity();
    TDM dm(run, Platform::showNotice);
    ASSERT_FALSE(run.UsersOld);
    dm.SetUserOld();
    // The whole deciphered file is compared, so the call may change the mark and nothing else:
    // field list, attribute order and the remaining values must come out exactly as they went in.
    QByteArray expected = plain;
    expected.replace("usersOld=\"FALSE\"", "usersOld=\"TRUE\"");
    EXPECT_EQ(readCiphered(QStringLiteral("i.cod"), kIdentityKey), expected);
    // The dataset in memory stays as it was read.
    EXPECT_FALSE(dm.cdsI.FieldByName(QStringLiteral("usersOld")).AsBoolean());
    EXPECT_FALSE(run.UsersOld);

    // Marked already: nothing is written (the file is not even replaced).
    struct stat before {};
    // The inode tells a rewrite from no write even when the bytes are equal, because a write
    // renames a new file over the old one. Both cdsI and run.UsersOld still say FALSE at this
    // point, so the second call cannot decide by them; it has to know that the file is marked
    // already.
    ASSERT_EQ(::stat(QFile::encodeName(data(QStringLiteral("i.cod"))).constData(), &before), 0);
    const QByteArray bytes = readPlain(QStringLiteral("i.cod"));
    dm.SetUserOld();
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(data(QStringLiteral("i.cod"))).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(readPlain(QStringLiteral("i.cod")), bytes);

    // A fresh run reads the mark.
    run = RunContext();
    TDM next(run, Platform::showNotice);
    EXPECT_TRUE(run.UsersOld);
}

// ---------------------------------------------------------------------------------------------
// Dictionary update files

TEST_F(DataModuleTest, UpdateFilesReplaceOnlyOlderDictionaries)
{
    struct Case
    {
        const char *name;
        const char *dictionary;      // file name of the dictionary
        const char *update;          // and of its update
        const char *dictionaryVer;   // root attribute text; nullptr: no dictionary file
        const char *updateVer;
        bool replaced;               // the loaded rows are the update's
        int version;
        bool damagedUpdate = false;  // the update's rows are of another list
    };
    // An update replaces the dictionary only when its Ver is strictly greater: 5 over 4 does,
    // while 5 over 5 and 4 over 5 are dropped. A packet without Ver counts as 0, so it yields to 1
    // and does not replace 1 itself. With no dictionary in the folder the update takes the empty
    // place. ' Vers="9"' shows that the attribute must be named exactly Ver: the dictionary's 3
    // stays.
    const Case cases[] = {
        {"newer update replaces", "a.cod", "as.cod", R"( Ver="4")", R"( Ver="5")", true, 5},
        {"older update is dropped", "a.cod", "as.cod", R"( Ver="5")", R"( Ver="4")", false, 5},
        {"same version is dropped", "a.cod", "as.cod", R"( Ver="5")", R"( Ver="5")", false, 5},
        {"no dictionary: the update is moved", "a.cod", "as.cod", nullptr, R"( Ver="2")", true, 2},
        {"dictionary without Ver reads as 0", "a.cod", "as.cod", "", R"( Ver="1")", true, 1},
        {"update without Ver never replaces", "a.cod", "as.cod", R"( Ver="1")", "", false, 1},
        {"Version is not the stamp", "a.cod", "as.cod", R"( Ver="3")", R"( Vers="9")", false, 3},
        {"supplements", "f.cod", "fs.cod", R"( Ver="3")", R"( Ver="7")", true, 7},
        {"units", "e.cod", "es.cod", R"( Ver="8")", R"( Ver="7")", false, 8},
        {"a newer update that does not read is kept aside", "a.cod", "as.cod", R"( Ver="4")", R"( Ver="5")", false, 4, true},
        {"a newer units update that does not read", "e.cod", "es.cod", R"( Ver="7")", R"( Ver="8")", false, 7, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        run = RunContext();
        // The folder is emptied for each case. A dictionary left by the case before would take
        // part in the comparison of versions, and the case that wants no dictionary would find
        // one; kept copies of damaged updates would also be counted again.
        QDir(root.data()).removeRecursively();
        QDir().mkpath(root.data());
        writeIdentity();
        const QString dictionary = QString::fromLatin1(c.dictionary);
        const QString update = QString::fromLatin1(c.update);
        // The row that tells the two files apart.
        auto content = [&](const QByteArray &marker, const QByteArray &ver) -> QByteArray {
            // The marker lands in IP for a.cod, in code for f.cod and in ru for e.cod. The choice
            // of field further down follows the same rule, so the two have to be changed together.
            if (dictionary == "a.cod")
                return countries(marker, ver);
            if (dictionary == "f.cod")
                return supplements(marker, ver);
            return packet(R"(<FIELD attrname="ru" fieldtype="string" WIDTH="64"/><FIELD attrname="part" fieldtype="i2"/>)",
                          R"(<ROW ru=")" + marker + R"(" part="0"/>)", ver);
        };
        if (c.dictionaryVer)
            writePlain(dictionary, content("old", c.dictionaryVer));
        // The damaged update is a well-formed packet with a newer Ver but the columns of another
        // list. Its stamp alone would let it in, so it can only be held back by a look at its
        // columns.
        const QByteArray updateBytes =
            c.damagedUpdate ? packet(R"(<FIELD attrname="Nf1" fieldtype="string.uni" WIDTH="64"/>)", R"(<ROW Nf1="new"/>)", c.updateVer)
                            : content("new", c.updateVer);
        writePlain(update, updateBytes);

        const qsizetype toldBefore = dialogs.messages().size();
        TDM dm(run, Platform::showNotice);
        dm.LoadAll();
        ASSERT_FALSE(run.WorkStopped);
        EXPECT_FALSE(QFile::exists(data(update)));
        // The name of the kept copy goes on after ".damaged-" with a part the test does not know,
        // hence the wildcard. An update that is merely older or equal leaves no copy; only one
        // that cannot be read is kept.
        const QStringList kept = QDir(root.data()).entryList({update + QStringLiteral(".damaged-*")}, QDir::Files);
        ASSERT_EQ(kept.size(), c.damagedUpdate ? 1 : 0);
        if (c.damagedUpdate) {
            EXPECT_EQ(readPlain(kept.first()), updateBytes);
            // Messages are counted by whether they name the kept copy's full path, each hit adding
            // 1. Other messages may come in the same round, as this folder lacks several
            // dictionaries and the start reports those too.
            qsizetype told = 0;
            for (qsizetype i = toldBefore; i < dialogs.messages().size(); ++i)
                told += dialogs.messages().at(i).text.contains(QDir::toNativeSeparators(data(kept.first())));
            EXPECT_EQ(told, 1);
        }
        DataSet &ds = dictionary == "a.cod" ? dm.cdsA : dictionary == "f.cod" ? dm.cdsF : dm.cdsE;
        const QString field = dictionary == "a.cod" ? "IP" : dictionary == "f.cod" ? "code" : "ru";
        EXPECT_EQ(allRows(ds, field).contains(QStringLiteral("new")), c.replaced);
        EXPECT_EQ(allRows(ds, field).contains(QStringLiteral("old")), !c.replaced);
        // The update becomes the dictionary byte for byte, with its own stamp. It is not written
        // anew from the loaded rows.
        if (c.replaced) {
            EXPECT_EQ(readPlain(dictionary), updateBytes);
        }
        const int version = dictionary == "a.cod" ? dm.CountriesVersion : dictionary == "f.cod" ? dm.SupplementsVersion : dm.UnitsVersion;
        EXPECT_EQ(version, c.version);
    }
}

// The update's packet without one column: its field and every row's value of it.
QByteArray withoutColumn(const QByteArray &packetText, const char *column)
{
    // This edits the text and so depends on the layout packet() is given: attrname must be the
    // first attribute, the FIELD must close itself, and every row value must follow a space.
    // Without PP, for example, the row DE keeps alpha, VP and IP. The space at the head of the
    // second pattern keeps a short name from matching the tail of a longer one.
    QString text = QString::fromUtf8(packetText);
    const QString name = QRegularExpression::escape(QString::fromLatin1(column));
    text.remove(QRegularExpression(QStringLiteral("<FIELD attrname=\"%1\"[^>]*/>").arg(name)));
    text.remove(QRegularExpression(QStringLiteral(" %1=\"[^\"]*\"").arg(name)));
    return text.toUtf8();
}

// An update that does not read as its dictionary (a column the program reads is missing, it is
// cut, garbled, or of another list), newer or not, never takes the dictionary's place and never
// goes unseen: it is set aside, told once by the name it now has, and the run goes on with the
// dictionary it has.
TEST_F(DataModuleTest, AnUpdateThatDoesNotReadIsSetAsideAndToldAndTheDictionaryKept)
{
    struct Case
    {
        const char *dictionary;
        const char *update;
        const char *how;   // "without <column>", "cut at its head", "cut in the middle", "garbled", "another list"
    };
    const Case cases[] = {
        {"a.cod", "as.cod", "without alpha"}, {"a.cod", "as.cod", "without PP"},     {"a.cod", "as.cod", "without IP"},
        {"e.cod", "es.cod", "without ru"},    {"e.cod", "es.cod", "without part"},   {"f.cod", "fs.cod", "without part"},
        {"f.cod", "fs.cod", "without code"},  {"f.cod", "fs.cod", "without en"},     {"a.cod", "as.cod", "cut at its head"},
        {"e.cod", "es.cod", "cut at its head"}, {"f.cod", "fs.cod", "cut at its head"}, {"a.cod", "as.cod", "cut in the middle"},
        {"f.cod", "fs.cod", "cut in the middle"}, {"a.cod", "as.cod", "garbled"},   {"e.cod", "es.cod", "garbled"},
        {"f.cod", "fs.cod", "garbled"},       {"f.cod", "fs.cod", "another list"},
    };
    const QMap<QString, QString> titles{{QStringLiteral("a.cod"), QStringLiteral("Страны")},
                                        {QStringLiteral("e.cod"), QStringLiteral("Единицы измерения")},
                                        {QStringLiteral("f.cod"), QStringLiteral("Дополнения")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.update) + " " + c.how);
        run = RunContext();
        QDir(root.data()).removeRecursively();
        QDir().mkpath(root.data());
        writeDataFolder();
        const QString dictionary = QString::fromLatin1(c.dictionary);
        const QString update = QString::fromLatin1(c.update);
        const QByteArray sound = readPlain(dictionary);
        // Ver 9 exceeds the 4, 2 and 3 of the dictionaries in writeDataFolder(), so nothing but
        // the damage can hold these updates back. The packet used for "another list" has no Ver at
        // all, and must still be set aside and told rather than quietly dropped as an older update
        // would be.
        const QByteArray newer = dictionary == "a.cod"   ? countries("Франция", R"( Ver="9")")
                                 : dictionary == "e.cod" ? units(R"( Ver="9")")
                                                         : supplements("NEW", R"( Ver="9")");
        const QByteArray how(c.how);
        QByteArray bytes;
        // The prefix "without " has 8 characters, and what follows is the column. The first 30
        // bytes end inside the XML declaration, before the root and its Ver. The cut in the middle
        // keeps "<ROWDATA>", 9 characters, and 11 more, so the stamp and the field list are intact
        // and only the first row breaks off.
        if (how.startsWith("without "))
            bytes = withoutColumn(newer, how.mid(8).constData());
        else if (how == "cut at its head")
            bytes = newer.left(30);
        else if (how == "cut in the middle")
            bytes = newer.left(newer.indexOf("<ROWDATA>") + 20);
        else if (how == "garbled")
            bytes = QByteArray(newer.size(), '\x5a');
        else
            bytes = counterparties();
        writePlain(update, bytes);

        const qsizetype toldBefore = messagesWith(msgDictionaryUpdateDamaged).size();
        TDM dm(run, Platform::showNotice);
        loadConfiguration(dm);
        dm.LoadAll();
        EXPECT_FALSE(run.WorkStopped);
        EXPECT_FALSE(QFile::exists(data(update)));
        const QStringList kept = QDir(root.data()).entryList({update + QStringLiteral(".damaged-*")}, QDir::Files);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(readPlain(kept.first()), bytes);
        const QList<Platform::MessageRequest> told = messagesWith(msgDictionaryUpdateDamaged).mid(toldBefore);
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told.first().text, GetCaptionFmt(msgDictionaryUpdateDamaged, {titles[dictionary], data(update), data(kept.first())}));
        EXPECT_EQ(readPlain(dictionary), sound);
    }
}

// ---------------------------------------------------------------------------------------------
// Damaged dictionaries

// Each dictionary file alike: a damaged one is set aside and named to the user with the name it
// now has. Met by the start, before any work, it stops the run; the goods, met at their first use
// once the work has begun, leave the work going with an empty list. The next start that finds
// the file missing says, in a box, which dictionary starts empty and where its damaged copy lies.
TEST_F(DataModuleTest, ADamagedDictionaryIsSetAsideNamedAndToldEmptyAtTheNextStart)
{
    const struct
    {
        const char *file;
        const char *title;
        QByteArray damaged;
    } cases[] = {
        {"a.cod", "Страны", "<DATAPACKET Version=\"2.0\" Ver=\"4\"><METADATA><FIELDS><FIELD attrname=\"alpha\""},
        {"b.cod", "Товары", "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"id\""},
        {"c.cod", "Контрагенты", "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"Nf1\""},
        {"e.cod", "Единицы измерения", "<DATAPACKET Ver=\"2\"><oops"},
        {"f.cod", "Дополнения", QByteArray(300, '\x07')},
    };
    // Asking for b.cod goes through Goods(), which may read the file at that moment and show a
    // message. The loop below therefore notes its message counts before it calls this.
    const auto dictionary = [](TDM &dm, const QString &name) -> DataSet & {
        return name == "a.cod"   ? dm.cdsA
               : name == "b.cod" ? dm.Goods()
               : name == "c.cod" ? dm.cdsC
               : name == "e.cod" ? dm.cdsE
                                 : dm.cdsF;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const QString name = QString::fromLatin1(c.file);
        const bool goods = name == "b.cod";
        run = RunContext();
        QDir(root.data()).removeRecursively();
        QDir().mkpath(root.data());
        writeDataFolder();
        writePlain(name, c.damaged);
        const qsizetype errorsBefore = errorsOf(QStringLiteral("Data.TDM.LoadAll")).size();
        QString aside;
        {
            TDM dm(run, Platform::showNotice);
            loadConfiguration(dm);
            dm.LoadAll();
            // The goods are read on their first use, not by the start: the damage is met then.
            EXPECT_EQ(run.WorkStopped, !goods);
            // For a dictionary read by the start the message was shown inside LoadAll(), so the
            // number stays as it is. For the goods it appears during the Goods() call that
            // follows, which makes it told + 1.
            const qsizetype told = dialogs.messages().size();
            if (goods) {
                EXPECT_TRUE(dm.Goods().Active());
            }
            ASSERT_EQ(dialogs.messages().size(), goods ? told + 1 : told);
            const QStringList copies = QDir(root.data()).entryList({name + QStringLiteral(".damaged-*")}, QDir::Files | QDir::Hidden);
            ASSERT_EQ(copies.size(), 1);
            aside = copies.first();
            const Platform::MessageRequest &shown = dialogs.messages().last();
            EXPECT_EQ(shown.messageId, goods ? msgDictionaryDamagedInWork : msgDictionaryDamaged);
            EXPECT_EQ(shown.text, goods ? GetCaptionFmt(msgDictionaryDamagedInWork, {data(name), data(aside), QString::fromUtf8(c.title)})
                                        : GetCaptionFmt(msgDictionaryDamaged, {data(name), data(aside)}));
            EXPECT_EQ(shown.icon, Platform::MsgIcon::Warning);
            const QList<QJsonObject> errors = errorsOf(QStringLiteral("Data.TDM.LoadAll"));
            // Either way the log gets one entry, and under the context of LoadAll even when the
            // damage is met later in Goods(). The entry names the file by its original path,
            // unlike the message box, which also gives the new name.
            ASSERT_EQ(errors.size(), errorsBefore + 1);
            EXPECT_EQ(errors.last().value(QStringLiteral("strings")).toArray().at(1).toString(),
                      QStringLiteral("Указанный файл данных поврежден или отсутствует:\r") + data(name) +
                          QStringLiteral("\r Будет создан новый файл."));
            // A run stopped by the start opens no store; the goods' run works on.
            EXPECT_EQ(dm.Store()->isConnected(), goods);
            EXPECT_FALSE(run.WorkStopped && goods);
            if (goods) {
                EXPECT_TRUE(dm.Goods().IsEmpty());
            }
        }
        // Nothing is lost: the damaged file lies beside its name; no run wrote an empty dictionary.
        EXPECT_FALSE(QFile::exists(data(name)));
        EXPECT_EQ(readPlain(aside), c.damaged);
        if (!goods) {
            // A stopped run writes nothing back.
            EXPECT_EQ(readCiphered(QStringLiteral("k.cod"), kTppKey), packet(kConfigurationFields, configurationRow()));
        }

        // The next start finds the file missing, says so and goes on with an empty dictionary.
        run = RunContext();
        const qsizetype messagesBefore = dialogs.messages().size();
        {
            TDM dm(run, Platform::showNotice);
            loadConfiguration(dm);
            dm.LoadAll();
            EXPECT_FALSE(run.WorkStopped);
            // (A run stopped by the start made no store: this start says it makes one.)
            const QList<Platform::MessageRequest> told = dialogs.messages().mid(messagesBefore);
            // The message is sought by its id because it may not be the first: a run that was
            // stopped made no store, so this start also announces a new one. The count at the end
            // of the block leaves that id out and must come to 1.
            const auto emptyTold = std::find_if(told.cbegin(), told.cend(), [](const Platform::MessageRequest &m) {
                return m.messageId == msgDictionaryStartsEmpty;
            });
            ASSERT_NE(emptyTold, told.cend());
            EXPECT_EQ(emptyTold->text, GetCaptionFmt(msgDictionaryStartsEmpty, {QString::fromUtf8(c.title), data(name), data(aside)}));
            const qsizetype toldAtStart = dialogs.messages().size();
            // For the goods this is the first use after the start has already said that they begin
            // empty. Reading them now must not say it a second time, which the comparison with
            // toldAtStart checks.
            DataSet &ds = dictionary(dm, name);
            EXPECT_TRUE(ds.Active());
            EXPECT_TRUE(ds.IsEmpty());
            // One entry comes from the start that met the damage and one from this start, which
            // logs the missing file under the same context: two more than before the case.
            EXPECT_EQ(errorsOf(QStringLiteral("Data.TDM.LoadAll")).size(), errorsBefore + 2);
            // The others are read as they were.
            DataSet &other = name == "c.cod" ? dm.Goods() : dm.cdsC;
            // The counterparties serve as the untouched dictionary, except in the round that
            // damages c.cod itself, where the goods take their place.
            EXPECT_GT(other.RecordCount(), 0);
            EXPECT_TRUE(dm.Store()->isConnected());
            EXPECT_EQ(dialogs.messages().size(), toldAtStart) << "told once";
            EXPECT_EQ(std::count_if(told.cbegin(), told.cend(),
                                    [](const Platform::MessageRequest &m) { return m.messageId != msgNoDatabaseYet; }),
                      1);
        }
        EXPECT_EQ(QDir(root.data()).entryList({name + QStringLiteral(".damaged-*")}, QDir::Files | QDir::Hidden).size(), 1);
    }
}

TEST_F(DataModuleTest, EveryDamagedDictionaryOfAStoppedRunIsToldByItsName)
{
    writeDataFolder();
    writePlain(QStringLiteral("c.cod"), "garbage");
    writePlain(QStringLiteral("b.cod"), "garbage");
    TDM dm(run, Platform::showNotice);
    dm.LoadAll();
    // The damage of c.cod has already stopped the run when the goods are first read. Their damage
    // is then told with the message of a stopped run, msgDictionaryDamaged, and not with the one
    // for damage met in work, so both can be collected under one id.
    dm.Goods();
    EXPECT_TRUE(run.WorkStopped);
    const QList<Platform::MessageRequest> told = messagesWith(msgDictionaryDamaged);
    ASSERT_EQ(told.size(), 2);
    // The space after the path matters: the kept copy's name begins with the same path and goes on
    // with ".damaged-", so without the space the check would also be met by a text that gives only
    // the copy's name. c.cod comes first, as LoadAll() reads it before Goods() is called.
    EXPECT_TRUE(told[0].text.contains(data(QStringLiteral("c.cod")) + QLatin1Char(' '))) << told[0].text.toStdString();
    EXPECT_TRUE(told[1].text.contains(data(QStringLiteral("b.cod")) + QLatin1Char(' '))) << told[1].text.toStdString();
    EXPECT_FALSE(QFile::exists(data(QStringLiteral("b.cod"))));
    EXPECT_FALSE(QFile::exists(data(QStringLiteral("c.cod"))));
}

// A dictionary whose file is missing at the start starts empty and the start says so, naming it
// and where its file should be, as it names one whose damaged copy lies there; the run goes on.
TEST_F(DataModuleTest, MissingDictionariesStartEmptyAndAreTold)
{
    writeIdentity();
    TDM dm(run, Platform::showNotice);
    dm.LoadAll();
    EXPECT_FALSE(run.WorkStopped);
    // Only i.cod exists here. Goods() is called while this list is built, so by the time the
    // messages are collected below all five dictionaries have been asked for.
    for (DataSet *ds : {&dm.cdsA, &dm.Goods(), &dm.cdsC, &dm.cdsE, &dm.cdsF}) {
        SCOPED_TRACE(ds->objectName().toStdString());
        EXPECT_TRUE(ds->Active());
        EXPECT_TRUE(ds->IsEmpty());
    }
    EXPECT_FALSE(dm.cdsA.FieldByName(QStringLiteral("VP")).Visible());
    EXPECT_EQ(messagesWith(msgDictionaryDamaged).size(), 0);
    QStringList told;
    for (const Platform::MessageRequest &m : messagesWith(msgDictionaryMissing)) {
        EXPECT_EQ(m.icon, Platform::MsgIcon::Warning);
        told << m.text;
    }
    QStringList expected;
    // The order counts: countries, counterparties, units and supplements, as in the progress steps
    // of LoadAll(), and the goods last. A change in the order of loading has to be followed here.
    for (const auto &[file, title] : {std::pair{"a.cod", "Страны"}, std::pair{"c.cod", "Контрагенты"},
                                      std::pair{"e.cod", "Единицы измерения"}, std::pair{"f.cod", "Дополнения"},
                                      std::pair{"b.cod", "Товары"}})
        expected << GetCaptionFmt(msgDictionaryMissing, {QString::fromUtf8(title), data(QString::fromLatin1(file))});
    EXPECT_EQ(told, expected);
}

TEST_F(DataModuleTest, CountriesOfAnotherLayoutNeverEndTheLoading)
{
    struct Case
    {
        const char *name;
        QByteArray fields;
        QByteArray rows;
        int loadedRows;   // -1: refused, the dictionary starts empty
    };
    // VP is only hidden, so a file without it loads its one row. IP gives the list its order, so a
    // file without it is refused as damaged. This agrees with the updates above, which are set
    // aside for lacking alpha, PP or IP, while VP is not among the cases.
    const Case cases[] = {
        {"without the hidden column VP",
         R"(<FIELD attrname="alpha" fieldtype="string" WIDTH="2"/><FIELD attrname="PP" fieldtype="string" WIDTH="32"/>)"
         R"(<FIELD attrname="IP" fieldtype="string" WIDTH="32"/>)",
         R"(<ROW alpha="DE" PP="Германия" IP="Германия"/>)", 1},
        {"without the column of its order",
         R"(<FIELD attrname="alpha" fieldtype="string" WIDTH="2"/><FIELD attrname="PP" fieldtype="string" WIDTH="32"/>)",
         R"(<ROW alpha="DE" PP="Германия"/>)", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        run = RunContext();
        writeDataFolder();
        writePlain(QStringLiteral("a.cod"), packet(c.fields, c.rows));
        const qsizetype errorsBefore = errorsOf(QStringLiteral("Data.TDM.LoadAll")).size();
        const qsizetype toldBefore = messagesWith(msgDictionaryDamaged).size();
        TDM dm(run, Platform::showNotice);
        EXPECT_NO_THROW(dm.LoadAll());
        EXPECT_EQ(errorsOf(QStringLiteral("Data.TDM.LoadAll")).size(), errorsBefore + (c.loadedRows < 0 ? 1 : 0));
        if (c.loadedRows < 0) {
            // Refused as a damaged dictionary is: set aside, told, and the run stops.
            EXPECT_TRUE(run.WorkStopped);
            EXPECT_EQ(messagesWith(msgDictionaryDamaged).size(), toldBefore + 1);
            EXPECT_FALSE(QFile::exists(data(QStringLiteral("a.cod"))));
            continue;
        }
        EXPECT_FALSE(run.WorkStopped);
        EXPECT_TRUE(dm.cdsA.Active());
        EXPECT_EQ(dm.cdsA.RecordCount(), c.loadedRows);
        EXPECT_EQ(dm.Goods().RecordCount(), 2);
        EXPECT_TRUE(dm.Store()->isConnected());
    }
}

// ---------------------------------------------------------------------------------------------
// Saving

TEST_F(DataModuleTest, SaveLeavesAnUntouchedNewRecordUnposted)
{
    writeDataFolder();
    TDM dm(run, Platform::showNotice);
    dm.LoadAll();
    const int before = allRows(dm.cdsC, QStringLiteral("Nf1")).size();
    dm.cdsC.Append();
    dm.Save(dm.cdsC);
    // The rows are counted with the filter off. Under "part=1" an empty record that had been
    // posted might be hidden, and the test would miss it.
    EXPECT_EQ(allRows(dm.cdsC, QStringLiteral("Nf1")).size(), before);

    // The same steps with one value set: now Save() has to post the record itself, since no Post()
    // is called here, and the count goes up by one. ChangeCount() at 0 shows that nothing is left
    // waiting to be saved.
    dm.cdsC.Append();
    dm.cdsC.FieldByName(QStringLiteral("Nf1")).SetAsWideString(QStringLiteral("ЗАО Ладога"));
    dm.Save(dm.cdsC);
    EXPECT_EQ(allRows(dm.cdsC, QStringLiteral("Nf1")).size(), before + 1);
    EXPECT_EQ(dm.cdsC.ChangeCount(), 0);
}

TEST_F(DataModuleTest, StoppedRunSavesNothingUnlessItEndedNormally)
{
    writeDataFolder();
    TDM dm(run, Platform::showNotice);
    loadConfiguration(dm);
    dm.LoadAll();
    dm.cdsC.AppendRecord({QStringLiteral("ЗАО Ладога"), QString(), 1});
    // WorkStopped alone blocks the save, and c.cod keeps its bytes. Afterwards WorkStopped stays
    // true and only NormalExit is added, which is enough for the second SaveAll(). The appended
    // row has to appear then, so a refused save must leave the change pending instead of dropping
    // it.
    run.WorkStopped = true;
    dm.SaveAll();
    EXPECT_EQ(readPlain(QStringLiteral("c.cod")), counterparties());
    run.NormalExit = true;
    dm.SaveAll();
    EXPECT_TRUE(QString::fromUtf8(readPlain(QStringLiteral("c.cod"))).contains(QStringLiteral("ЗАО Ладога")));
}

// The program's end leaves the rows to the system, but its teardown still writes what changed;
// a later run in the same process reads that and can end the same way.
TEST_F(DataModuleTest, RunEndingWithoutFreeingItsRowsStillSavesWhatChanged)
{
    writeDataFolder();
    for (const QString &name : {QStringLiteral("ЗАО Ладога"), QStringLiteral("ООО Вега")}) {
        // The module is held by pointer so that reset() destroys it at a known point and the file
        // can be checked right after. run is not renewed between the rounds, so the second module
        // starts in a context where NormalExit is already true.
        auto dm = std::make_unique<TDM>(run, Platform::showNotice);
        loadConfiguration(*dm);
        dm->LoadAll();
        ASSERT_FALSE(run.WorkStopped);
        dm->cdsC.AppendRecord({name, QString(), 1});
        run.NormalExit = true;
        // The order matters: the rows are given over to the end of the process first, and the
        // destructor run by reset() must still write the appended row to c.cod. No SaveAll() is
        // called here, so the file can only have been written by the teardown.
        dm->LeaveRowsToProcessEnd();
        dm.reset();
        EXPECT_TRUE(QString::fromUtf8(readPlain(QStringLiteral("c.cod"))).contains(name)) << name.toStdString();
    }
    EXPECT_TRUE(QString::fromUtf8(readPlain(QStringLiteral("c.cod"))).contains(QStringLiteral("ЗАО Ладога")));
}

// Each file's identity on disk: every write replaces the file by renaming a new one over it.
static ino_t inodeOf(const QString &path)
{
    // Gives 0 when the file cannot be examined, so a file missing at both moments would compare as
    // unchanged. A file system may hand out a freed number again after a later replacement;
    // comparing across a single save avoids being misled by that.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(DataModuleTest, ExitWritesOnlyTheDataFilesThatChanged)
{
    writeDataFolder();
    TDM dm(run, Platform::showNotice);
    loadConfiguration(dm);
    dm.LoadAll();
    ASSERT_FALSE(run.WorkStopped);
    const QStringList files{QStringLiteral("a.cod"), QStringLiteral("b.cod"), QStringLiteral("c.cod"), QStringLiteral("e.cod"),
                            QStringLiteral("f.cod"), QStringLiteral("i.cod"), QStringLiteral("k.cod")};
    QMap<QString, ino_t> before;
    for (const QString &f : files)
        before[f] = inodeOf(data(f));
    // Looking is no change: a filter and a cursor move leave the dictionaries alone. The
    // configuration, written here by another program, is written once in our own form.
    dm.Goods().SetFiltered(true);
    dm.Goods().Last();
    dm.SaveAll();
    // The inode of k.cod is taken anew because the first SaveAll() was the one to rewrite it. The
    // second must then leave all seven files alone, so the loop below needs no exception.
    before[QStringLiteral("k.cod")] = inodeOf(data(QStringLiteral("k.cod")));
    dm.SaveAll();
    for (const QString &f : files)
        EXPECT_EQ(inodeOf(data(f)), before[f]) << f.toStdString();

    dm.Goods().SetFiltered(false);
    dm.Goods().AppendRecord({3, QStringLiteral("Хлеб")});
    dm.SaveAll();
    EXPECT_NE(inodeOf(data(QStringLiteral("b.cod"))), before[QStringLiteral("b.cod")]);
    // The space in "<ROW " keeps "<ROWDATA>" from being counted. Two goods came from the folder
    // and one was appended, which makes three.
    EXPECT_EQ(readPlain(QStringLiteral("b.cod")).count("<ROW "), 3);
    for (const QString &f : files) {
        if (f != QLatin1String("b.cod")) {
            EXPECT_EQ(inodeOf(data(f)), before[f]) << f.toStdString();
        }
    }
    // Written once, the file is the dataset's again: the next exit leaves it.
    const ino_t written = inodeOf(data(QStringLiteral("b.cod")));
    dm.SaveAll();
    EXPECT_EQ(inodeOf(data(QStringLiteral("b.cod"))), written);
}

// ---------------------------------------------------------------------------------------------
// Files taken away or spoiled during the run

namespace {

// What a data file holds as rows, read as the start reads it (the configuration's user list aside).
QStringList rowsOf(const QString &path, const QString &name)
{
    // The first flag marks the two ciphered files. The installation key goes along for k.cod only:
    // i.cod is ciphered with the identity key, and the installation key would not open it.
    return TestSupport::fileRowTexts(path, name == "i.cod" || name == "k.cod", name == "k.cod" ? kTppKey : QByteArray());
}

} // namespace

// Every file the run read, taken away, garbled or cut while the run works, is there again at the
// end of the run with the rows the run holds (a spoiled one kept aside first, as it was), and the
// next start reads them all without a word.
TEST_F(DataModuleTest, EveryFileTheRunReadIsWrittenBackWhenTakenAwayOrSpoiledMeanwhile)
{
    // Seven files and three kinds of harm make 21 rounds, each in a folder written anew. a.cod and
    // f.cod take part too: an undisturbed exit leaves them alone, yet they have to be written back
    // once they are gone or spoiled.
    const char *files[] = {"a.cod", "b.cod", "c.cod", "e.cod", "f.cod", "i.cod", "k.cod"};
    const char *hows[] = {"taken away", "garbled", "cut"};
    for (const char *file : files) {
        for (const char *how : hows) {
            SCOPED_TRACE(std::string(file) + " " + how);
            const QString name = QString::fromLatin1(file);
            run = RunContext();
            QDir(root.data()).removeRecursively();
            QDir().mkpath(root.data());
            writeDataFolder();
            // The rows are noted before any module runs, and must not be empty: two empty lists
            // would compare as equal at the end and hide a file that was never restored.
            const QStringList rows = rowsOf(data(name), name);
            ASSERT_FALSE(rows.isEmpty());
            const QByteArray sound = readPlain(name);
            QByteArray spoiled;
            {
                TDM dm(run, Platform::showNotice);
                loadConfiguration(dm);
                dm.LoadAll();
                // The goods are read at their first use only. Without this call b.cod would not be
                // a file the run has read, and the module would hold no rows to restore it from.
                dm.Goods();
                ASSERT_FALSE(run.WorkStopped);
                if (QByteArray(how) == "taken away") {
                    ASSERT_TRUE(QFile::remove(data(name)));
                } else {
                    // The cut file keeps the first half of its bytes and the garbled one its full
                    // length. spoiled stays null when the file was taken away, and the checks
                    // below use that to tell whether a kept copy is expected.
                    spoiled = QByteArray(how) == "cut" ? sound.left(sound.size() / 2) : QByteArray(sound.size(), '\x5a');
                    writePlain(name, spoiled);
                }
                // No save is called: the block ends here and the module's teardown has to notice
                // the harm and write the file back. NormalExit is set first so that this counts as
                // an ordinary end of the run.
                run.NormalExit = true;
            }
            EXPECT_EQ(rowsOf(data(name), name), rows);
            const QStringList copies = QDir(root.data()).entryList({name + QStringLiteral(".damaged-*")}, QDir::Files | QDir::Hidden);
            ASSERT_EQ(copies.size(), spoiled.isNull() ? 0 : 1);
            if (!spoiled.isNull()) {
                EXPECT_EQ(readPlain(copies.first()), spoiled);
            }

            // The next start finds every file whole and tells nothing.
            run = RunContext();
            const qsizetype toldBefore = dialogs.messages().size();
            TDM next(run, Platform::showNotice);
            loadConfiguration(next);
            next.LoadAll();
            EXPECT_FALSE(run.WorkStopped);
            EXPECT_EQ(next.Goods().RecordCount(), 2);
            EXPECT_EQ(next.cdsIus.RecordCount(), 2);
            for (const QString &other : {QStringLiteral("a.cod"), QStringLiteral("c.cod"), QStringLiteral("e.cod"), QStringLiteral("f.cod")})
                EXPECT_FALSE(rowsOf(data(other), other).isEmpty()) << other.toStdString();
            EXPECT_EQ(dialogs.messages().size(), toldBefore) << dialogs.messages().last().text.toStdString();
        }
    }
}

// A dictionary taken away and the run killed while its exit writes it anew, at any step of that
// write: the rows the exit had written whole into its temporary copy are the one good copy, and
// the next start's care of the data folder puts that copy in place instead of leaving it to go.
TEST_F(DataModuleTest, AWholeCopyAKilledExitLeftOfATakenAwayDictionaryIsPutInPlaceAtTheNextStart)
{
    writeDataFolder();
    const QString path = data(QStringLiteral("c.cod"));
    const QStringList rows = rowsOf(path, QStringLiteral("c.cod"));
    ASSERT_FALSE(rows.isEmpty());
    TDM dm(run, Platform::showNotice);
    loadConfiguration(dm);
    dm.LoadAll();
    ASSERT_FALSE(run.WorkStopped);
    int placed = 0;
    const int steps = KillPoints::KillAtEveryStep(
        [&] {
            // Taking the file away is what gives SaveAll() something to write. The rows themselves
            // have not changed, and an unchanged dictionary whose file is in place is left alone
            // at exit, so there would be no step at which to kill it.
            QFile::remove(path);
            run.NormalExit = true;
            dm.SaveAll();
        },
        [&](KillPoints::Outcome) {
            // The next start: its care of the data folder, then the module's reading.
            const DataFolderCare care = CareForDataFolder(root.data());
            // The notes of the folder's care are added up over all kills and taken as the sign
            // that a copy was put in place. They are needed because each single outcome also
            // accepts a missing c.cod.
            placed += int(care.notes.size());
            if (QFile::exists(path)) {
                EXPECT_EQ(rowsOf(path, QStringLiteral("c.cod")), rows);
            }
            // No copy holding the rows whole is left beside a missing file.
            for (const QString &name : QDir(root.data()).entryList(QDir::Files | QDir::Hidden)) {
                if (FileIO::isTemporaryName(name) && name.startsWith(QLatin1String(".c.cod."))) {
                    // Either c.cod is in place, or the copy left behind does not read as rows,
                    // which is what a kill in the middle of the write leaves. The copy is then
                    // removed, so that the next round cannot be served by an older one.
                    EXPECT_TRUE(QFile::exists(path) || rowsOf(data(name), QStringLiteral("c.cod")).isEmpty()) << name.toStdString();
                    QFile::remove(data(name));
                }
            }
        });
    EXPECT_GT(steps, 0);
    // If no kill left a whole copy, the checks in the callback would hold without the rescue
    // having happened once; this keeps the test from passing that way.
    EXPECT_GT(placed, 0) << "no kill left a whole copy to put in place";
    // This run's own end writes nothing more.
    run.NormalExit = false;
    run.WorkStopped = true;
}

// ---------------------------------------------------------------------------------------------
// Record filters

TEST_F(DataModuleTest, RecordFiltersFollowTheDictionaryFilters)
{
    writeIdentity();
    writePlain(QStringLiteral("b.cod"), goods({QStringLiteral("Молоко сгущённое"), QStringLiteral("МОЛОТОК слесарный"),
                                               QStringLiteral("Сыр")}));
    writePlain(QStringLiteral("c.cod"), counterparties());
    TDM dm(run, Platform::showNotice);
    dm.LoadAll();
    dm.Goods().SetFiltered(true);

    struct Case
    {
        const char *field;
        const char *text;
        QStringList goods;
    };
    // The text may stand anywhere in the name and its case does not count: "моло" finds both
    // Молоко and МОЛОТОК, and "ЁННОЕ" finds сгущённое. The order of the expected names matters
    // too, as the lists are compared and not sets.
    const Case goodsCases[] = {
        {"ru", "моло", {QStringLiteral("Молоко сгущённое"), QStringLiteral("МОЛОТОК слесарный")}},
        {"ru", "ЁННОЕ", {QStringLiteral("Молоко сгущённое")}},
        {"ru", "", {QStringLiteral("Молоко сгущённое"), QStringLiteral("МОЛОТОК слесарный"), QStringLiteral("Сыр")}},
        {"", "сыр", {QStringLiteral("Молоко сгущённое"), QStringLiteral("МОЛОТОК слесарный"), QStringLiteral("Сыр")}},
        {"ru", "хлеб", {}},
        // A field the dictionary lacks: the failure is logged and the record accepted.
        {"nope", "сыр", {QStringLiteral("Молоко сгущённое"), QStringLiteral("МОЛОТОК слесарный"), QStringLiteral("Сыр")}},
    };
    for (const Case &c : goodsCases) {
        SCOPED_TRACE(std::string(c.field) + " / " + c.text);
        // Setting field and text does not touch the dataset. Refresh() has to follow so that the
        // records are put through the filter again; the same holds for ContragentFilter below.
        dm.GoodsFilter.field = QString::fromUtf8(c.field);
        dm.GoodsFilter.text = QString::fromUtf8(c.text);
        dm.Goods().Refresh();
        EXPECT_EQ(column(dm.Goods(), QStringLiteral("ru")), c.goods);
    }
    EXPECT_FALSE(errorsOf(QStringLiteral("Data.TDM.cdsBFilterRecord")).isEmpty());

    // The counterparties combine the part filter with the type-ahead.
    dm.ContragentFilter.field = QStringLiteral("Nf2");
    // Both rows of part 1 have Тверь in Nf2, so this text narrows nothing further. "ленина" after
    // it is found in the address of ООО «Ромашка» only.
    dm.ContragentFilter.text = QStringLiteral("ТВЕРЬ");
    dm.cdsC.Refresh();
    EXPECT_EQ(column(dm.cdsC, QStringLiteral("Nf1")), (QStringList{QStringLiteral("АО Вектор"), QStringLiteral("ООО «Ромашка»")}));
    dm.ContragentFilter.text = QStringLiteral("ленина");
    dm.cdsC.Refresh();
    EXPECT_EQ(column(dm.cdsC, QStringLiteral("Nf1")), QStringList{QStringLiteral("ООО «Ромашка»")});
    dm.ContragentFilter.text = QStringLiteral("berlin");   // part 2: never shown under "part=1"
    dm.cdsC.Refresh();
    EXPECT_TRUE(column(dm.cdsC, QStringLiteral("Nf1")).isEmpty());
    // The type-ahead still says "berlin". Müller GmbH satisfies both conditions only now that the
    // expression asks for part 2, which shows that they are joined and that neither replaces the
    // other.
    dm.cdsC.SetFilter(QStringLiteral("part=2"));
    EXPECT_EQ(column(dm.cdsC, QStringLiteral("Nf1")), QStringList{QStringLiteral("Müller GmbH")});
}

// ---------------------------------------------------------------------------------------------
// Maintenance routines

namespace {

// Writes one certificate into the register: a row in mcod with id n, and for each goods name a row
// in dcod tied to it by idM. The fixed 47 and 3 equal tppn and NumLocale of identityRow(). Since n
// serves as the id, a test has to give each certificate its own number.
void addCertificate(Platform::Sql::Connection &db, int n, const QString &sender, const QString &exporter,
                    const QString &recipient, const QString &importer, const QStringList &goodsNames,
                    qint64 lastDate = 45000)
{
    Platform::Sql::Statement m(db, QStringLiteral(
        "insert into mcod (id, RefereceNo, d03, x3, NumLocale, LastDate, Sender, Exporter, Recipient, Importer) "
        "values (?, ?, ?, 47, 3, ?, ?, ?, ?, ?)"));
    m.bindInt64(0, n);
    // The number is filled up with zeros to ten digits: 1 becomes RUDE0000000001.
    m.bindText(1, QStringLiteral("RUDE%1").arg(n, 10, 10, QLatin1Char('0')));
    m.bindText(2, QString::number(n));
    m.bindInt64(3, lastDate);
    m.bindWide(4, sender);
    m.bindWide(5, exporter);
    m.bindWide(6, recipient);
    m.bindWide(7, importer);
    m.exec();
    const qint64 id = n;
    for (const QString &g : goodsNames) {
        Platform::Sql::Statement d(db, QStringLiteral("insert into dcod (idM, d8) values (?, ?)"));
        d.bindInt64(0, id);
        // A null name is stored as SQL null and an empty one as an empty value. The rebuild test
        // passes both, since the goods list has to leave out either kind.
        if (g.isNull())
            d.bindNull(1);
        else
            d.bindWide(1, g);
        d.exec();
    }
}

} // namespace

TEST_F(DataModuleTest, MaintenanceRebuildsTheListsFromTheRegister)
{
    writeDataFolder();
    TDM dm(run, Platform::showNotice);
    dm.LoadAll();
    ASSERT_FALSE(run.WorkStopped);
    Platform::Sql::Connection &db = dm.Store()->db();
    // Sender and exporter become Nf1 and Nf2 of a row of part 1, recipient and importer those of a
    // row of part 2. Of the four goods here only two have a name; Масло сливочное comes again in
    // the second certificate and must still make one row.
    addCertificate(db, 1, QStringLiteral("ООО «Ромашка»"), QStringLiteral("Тверь, ул. Ленина, 5"),
                   QStringLiteral("Müller GmbH"), QStringLiteral("Berlin"),
                   {QStringLiteral("Сыр «Тверской»"), QStringLiteral("Масло сливочное"), QString(), QStringLiteral("")});
    addCertificate(db, 2, QStringLiteral("ЗАО Ладога"), QStringLiteral("Тверь"), QStringLiteral("Müller GmbH"),
                   QStringLiteral("Berlin"), {QStringLiteral("Масло сливочное"), QStringLiteral("Творог")});
    addCertificate(db, 3, QString(), QString(), QString(), QString(), {});
    // The same name stored as text rather than UTF-16 bytes: "distinct" tells them apart, the list must not.
    Platform::Sql::Statement(db, QStringLiteral("insert into dcod (idM, d8) values (2, 'Творог')")).exec();

    // The pick list's type-ahead may be active: the rebuild covers every row and keeps the filter.
    dm.Goods().SetFiltered(true);
    dm.GoodsFilter.field = QStringLiteral("ru");
    dm.GoodsFilter.text = QStringLiteral("творог");
    dm.Goods().Refresh();
    // Names the register no longer uses ("Молоко сгущённое", "АО Вектор") leave the lists.
    const QSet<QString> expectedGoods{QStringLiteral("Сыр «Тверской»"), QStringLiteral("Масло сливочное"),
                                      QStringLiteral("Творог")};
    // The first two certificates give two senders and, twice, the same recipient: three rows. The
    // third certificate has no names and adds none. АО Вектор, which was in c.cod, is missing here
    // because no certificate mentions it.
    const QSet<QString> expectedParties{QStringLiteral("1|ООО «Ромашка»|Тверь, ул. Ленина, 5"),
                                        QStringLiteral("1|ЗАО Ладога|Тверь"), QStringLiteral("2|Müller GmbH|Berlin")};
    // The second round rebuilds lists that are already the result of the first and has to give the
    // same three rows. The counter hides the fixture's run within the loop, so the context cannot
    // be reached by that name here.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        QList<int> positions;
        const TDM::RebuildResult goods = dm.UpdateGoods([&](int position, const QString &) { positions << position; });
        const TDM::RebuildResult parties = dm.UpdateContragents3();
        EXPECT_TRUE(goods.ok) << goods.error.toStdString();
        EXPECT_TRUE(parties.ok) << parties.error.toStdString();
        EXPECT_EQ(goods.rows, 3);
        EXPECT_EQ(parties.rows, 3);

        const QStringList goodsNow = allRows(dm.Goods(), QStringLiteral("ru"));
        EXPECT_EQ(goodsNow.size(), 3) << goodsNow.join(", ").toStdString();
        EXPECT_EQ(QSet<QString>(goodsNow.begin(), goodsNow.end()), expectedGoods);
        EXPECT_EQ(TestSupport::rowSet(dm.cdsC, {QStringLiteral("part"), QStringLiteral("Nf1"), QStringLiteral("Nf2")}), expectedParties);
        ASSERT_FALSE(positions.isEmpty());
        // Progress is counted up to 1000: the last report must reach it exactly, and none may go
        // beyond, so a display scaled to 1000 ends full.
        EXPECT_EQ(positions.last(), 1000);
        for (int p : positions)
            EXPECT_LE(p, 1000);

        EXPECT_TRUE(dm.Goods().Filtered());
        // Three goods are in the list, and the type-ahead "творог" set before the rebuild shows
        // one. The rebuild thus had to see past the filter and then leave it switched on.
        EXPECT_EQ(column(dm.Goods(), QStringLiteral("ru")), QStringList{QStringLiteral("Творог")});
        EXPECT_TRUE(dm.cdsC.Filtered());
        EXPECT_EQ(dm.cdsC.ChangeCount(), 0);
        EXPECT_EQ(dm.Goods().ChangeCount(), 0);
    }
    EXPECT_TRUE(errorsOf(QStringLiteral("TDM.UpdateGoods();")).isEmpty());
    EXPECT_TRUE(errorsOf(QStringLiteral("TDM.UpdateContragents3();")).isEmpty());
}

TEST_F(DataModuleTest, OverlongCounterpartiesAreCutToTheFieldAndComparedSo)
{
    writeDataFolder();
    TDM dm(run, Platform::showNotice);
    dm.LoadAll();
    // The name is longer than the 4096 characters that Nf1 holds. Cut to the field, both senders
    // become the same 4096 letters, and as their exporter is the same too, one row is left.
    const QString longName = QString(5000, QChar(u'Я'));
    // Two senders that differ only beyond the field's 4096 characters make one row.
    addCertificate(dm.Store()->db(), 1, longName, QStringLiteral("Тверь"), QString(), QString(), {});
    addCertificate(dm.Store()->db(), 2, longName + QStringLiteral("-2"), QStringLiteral("Тверь"), QString(), QString(), {});
    // In the second round the list already holds the cut name, so the 5000 characters in the
    // register must be matched after cutting as well. Again one row has to result, not a second
    // one beside it.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_TRUE(dm.UpdateContragents3().ok);
        EXPECT_EQ(allRows(dm.cdsC, QStringLiteral("Nf1")), QStringList{longName.left(4096)});
    }
}

TEST_F(DataModuleTest, AFailedRebuildKeepsTheOldList)
{
    struct Case
    {
        const char *label;
        std::function<void(TDM &)> breakIt;   // what goes wrong
        std::function<void(TDM &)> mend;
    };
    // Refuses one of the new rows while the lists are being replaced.
    const auto refuse = [](DataSet &ds, const QString &field) {
        // beforePost is raised before a record is stored, so the exception stops the rebuild part
        // of the way through. Both values are new to the lists: neither stands in the goods or
        // counterparties written by writeDataFolder(), so putting the old rows back does not meet
        // the refusal.
        QObject::connect(&ds, &DataSet::beforePost, &ds, [&ds, field] {
            const QString value = ds.FieldByName(field).AsWideString();
            if (value == QStringLiteral("Творог") || value == QStringLiteral("ЗАО Ладога"))
                throw std::runtime_error("refused");
        });
    };
    const Case cases[] = {
        {"store disconnected", [](TDM &dm) { dm.DisconnectDatabase(); }, [](TDM &dm) { dm.ReconnectDatabase(); }},
        {"register tables missing",
         [](TDM &dm) {
             // The tables are renamed and not dropped, so that mending brings the register back
             // with its rows. The successful rebuild at the end of the test depends on them.
             dm.Store()->db().exec(QStringLiteral("alter table dcod rename to dcod_gone"));
             dm.Store()->db().exec(QStringLiteral("alter table mcod rename to mcod_gone"));
         },
         [](TDM &dm) {
             dm.Store()->db().exec(QStringLiteral("alter table dcod_gone rename to dcod"));
             dm.Store()->db().exec(QStringLiteral("alter table mcod_gone rename to mcod"));
         }},
        {"a row refused while the lists are replaced",
         [&](TDM &dm) {
             refuse(dm.Goods(), QStringLiteral("ru"));
             refuse(dm.cdsC, QStringLiteral("Nf1"));
         },
         [](TDM &dm) {
             // The connection made in refuse() was not kept, so it is undone by signal. With no
             // receiver given, Qt removes every connection of beforePost on the dataset, not just
             // that one.
             QObject::disconnect(&dm.Goods(), &DataSet::beforePost, nullptr, nullptr);
             QObject::disconnect(&dm.cdsC, &DataSet::beforePost, nullptr, nullptr);
         }},
    };

    writeDataFolder();
    TDM dm(run, Platform::showNotice);
    dm.LoadAll();
    ASSERT_FALSE(run.WorkStopped);
    addCertificate(dm.Store()->db(), 1, QStringLiteral("ЗАО Ладога"), QStringLiteral("Тверь"), QStringLiteral("Müller GmbH"),
                   QStringLiteral("Berlin"), {QStringLiteral("Масло сливочное"), QStringLiteral("Творог")});
    dm.Goods().SetFiltered(true);
    dm.GoodsFilter.field = QStringLiteral("ru");
    dm.GoodsFilter.text = QStringLiteral("сыр");
    dm.Goods().Refresh();
    const QStringList goodsFields{QStringLiteral("id"), QStringLiteral("ru")};
    const QStringList partyFields{QStringLiteral("part"), QStringLiteral("Nf1"), QStringLiteral("Nf2")};
    // The sets have to cover hidden rows as well: the type-ahead "сыр" shows one of the two goods
    // and the part filter two of the three counterparties, yet the sizes checked below are 2 and
    // 3.
    const QSet<QString> goodsBefore = TestSupport::rowSet(dm.Goods(), goodsFields);
    const QSet<QString> partiesBefore = TestSupport::rowSet(dm.cdsC, partyFields);
    ASSERT_EQ(goodsBefore.size(), 2);
    ASSERT_EQ(partiesBefore.size(), 3);

    // Each failed rebuild must leave exactly one error under its own context, so the counters go
    // up by one per case: 1, 2 and 3 after the three of them.
    qsizetype goodsErrors = 0;
    qsizetype partyErrors = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        c.breakIt(dm);
        const TDM::RebuildResult goods = dm.UpdateGoods();
        const TDM::RebuildResult parties = dm.UpdateContragents3();
        c.mend(dm);
        EXPECT_FALSE(goods.ok);
        EXPECT_FALSE(parties.ok);
        EXPECT_FALSE(goods.error.isEmpty());
        EXPECT_FALSE(parties.error.isEmpty());
        EXPECT_EQ(TestSupport::rowSet(dm.Goods(), goodsFields), goodsBefore);
        EXPECT_EQ(TestSupport::rowSet(dm.cdsC, partyFields), partiesBefore);
        // The filters still work as they did.
        EXPECT_TRUE(dm.Goods().Filtered());
        EXPECT_EQ(column(dm.Goods(), QStringLiteral("ru")), QStringList{QStringLiteral("Сыр «Тверской»")});
        EXPECT_TRUE(dm.cdsC.Filtered());
        EXPECT_EQ(column(dm.cdsC, QStringLiteral("Nf1")).size(), 2);
        // A post refused by an exception can leave the dataset in the middle of an insert. Both
        // have to be back in browsing, or the next case would begin with a record half entered.
        EXPECT_EQ(dm.Goods().State(), DataSetState::Browse);
        EXPECT_EQ(dm.cdsC.State(), DataSetState::Browse);
        EXPECT_EQ(errorsOf(QStringLiteral("TDM.UpdateGoods();")).size(), ++goodsErrors);
        EXPECT_EQ(errorsOf(QStringLiteral("TDM.UpdateContragents3();")).size(), ++partyErrors);
    }
    // Mended, the same data module rebuilds both lists.
    EXPECT_TRUE(dm.UpdateGoods().ok);
    EXPECT_TRUE(dm.UpdateContragents3().ok);
    // Only the two names from the certificate are left. Молоко сгущённое and Сыр «Тверской»
    // survived the three failures, but a rebuild that succeeds drops them, as the register does
    // not use them.
    EXPECT_EQ(TestSupport::rowSet(dm.Goods(), {QStringLiteral("ru")}),
              (QSet<QString>{QStringLiteral("Масло сливочное"), QStringLiteral("Творог")}));
}

TEST_F(DataModuleTest, InstallationKeyIsTakenInItsEightBitForm)
{
    // A key text outside ASCII: the configuration is ciphered with its Windows-1251 bytes.
    const QByteArray cyrillicKey = "\xCA\xEB\xFE\xF7-47";   // "Ключ-47"
    QByteArray row = identityRow();
    // Inside the packet the key stands in UTF-8, where the four Cyrillic letters take two bytes
    // each and the whole key 11. GetTppKey() has to give 7 bytes, one for each character, because
    // k.cod is ciphered with those.
    row.replace(kTppKey, "Ключ-47");
    writeIdentity(row);
    writeCiphered(QStringLiteral("k.cod"), packet(kConfigurationFields, configurationRow()), cyrillicKey);
    TDM dm(run, Platform::showNotice);
    ASSERT_FALSE(run.WorkStopped);
    EXPECT_EQ(dm.GetTppKey(), cyrillicKey);
    loadConfiguration(dm);
    EXPECT_EQ(allRows(dm.cdsIus, QStringLiteral("n")).size(), 2);
    dm.LoadAll();
    ASSERT_FALSE(run.WorkStopped);
    // The store belongs to the key's text, and a second start accepts it.
    EXPECT_EQ(dm.ReadOption(QStringLiteral("COMMON_USER"), QStringLiteral("Key")), QStringLiteral("Ключ-47"));
    dm.SaveAll();
    EXPECT_TRUE(QString::fromUtf8(readCiphered(QStringLiteral("k.cod"), cyrillicKey)).contains(QStringLiteral("n=\"Иванова\"")));
    run = RunContext();
    // The first module still exists when this one starts, so the second start meets the folder,
    // with its rewritten k.cod, and the store while both are in use.
    TDM next(run, Platform::showNotice);
    next.LoadAll();
    EXPECT_FALSE(run.WorkStopped);
}

TEST_F(DataModuleTest, ProgramFolderNamedLikeADictionaryTellsTheDamagedFileByItsOwnName)
{
    // The folder's own name ends in the name of a dictionary, so a search for the file name within
    // the full path would strike the folder first. The message has to give the path of data/a.cod
    // whole.
    const QString folder = root.root() + QStringLiteral("/ab.cod");
    QDir().mkpath(folder + QStringLiteral("/data"));
    qputenv("QZ7_ROOT", QFile::encodeName(folder));
    // The helpers still write below the fixture's folder, while QZ7_ROOT now points to the new one
    // beside its data folder. The paths therefore climb out of data/ with ../. The variable is set
    // before the TDM is built, as its constructor already reads i.cod.
    writeCiphered(QStringLiteral("../ab.cod/data/i.cod"), packet(kIdentityFields, identityRow()), kIdentityKey);
    writePlain(QStringLiteral("../ab.cod/data/a.cod"), "damaged");
    TDM dm(run, Platform::showNotice);
    dm.LoadAll();
    const QList<Platform::MessageRequest> told = messagesWith(msgDictionaryDamaged);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].text.contains(folder + QStringLiteral("/data/a.cod "))) << told[0].text.toStdString();
    // The damaged countries are kept aside, not overwritten.
    const QStringList aside = QDir(folder + QStringLiteral("/data")).entryList({QStringLiteral("a.cod.damaged-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readPlain(QStringLiteral("../ab.cod/data/") + aside.first()), QByteArray("damaged"));
}

TEST_F(DataModuleTest, CounterpartiesInAnotherFieldOrderGetTheirValuesByName)
{
    writeIdentity();
    writePlain(QStringLiteral("c.cod"), packet(R"(<FIELD attrname="part" fieldtype="i2"/>)"
                                               R"(<FIELD attrname="Nf2" fieldtype="string.uni" WIDTH="4096"/>)"
                                               R"(<FIELD attrname="Nf1" fieldtype="string.uni" WIDTH="4096"/>)",
                                               R"(<ROW part="1" Nf2="Тверь" Nf1="АО Вектор"/>)"));
    TDM dm(run, Platform::showNotice);
    dm.LoadAll();
    addCertificate(dm.Store()->db(), 1, QStringLiteral("ЗАО Ладога"), QStringLiteral("Тверь"), QString(), QString(), {});
    // The fields of this file stand as part, Nf2, Nf1. Values written by position in the usual
    // order Nf1, Nf2, part would put the name into part and the 1 into Nf1, so the rebuild has to
    // address the fields by name.
    dm.UpdateContragents3();
    ASSERT_TRUE(dm.cdsC.Locate(QStringLiteral("Nf1"), QStringLiteral("ЗАО Ладога")));
    EXPECT_EQ(dm.cdsC.FieldByName(QStringLiteral("Nf2")).AsWideString(), QStringLiteral("Тверь"));
    EXPECT_EQ(dm.cdsC.FieldByName(QStringLiteral("part")).AsInteger(), 1);
}

// ---------------------------------------------------------------------------------------------
// Days without synchronisation

TEST_F(DataModuleTest, DaysWithoutSyncCountsFromTheOldestChangeAfterTheLastSync)
{
    writeIdentity();
    TDM dm(run, Platform::showNotice);
    dm.LoadAll();
    ASSERT_FALSE(run.WorkStopped);
    // Turns a date of 2025 into the day number that the register keeps in LastDate and the option
    // LastSync keeps as text.
    const auto day = [](int month, int d) { return qint64(DateToDayNumber(QDate(2025, month, d))); };
    Platform::Sql::Connection &db = dm.Store()->db();
    addCertificate(db, 1, {}, {}, {}, {}, {}, day(2, 20));
    addCertificate(db, 2, {}, {}, {}, {}, {}, day(3, 2));
    addCertificate(db, 3, {}, {}, {}, {}, {}, day(3, 5));

    struct Case
    {
        const char *name;
        QString lastSync;   // null: no option
        QDate today;
        int days;
    };
    // The days run from the oldest change later than the last sync. After a sync on 1 March that
    // is 2 March, and 11 - 2 = 9. With no usable sync date it is 20 February, 8 days to the end of
    // the month and 11 more: 19. A sync on 5 March leaves 0, since a change of the same day does
    // not count as later. For a change dated after today the result is 0, not negative.
    const Case cases[] = {
        {"changes since 2 March, today 11 March", QString::number(day(3, 1)), QDate(2025, 3, 11), 9},
        {"no sync yet: the oldest change counts", QString(), QDate(2025, 3, 11), 19},
        {"not a number counts as no sync", QStringLiteral("gestern"), QDate(2025, 3, 11), 19},
        {"negative counts as no sync", QStringLiteral("-5"), QDate(2025, 3, 11), 19},
        {"nothing changed since", QString::number(day(3, 5)), QDate(2025, 3, 11), 0},
        {"change dated after today", QString::number(day(3, 1)), QDate(2025, 3, 1), 0},
        {"on the day of the change", QString::number(day(3, 1)), QDate(2025, 3, 2), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before has saved a LastSync, which must be gone for this one. The statement
        // empties the whole table, so other options stored there go too.
        if (c.lastSync.isNull())
            db.exec(QStringLiteral("delete from Options2"));   // no option row at all
        else
            dm.SaveOption(QStringLiteral("COMMON_USER"), QStringLiteral("LastSync"), c.lastSync);
        EXPECT_EQ(dm.DaysWithoutSync(c.today), c.days);
    }
}

// ---------------------------------------------------------------------------------------------
// Small helpers

TEST(DataModuleHelpers, MemoFirstStringAndRemoveChrs)
{
    struct Case
    {
        QString text;
        QString firstString;
        QString removed;
    };
    // The first string ends at a line feed, and a carriage return right before it goes as well; a
    // lone carriage return does not end it, so "cr\ronly" stays whole. RemoveChrs puts one space
    // for each character below 32, so "\r\n" becomes two spaces and the length stays the same.
    const Case cases[] = {
        {QStringLiteral("Первая\r\nвторая"), QStringLiteral("Первая"), QStringLiteral("Первая  вторая")},
        {QStringLiteral("одна строка"), QStringLiteral("одна строка"), QStringLiteral("одна строка")},
        {QStringLiteral("a\tb"), QStringLiteral("a\tb"), QStringLiteral("a b")},
        {QStringLiteral("cr\ronly"), QStringLiteral("cr\ronly"), QStringLiteral("cr only")},
        {QStringLiteral("lf\nonly"), QStringLiteral("lf"), QStringLiteral("lf only")},
        {QStringLiteral("\r\nleading"), QString(), QStringLiteral("  leading")},
        {QString(), QString(), QString()},
        {QString(QChar(0)) + QChar(31) + QChar(32), QString(QChar(0)) + QChar(31) + QChar(32), QStringLiteral("   ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(TDM::GetMemoFirstString(c.text), c.firstString);
        EXPECT_EQ(TDM::RemoveChrs(c.text), c.removed);
    }
}

TEST(DataModuleHelpers, GetErrorFromServerRecognisesTheAuthorisationFailure)
{
    struct Case
    {
        const char *name;
        QString reply;
        QString error;
    };
    // An empty result means that the reply is no authorisation failure; a failure without any text
    // gives a single space, so the two can be told apart. The root must be dataPacket in this very
    // spelling. The message joins the text of nested elements and CDATA: "Ключ ", "неверен" and "
    // <!>". The reply is already decoded text, so an encoding named in its declaration must not be
    // applied to it.
    const Case cases[] = {
        {"with message", QStringLiteral(R"(<dataPacket name="authfailed"><message>Неверный ключ палаты</message></dataPacket>)"),
         QStringLiteral("Неверный ключ палаты")},
        {"declaration naming another encoding", QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                                            "<dataPacket name=\"authfailed\"><message>Ключ &amp; номер</message></dataPacket>"),
         QStringLiteral("Ключ & номер")},
        {"mixed content", QStringLiteral(R"(<dataPacket name="authfailed"><message>Ключ <b>неверен</b><![CDATA[ <!>]]></message></dataPacket>)"),
         QStringLiteral("Ключ неверен <!>")},
        {"empty message", QStringLiteral(R"(<dataPacket name="authfailed"><message/></dataPacket>)"), QStringLiteral(" ")},
        {"no message", QStringLiteral(R"(<dataPacket name="authfailed"/>)"), QStringLiteral(" ")},
        {"other packet name", QStringLiteral(R"(<dataPacket name="hello"><message>x</message></dataPacket>)"), QString()},
        {"other root", QStringLiteral(R"(<hello protocol="3"><message>x</message></hello>)"), QString()},
        {"root name case", QStringLiteral(R"(<DataPacket name="authfailed"><message>x</message></DataPacket>)"), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TDM::GetErrorFromServer(c.reply), c.error);
    }
    // A reply that is no XML, is empty or breaks off is reported by an exception, not by the empty
    // result that stands for no failure. Callers therefore have to be ready to catch one.
    for (const QString &bad : {QStringLiteral("Service Unavailable"), QString(), QStringLiteral("<dataPacket name=\"authfailed\">")}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_THROW(TDM::GetErrorFromServer(bad), std::exception);
    }
}
