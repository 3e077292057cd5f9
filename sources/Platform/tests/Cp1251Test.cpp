// Tests of the Windows-1251 conversion and of its per-byte case tables.
#include "Platform/Cp1251.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using namespace std::string_view_literals;

struct RoundTrip
{
    const char *what;
    // A view with its own length, so that the case with a zero character inside is not cut short
    // at it.
    std::u16string_view text;
    QByteArray bytes;
};

TEST(Cp1251, ConvertsBothWays)
{
    const RoundTrip cases[] = {
        {"ASCII", u"QZ-7 No 12, \"x\"\t;", QByteArray("QZ-7 No 12, \"x\"\t;")},
        {"Russian", u"Привет, Мир!"sv, QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2, \xCC\xE8\xF0!")},
        {"whole alphabet ends", u"АЯаяЁё"sv, QByteArray("\xC0\xDF\xE0\xFF\xA8\xB8")},
        {"numero sign", u"№"sv, QByteArray("\xB9")},
        {"Ukrainian and Belarusian", u"ҐґЇїІіЄєЎў"sv, QByteArray("\xA5\xB4\xAF\xBF\xB2\xB3\xAA\xBA\xA1\xA2")},
        {"Serbian and Macedonian", u"ЂђЉљЊњЋћЏџЃѓЌќЈј"sv,
         QByteArray("\x80\x90\x8A\x9A\x8C\x9C\x8E\x9E\x8F\x9F\x81\x83\x8D\x9D\xA3\xBC")},
        {"punctuation", u"«»–—…€‰™§©®°±µ¶·\u00A0"sv,
         QByteArray("\xAB\xBB\x96\x97\x85\x88\x89\x99\xA7\xA9\xAE\xB0\xB1\xB5\xB6\xB7\xA0")},
        {"NUL kept", u"a\0b"sv, QByteArray("a\0b", 3)},
    };
    for (const RoundTrip &c : cases) {
        SCOPED_TRACE(c.what);
        // Built from pointer and length for the same reason; reading up to a terminator would turn
        // "a\0b" into "a".
        const QString text = QStringView(c.text.data(), qsizetype(c.text.size())).toString();
        EXPECT_EQ(Platform::toCp1251(text), c.bytes);
        EXPECT_EQ(Platform::fromCp1251(c.bytes), text);
    }
}

TEST(Cp1251, CharactersOutsideTheCodePageBecomeQuestionMarks)
{
    const struct
    {
        const char *what;
        const char16_t *text;
        QByteArray bytes;
    } cases[] = {
        {"Latin accent", u"café", QByteArray("caf?")},
        {"Chinese", u"中文", QByteArray("??")},
        {"Greek", u"Ωμ", QByteArray("??")},
        {"surrogate pair, one mark per code unit", u"x😀y", QByteArray("x??y")},
        {"replacement character", u"\uFFFD", QByteArray("?")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Here the text is read up to its terminating zero, which is fine as none of these cases
        // contains one. The emoji is two UTF-16 units, hence two question marks.
        EXPECT_EQ(Platform::toCp1251(QString::fromUtf16(c.text)), c.bytes);
    }
}

TEST(Cp1251, EveryAssignedByteSurvivesARoundTrip)
{
    // An int counter, as an unsigned char would wrap from 255 to 0 and never end the loop.
    for (int b = 0; b < 256; ++b) {
        if (b == 0x98) // the one byte the code page leaves unassigned
            continue;
        const QByteArray one(1, static_cast<char>(b));
        EXPECT_EQ(Platform::toCp1251(Platform::fromCp1251(one)), one) << "byte " << b;
    }
    // Byte 0x98 decodes to a character that the code page can't write back, so it returns as a
    // question mark.
    EXPECT_EQ(Platform::toCp1251(Platform::fromCp1251(QByteArray("\x98"))), QByteArray("?"));
}

TEST(Cp1251, CaseTables)
{
    // In the main alphabet the two cases lie 0x20 apart (0xE0 and 0xC0), but ё and Ё differ by
    // 0x10 and ґ and Ґ by 0x0F, so no single offset would do.
    const struct
    {
        unsigned char lower;
        unsigned char upper;
    } pairs[] = {
        {'a', 'A'},  {'z', 'Z'},  {0xE0, 0xC0}, {0xFF, 0xDF}, // а/А, я/Я
        {0xB8, 0xA8},                                         // ё/Ё
        {0xB4, 0xA5}, {0xBF, 0xAF}, {0xB3, 0xB2}, {0xBA, 0xAA}, {0xA2, 0xA1}, // ґ ї і є ў
        {0x90, 0x80}, {0x83, 0x81}, {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9D, 0x8D}, {0x9E, 0x8E}, {0x9F, 0x8F},
        {0xBC, 0xA3}, {0xBE, 0xBD}, // ј/Ј, ѕ/Ѕ
    };
    for (const auto &p : pairs) {
        // Cast to int, or the bytes would be printed as characters and not as hex numbers.
        SCOPED_TRACE(testing::Message() << std::hex << int(p.lower) << "/" << int(p.upper));
        // Where char is signed, bytes above 0x7F become negative here, so a table lookup must take
        // them as unsigned first.
        const char lo = static_cast<char>(p.lower);
        const char up = static_cast<char>(p.upper);
        EXPECT_EQ(Platform::cp1251Upper(lo), up);
        EXPECT_EQ(Platform::cp1251Lower(up), lo);
        // A letter already in the wanted case stays as it is, so converting twice does no harm.
        EXPECT_EQ(Platform::cp1251Upper(up), up);
        EXPECT_EQ(Platform::cp1251Lower(lo), lo);
    }

    // No case, or the other case lies outside the code page (µ's capital is Greek): unchanged.
    for (const int b : {int('0'), int('?'), int('-'), 0xB9 /* № */, 0xB5 /* µ */, 0x98, 0xA0, 0xAB, 0x00}) {
        SCOPED_TRACE(int(b));
        // 0xB9 and 0xB5 sit among letters such as 0xB8 and 0xB4, so a rule by range instead of by
        // byte would change them wrongly.
        EXPECT_EQ(Platform::cp1251Upper(static_cast<char>(b)), static_cast<char>(b));
        EXPECT_EQ(Platform::cp1251Lower(static_cast<char>(b)), static_cast<char>(b));
    }
}

} // namespace
