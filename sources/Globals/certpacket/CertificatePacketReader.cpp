// The certificate exchange packet: the streaming reader.
#include "Globals/certpacket/CertificatePacket.h"

#include <QBuffer>
#include <QXmlStreamReader>

#include <cstring>
#include <memory>
#include <vector>

namespace CertPacket {

namespace {

// The XML reader holds a text or an attribute value whole until its end: a packet whose bytes
// run on without markup (a packet of blanks, say) would take any amount of memory. No value of a
// real packet comes near this.
constexpr qint64 kLongestRun = 16 * 1024 * 1024;

// Passes the device's bytes on and fails once more than kLongestRun of them come without a '<'.
class MarkupGuard : public QIODevice
{
public:
    // Unbuffered: the XML reader keeps a buffer of its own, a second one would only copy.
    explicit MarkupGuard(QIODevice *in) : m_in(in) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    bool Tripped() const { return m_tripped; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_tripped)
            return -1;
        const qint64 n = m_in->read(data, maxSize);
        if (n <= 0)
            return n;
        const auto *first = static_cast<const char *>(std::memchr(data, '<', size_t(n)));
        if (!first) {
            m_run += n;
        } else {
            m_run += first - data;
            if (m_run <= kLongestRun)
                m_run = n - 1 - (static_cast<const char *>(memrchr(data, '<', size_t(n))) - data);
        }
        if (m_run > kLongestRun) {
            m_tripped = true;
            return -1;
        }
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QIODevice *m_in;
    qint64 m_run = 0;
    bool m_tripped = false;
};

} // namespace

struct Reader::Impl
{
    std::unique_ptr<QBuffer> buffer; // when reading bytes
    std::unique_ptr<MarkupGuard> guard; // when reading a device
    QXmlStreamReader xml;
    bool started = false;
    bool ended = false;
    qint64 children = 0; // children of dataPacket met so far
    Attributes header;
    Attributes workstation;

    [[noreturn]] void Fail(const QString &what)
    {
        throw EReadError(QStringLiteral("packet, line %1: %2").arg(xml.lineNumber()).arg(what).toStdString());
    }

    // The next start or end element; a document type declaration or a parse error fails.
    QXmlStreamReader::TokenType NextElementToken()
    {
        for (;;) {
            const QXmlStreamReader::TokenType t = xml.readNext();
            if (guard && guard->Tripped())
                Fail(QStringLiteral("more than %1 bytes without markup").arg(kLongestRun));
            if (xml.hasError())
                Fail(xml.errorString());
            switch (t) {
            case QXmlStreamReader::DTD:
                // No declarations and no entities of the sender's are taken in.
                Fail(QStringLiteral("a document type declaration is not allowed"));
            case QXmlStreamReader::StartElement:
            case QXmlStreamReader::EndElement:
            case QXmlStreamReader::EndDocument:
                return t;
            default:
                break;
            }
        }
    }

    // The names of one kind of element's attributes by place: a packet's rows name the same
    // attributes in the same order, so each name is made once rather than once per row.
    using NameCache = std::vector<QString>;
    static constexpr qsizetype kCachedNames = 128;
    NameCache rowNames, goodsNames, otherNames;

    // The current element's attributes into out, whose elements (and memory) are reused.
    void ReadAttributes(NameCache &names, Attributes &out) const
    {
        const QXmlStreamAttributes attrs = xml.attributes();
        out.resize(attrs.size());
        for (qsizetype k = 0; k < attrs.size(); ++k) {
            const QXmlStreamAttribute &a = attrs.at(k);
            const QStringView name = a.qualifiedName();
            auto &[outName, outValue] = out[k];
            if (k < kCachedNames) {
                if (qsizetype(names.size()) <= k)
                    names.resize(size_t(k) + 1);
                QString &known = names[size_t(k)];
                if (known != name)
                    known = name.toString();
                outName = known;
            } else {
                outName = name.toString();
            }
            outValue = a.value().toString();
        }
    }

    // Skips the rest of the element whose start was just read.
    void SkipElement()
    {
        int depth = 1;
        while (depth > 0) {
            const auto t = NextElementToken();
            if (t == QXmlStreamReader::StartElement)
                ++depth;
            else if (t == QXmlStreamReader::EndElement)
                --depth;
            else
                Fail(QStringLiteral("unexpected end"));
        }
    }

    // Reads on to the end of the document, so that anything after the root is checked too.
    void Finish()
    {
        if (NextElementToken() != QXmlStreamReader::EndDocument)
            Fail(QStringLiteral("content after the document element"));
        ended = true;
    }
};

Reader::Reader(QIODevice *device) : d(new Impl)
{
    d->guard = std::make_unique<MarkupGuard>(device);
    d->xml.setDevice(d->guard.get());
}

Reader::Reader(const QByteArray &bytes) : d(new Impl)
{
    d->buffer = std::make_unique<QBuffer>();
    d->buffer->setData(bytes);
    d->buffer->open(QIODevice::ReadOnly);
    d->xml.setDevice(d->buffer.get());
}

Reader::~Reader()
{
    delete d;
}

void Reader::ReadStart()
{
    if (d->started)
        return;
    d->started = true;
    if (d->NextElementToken() != QXmlStreamReader::StartElement || d->xml.name() != QLatin1String("dataPacket"))
        d->Fail(QStringLiteral("the document element is not dataPacket"));
    d->ReadAttributes(d->otherNames, d->header);
    if (d->NextElementToken() != QXmlStreamReader::StartElement || d->xml.name() != QLatin1String("arm"))
        d->Fail(QStringLiteral("the packet does not begin with arm"));
    d->ReadAttributes(d->otherNames, d->workstation);
    d->SkipElement();
    d->children = 1;
}

const Attributes &Reader::HeaderAttributes()
{
    ReadStart();
    return d->header;
}

const Attributes &Reader::WorkstationAttributes()
{
    ReadStart();
    return d->workstation;
}

bool Reader::NextRow(PacketRow &row)
{
    ReadStart();
    while (!d->ended) {
        const auto t = d->NextElementToken();
        if (t == QXmlStreamReader::EndElement) { // dataPacket
            d->Finish();
            return false;
        }
        if (t != QXmlStreamReader::StartElement)
            d->Fail(QStringLiteral("unexpected end"));
        const qint64 position = d->children++;
        if (d->xml.name() != QLatin1String("row")) {
            d->SkipElement();
            continue;
        }
        d->ReadAttributes(d->rowNames, row.attributes);
        qsizetype goods = 0;
        row.position = position;
        row.goodsList = false;
        // Children of row: uGoodsList with its commodity elements; others are skipped.
        for (;;) {
            const auto c = d->NextElementToken();
            if (c == QXmlStreamReader::EndElement) {
                row.goods.resize(goods);
                return true;
            }
            if (c != QXmlStreamReader::StartElement)
                d->Fail(QStringLiteral("unexpected end"));
            if (d->xml.name() != QLatin1String("uGoodsList")) {
                d->SkipElement();
                continue;
            }
            row.goodsList = true;
            for (;;) {
                const auto g = d->NextElementToken();
                if (g == QXmlStreamReader::EndElement)
                    break;
                if (g != QXmlStreamReader::StartElement)
                    d->Fail(QStringLiteral("unexpected end"));
                if (d->xml.name() == QLatin1String("commodity")) {
                    if (goods == row.goods.size())
                        row.goods.emplaceBack();
                    d->ReadAttributes(d->goodsNames, row.goods[goods++]);
                }
                d->SkipElement();
            }
        }
    }
    return false;
}

} // namespace CertPacket
