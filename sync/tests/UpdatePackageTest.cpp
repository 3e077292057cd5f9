// Update packages applied to a real store all or nothing, opened in memory only, and the main
// window's command: the chosen package, what the user is told, a cancelled choice.
#include "sync/UpdatePackage.h"

#include "sync/tests/ChangeFixtures.h"

#include "Globals/codfile/DataCipher.h"
#include "Globals/codfile/ZipContainer.h"
#include "Platform/Dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <gtest/gtest.h>
#include "Platform/messages/EventIds.h"

using namespace ChangeFixtures;

namespace {

// Packs change lists into enciphered package files and applies them to a store of three
// certificates, each with a goods row, the third being a draft. A package goes through
// deciphering, unzipping, parsing, its changes and then its clean, and the tests compare rows,
// goods owners and the last change number afterwards. Failures are caused at different stages, and
// each must leave the store as it was. The last test runs the window's command over the same path,
// with scripted dialogs in place of a user.
const QByteArray kKey = "installation-key-of-this-test";

// Change 5 turns the certificate with blank 100, reference RUBY4001000001 and status 7 into blank
// 200, RUBY4001000010 and status 9. The clean date lies far ahead, so that the age of a
// certificate spares none of the three.
const QByteArray kGoodList =
    listOf(change("5", "200", "RUBY4001000010", "9", "100", "RUBY4001000001", "7"), "<clean date=\"01.01.2030\"/>");

// A package file in the program folder: the change list zipped as "changes.xml" and enciphered.
QString package(Store &s, const QByteArray &changes, const QByteArray &key = kKey, const QString &entry = QStringLiteral("changes.xml"))
{
    // The name fits the file dialog's filter, QZ_*_update.zip.cod. It is the same on each call, so
    // a second package in one store replaces the first.
    const QString name = QStringLiteral("QZ_7_update.zip.cod");
    // Zipped first, then enciphered. The key and the entry name are parameters so that a case can
    // spoil just one of them.
    s.folder.write(name, EncipherData(ZipSingleEntry(entry, changes, {}), key));
    return s.folder.file(name);
}

TEST(UpdatePackage, AGoodPackageIsAppliedWholeAndLeavesNoPlainCopy)
{
    Store s;
    // The central database holds every certificate as it stands.
    s.hold({1, 2, 3});
    const TUpdatePackageResult r = ApplyUpdatePackage(package(s, kGoodList), kKey, s.db());
    EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_EQ(r.report.applied, 1);
    // Certificates 1 and 2. The first was changed by the same package before it went, which shows
    // that the clean follows the changes: the other way round, change 5 would have found nothing
    // to apply to.
    EXPECT_EQ(r.report.removed, 2);
    EXPECT_EQ(r.report.draftsKept, 1);
    EXPECT_EQ(s.lastChange(), QStringLiteral("5"));
    EXPECT_EQ(s.rows(), QStringList{row(3, 102, QStringLiteral("RUBY4001000003"), 6)});
    // The goods rows go together with their certificates; only the draft's is left.
    EXPECT_EQ(s.goodsOwners(), QList<qint64>{3});
    // The archive and the change list were not written out beside the package.
    EXPECT_EQ(QDir(s.folder.root()).entryList(QDir::Files), QStringList{QStringLiteral("QZ_7_update.zip.cod")});
}

// A package's clean removes only what the central database holds as the register holds it: a
// certificate never sent, or changed since, stays whatever date the package names.
TEST(UpdatePackage, ItsCleanSparesWhatTheCentralDatabaseDoesNotHoldAsItStands)
{
    // Certificate 3 is a draft and stays in each case. In the second case 1 is removed, while 2
    // stays because its d03 no longer matches what was held.
    const struct
    {
        const char *name;
        QList<qint64> held;
        const char *afterwards;
        QList<qint64> kept;
    } cases[] = {
        {"never sent", {}, nullptr, {1, 2, 3}},
        {"both sent, the second edited since", {1, 2}, "UPDATE mcod SET d03 = 'Армении' WHERE id = 2", {2, 3}},
        {"both sent and unchanged", {1, 2}, nullptr, {3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Store s;
        // Has to come before the edit: it records the certificates as they stand, and the edit
        // then makes certificate 2 differ from that record.
        s.hold(c.held);
        if (c.afterwards)
            s.db().exec(QString::fromUtf8(c.afterwards));
        // No changes in this list, only the clean, so whatever disappears was removed by the
        // clean.
        const TUpdatePackageResult r = ApplyUpdatePackage(package(s, listOf({}, "<clean date=\"01.01.2030\"/>")), kKey, s.db());
        EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        // Each certificate has its goods row, so the owners left tell which certificates were
        // kept.
        EXPECT_EQ(s.goodsOwners(), c.kept);
    }
}

struct Bad
{
    const char *name;
    QByteArray list;
    QByteArray key;
    QString entry;
    bool failOnSecond;
};

TEST(UpdatePackage, APackageThatFailsAnywhereChangesNothing)
{
    // The first change fits certificate 1 and would succeed; the second concerns certificate 2,
    // where the trigger refuses. A failure therefore comes with work already done that has to be
    // taken back.
    const QByteArray twoChanges = listOf(change("5", "200", "RUBY4001000010", "9", "100", "RUBY4001000001", "7") +
                                         change("6", "201", "RUBY4001000011", "9", "101", "RUBY4001000002", "7"),
                                         "<clean date=\"01.01.2030\"/>");
    const QList<Bad> cases{
        {"a statement fails", twoChanges, kKey, QStringLiteral("changes.xml"), true},
        {"another installation's key", kGoodList, "another key", QStringLiteral("changes.xml"), false},
        {"no change list", kGoodList, kKey, QStringLiteral("version.xml"), false},
        {"change list not XML", "<answer><changes>", kKey, QStringLiteral("changes.xml"), false},
        // A page saved in place of the list: refused as the worker refuses such answers.
        {"change list an HTML page", "<html><head><title>Вход</title></head><body/></html>", kKey,
         QStringLiteral("changes.xml"), false},
        {"change list an XHTML page", "<h:html xmlns:h=\"http://www.w3.org/1999/xhtml\"><h:body/></h:html>", kKey,
         QStringLiteral("changes.xml"), false},
        {"clean date no date", listOf(change("5", "200", "RUBY4001000010", "9", "100", "RUBY4001000001", "7"),
                                      "<clean date=\"32.01.2030\"/>"),
         kKey, QStringLiteral("changes.xml"), false},
    };
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.name);
        Store s;
        // RAISE(ABORT) undoes only the statement that failed and leaves the transaction open with
        // the earlier change in it. That change disappears only if ApplyUpdatePackage rolls back
        // itself.
        if (c.failOnSecond)
            s.db().exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON mcod WHEN old.id = 2 "
                                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        const QStringList before = s.rows();
        // The package is enciphered with the case's key but always opened with kKey; they differ
        // in one case only.
        const TUpdatePackageResult r = ApplyUpdatePackage(package(s, c.list, c.key, c.entry), kKey, s.db());
        EXPECT_FALSE(r.error.isEmpty());
        EXPECT_EQ(s.rows(), before);
        EXPECT_EQ(s.goodsOwners(), (QList<qint64>{1, 2, 3}));
        // The number must not move either, or the changes of the refused package would count as
        // received.
        EXPECT_EQ(s.lastChange(), QStringLiteral("-"));
        EXPECT_FALSE(s.log.withId(evCaughtError).isEmpty());
    }
    Store s;
    // A list of nothing but white space has a flag of its own and is not treated as broken XML.
    EXPECT_TRUE(ApplyUpdatePackage(package(s, "  \n"), kKey, s.db()).emptyList);
    EXPECT_FALSE(ApplyUpdatePackage(s.folder.file(QStringLiteral("missing.zip.cod")), kKey, s.db()).error.isEmpty());
}

TEST(UpdatePackage, TheCommandTellsWhatWasAppliedAndRemoved)
{
    Store s;
    s.hold({1, 2, 3});
    const QString path = package(s, kGoodList);
    Platform::ScriptedDialogs script;
    Platform::setDialogResponder(&script);
    // Answers the file dialog in the user's place; Rejected stands for a cancelled choice, after
    // which the command returns false and says nothing.
    script.onModal([](QDialog &dialog) {
        EXPECT_TRUE(qobject_cast<QFileDialog *>(&dialog)->nameFilters().first().contains(QStringLiteral("QZ_*_update.zip.cod")));
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(ImportUpdatePackage(nullptr, s.db(), kKey));
    EXPECT_TRUE(script.messages().isEmpty());

    script.onModal([path](QDialog &dialog) {
        auto *files = qobject_cast<QFileDialog *>(&dialog);
        files->setDirectory(QFileInfo(path).absolutePath());
        files->selectFile(path);
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(ImportUpdatePackage(nullptr, s.db(), kKey));
    ASSERT_EQ(script.messages().size(), 1);
    const QString text = script.messages().first().text;
    EXPECT_TRUE(text.contains(QStringLiteral("Применено изменений: 1"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Удалено сертификатов старше даты зачистки: 2"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Оставлено проектов старше даты зачистки: 1"))) << text.toStdString();

    // The same package again: its change finds nothing any more, the user is told so.
    script.onModal([path](QDialog &dialog) {
        qobject_cast<QFileDialog *>(&dialog)->selectFile(path);
        return int(QDialog::Accepted);
    });
    // Still true: a package whose change fits no certificate is not a failure. Certificate 1 went
    // with the first import's clean, so change 5 now finds nothing.
    EXPECT_TRUE(ImportUpdatePackage(nullptr, s.db(), kKey));
    EXPECT_TRUE(script.messages().last().text.contains(QStringLiteral("Изменений без подходящего сертификата: 1")));
    Platform::setDialogResponder(nullptr);
}

} // namespace
