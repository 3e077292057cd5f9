// The multipart/form-data body: exact bytes for values, files and lines, reading chunk by chunk,
// rewinding and the reported size.
#include "Globals/net/MultipartFormData.h"

#include "Globals/net/bnMsInternet.h"

#include <QBuffer>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

QByteArray ReadInChunks(TMultiPartFormDataStream &stream, qint64 chunk)
{
    QByteArray body;
    QByteArray buffer(chunk, '\0');
    for (;;) {
        const qint64 n = stream.Read(buffer.data(), chunk);
        if (n <= 0)
            break;
        body.append(buffer.constData(), n);
    }
    return body;
}

} // namespace

TEST(MultipartFormData, BoundaryAndContentType)
{
    TMultiPartFormDataStream stream;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^--------\\d{15}$")).match(QString::fromLatin1(stream.BoundaryText())).hasMatch())
        << stream.BoundaryText().constData();
    EXPECT_EQ(stream.BodyContentType(), "multipart/form-data; boundary=" + stream.BoundaryText());
}

TEST(MultipartFormData, EmptyFormIsTheClosingLineAlone)
{
    TMultiPartFormDataStream stream;
    const QByteArray expected = "--" + stream.BoundaryText() + "--\r\n";
    EXPECT_EQ(ReadInChunks(stream, 4096), expected);
    EXPECT_EQ(stream.Size(), expected.size());
    EXPECT_EQ(ReadInChunks(stream, 4096), QByteArray()) << "read to its end, the stream gives nothing more";
}

TEST(MultipartFormData, EveryConnectionOwnsAnEmptyForm)
{
    THttpsConnection connection;
    EXPECT_EQ(connection.FormData().FieldList().Count(), 0);
    EXPECT_EQ(connection.FormData().ReadAll(), "--" + connection.FormData().BoundaryText() + "--\r\n");
}

class MultipartFields : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TFormDataField &value = stream.FieldList().Add();
        value.PartName = "tppn";
        value.PartValue = "7";

        TFormDataField &file = stream.FieldList().Add();
        file.PartName = "packet";
        file.PartFileName = "C:\\QZ7\\send\\day.cod";
        file.PartContentType = "application/octet-stream";
        auto *content = new QBuffer;
        content->setData(QByteArray("\x00\x01payload\xff", 10));
        content->open(QIODevice::ReadOnly);
        file.SetContentStream(content, true);

        TFormDataField &lines = stream.FieldList().Add();
        lines.PartName = "notes";
        lines.SetContentLines({"first", "second"});

        const QByteArray b = stream.BoundaryText();
        expected = "--" + b + "\r\n"
                   "Content-Disposition: form-data; name=\"tppn\"\r\n"
                   "\r\n"
                   "7\r\n"
                   "--" + b + "\r\n"
                   "Content-Disposition: form-data; name=\"packet\"; filename=\"day.cod\"\r\n"
                   "Content-Type: application/octet-stream\r\n"
                   "\r\n"
                   + QByteArray("\x00\x01payload\xff", 10) + "\r\n"
                   "--" + b + "\r\n"
                   "Content-Disposition: form-data; name=\"notes\"\r\n"
                   "\r\n"
                   "\r\n"
                   "first\r\n"
                   "second\r\n"
                   "--" + b + "--\r\n";
    }

    TMultiPartFormDataStream stream;
    QByteArray expected;
};

TEST_F(MultipartFields, RendersValuesFilesAndLines)
{
    EXPECT_EQ(ReadInChunks(stream, 1 << 16), expected);
}

TEST_F(MultipartFields, AnyChunkSizeGivesTheSameBytes)
{
    for (const qint64 chunk : {1, 2, 3, 7, 64, 1 << 20}) {
        SCOPED_TRACE(chunk);
        stream.Seek(0, TBaseStream::SeekOrigin::Beginning);
        EXPECT_EQ(ReadInChunks(stream, chunk), expected);
    }
}

TEST_F(MultipartFields, RewindAfterAPartialReadStartsAgain)
{
    QByteArray head(60, '\0');
    ASSERT_EQ(stream.Read(head.data(), head.size()), head.size());
    EXPECT_EQ(stream.Seek(0, TBaseStream::SeekOrigin::Current), 60);
    EXPECT_EQ(stream.Seek(5, TBaseStream::SeekOrigin::Beginning), 60) << "only a seek to 0 moves";
    EXPECT_EQ(stream.Seek(0, TBaseStream::SeekOrigin::Beginning), 0);
    EXPECT_EQ(ReadInChunks(stream, 100), expected);
}

TEST_F(MultipartFields, SizeIsTheRenderedLength)
{
    EXPECT_EQ(stream.Size(), expected.size());
    EXPECT_EQ(stream.ReadAll(), expected);
}

TEST_F(MultipartFields, WritingChangesNothing)
{
    EXPECT_EQ(stream.Write("abc", 3), 0);
    EXPECT_EQ(stream.ReadAll(), expected);
}
