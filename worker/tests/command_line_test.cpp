// The worker's reading of its command line, in process: words, integers, the start values,
// the fields of each operation and the reply line.
#include "worker/WorkerCommand.h"

#include <gtest/gtest.h>

using namespace Quillon;

// Checks the command-line rules from the bottom up: words, then integers, then the three start
// values, then the fields of single operations, and last the reply line and the set of known
// codes. Most tests walk a table of literal command lines, and nothing here starts a worker
// process. Standard input is replaced by SecretReader lambdas, which lets a test choose the
// password and count how often it is asked for.
TEST(WorkerCommandLine, FieldsAreCommaWordsWhereEmptyFieldsDoNotExist)
{
    struct Case
    {
        const char *text;
        int n;
        const char *field;
    } const cases[] = {
        {"6,1234,1029,2,1.6.1.8", 4, "2"},
        {"6,1234,1029,2,1.6.1.8", 5, "1.6.1.8"},
        {"6,1234,1029,,1.6.1.8", 4, "1.6.1.8"}, // an empty field shifts the later ones
        {"6,1234,1029,,1.6.1.8", 5, ""},
        {",,2,1234", 1, "2"},                   // leading commas skipped
        {"11,1234,1026", 4, ""},                // a missing word is empty
        {"1,9,1025,0,/tmp/my packets/p.xml", 5, "/tmp/my packets/p.xml"}, // blanks mean nothing
        {"1,9,1025,0,/tmp/a,b.xml", 5, "/tmp/a"}, // a comma ends the field
        {"1,9,1025,0,\"/tmp/q\"", 5, "\"/tmp/q\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The word number is added to the message because the same text stands in the table with
        // different numbers.
        EXPECT_EQ(TWorkerCommandLine(QString::fromUtf8(c.text)).Field(c.n), QString::fromUtf8(c.field)) << c.n;
    }
    // Arguments the shell split at blanks come back joined by one blank.
    EXPECT_EQ(TWorkerCommandLine::FromArguments({"1,9,1025,0,/tmp/my", "packets/p.xml"}).Field(5),
              QStringLiteral("/tmp/my packets/p.xml"));
}

// The table straddles the upper 32-bit limit: 2147483647 is accepted and 2147483648 is not.
TEST(WorkerCommandLine, IntegersAreDecimalOnly)
{
    struct Case
    {
        const char *text;
        // Optional, so that a valid 0 stays distinct from text that is no integer.
        std::optional<qint32> value;
    } const cases[] = {
        {"0", 0}, {"1025", 1025}, {"-1", -1}, {"+7", 7}, {"2147483647", 2147483647},
        {"2147483648", std::nullopt}, {"", std::nullopt}, {" 5", std::nullopt}, {"5 ", std::nullopt},
        {"0x10", std::nullopt}, {"$10", std::nullopt}, {"1.6.1.8", std::nullopt}, {"-", std::nullopt},
        {"١٢", std::nullopt}, // digits of another script are no decimal integer
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecimalInteger(QString::fromUtf8(c.text)), c.value) << c.text;
}

// The low byte is what remains modulo 256: 257 is 256 + 1 and gives 1, and -255 + 256 gives 1 as
// well.
TEST(WorkerCommandLine, StartValuesTakeTheLowByteOfTheCodeAndNameTheFirstBadField)
{
    struct Case
    {
        const char *text;
        int badField;
        // In rows with a bad field this and the next two columns are fillers that are not
        // compared.
        int operation;
        qint32 window;
        quint32 message;
    } const cases[] = {
        {"6,1234,1029,2,1.6.1.8", 0, 6, 1234, 1029},
        {"257,1,1025", 0, 1, 1, 1025},
        {"-255,1,1025", 0, 1, 1, 1025},
        {"abc,1234,1025", 1, 0, 0, 0},
        {"2,wnd,1025", 2, 0, 0, 0},
        {"2,1234", 3, 0, 0, 0},
        {"2,,1025,1.6.1.8", 3, 0, 0, 0}, // the empty window field shifts the version into field 3
        {"", 1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const TStartRead read = ReadStartValues(TWorkerCommandLine(QString::fromUtf8(c.text)));
        EXPECT_EQ(read.badField, c.badField);
        // Values must be present exactly when no field is bad. An assertion, so a mismatch ends
        // the test at this row.
        ASSERT_EQ(read.values.has_value(), c.badField == 0);
        if (read.values) {
            EXPECT_EQ(read.values->operation, c.operation);
            EXPECT_EQ(read.values->window, c.window);
            EXPECT_EQ(read.values->message, c.message);
        }
    }
}

TEST(WorkerCommandLine, OperationFieldsFollowTheCode)
{
    const SecretReader noInput = [] { return QString(); };
    TOperationFields f = ReadOperationFields(6, TWorkerCommandLine("6,1,1029,2,1.6.1.8"), noInput);
    EXPECT_EQ(f.integer, 2);
    EXPECT_EQ(f.version, QStringLiteral("1.6.1.8"));

    // For code 9 the integer is word 4, the version word 5 and the text word 6, whose blank does
    // not split it.
    f = ReadOperationFields(9, TWorkerCommandLine("9,1,1032,3,1.6.1.8,item text"), noInput);
    EXPECT_EQ(f.integer, 3);
    EXPECT_EQ(f.text, QStringLiteral("item text"));

    // For code 12 the integer comes late: words 5 to 7 are the logins and the password, word 8 is
    // 42 and word 9 the name. Word 4 is not compared here.
    f = ReadOperationFields(12, TWorkerCommandLine("12,1,1027,ignored,expert,pw,user,42,Expert Name"), noInput);
    EXPECT_EQ(f.expertLogin, QStringLiteral("expert"));
    EXPECT_EQ(f.expertPassword, QStringLiteral("pw"));
    EXPECT_EQ(f.userLogin, QStringLiteral("user"));
    EXPECT_EQ(f.integer, 42);
    EXPECT_EQ(f.expertName, QStringLiteral("Expert Name"));

    // Integer fields that are not integers, or missing.
    for (const char *text : {"6,1,1029,,1.6.1.8", "1,1,1025", "8,1,1031,x,1.6.1.8",
                             "12,1,1027,v,expert,pw,user,abc,Name", "12,1,1027,v,expert,pw,user"}) {
        const TWorkerCommandLine line{QString::fromUtf8(text)};
        const auto start = ReadStartValues(line);
        // Fields 1 to 3 must be readable, so that the exception expected next can only concern the
        // operation's own fields.
        ASSERT_TRUE(start.values);
        EXPECT_THROW(ReadOperationFields(start.values->operation, line, noInput), EWorkerField) << text;
    }
}

TEST(WorkerCommandLine, PasswordFieldFromStandardInput)
{
    // Counts the calls, since asking for the line when no password field wants it would consume
    // input.
    int reads = 0;
    const SecretReader input = [&reads] {
        ++reads;
        return QStringLiteral("p,a ss");
    };
    const TOperationFields f =
        ReadOperationFields(12, TWorkerCommandLine("12,1,1027,v,expert,@stdin,user,42,Name"), input);
    // The comma and the blank survive because the secret replaces the field after the line was
    // split into words.
    EXPECT_EQ(f.expertPassword, QStringLiteral("p,a ss"));
    EXPECT_EQ(reads, 1);
    // Only the password field stands for the input; other operations never read it.
    ReadOperationFields(2, TWorkerCommandLine("2,1,1025,@stdin"), input);
    // Here "@stdin" stands in word 5, the expert login, and is therefore ordinary text; the count
    // stays at 1.
    ReadOperationFields(12, TWorkerCommandLine("12,1,1027,v,@stdin,pw,user,42,Name"), input);
    EXPECT_EQ(reads, 1);
}

TEST(WorkerCommandLine, ReplyLineIsDecimalWithSignedFirstParameter)
{
    // The three replies cover a negative wParam, a message given in hexadecimal (0x40a is 1034)
    // and the largest unsigned message, which a signed conversion would print as -1.
    EXPECT_EQ((TWorkerReply{1025, -1, 2}).Line(), QByteArray("QZ7R 1025 -1 2\n"));
    EXPECT_EQ((TWorkerReply{0x40a, 0, 1}).Line(), QByteArray("QZ7R 1034 0 1\n"));
    EXPECT_EQ((TWorkerReply{4294967295u, 2147483647, 2}).Line(), QByteArray("QZ7R 4294967295 2147483647 2\n"));
}

TEST(WorkerCommandLine, KnownOperationCodes)
{
    // The counter is an int because a quint8 would wrap from 255 to 0 and the loop would not end.
    // Known are 1 to 12 without 4, eleven codes.
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(IsKnownOperation(static_cast<quint8>(code)), code >= 1 && code <= 12 && code != 4) << code;
}
