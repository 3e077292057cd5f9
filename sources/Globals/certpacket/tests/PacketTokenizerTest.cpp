// The packet's own tokenizer beside QXmlStreamReader: on tricky documents both must take the
// same decision (read or refuse) and, when they read, give the same elements and attribute values.
#include "Globals/certpacket/CertificatePacket.h"
#include "Globals/certpacket/PacketTokenizer.h"

#include <QBuffer>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace CertPacket;

namespace {

// The elements of a document as "<name a=v ...>" and "</name>", or "refused".
QStringList ByQt(const QByteArray &bytes)
{
    QXmlStreamReader xml(bytes);
    QStringList out;
    while (!xml.atEnd()) {
        const auto t = xml.readNext();
        // Qt's reader accepts a document type declaration while the tokenizer refuses it, so the
        // refusal is made here to keep the two comparable.
        if (t == QXmlStreamReader::DTD)
            return {QStringLiteral("refused")};
        if (t == QXmlStreamReader::StartElement) {
            QString e = QLatin1Char('<') + xml.name().toString();
            // Qt lists namespace declarations apart from attributes(), which matches the tokenizer
            // leaving them out of its count.
            for (const QXmlStreamAttribute &a : xml.attributes())
                e += QLatin1Char(' ') + a.qualifiedName().toString() + QLatin1Char('=') + a.value().toString();
            out << e + QLatin1Char('>');
        } else if (t == QXmlStreamReader::EndElement) {
            out << QStringLiteral("</") + xml.name().toString() + QLatin1Char('>');
        }
    }
    // An error also ends the loop above, so it is looked for afterwards. Elements gathered before
    // it are dropped: the comparison covers the decision, not how far each reader got.
    if (xml.hasError())
        return {QStringLiteral("refused")};
    return out;
}

QStringList ByTokenizer(PacketTokenizer &tokens)
{
    QStringList out;
    try {
        for (;;) {
            const auto t = tokens.Next();
            if (t == PacketTokenizer::Token::EndDocument)
                return out;
            if (t == PacketTokenizer::Token::StartElement) {
                // The names are views that own no bytes, so they are turned into strings before
                // the next call of Next.
                QString e = QLatin1Char('<') + QString::fromUtf8(tokens.LocalName());
                for (qsizetype k = 0; k < tokens.AttributeCount(); ++k)
                    e += QLatin1Char(' ') + QString::fromUtf8(tokens.AttributeName(k)) + QLatin1Char('=')
                       + tokens.AttributeValue(k);
                out << e + QLatin1Char('>');
            } else {
                out << QStringLiteral("</") + QString::fromUtf8(tokens.LocalName()) + QLatin1Char('>');
            }
        }
    } catch (const EReadError &) {
        return {QStringLiteral("refused")};
    }
}

QStringList FromBytes(const QByteArray &bytes)
{
    PacketTokenizer tokens(bytes);
    return ByTokenizer(tokens);
}

// Through a device that hands over one byte a read: every token is cut at every place.
class Trickle : public QBuffer
{
protected:
    // A read shorter than asked for is not the end of the input, so the tokenizer has to keep
    // asking. Taking the minimum leaves a request for 0 bytes at 0.
    qint64 readData(char *data, qint64 maxSize) override { return QBuffer::readData(data, std::min<qint64>(maxSize, 1)); }
};

QStringList FromDevice(const QByteArray &bytes)
{
    Trickle device;
    // The data is set before opening, as QBuffer ignores setData once it is open.
    device.setData(bytes);
    device.open(QIODevice::ReadOnly);
    // Far above the length of any case below, so the bound on a run never decides the outcome.
    PacketTokenizer tokens(&device, 1 << 20);
    return ByTokenizer(tokens);
}

} // namespace

