// Checks the numbered message texts: present, well-formed, and with the inserts their callers pass.
#include "Platform/MessageCatalogue.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QSet>
#include "Platform/messages/DataMessages.h"
#include "Platform/messages/EditorMessages.h"
#include "Platform/messages/MainWindowMessages.h"
#include "Platform/messages/PageLayoutMessages.h"
#include "Platform/messages/PrintMessages.h"
#include "Platform/messages/SettingsMessages.h"
#include "Platform/messages/SharedMessages.h"
#include "Platform/messages/StartupMessages.h"
#include "Platform/messages/StatusMessages.h"
#include "Platform/messages/SyncMessages.h"
#include "Platform/messages/UserMessages.h"
#include "Platform/messages/WorkerMessages.h"

namespace {

// Both ends belong to the range, so allTexts asks for 65536 ids. A text outside it is not seen by
// the tests that walk over allTexts.
constexpr quint32 kFirstId = 0x40000000;
constexpr quint32 kLastId = 0x4000FFFF;

// Every id of the numbered range the catalogue knows, with its text.
QMap<quint32, QString> allTexts()
{
    QMap<quint32, QString> texts;
    // The catalogue is probed id by id, so gaps in the numbering do no harm. The QMap sorts by id,
    // so failures are reported in that order.
    for (quint32 id = kFirstId; id <= kLastId; ++id) {
        if (const auto text = Platform::catalogueText(id))
            texts.insert(id, *text);
    }
    return texts;
}

// The insert numbers a text uses (%1..%99, as QString::arg reads them).
QSet<int> insertNumbers(const QString &text)
{
    QSet<int> numbers;
    // The loop stops one character early because a '%' at the very end has no digit after it and
    // is no insert.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('%') || !text[i + 1].isDigit())
            continue;
        // At most two digits belong to the number: "%12" gives 12, and "%123" gives 12 followed by
        // a plain "3".
        int n = text[i + 1].digitValue();
        if (i + 2 < text.size() && text[i + 2].isDigit())
            n = n * 10 + text[i + 2].digitValue();
        // A text that uses %1 twice still counts one insert, for one arg() call fills each place
        // with that number.
        numbers.insert(n);
    }
    return numbers;
}

QString hex(quint32 id)
{
    return QStringLiteral("0x%1").arg(id, 8, 16, QLatin1Char('0'));
}

TEST(MessageCatalogue, EveryTextIsNonEmptyWithoutTrailingLineBreak)
{
    const auto texts = allTexts();
    // Without this lower bound an empty catalogue would pass, since the loop below would have
    // nothing to check.
    ASSERT_GT(texts.size(), 100);
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        SCOPED_TRACE(hex(it.key()).toStdString());
        EXPECT_FALSE(it->trimmed().isEmpty());
        EXPECT_FALSE(it->endsWith(QLatin1Char('\n')) || it->endsWith(QLatin1Char('\r')));
        EXPECT_FALSE(it->contains(QChar::ReplacementCharacter)) << "broken encoding";
    }
}

TEST(MessageCatalogue, InsertsAreNumberedFromOneWithoutGaps)
{
    const auto texts = allTexts();
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        SCOPED_TRACE(hex(it.key()).toStdString());
        const QSet<int> used = insertNumbers(*it);
        // With k different numbers in use, finding 1 to k among them proves there are no others. A
        // text with %1 and %3 has two, so 2 is looked for and reported missing. A text without
        // inserts skips the loop.
        for (int n = 1; n <= used.size(); ++n)
            EXPECT_TRUE(used.contains(n)) << "missing %" << n << " in " << it->toStdString();
    }
}

