// The restore's writing into the register: the state it records as held by the central database
// is exactly the stamp of the certificate as the register then holds it, whatever its values.
#include "store/RestoreWriting.h"
#include "store/CertEditBuffer.h"
#include "store/LocalStore.h"
#include "Platform/BlobText.h"

#include <QDate>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace Platform::Sql;

namespace {

QByteArray wide(const QString &text)
{
    return Platform::wideToBlob(text);
}

// A certificate whose every value is set, as a restore writes one.
QList<QVariant> Certificate(qint64 id)
{
    // The list starts with CertParam::Count null variants, and positions not named below, such as
    // DateBad, goDuplicate and actNumber14, stay null. Cases that need them set put them in their
    // own values.
    QList<QVariant> v(CertParam::Count);
    v[CertParam::id] = id;
    v[CertParam::comment] = wide(QStringLiteral("примечание %1").arg(id));
    v[CertParam::status] = qlonglong(7);
    v[CertParam::d01] = id * 10;
    // The number is padded to nine digits, so id 1 gives RUDE4000000001: fourteen characters, the
    // declared width of the column.
    v[CertParam::RefereceNo] = QStringLiteral("RUDE4%1").arg(id, 9, 10, QLatin1Char('0'));
    v[CertParam::d03] = QStringLiteral("Москва");
    v[CertParam::x1] = QDate(2024, 2, 5);
    v[CertParam::x2] = QStringLiteral("Иванов И. И.");
    v[CertParam::x3] = qlonglong(500);
    v[CertParam::NumLocale] = qlonglong(1);
    v[CertParam::Sender] = wide(QStringLiteral("ООО \"Ромашка\"\r\nг. Москва"));
    v[CertParam::Exporter] = wide(QStringLiteral("ООО \"Ромашка\""));
    v[CertParam::Recipient] = wide(QStringLiteral("Fa. Linde GmbH\r\nMünchen"));
    v[CertParam::Importer] = wide(QStringLiteral("Fa. Linde GmbH"));
    v[CertParam::d3] = wide(QStringLiteral("автомобильным транспортом"));
    v[CertParam::d4] = wide(QString());
    v[CertParam::d111] = wide(QStringLiteral("ТПП"));
    v[CertParam::d112] = QDate(2024, 2, 6);
    v[CertParam::d121] = QStringLiteral("Россия");
    v[CertParam::d122] = QStringLiteral("Германия");
    v[CertParam::d123] = QDate(2024, 2, 4);
    v[CertParam::People] = QStringLiteral("Сидоров С. С.");
    v[CertParam::RefNumCC] = QStringLiteral("DE");
    v[CertParam::RefNumG] = qlonglong(4);
    v[CertParam::RefNumNum] = id;
    v[CertParam::People13] = QStringLiteral("Петров П. П.");
    v[CertParam::LastDate] = qlonglong(45330);
    // The sizes run 8, 9, 10, 8 and so on, so a column mistaken for its neighbour changes the
    // stored state. The loop needs fSize1 to fSize13 to be consecutive positions.
    for (int s = 0; s < 13; ++s)
        v[CertParam::fSize1 + s] = qlonglong(8 + s % 3);
    v[CertParam::actPresent14] = true;
    return v;
}

// The eight values of goods row n without the certificate's id, which InsertGoods takes by itself.
// Row 2 begins with 2, counts 6 places and weighs in at 20,5. The seventh value is an empty
// QByteArray, so each row has one value without data.
std::array<QByteArray, 8> Goods(int n)
{
    return {wide(QString::number(n)), wide(QStringLiteral("%1 мест").arg(n * 3)), wide(QStringLiteral("ящик")),
            wide(QStringLiteral("Чай чёрный байховый\r\nсорт %1").arg(n)), wide(QStringLiteral("RU")),
            wide(QStringLiteral("%1,5").arg(n * 10)), QByteArray(), wide(QStringLiteral("счёт № %1").arg(n))};
}

// A case's place in kCases gives its certificate's id, counted from 1. The id enters several
// values, so a case put in the middle changes the stamps of those after it.
struct Case
{
    const char *what;
    std::map<int, QVariant> values; // over those of Certificate(id)
    int goods;
};

// Values of every kind the columns can hold, including those the column's type converts on the
// way in (a number given as text, a whole real in an integer column).
const Case kCases[] = {
    {"every value set, three goods rows", {}, 3},
    {"no goods rows", {}, 0},
    {"nulls wherever the table takes them",
     {{CertParam::comment, QVariant()}, {CertParam::d01, QVariant()}, {CertParam::x1, QVariant()},
      {CertParam::Sender, QVariant()}, {CertParam::d112, QVariant()}, {CertParam::People, QVariant()},
      {CertParam::RefNumG, QVariant()}, {CertParam::fSize1 + 6, QVariant()}, {CertParam::actPresent14, QVariant()}},
     1},
    {"empty texts and empty blobs",
     {{CertParam::comment, QByteArray()}, {CertParam::x2, QString()}, {CertParam::d121, QStringLiteral("")},
      {CertParam::Exporter, wide(QString())}, {CertParam::actNumber14, QByteArray()}},
     2},
    {"an act of box 14 and a change",
     {{CertParam::DateBad, QDate(2024, 2, 7)}, {CertParam::AuthorBad, QStringLiteral("Кузнецов К. К.")},
      {CertParam::TextBad, wide(QStringLiteral("исправлено\r\nномер «5»"))},
      {CertParam::actNumber14, wide(QStringLiteral("А-17"))}, {CertParam::actDate14, qlonglong(45331)},
      {CertParam::actPresent14, false}},
     5},
    {"numbers given as text and reals",
     {{CertParam::d01, QStringLiteral("42")}, {CertParam::x1, QStringLiteral("2024")}, {CertParam::fSize1 + 1, 9.0},
      {CertParam::fSize1 + 2, 8.5}, {CertParam::status, QStringLiteral("9")}, {CertParam::d123, -0.25}},
     1},
    {"blobs and texts in columns of another type",
     {{CertParam::d01, wide(QStringLiteral("номер"))}, {CertParam::d03, QStringLiteral("")},
      {CertParam::Sender, QStringLiteral("Отправитель текстом")}, {CertParam::People13, wide(QStringLiteral("ФИО"))},
      {CertParam::goDuplicate, QStringLiteral("RUDE4000000001")}, {CertParam::goTrue, QByteArray("\0\1\2", 3)}},
     1},
};

class RestoreWritingTest : public ::testing::Test
{
public:
    // The LocalStore is a temporary that ends with its statement, so the tests open the finished
    // file through connections of their own.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("QZ7.sqb"));
        LocalStore(path).createDatabase(QStringLiteral("key"));
    }

