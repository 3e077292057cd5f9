// The exchange packet's own XML tokenizer: a strict reader of well-formed UTF-8 XML that hands
// over start and end elements with their attributes and checks (and drops) everything else.
// The packet is flat and large (a million rows of fifty attributes), so it reads straight from
// the bytes: no token object per text, comment or attribute, values decoded only when asked for.
#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

class QIODevice;

namespace CertPacket {

class PacketTokenizer
{
public:
    enum class Token { StartElement, EndElement, EndDocument };

    // From a device, read a buffer at a time; a token (a tag, a text) longer than longestRun
    // bytes is refused rather than held whole.
    PacketTokenizer(QIODevice *device, qint64 longestRun);
    // From bytes (shared, not copied).
    explicit PacketTokenizer(const QByteArray &bytes);

    // The next element boundary; raises EReadError when the document is not well-formed, holds a
    // document type declaration, declares another encoding than UTF-8, or the device fails.
    // An empty element gives its start and its end.
    Token Next();

    // The current element's name without its namespace prefix.
    QByteArrayView LocalName() const { return m_localName; }
    // The current start element's attributes (namespace declarations left out), in document order.
    qsizetype AttributeCount() const { return qsizetype(m_attributes.size()); }
    QByteArrayView AttributeName(qsizetype k) const;
    // The value with its references replaced and blanks normalised as XML says.
    QString AttributeValue(qsizetype k) const;

    // The line the tokenizer stands at (1 at the start).
    qint64 Line() const;
    [[noreturn]] void Fail(const QString &what) const;

private:
    struct Attribute
    {
        qsizetype name, nameLength; // places in the buffer (from the tag's start while it is read)
        qsizetype value, valueLength;
        bool plain;                 // no reference and no blank to normalise: the bytes as they are
    };

    // Byte i of the current token (from m_pos); -1 at the end of the input.
    int At(qsizetype i)
    {
        return m_pos + i < m_end ? static_cast<unsigned char>(m_data[m_pos + i]) : Refill(i);
    }
    int Refill(qsizetype i);
    // Offset (from m_pos, at or after from) of the first occurrence of the text, -1 at the end.
    qsizetype Find(qsizetype from, QByteArrayView text);
    void Consume(qsizetype n);

    void ReadDeclaration();
    qsizetype ReadName(qsizetype at);
    qsizetype SkipBlanks(qsizetype at);
    // The place of the quote that opens an attribute's value, after its name, blanks and '='.
    qsizetype ValueQuote(qsizetype nameEnd);
    // Checks the characters (and, but in raw stretches, the references) of [at, end) of the
    // token; returns whether they hold any reference or blank to normalise.
    bool CheckText(qsizetype at, qsizetype end, int stretch);
    // Checks the reference at at; returns the place after it.
    qsizetype CheckReference(qsizetype at, qsizetype end);
    bool Has(qsizetype at, QByteArrayView text);
    void ReadStartTag();
    void ReadEndTag();
    void CheckNames();
    void Close();
    void SetName(qsizetype at, qsizetype length);

    QIODevice *m_device = nullptr;
    qint64 m_longestRun = 0;
    QByteArray m_buffer; // the bytes; from a device, those read and not consumed yet
    const char *m_data = nullptr;
    qsizetype m_pos = 0, m_end = 0;
    bool m_atEnd = false;
    qint64 m_lines = 0; // line breaks consumed and dropped from the buffer

    // Open elements: their qualified names, one after the other, and where each begins.
    QByteArray m_open;
    std::vector<qsizetype> m_openAt;
    // Namespace prefixes declared and the depth that declared them.
    std::vector<std::pair<QByteArray, size_t>> m_prefixes;
    bool m_rootSeen = false;
    bool m_pendingEnd = false; // an empty element's end is due
    bool m_started = false;
    QByteArray m_name;         // the current element's qualified name
    QByteArrayView m_localName;
    std::vector<Attribute> m_attributes;
    std::vector<quint32> m_seen; // hashes of the current tag's attribute names
};

} // namespace CertPacket
