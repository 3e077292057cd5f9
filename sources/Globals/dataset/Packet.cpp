// Packet reader and writer over pugixml. Rows are read attribute by attribute against a
// precomputed list of UTF-8 field names (tried in field order first), so a large dictionary
// loads without building a name lookup per row.
#include "Globals/dataset/Packet.h"

#include "Globals/dataset/DataSetInternal.h"

#include <pugixml.hpp>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

using namespace DataSetValues;

namespace {

// ---------------------------------------------------------------------------------------------
// Field types

const char *typeName(const FieldDef &d)
{
    // The inverse of the type mapping in readFields, so the two must change together. AutoInc
    // shares "i4" with Integer and both blob kinds share "bin.hex"; the SUBTYPE attribute added by
    // writeFields tells them apart.
    switch (d.type) {
    case FieldType::String: return "string";
    case FieldType::WideString: return "string.uni";
    case FieldType::SmallInt: return "i2";
    case FieldType::Integer:
    case FieldType::AutoInc: return "i4";
    case FieldType::LargeInt: return "i8";
    case FieldType::Boolean: return "boolean";
    case FieldType::Float: return "r8";
    case FieldType::Date: return "date";
    case FieldType::DateTime: return "dateTime";
    case FieldType::Blob: return "bin.hex";
    case FieldType::Nested: return "nested";
    }
    return "string";
}

[[noreturn]] void packetError(const QString &message)
{
    throw EPacketError(message.toStdString());
}

bool sameText(const char *a, const char *b)
{
    return std::strcmp(a, b) == 0;
}

bool sameTextNoCase(const char *a, const char *b)
{
    // Folds ASCII letters alone and does not depend on the locale, which suits the fixed words of
    // the format.
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    // The loop stops at the end of the shorter text. The characters are equal here only if both
    // texts ended, so "ab" and "abc" differ.
    return *a == *b;
}

std::vector<FieldDef> readFields(const pugi::xml_node &fields)
{
    std::vector<FieldDef> defs;
    for (pugi::xml_node f = fields.child("FIELD"); f; f = f.next_sibling("FIELD")) {
        // pugixml returns an empty text for a missing attribute and not a null pointer, so these
        // can be read without checks.
        const char *name = f.attribute("attrname").value();
        const char *type = f.attribute("fieldtype").value();
        const char *subtype = f.attribute("SUBTYPE").value();
        if (!*name)
            packetError(QStringLiteral("Поле без имени"));
        FieldDef d;
        d.name = QString::fromUtf8(name);
        // Names are compared without case because filter binding looks them up that way and takes
        // the first match. A nested list is checked by its own call, so a child field may repeat a
        // name of its parent's list.
        for (const FieldDef &o : defs)
            if (o.name.compare(d.name, Qt::CaseInsensitive) == 0)
                packetError(QStringLiteral("Поле \"%1\" описано дважды").arg(d.name));
        if (sameText(type, "string")) {
            d.type = FieldType::String;
        } else if (sameText(type, "string.uni")) {
            d.type = FieldType::WideString;
        } else if (sameText(type, "i2")) {
            d.type = FieldType::SmallInt;
        } else if (sameText(type, "i4")) {
            d.type = sameTextNoCase(subtype, "Autoinc") ? FieldType::AutoInc : FieldType::Integer;
        } else if (sameText(type, "i8")) {
            d.type = FieldType::LargeInt;
        } else if (sameText(type, "boolean")) {
            d.type = FieldType::Boolean;
        } else if (sameText(type, "r8")) {
            d.type = FieldType::Float;
        } else if (sameText(type, "date")) {
            d.type = FieldType::Date;
        } else if (sameText(type, "dateTime")) {
            d.type = FieldType::DateTime;
        } else if (sameText(type, "bin.hex")) {
            d.type = FieldType::Blob;
            // A missing or unknown SUBTYPE gives Binary.
            d.blobSubtype = sameTextNoCase(subtype, "WideText") ? BlobSubtype::WideText : BlobSubtype::Binary;
        } else if (sameText(type, "nested")) {
            d.type = FieldType::Nested;
            const pugi::xml_node inner = f.child("FIELDS");
            if (!inner)
                packetError(QStringLiteral("У вложенного поля \"%1\" нет списка полей").arg(d.name));
            // The inner list has the same layout as the outer one, so nesting can go to any depth.
            // An empty inner list is refused, as rowsOf refuses an empty outer one.
            d.children = readFields(inner);
            if (d.children.empty())
                packetError(QStringLiteral("У вложенного поля \"%1\" нет полей").arg(d.name));
        } else {
            packetError(QStringLiteral("У поля \"%1\" неизвестный тип \"%2\"").arg(d.name, QString::fromUtf8(type)));
        }
        // Without WIDTH the size is 0, which coerce treats as no limit.
        if (d.type == FieldType::String || d.type == FieldType::WideString)
            d.size = f.attribute("WIDTH").as_int(0);
        d.required = sameTextNoCase(f.attribute("required").value(), "true");
        defs.push_back(std::move(d));
    }
    return defs;
}

// ---------------------------------------------------------------------------------------------
// Values

[[noreturn]] void badValue(const FieldDef &d, const char *text)
{
    packetError(QStringLiteral("Недопустимое значение \"%1\" поля \"%2\"").arg(QString::fromUtf8(text), d.name));
}

// Reads one number from the whole text, apart from spaces and tabs around it. from_chars ignores
// the locale and reports a value too large for T, so "40000" fails for qint16 instead of wrapping.
template <typename T>
bool parseNumber(const char *text, T &out)
{
    const char *begin = text;
    const char *end = text + std::strlen(text);
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t'))
        --end;
    // from_chars does not accept a leading plus sign, so it is stepped over here.
    if (begin < end && *begin == '+')
        ++begin;
    const auto r = std::from_chars(begin, end, out);
    // Requiring the parse to stop at end rejects trailing text such as "12abc".
    return r.ec == std::errc() && r.ptr == end && begin < end;
}

bool digits(const char *p, int n, int &out)
{
    out = 0;
    for (int i = 0; i < n; ++i) {
        // The terminating zero is not a digit, so a text shorter than n fails here before anything
        // beyond its end is read.
        if (p[i] < '0' || p[i] > '9')
            return false;
        out = out * 10 + (p[i] - '0');
    }
    return true;
}

bool parseDate(const char *s, QDate &out)
{
    int y, m, d;
    // The checks run left to right and stop at the first failure, so s + 4 is looked at only after
    // four digits were found. Text after the eighth digit is not examined; callers check the
    // length themselves.
    if (!digits(s, 4, y) || !digits(s + 4, 2, m) || !digits(s + 6, 2, d))
        return false;
    out = QDate(y, m, d);
    // QDate checks the calendar: 20240229 is accepted and 20230229 is not.
    return out.isValid();
}

// Turns attribute text into the same QVariant types that coerce produces, so loaded and assigned
// values compare alike. Malformed text raises EPacketError through badValue. The layouts mirror
// those written by valueText.
QVariant readValue(const FieldDef &d, const char *text)
{
    switch (d.type) {
    case FieldType::String: {
        const QString s = QString::fromUtf8(text);
        return restrictToCp1251(s);
    }
    case FieldType::WideString:
        return QString::fromUtf8(text);
    case FieldType::SmallInt: {
        // Parsing into 16 bits makes parseNumber do the range check. The value is then stored as
        // int, as coerce stores it.
        qint16 n;
        if (!parseNumber(text, n))
            badValue(d, text);
        return int(n);
    }
    case FieldType::Integer:
    case FieldType::AutoInc: {
        qint32 n;
        if (!parseNumber(text, n))
            badValue(d, text);
        return int(n);
    }
    case FieldType::LargeInt: {
        qint64 n;
        if (!parseNumber(text, n))
            badValue(d, text);
        return qlonglong(n);
    }
    case FieldType::Boolean:
        if (sameTextNoCase(text, "TRUE") || sameText(text, "1"))
            return true;
        if (sameTextNoCase(text, "FALSE") || sameText(text, "0"))
            return false;
        // badValue does not return, so control cannot run on into the Float case.
        badValue(d, text);
    case FieldType::Float: {
        double v;
        if (!parseNumber(text, v))
            badValue(d, text);
        return v;
    }
    case FieldType::Date: {
        QDate date;
        // The length is tested here because parseDate would accept "20240131" with other text
        // after it.
        if (std::strlen(text) != 8 || !parseDate(text, date))
            badValue(d, text);
        return date;
    }
    case FieldType::DateTime: {
        // YYYYMMDDThh:mm:ss followed by three digits of milliseconds (which may be missing).
        const size_t len = std::strlen(text);
        QDate date;
        // The lengths are 8 for a date alone, 17 with "Thh:mm:ss" added and 20 with the
        // milliseconds as well. Fixing them first makes the constant offsets below valid.
        if ((len != 8 && len != 17 && len != 20) || !parseDate(text, date))
            badValue(d, text);
        QTime time(0, 0);
        if (len > 8) {
            int h, mi, s, ms = 0;
            // The milliseconds follow the seconds with no separator: "20240131T10:20:30456" is
            // 10:20:30.456.
            if (text[8] != 'T' || text[11] != ':' || text[14] != ':' || !digits(text + 9, 2, h)
                || !digits(text + 12, 2, mi) || !digits(text + 15, 2, s) || (len == 20 && !digits(text + 17, 3, ms)))
                badValue(d, text);
            time = QTime(h, mi, s, ms);
            // digits() admits values such as 24 or 61, and QTime rejects them here.
            if (!time.isValid())
                badValue(d, text);
        }
        return QDateTime(date, time);
    }
    case FieldType::Blob: {
        // The content is Base64 although the type is called "bin.hex", matching valueText.
        // fromRawData borrows the attribute's memory without copying, so raw must not outlive
        // text; the decoded bytes have storage of their own.
        const QByteArray raw = QByteArray::fromRawData(text, qsizetype(std::strlen(text)));
        auto r = QByteArray::fromBase64Encoding(raw, QByteArray::AbortOnBase64DecodingErrors);
        // Strict decoding is tried first because it needs no extra copy. Only after a failure is
        // the text copied without its spaces, tabs and line breaks and decoded again.
        if (!r) {
            QByteArray compact = raw;
            compact.replace(' ', "").replace('\n', "").replace('\r', "").replace('\t', "");
            r = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
            if (!r)
                badValue(d, text);
        }
        QByteArray bytes = r.decoded;
        return bytes.isNull() ? QByteArray("") : bytes;
    }
    case FieldType::Nested:
        break;
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Rows

struct Column
{
    // Kept in UTF-8 so that attribute names can be compared straight from the parser's buffer,
    // without building a QString for each one.
    std::string name; // UTF-8
    std::string rowName; // nested: "ROW" + name
    // Points into the field list given to columnsOf, which must stay alive and must not be resized
    // while the columns are in use.
    const FieldDef *def = nullptr;
    std::vector<Column> children;
};

std::vector<Column> columnsOf(const std::vector<FieldDef> &defs)
{
    std::vector<Column> cols;
    cols.reserve(defs.size());
    for (const FieldDef &d : defs) {
        Column c;
        c.name = d.name.toUtf8().toStdString();
        c.def = &d;
        if (d.type == FieldType::Nested) {
            // Rows of a nested table are named after their field: for a field "Items" the element
            // <Items> holds <ROWItems> elements.
            c.rowName = "ROW" + c.name;
            c.children = columnsOf(d.children);
        }
        cols.push_back(std::move(c));
    }
    return cols;
}

void readRows(const pugi::xml_node &container, const char *rowName, const std::vector<FieldDef> &defs,
              const std::vector<Column> &cols, DataSetTable &out)
{
    const size_t n = cols.size();
    for (pugi::xml_node r = container.first_child(); r; r = r.next_sibling()) {
        if (r.type() != pugi::node_element || !sameText(r.name(), rowName))
            continue;
        // The new row starts with every value null, so a field whose attribute is absent stays
        // null.
        std::unique_ptr<DataSetRow> row = makeRow(defs);
        // The column expected next. With fields A, B, C, D and attributes A, C, D, A is found at
        // once, C misses at B and is found by the scan, which moves hint to 3, and D is found at
        // once again. Null values, which are not written, thus cost one scan per gap.
        size_t hint = 0;
        for (pugi::xml_attribute a = r.first_attribute(); a; a = a.next_attribute()) {
            const char *name = a.name();
            size_t c = n;
            if (hint < n && cols[hint].name == name) {
                c = hint;
            } else {
                for (size_t i = 0; i < n; ++i)
                    if (cols[i].name == name) {
                        c = i;
                        break;
                    }
            }
            // Unknown attributes are ignored. A nested field is not read from an attribute, since
            // its rows come from a child element below.
            if (c == n || cols[c].def->type == FieldType::Nested)
                continue;
            row->values[qsizetype(c)] = readValue(*cols[c].def, a.value());
            hint = c + 1;
        }
        for (size_t i = 0; i < n; ++i) {
            if (cols[i].def->type != FieldType::Nested)
                continue;
            // Without the child element the row keeps the empty table that makeRow gave it, so
            // nested[i] can be dereferenced.
            const pugi::xml_node inner = r.child(cols[i].name.c_str());
            if (inner)
                readRows(inner, cols[i].rowName.c_str(), cols[i].def->children, cols[i].children, *row->nested[i]);
        }
        out.rows.push_back(std::move(row));
    }
}

// xml_node is a light handle, so passing it by value still adds to the caller's document. The
// attributes must keep to what readFields understands, and nested fields recurse into a FIELDS
// element of their own.
void writeFields(pugi::xml_node fields, const std::vector<FieldDef> &defs)
{
    for (const FieldDef &d : defs) {
        pugi::xml_node f = fields.append_child("FIELD");
        f.append_attribute("attrname").set_value(d.name.toUtf8().constData());
        f.append_attribute("fieldtype").set_value(typeName(d));
        if ((d.type == FieldType::String || d.type == FieldType::WideString) && d.size > 0)
            f.append_attribute("WIDTH").set_value(d.size);
        if (d.type == FieldType::AutoInc)
            f.append_attribute("SUBTYPE").set_value("Autoinc");
        if (d.type == FieldType::Blob)
            f.append_attribute("SUBTYPE").set_value(d.blobSubtype == BlobSubtype::WideText ? "WideText" : "Binary");
        if (d.required)
            f.append_attribute("required").set_value("true");
        if (d.type == FieldType::Nested)
            writeFields(f.append_child("FIELDS"), d.children);
    }
}

std::string valueText(const FieldDef &d, const QVariant &v)
{
    // Ample for the longest output: the shortest form of a double takes at most 24 characters.
    char buf[64];
    switch (d.type) {
    case FieldType::String:
    case FieldType::WideString:
        return v.toString().toStdString();
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc:
    case FieldType::LargeInt:
        return std::to_string(v.toLongLong());
    case FieldType::Boolean:
        return v.toBool() ? "TRUE" : "FALSE";
    case FieldType::Float: {
        // to_chars writes the shortest text that from_chars reads back as the same double, so a
        // value survives a write and a read unchanged. It adds no terminating zero, hence the
        // length taken from r.ptr.
        const auto r = std::to_chars(buf, buf + sizeof buf, v.toDouble());
        return std::string(buf, r.ptr);
    }
    case FieldType::Date: {
        const QDate date = v.toDate();
        std::snprintf(buf, sizeof buf, "%04d%02d%02d", date.year(), date.month(), date.day());
        return buf;
    }
    case FieldType::DateTime: {
        const QDateTime dt = v.toDateTime();
        const QDate date = dt.date();
        const QTime time = dt.time();
        // Yields the 20-character form that readValue accepts, with the milliseconds directly
        // after the seconds.
        std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d:%02d:%02d%03d", date.year(), date.month(), date.day(),
                      time.hour(), time.minute(), time.second(), time.msec());
        return buf;
    }
    case FieldType::Blob:
        return v.toByteArray().toBase64().toStdString();
    case FieldType::Nested:
        break;
    }
    return {};
}

void writeRows(pugi::xml_node container, const char *rowName, const std::vector<FieldDef> &defs,
               const std::vector<Column> &cols, const DataSetTable *table)
{
    if (!table)
        return;
    for (const auto &row : table->rows) {
        pugi::xml_node r = container.append_child(rowName);
        for (size_t i = 0; i < cols.size(); ++i) {
            const QVariant &v = row->values[qsizetype(i)];
            // A null is expressed by leaving the attribute out. An empty text is still written, so
            // the two stay distinct after reading.
            if (defs[i].type == FieldType::Nested || !v.isValid())
                continue;
            r.append_attribute(cols[i].name.c_str()).set_value(valueText(defs[i], v).c_str());
        }
        for (size_t i = 0; i < cols.size(); ++i) {
            // An empty nested table is left out, because makeRow recreates it on reading. The size
            // check covers rows whose nested list was not filled.
            if (defs[i].type != FieldType::Nested || i >= row->nested.size() || !row->nested[i]
                || row->nested[i]->rows.empty())
                continue;
            writeRows(r.append_child(cols[i].name.c_str()), cols[i].rowName.c_str(), defs[i].children,
                      cols[i].children, row->nested[i].get());
        }
    }
}

struct ByteWriter : pugi::xml_writer
{
    QByteArray out;
    // pugixml may deliver the document in several chunks, so the data is appended and not
    // assigned.
    void write(const void *data, size_t size) override { out.append(static_cast<const char *>(data), qsizetype(size)); }
};

// Entities and character references are decoded, but the whitespace and line-end conversions of
// pugixml's default options are off, so a raw line break inside an attribute stays as it is.
constexpr unsigned kReadOptions = pugi::parse_escapes;

} // namespace

// Builds the whole document in memory and then serialises it. ver goes into the attribute "Ver",
// which PacketVersion reads back; "Version" is a separate, fixed attribute. A closed dataset
// raises EDataSetError.
QByteArray DataSetToPacket(const DataSet &ds, std::optional<int> ver)
{
    if (!ds.Active())
        throw EDataSetError("Cannot perform this operation on a closed dataset");
    const std::vector<FieldDef> &defs = ds.FieldDefs();
    const std::vector<Column> cols = columnsOf(defs);

    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("UTF-8");
    decl.append_attribute("standalone").set_value("yes");
    pugi::xml_node root = doc.append_child("DATAPACKET");
    root.append_attribute("Version").set_value("2.0");
    if (ver)
        root.append_attribute("Ver").set_value(*ver);
    pugi::xml_node meta = root.append_child("METADATA");
    writeFields(meta.append_child("FIELDS"), defs);
    meta.append_child("PARAMS");
    // The result of table(ds) lasts until this full statement ends, so the raw pointer stays
    // usable throughout writeRows.
    writeRows(root.append_child("ROWDATA"), "ROW", defs, cols, DataSetPacketAccess::table(ds).get());

    ByteWriter writer;
    // format_raw adds no indentation or line breaks to the output.
    doc.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return writer.out;
}

namespace {

// The parser's own descriptions are English: the reader of the message gets the kind of damage.
QString xmlFault(pugi::xml_parse_status status)
{
    switch (status) {
    case pugi::status_no_document_element:
        return QStringLiteral("нет корневого элемента");
    case pugi::status_out_of_memory:
        return QStringLiteral("недостаточно памяти");
    case pugi::status_end_element_mismatch:
    case pugi::status_bad_end_element:
        return QStringLiteral("закрывающий тег не совпадает с открывающим или текст оборван");
    default:
        return QStringLiteral("текст не является правильным XML");
    }
}

// Common end of both loading paths: checks the parse result, then the root element, then the field
// list, and only then reads rows. Strings and blobs are copied out, so the result does not depend
// on doc.
PacketRows rowsOf(const pugi::xml_document &doc, const pugi::xml_parse_result &parsed)
{
    if (!parsed)
        packetError(QStringLiteral("Это не пакет данных: %1 (смещение %2)").arg(xmlFault(parsed.status)).arg(qint64(parsed.offset)));
    const pugi::xml_node root = doc.document_element();
    if (!sameText(root.name(), "DATAPACKET"))
        packetError(QStringLiteral("Это не пакет данных: корневой элемент \"%1\"").arg(QString::fromUtf8(root.name())));
    // pugixml answers child() on an empty node with another empty node, so a missing METADATA ends
    // up in the same check as a missing FIELDS.
    const pugi::xml_node fields = root.child("METADATA").child("FIELDS");
    if (!fields)
        packetError(QStringLiteral("Это не пакет данных: нет списка полей"));
    std::vector<FieldDef> defs = readFields(fields);
    if (defs.empty())
        packetError(QStringLiteral("Это не пакет данных: нет полей"));

    auto table = std::make_shared<DataSetTable>();
    const std::vector<Column> cols = columnsOf(defs);
    // A packet without ROWDATA is accepted and gives a table with no rows.
    if (const pugi::xml_node data = root.child("ROWDATA"))
        readRows(data, "ROW", defs, cols, *table);
    // defs may be moved only now, after readRows, because cols points into it.
    return {std::move(defs), std::move(table)};
}

} // namespace

void DataSetFromRows(DataSet &ds, PacketRows rows)
{
    DataSetPacketAccess::install(ds, std::move(rows.defs), std::move(rows.table));
}

void DataSetFromPacket(DataSet &ds, const QByteArray &packet)
{
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(packet.constData(), size_t(packet.size()), kReadOptions, pugi::encoding_auto);
    // rowsOf raises its error before DataSetFromRows is entered, so a damaged packet leaves ds as
    // it was.
    DataSetFromRows(ds, rowsOf(doc, parsed));
}

// Parses within the packet's own buffer, which saves the copy that load_buffer makes. The bytes
// are altered by this, so the caller must not use packet as a packet afterwards, even when an
// error was raised.
PacketRows ReadPacketInPlace(QByteArray &packet)
{
    pugi::xml_document doc;
    // detach(): the parser writes into the bytes, which must be this array's own.
    packet.detach();
    const pugi::xml_parse_result parsed =
        doc.load_buffer_inplace(packet.data(), size_t(packet.size()), kReadOptions, pugi::encoding_auto);
    return rowsOf(doc, parsed);
}

void DataSetFromPacketInPlace(DataSet &ds, QByteArray &packet)
{
    DataSetFromRows(ds, ReadPacketInPlace(packet));
}

// Raises no packet errors: malformed XML, another root element and a missing or non-numeric Ver
// all give nullopt. The text is still parsed in full, so the cost grows with the packet.
std::optional<int> PacketVersion(const QByteArray &packet)
{
    pugi::xml_document doc;
    // parse_minimal skips decoding of entities, which a plain number does not need.
    if (!doc.load_buffer(packet.constData(), size_t(packet.size()), pugi::parse_minimal, pugi::encoding_auto))
        return std::nullopt;
    const pugi::xml_node root = doc.document_element();
    if (!sameText(root.name(), "DATAPACKET"))
        return std::nullopt;
    const pugi::xml_attribute ver = root.attribute("Ver");
    int n = 0;
    if (!ver || !parseNumber(ver.value(), n))
        return std::nullopt;
    return n;
}