    // Writes the table's certificates with their goods rows, ids 1, 2, ...; the count written.
    static qint64 WriteCases(RestoreWriter &writer, bool recordHeld)
    {
        // The id is raised before each use: the first case is written as 1, and the value returned
        // is both the last id and the number of cases.
        qint64 id = 0;
        for (const Case &c : kCases) {
            QList<QVariant> values = Certificate(++id);
            // Overrides go by position, and a null QVariant among them clears a value that
            // Certificate had set.
            for (const auto &[position, value] : c.values)
                values[position] = value;
            writer.InsertCertificate(values);
            for (int g = 1; g <= c.goods; ++g)
                writer.InsertGoods(id, Goods(g));
            // The record comes after the last goods row because the stamp covers the goods too. A
            // row inserted later would belong to a state the record does not describe.
            if (recordHeld)
                writer.RecordHeld(id);
        }
        return id;
    }

    QTemporaryDir dir;
    QString path;
};

} // namespace

TEST_F(RestoreWritingTest, TheRecordedStateIsTheStampOfTheCertificateAsStored)
{
    {
        // The writing connection ends with this block, so the checks below read what was committed
        // and nothing held in the writer.
        Connection db(path);
        Transaction tr(db, Transaction::Mode::Immediate);
        RestoreWriter writer(db);
        WriteCases(writer, true);
        tr.commit();
    }

    Connection db(path);
    CertificateRows rows(db);
    // In idM order the records line up with kCases, so the loop walks both side by side. A missing
    // record fails the step inside the loop, a surplus one the step after it.
    Statement recorded(db, QStringLiteral("SELECT idM, Stamp FROM CentralCopy ORDER BY idM"));
    std::set<QByteArray> distinct;
    qint64 id = 0;
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(recorded.step());
        ASSERT_EQ(recorded.columnInt64(0), ++id);
        const QByteArray stamp = recorded.columnBlob(1);
        EXPECT_EQ(stamp.size(), 32);
        EXPECT_EQ(rows.StampOf(id), stamp);
        // A reader of its own, with no statement prepared before, finds the same.
        EXPECT_EQ(CertificateRows(db).StampOf(id), stamp);
        distinct.insert(stamp);
    }
    EXPECT_FALSE(recorded.step());
    // Equal stamps would merge in the set, so its size matches the seven cases only when no two of
    // them share a stamp.
    EXPECT_EQ(distinct.size(), std::size(kCases));
    // The id now stands at the last certificate. The next one does not exist and must give no
    // stamp at all, not the stamp of an empty certificate.
    EXPECT_EQ(rows.StampOf(id + 1), std::nullopt);
}

