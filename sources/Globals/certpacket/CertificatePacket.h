// The certificate exchange packet: the one document in which certificates travel between a
// workstation and the central database (root dataPacket, then arm, then one row per certificate
// with its goods). One writer and one streaming reader, shared by QZ7 and Quillon.
//
// The writer takes the values as the store holds them (wide texts already decoded, dates and
// numbers as SQLite gives them) and applies the conversions of each attribute itself:
//  - invalid XML characters removed: U+0000-U+0008, U+000B, U+000C, U+000E-U+001F, U+FFFE and
//    U+FFFF; a lone surrogate becomes U+FFFD (every text attribute, modificationComment too);
//  - line breaks of the texts that carry them (comment, the parties, transport, supportInfo,
//    tppInfo, modificationComment and every goods value): CR dropped, LF written as "&#xA;";
//    elsewhere a line break is written as it is (a reader sees a blank);
//  - TAB is written as "&#x9;" so that it survives the reader's attribute normalisation;
//  - names cut to 70 characters, never between the two halves of a surrogate pair;
//  - "&", "<" and '"' as entity references; text a user typed ("&#xA;" included) is written
//    so that it reads back as typed.
// Output is UTF-8 and goes to a sink as it is made, so a packet of any size needs no memory of
// its own size.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <array>
#include <functional>
#include <stdexcept>

namespace CertPacket {

// A certificate that cannot be written; the message begins with its registration number.
class ERowError : public std::runtime_error
{
public:
    ERowError(const QString &referenceNo, const QString &reason);
    const QString &referenceNo() const { return m_referenceNo; }
    const QString &reason() const { return m_reason; }

private:
    QString m_referenceNo;
    QString m_reason;
};

// A packet that cannot be read (not well-formed, wrong root, a document type declaration, an
// encoding other than UTF-8).
class EReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Attributes of dataPacket.
struct Header
{
    QString program = QStringLiteral("QZ7.exe");
    QString programVersion = QStringLiteral("12");
    QString programFullVersion = QStringLiteral("1.6.1.8");
    qint64 numTpp = 0;
    qint64 numArm = 0;
    QString dateOfCreate; // "DD.MM.YYYY"
};

// Attributes of arm: the workstation's facts and its counts by status.
struct Workstation
{
    QString lastKnownChange; // empty is written as "0"
    QString netVersion, programPath, memory, driveCapacity, freeSpace, cpu, defaultBrowser, osVersion;
    qint64 stat7 = 0, stat8 = 0, stat9 = 0, stat10 = 0, stat11 = 0;
};

// One goods row of dcod: d6, d71, d72, d8, d9, d101, d102, d11 as wide texts.
using GoodsValues = std::array<QString, 8>;

// One certificate as the store holds it. The QVariant members carry SQLite's value as read
// (null, integer, real or text); the QString members the decoded text (an SQL NULL reads as
// the empty text, as the store's readers give it).
struct CertificateValues
{
    QString comment;
    QVariant status;
    QVariant blankNumber; // d01
    QString referenceNo, issuedIn;
    QVariant created; // x1
    QString expert;   // x2
    QVariant tppNumber, armNumber;
    QString sender, exporter, recipient, importer, transport, supportInfo, tppInfo;
    QVariant issued; // d112
    QString madeIn, forCountry;
    QVariant declaration; // d123
    QString declaratorFio;
    QVariant modified; // DateBad
    QString modifierExpert, modificationComment, issueExpert;
    QString hasDuplicate, replacedBy, replacementFor, duplicateFor;
    std::array<QVariant, 13> fontSizes;
    QVariant actPresent; // actPresent14
    QVariant actDate;    // actDate14: a day number
    QString actNumber;
    QList<GoodsValues> goods;
};

// Names and values of one element's attributes in document order, as a reader gives them.
using Attributes = QList<QPair<QString, QString>>;

struct PacketRow
{
    Attributes attributes;
    QList<Attributes> goods;
    // Place among the children of dataPacket (arm is 0), counting the elements skipped too.
    qint64 position = -1;
    // Whether the row holds a uGoodsList (a row without one is incomplete).
    bool goodsList = false;
    // The value of the attribute, or a null QString when it is absent.
    QString value(const QString &name) const;
};

// The names of the goods attributes in their order.
const std::array<QString, 8> &GoodsAttributeNames();

// ---- Value conversions (exposed for their tests and for the readers of other formats) ----

// Removes the characters XML cannot hold (see above); a lone surrogate becomes U+FFFD.
QString CleanXmlText(const QString &text);
// The first 70 UTF-16 code units, one less when the 70th is the first half of a pair.
QString CutName(const QString &text);
// A date value as "DD.MM.YYYY"; null for a null value; raises std::invalid_argument for a value
// that is no date.
QString DateValueText(const QVariant &value);

// Writes one packet. Begin, then Row for each certificate, then End; bytes go to the sink in
// pieces as they are made.
class Writer
{
public:
    using Sink = std::function<void(const QByteArray &bytes)>;
    explicit Writer(Sink sink);

    void Begin(const Header &header, const Workstation &workstation);
    // Converts the whole row first: a row that fails (ERowError) writes nothing.
    void Row(const CertificateValues &row);
    void End();

    qint64 RowCount() const { return m_rows; }

private:
    void Flush(bool force);

    Sink m_sink;
    QByteArray m_buffer;
    qint64 m_rows = 0;
};

// Reads a packet element by element from a device (or bytes), keeping no more than one row.
class Reader
{
public:
    // From a device the packet is read a buffer at a time; a run of more than 16 MiB without
    // markup is refused (EReadError) rather than held whole.
    explicit Reader(class QIODevice *device);
    explicit Reader(const QByteArray &bytes);
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // dataPacket's and arm's attributes; raises EReadError when the packet does not begin so.
    const Attributes &HeaderAttributes();
    const Attributes &WorkstationAttributes();
    // The next row; false at the end of the packet. Raises EReadError on a malformed packet.
    bool NextRow(PacketRow &row);

private:
    void ReadStart();
    struct Impl;
    Impl *d;
};

} // namespace CertPacket
