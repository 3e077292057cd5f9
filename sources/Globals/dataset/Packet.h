// Packets: the plain XML content of a .cod data file, written from and read into a DataSet.
//
// Layout (UTF-8):
//   <?xml version="1.0" encoding="UTF-8" standalone="yes"?>
//   <DATAPACKET Version="2.0" Ver="n">                      Ver only when stamped
//     <METADATA><FIELDS>
//       <FIELD attrname="name" fieldtype="type" WIDTH="w" SUBTYPE="s" required="true"/> ...
//     </FIELDS><PARAMS/></METADATA>
//     <ROWDATA><ROW name="value" .../> ...</ROWDATA>
//   </DATAPACKET>
// fieldtype: string (String), string.uni (WideString), i2 (SmallInt), i4 (Integer; with
// SUBTYPE="Autoinc" AutoInc), i8 (LargeInt), boolean, r8 (Float), date, dateTime, bin.hex (Blob;
// SUBTYPE "Binary" or "WideText"), nested. WIDTH (characters) only for the two string types;
// required="true" only for required fields (our addition; other readers skip it).
// A nested field holds its own <FIELDS>; a row holds the nested rows in a child element named
// after the field, the rows named "ROW" + field name: <ROW ...><u><ROWu id="1" .../></u></ROW>.
// Values: one attribute per non-null field; integers decimal; boolean TRUE/FALSE; r8 with "."
// (shortest text that reads back to the same number); date YYYYMMDD; dateTime
// YYYYMMDDThh:mm:sszzz; bin.hex the base64 of the bytes (a WideText blob's UTF-16LE bytes).
//
// Readers ignore attributes and elements they do not know, take a missing field of a row as
// null, and accept a byte-order mark, an XML declaration and character references.
#pragma once

#include "Globals/dataset/DataSet.h"

#include <QByteArray>

#include <memory>
#include <optional>
#include <stdexcept>

// The bytes are not a packet: not well-formed XML, no DATAPACKET root, no field list, an
// unknown field type, or a value its field type cannot hold.
class EPacketError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The open dataset's fields and all its rows in physical order (filter and index do not
// matter; a pending edit is not included), stamped with Ver when given.
QByteArray DataSetToPacket(const DataSet &ds, std::optional<int> ver = {});

// Replaces the dataset's structure and rows with the packet's and opens it; the presentation
// settings of fields of the same name stay. On EPacketError the dataset is left as it was.
void DataSetFromPacket(DataSet &ds, const QByteArray &packet);
// The same, parsing the bytes where they lie (a large dictionary is not copied first); the
// packet's bytes are left scrambled.
void DataSetFromPacketInPlace(DataSet &ds, QByteArray &packet);

// A packet's fields and rows read apart from any dataset, so that a large one may be read on a
// thread of its own and handed to its dataset's thread whole.
struct PacketRows
{
    std::vector<FieldDef> defs;
    std::shared_ptr<DataSetTable> table;
};
// Reads the packet where it lies (its bytes are left scrambled); raises EPacketError. Touches
// no dataset: any thread.
PacketRows ReadPacketInPlace(QByteArray &packet);
// Replaces the dataset's structure and rows with those read, as DataSetFromPacket does.
void DataSetFromRows(DataSet &ds, PacketRows rows);

// The root's Ver attribute read with the XML parser; nullopt when the attribute is missing or
// not a decimal integer, or the bytes are not a packet.
std::optional<int> PacketVersion(const QByteArray &packet);