// A goods row changed after the restore changes the stamp: the record no longer holds for it.
TEST_F(RestoreWritingTest, AChangedGoodsRowNoLongerMatchesTheRecordedState)
{
    Connection db(path);
    {
        Transaction tr(db, Transaction::Mode::Immediate);
        RestoreWriter writer(db);
        writer.InsertCertificate(Certificate(1));
        writer.InsertGoods(1, Goods(1));
        writer.InsertGoods(1, Goods(2));
        writer.RecordHeld(1);
        tr.commit();
    }
    Statement recorded(db, QStringLiteral("SELECT Stamp FROM CentralCopy WHERE idM = 1"));
    ASSERT_TRUE(recorded.step());
    // The stamp is taken before the reset, because a column can be read only while the statement
    // stands on its row.
    const QByteArray stamp = recorded.columnBlob(0);
    recorded.reset();
    // The largest rowid belongs to the goods row written last. One value of that row changes and
    // the certificate's own row does not, yet the stamp must differ.
    db.exec(QStringLiteral("UPDATE dcod SET d11 = NULL WHERE rowid = (SELECT max(rowid) FROM dcod)"));
    EXPECT_NE(CertificateRows(db).StampOf(1), stamp);
}

// Stores keep recorded stamps between versions: the stamp of a stored state never changes.
TEST_F(RestoreWritingTest, TheStampOfAStoredStateStaysTheSame)
{
    Connection db(path);
    RestoreWriter writer(db);
    // With false no state is recorded in CentralCopy: the stamps below are worked out from the
    // stored rows alone.
    const qint64 id = WriteCases(writer, false);
    CertificateRows rows(db);
    QStringList stamps;
    // A certificate without a stamp gives an empty text here, so the comparison fails at its place
    // in the list and no exception hides the others.
    for (qint64 i = 1; i <= id; ++i)
        stamps << QString::fromLatin1(rows.StampOf(i).value_or(QByteArray()).toHex());
    // A mismatch means that records kept in existing stores would no longer fit their unchanged
    // certificates. The digests also depend on Certificate, Goods and kCases, so a changed fixture
    // value shows up here as well, without any change in how stamps are made.
    EXPECT_EQ(stamps, QStringList({
                          "f1b6964967b15679ec5c895650f2daacf68601fd9c20944ed0bee2970f3f8fd1",
                          "6a9a8fe6c27a8e0da2423289697c7c2a6eb48fe7c3c105379a0041b0d7a16a1d",
                          "2d5b8e2219c54ce73fbe535e28212012d699bc8d02afeec19a201e36df80d106",
                          "5bbfbb9c41d4eb5ba9b89a93d3a9d54287aa452a34b1dae807d823da3e1dec70",
                          "e0292938e05a1e656daec712e726d60f564e70ac8b71c540f17e009bfe93cb30",
                          "881dcbb9ece57301c2e0f8f37b6f06406767046c403846f642b68ed4865a4cad",
                          "7bc3bb365b72f8b737d115642541b99889be5a8a74ed61914ed1cfc9a88befef",
                      }));
}
