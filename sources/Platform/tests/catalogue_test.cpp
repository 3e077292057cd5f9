// Checks the numbered message texts: present, well-formed, and with the inserts their callers pass.
#include "Platform/MessageCatalogue.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QSet>

namespace {

constexpr quint32 kFirstId = 0x40000000;
constexpr quint32 kLastId = 0x4000FFFF;

// Every id of the numbered range the catalogue knows, with its text.
QMap<quint32, QString> allTexts()
{
    QMap<quint32, QString> texts;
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
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('%') || !text[i + 1].isDigit())
            continue;
        int n = text[i + 1].digitValue();
        if (i + 2 < text.size() && text[i + 2].isDigit())
            n = n * 10 + text[i + 2].digitValue();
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
        for (int n = 1; n <= used.size(); ++n)
            EXPECT_TRUE(used.contains(n)) << "missing %" << n << " in " << it->toStdString();
    }
}

// The callers pass exactly these inserts; a text that drops one loses what the user must see,
// and one that asks for more shows a bare placeholder. Every other message takes none.
TEST(MessageCatalogue, InsertCountsMatchTheCallers)
{
    const QMap<quint32, int> expected = {
        {0x40001102, 2}, {0x40001208, 1}, {0x40001301, 1}, {0x40001304, 1}, {0x40001308, 1}, {0x40001309, 1},
        {0x4000130B, 1}, {0x4000130C, 1}, {0x4000130D, 3}, {0x4000130E, 3},
        {0x4000130F, 1}, {0x40001310, 1}, {0x40001311, 1}, {0x40001312, 1},
        {0x40001313, 1}, {0x40001314, 2}, {0x40001315, 1}, {0x40001316, 2},
        {0x4000140E, 1}, {0x40001416, 2}, {0x40001417, 1}, {0x4000141C, 1},
        {0x4000141D, 1}, {0x40001420, 1}, {0x40001424, 1}, {0x40001425, 1},
        {0x40001601, 1}, {0x40001602, 1}, {0x40001603, 1}, {0x40001605, 1}, {0x40001606, 1},
        {0x40001701, 1}, {0x4000170C, 1}, {0x4000170E, 1},
        {0x40001804, 1},
        {0x40001902, 1},
        {0x40002002, 2}, {0x40002004, 1}, {0x40002005, 1}, {0x40002006, 1},
        {0x40002007, 1}, {0x40002011, 2}, {0x40002012, 2}, {0x4000201E, 2},
        {0x4000201F, 2}, {0x4000202C, 2}, {0x4000202D, 2},
        {0x40002103, 1}, {0x40002105, 1},
        {0x40002202, 1}, {0x40002203, 1},
        {0x40002301, 2}, {0x40002302, 2},
    };
    const auto texts = allTexts();
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_TRUE(texts.contains(it.key())) << hex(it.key()).toStdString() << " is missing";
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        SCOPED_TRACE(hex(it.key()).toStdString());
        EXPECT_EQ(insertNumbers(*it).size(), expected.value(it.key(), 0));
    }
}

// The findings of a certificate check are chained: each keeps the findings so far in front.
TEST(MessageCatalogue, CheckFindingsKeepTheEarlierFindingsFirst)
{
    for (quint32 id : {0x4000130Bu, 0x4000130Cu, 0x4000130Du, 0x4000130Eu, 0x4000130Fu,
                       0x40001310u, 0x40001311u, 0x40001312u, 0x40001313u, 0x40001314u,
                       0x40001315u}) {
        SCOPED_TRACE(hex(id).toStdString());
        const auto text = Platform::catalogueText(id);
        ASSERT_TRUE(text.has_value());
        EXPECT_TRUE(text->startsWith(QStringLiteral("%1\r\n")));
    }
}

TEST(MessageCatalogue, UnknownIdGivesNothing)
{
    for (quint32 id : {0u, 0x40000103u, 0x40000201u, 0x40001100u, 0x4000FFFFu, 0x40011101u,
                       0xFFFFFFFFu})
        EXPECT_FALSE(Platform::catalogueText(id).has_value()) << hex(id).toStdString();
}

} // namespace