TEST(PacketTokenizer, DecidesAsAStrictXmlReaderDoes)
{
    // No results are written down, since ByQt supplies them. By XML's rules the tab and line
    // breaks in "x\ty\nz\r\nw\rv" each become a blank, CR LF only one, giving "x y z w v", while a
    // line feed given as &#xA; stays a line feed. Among the bad bytes, C0 AF is '/' (2F) spread
    // over two bytes, ED A0 80 is the surrogate D800, and EF BF BE is U+FFFE.
    const struct
    {
        const char *what;
        QByteArray xml;
    } cases[] = {
        {"a packet", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                     "<dataPacket version=\"2.0\"><arm a=\"1\"/>\r\n<row n='x'><uGoodsList><commodity d6=\"1\"/>"
                     "</uGoodsList></row></dataPacket>\n"},
        {"a byte-order mark", "\xEF\xBB\xBF<a/>"},
        {"the five entities", "<a v=\"&lt;&gt;&amp;&apos;&quot;\">&lt;&amp;</a>"},
        {"character references", "<a v=\"&#x41;&#1046;&#x1F600;&#xA;&#9;&#xD;\"/>"},
        {"blanks in values normalised", "<a v=\"x\ty\nz\r\nw\rv\"/>"},
        {"Cyrillic names and values", "<документ имя=\"Иванов\"/>"},
        {"comments, instructions and CDATA", "<!-- c --><?pi x?><a><!--<b>--><![CDATA[<&]]>t<?q?></a><!-- e -->"},
        {"single quotes holding double ones", "<a v='say \"hi\"'/>"},
        {"a declared namespace", "<p:a xmlns:p=\"urn:x\" p:v=\"1\" xmlns=\"urn:y\"><p:b/></p:a>"},
        {"blanks in tags", "<a  v = \"1\"\n w=\"2\" ></a >"},
        {"an undeclared entity", "<a v=\"&nbsp;\"/>"},
        {"an entity in text", "<a>&copy;</a>"},
        {"an unclosed reference", "<a v=\"&amp\"/>"},
        {"a reference to NUL", "<a v=\"&#0;\"/>"},
        {"a reference to a surrogate", "<a v=\"&#xD800;\"/>"},
        {"a reference beyond Unicode", "<a v=\"&#x110000;\"/>"},
        {"a control character", "<a v=\"\x01\"/>"},
        {"bad UTF-8", "<a v=\"\xC3\x28\"/>"},
        {"an overlong UTF-8", "<a v=\"\xC0\xAF\"/>"},
        {"an encoded surrogate", "<a v=\"\xED\xA0\x80\"/>"},
        {"U+FFFE", "<a v=\"\xEF\xBF\xBE\"/>"},
        {"'<' in a value", "<a v=\"<\"/>"},
        {"an unquoted value", "<a v=1/>"},
        {"an attribute twice", "<a v=\"1\" v=\"2\"/>"},
        {"no blank between attributes", "<a v=\"1\"w=\"2\"/>"},
        {"bad nesting", "<a><b></a></b>"},
        {"an end tag too many", "<a></a></a>"},
        {"a second root", "<a/><b/>"},
        {"text after the root", "<a/>x"},
        {"text before the root", "x<a/>"},
        {"truncated in a tag", "<a><b v=\"1"},
        {"truncated in an element", "<a><b/>"},
        {"truncated in a comment", "<a><!-- c"},
        {"truncated in CDATA", "<a><![CDATA[x"},
        {"empty", ""},
        {"blanks only", " \n "},
        {"a document type declaration", "<!DOCTYPE a><a/>"},
        {"a declaration not at the start", " <?xml version=\"1.0\"?><a/>"},
        {"a declaration of another version", "<?xml version=\"1.1\"?><a/>"},
        {"']]>' in text", "<a>]]></a>"},
        {"'--' in a comment", "<a><!-- a -- b --></a>"},
        {"CDATA outside the root", "<![CDATA[x]]><a/>"},
        {"an undeclared prefix", "<p:a/>"},
        {"a name starting with a digit", "<1a/>"},
        {"'<' alone", "<a>< b/></a>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList expected = ByQt(c.xml);
        // The same document goes in whole and then byte by byte. If only the second check fails,
        // the fault lies in how a token is carried over a refill, not in the XML rules.
        EXPECT_EQ(FromBytes(c.xml), expected);
        EXPECT_EQ(FromDevice(c.xml), expected);
    }
}

// Where the packet's reader is stricter on purpose: a packet is UTF-8 and says so, if at all.
TEST(PacketTokenizer, RefusesOtherEncodings)
{
    // The result is written out here because Qt's reader cannot serve as the measure. The
    // documents are plain ASCII throughout, so nothing but the declared name can cause the
    // refusal.
    const QByteArray cases[] = {
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a/>",
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>",
    };
    for (const QByteArray &xml : cases) {
        SCOPED_TRACE(xml.constData());
        EXPECT_EQ(FromBytes(xml), QStringList{QStringLiteral("refused")});
    }
    // The encoding's name is compared without regard to case.
    EXPECT_EQ(FromBytes("<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>"), QStringList({"<a>", "</a>"}));
}

// An error names the line it was met on.
TEST(PacketTokenizer, ErrorsNameTheirLine)
{
    PacketTokenizer tokens(QByteArray("<a>\n<b>\n\n</a>"));
    try {
        while (tokens.Next() != PacketTokenizer::Token::EndDocument) {
        }
        FAIL() << "bad nesting read";
    } catch (const EReadError &e) {
        EXPECT_NE(std::string(e.what()).find("строка 4"), std::string::npos) << e.what();
    }
}

// A reader made from bytes that were a temporary keeps them: the day packet is read so.
TEST(PacketTokenizer, AReaderKeepsTheBytesItWasGiven)
{
    // Large enough to be given back to the system when freed.
    const auto packet = [] {
        return "<dataPacket><arm/><row referenceNo=\"RUDE4500000001\"><uGoodsList/></row><!--" + QByteArray(1 << 20, ' ')
             + "--></dataPacket>";
    };
    // The temporary array is gone after this statement, so the reader has to hold its own share of
    // the bytes.
    Reader reader(packet());
    // Asks for a block of the same size and fills it with x, so a reader left with a bare pointer
    // would probably find these bytes in place of the packet.
    const QByteArray overwrite(packet().size(), 'x'); // takes the freed place, if anything does
    PacketRow row;
    ASSERT_TRUE(reader.NextRow(row));
    EXPECT_EQ(row.value(QStringLiteral("referenceNo")), QStringLiteral("RUDE4500000001"));
    // This call has to pass over the megabyte of comment to reach the closing tag, so the bytes at
    // the far end are checked too.
    EXPECT_FALSE(reader.NextRow(row));
}