// The callers pass exactly these inserts; a text that drops one loses what the user must see,
// and one that asks for more shows a bare placeholder. Every other message takes none.
TEST(MessageCatalogue, InsertCountsMatchTheCallers)
{
    // Number of different inserts by message id. When a text or its caller gains or loses an
    // insert, its entry here has to change too; a message that gets its first insert needs a new
    // entry.
    const QMap<quint32, int> expected = {
        {msgBackupIncomplete, 2}, {msgBackupKeptEarlier, 2}, {msgDataUnsettled, 1}, {msgIdentityUnreadable, 1}, {msgDictionaryDamaged, 2}, {msgDatabaseUnusable, 2}, {msgNoDatabaseYet, 1}, {msgCheckFindings, 1}, {msgStatusNotChanged, 1},
        {msgFindingDestinationCode, 1}, {msgFindingNoBlankNumber, 1}, {msgFindingBlankUsed, 3}, {msgFindingNumberUsed, 3},
        {msgFindingNoConsignor, 1}, {msgFindingNoConsignee, 1}, {msgFindingOutsideRange, 1}, {msgFindingBox12Date, 1},
        {msgFindingBox12DateOld, 1}, {msgFindingTextTooLong, 2}, {msgFindingBox13Date, 1}, {msgFindingBlankTooLong, 2},
        {msgDictionaryDamagedInWork, 3}, {msgDictionaryStartsEmpty, 3}, {msgFindingNoCountries, 1}, {msgDictionaryGoneInWork, 2}, {msgDictionaryUpdateDamaged, 3}, {msgDictionaryMissing, 2},
        {msgSaveRolledBack, 1}, {msgAddParty, 2}, {msgCopyToEveryGoodsRow, 1}, {msgProjectConnectFailed, 1},
        {msgProjectSendFailed, 1}, {msgProjectServerError, 1}, {msgAddGoods, 1}, {msgAddUnit, 1},
        {msgDeleteCertificateQuestion, 1}, {msgCommentDialogMissing, 1}, {msgDialogLibraryNotLoaded, 1}, {msgLinkedNotFound, 1}, {msgLinkedNotListed, 1},
        {msgEditOthersCertificate, 1}, {msgRestoreFailed, 1}, {msgImportFailed, 1},
        {msgInsertBlank, 1},
        {msgRangeNumberUsed, 1},
        {msgExchangeFailed, 2}, {msgExchangeStepFailed, 1}, {msgLastDateUnreadable, 1}, {msgPreparingDay, 1},
        {msgSendingDay, 1}, {msgUpdateConnectFailed, 2}, {msgUpdateSendFailed, 2}, {msgDownloadConnectFailed, 2},
        {msgDownloadSendFailed, 2}, {msgChangesConnectFailed, 2}, {msgChangesSendFailed, 2},
        {msgLayoutAddParty, 1}, {msgLayoutAddGoods, 1},
        {msgReservedUserName, 1}, {msgUsersNotWritten, 1},
        {msgBadWorkerCommandLine, 2}, {msgWorkerNotStarted, 2},
    };
    const auto texts = allTexts();
    // The second loop walks over the existing texts only, so a listed id whose text is gone has to
    // be caught here.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_TRUE(texts.contains(it.key())) << hex(it.key()).toStdString() << " is missing";
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        SCOPED_TRACE(hex(it.key()).toStdString());
        // An id not listed above falls back to 0, so an insert in it fails the test. Only the
        // count is compared; the test for gaps makes a count of 2 mean exactly %1 and %2.
        EXPECT_EQ(insertNumbers(*it).size(), expected.value(it.key(), 0));
    }
}

// The findings of a certificate check are chained: each keeps the findings so far in front.
TEST(MessageCatalogue, CheckFindingsKeepTheEarlierFindingsFirst)
{
    // Eleven consecutive ids, 0x4000130B to 0x40001315. A finding added to the chain under another
    // id is checked only once it is listed here.
    for (quint32 id : {0x4000130Bu, 0x4000130Cu, 0x4000130Du, 0x4000130Eu, 0x4000130Fu,
                       0x40001310u, 0x40001311u, 0x40001312u, 0x40001313u, 0x40001314u,
                       0x40001315u}) {
        SCOPED_TRACE(hex(id).toStdString());
        const auto text = Platform::catalogueText(id);
        // This must stop the test, because the next line dereferences the optional.
        ASSERT_TRUE(text.has_value());
        // The line break right after %1 puts the new finding on a line of its own below the
        // earlier ones.
        EXPECT_TRUE(text->startsWith(QStringLiteral("%1\r\n")));
    }
}

TEST(MessageCatalogue, UnknownIdGivesNothing)
{
    // 0 lies below the numbered range, 0x4000FFFF is its last id, and 0x40011101 and 0xFFFFFFFF
    // lie above it; the others are unused ids inside. Giving one of these a text makes this test
    // fail.
    for (quint32 id : {0u, 0x40000103u, 0x40000201u, 0x40001100u, 0x4000FFFFu, 0x40011101u,
                       0xFFFFFFFFu})
        EXPECT_FALSE(Platform::catalogueText(id).has_value()) << hex(id).toStdString();
}

} // namespace
