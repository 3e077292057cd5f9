// The certificate exchange packet: the streaming reader.
#include "Globals/certpacket/CertificatePacket.h"

#include "Globals/certpacket/PacketTokenizer.h"

#include <memory>
#include <vector>

namespace CertPacket {

namespace {

// A packet whose bytes run on without markup (a packet of blanks, say) would have a token held
// whole; no value of a real packet comes near this.
constexpr qint64 kLongestRun = 16 * 1024 * 1024;

using Token = PacketTokenizer::Token;

} // namespace

struct Reader::Impl
{
    explicit Impl(QIODevice *device) : tokens(device, kLongestRun) {}
    explicit Impl(const QByteArray &bytes) : tokens(bytes) {}

    PacketTokenizer tokens;
    bool started = false;
    bool ended = false;
    qint64 children = 0; // children of dataPacket met so far
    Attributes header;
    Attributes workstation;

    [[noreturn]] void Fail(const QString &what) const { tokens.Fail(what); }

    bool Is(const char *name) const { return tokens.LocalName() == name; }

    // The names of one kind of element's attributes by place: a packet's rows name the same
    // attributes in the same order, so each name is made once rather than once per row.
    struct NameCache
    {
        std::vector<QByteArray> bytes;
        std::vector<QString> names;
    };
    static constexpr qsizetype kCachedNames = 128;
    NameCache rowNames, goodsNames, otherNames;

    // The current element's attributes into out, whose elements (and memory) are reused.
    void ReadAttributes(NameCache &cache, Attributes &out) const
    {
        const qsizetype n = tokens.AttributeCount();
        out.resize(n);
        for (qsizetype k = 0; k < n; ++k) {
            const QByteArrayView name = tokens.AttributeName(k);
            auto &[outName, outValue] = out[k];
            if (k < kCachedNames) {
                if (qsizetype(cache.names.size()) <= k) {
                    cache.bytes.resize(size_t(k) + 1);
                    cache.names.resize(size_t(k) + 1);
                }
                if (cache.bytes[size_t(k)] != name) {
                    cache.bytes[size_t(k)] = name.toByteArray();
                    cache.names[size_t(k)] = QString::fromUtf8(name);
                }
                outName = cache.names[size_t(k)];
            } else {
                outName = QString::fromUtf8(name);
            }
            outValue = tokens.AttributeValue(k);
        }
    }

    // Skips the rest of the element whose start was just read.
    void SkipElement()
    {
        int depth = 1;
        while (depth > 0) {
            const Token t = tokens.Next();
            if (t == Token::StartElement)
                ++depth;
            else if (t == Token::EndElement)
                --depth;
            else
                Fail(QStringLiteral("пакет оборван"));
        }
    }

    // Reads on to the end of the document, so that anything after the root is checked too.
    void Finish()
    {
        if (tokens.Next() != Token::EndDocument)
            Fail(QStringLiteral("данные после корневого элемента"));
        ended = true;
    }
};

Reader::Reader(QIODevice *device) : d(new Impl(device)) {}

Reader::Reader(const QByteArray &bytes) : d(new Impl(bytes)) {}

Reader::~Reader()
{
    delete d;
}

void Reader::ReadStart()
{
    if (d->started)
        return;
    d->started = true;
    if (d->tokens.Next() != Token::StartElement || !d->Is("dataPacket"))
        d->Fail(QStringLiteral("корневой элемент — не dataPacket"));
    d->ReadAttributes(d->otherNames, d->header);
    if (d->tokens.Next() != Token::StartElement || !d->Is("arm"))
        d->Fail(QStringLiteral("пакет не начинается с элемента arm"));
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
        const Token t = d->tokens.Next();
        if (t == Token::EndElement) { // dataPacket
            d->Finish();
            return false;
        }
        if (t != Token::StartElement)
            d->Fail(QStringLiteral("пакет оборван"));
        const qint64 position = d->children++;
        if (!d->Is("row")) {
            d->SkipElement();
            continue;
        }
        d->ReadAttributes(d->rowNames, row.attributes);
        qsizetype goods = 0;
        row.position = position;
        row.goodsList = false;
        // Children of row: uGoodsList with its commodity elements; others are skipped.
        for (;;) {
            const Token c = d->tokens.Next();
            if (c == Token::EndElement) {
                row.goods.resize(goods);
                return true;
            }
            if (c != Token::StartElement)
                d->Fail(QStringLiteral("пакет оборван"));
            if (!d->Is("uGoodsList")) {
                d->SkipElement();
                continue;
            }
            row.goodsList = true;
            for (;;) {
                const Token g = d->tokens.Next();
                if (g == Token::EndElement)
                    break;
                if (g != Token::StartElement)
                    d->Fail(QStringLiteral("пакет оборван"));
                if (d->Is("commodity")) {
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
