// Moving wide text between strings, blob fields and query parameters (always UTF-16LE, see
// BlobText.h), and positioning a dataset on a record by the text or values of its fields.
//
// Query parameters: the routines that fill one return the bytes to bind as a BLOB value (never a
// null QByteArray, so an empty text binds as a zero-length blob); ParamToWideStr takes a
// parameter's raw bytes.
#pragma once

#include "Platform/BlobText.h"
#include "Globals/dataset/DataSet.h"

#include <cstdint>
#include <stdexcept>

// Flags of LocateText and LocateFields.
enum TLocateTextOption : std::uint8_t {
    ltIgnoreCase = 1, // both texts upper-cased (per code unit) before they are compared
    ltStartsWith = 2, // the key text, found without regard to case, begins the field text
    ltContains = 4,   // the key text, found without regard to case, occurs in the field text
};
using TLocateTextOptions = std::uint8_t;

// Caught by the print preview; nothing raises it.
class AducomSQLIteExc : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Blob fields: the field must be a blob field (else EDataSetError); the dataset must be in
// edit or insert state for the writers.
// Kept with the blob-text conversions; no caller in this build.
void CopyBlobField(const Field &source, Field destination);
void CopyBlobField(const QByteArray &sourceBytes, Field destination); // a query column's bytes
// An empty text leaves a blob of zero bytes (not null).
// Kept with the blob-text conversions; no caller in this build.
void WideStrToBlobField(const QString &text, Field field);
// A null or empty blob gives the empty text.
QString BlobFieldToWideStr(const Field &field);

// Kept with the blob-text conversions; no caller in this build.
QByteArray WideStrToParam(const QString &text);
// Kept with the blob-text conversions; no caller in this build.
QByteArray BlobFieldToParam(const Field &field);
// Kept with the blob-text conversions; no caller in this build.
QString ParamToWideStr(const QByteArray &value);

// Positions the dataset on the first record, in its order, whose named field (read as wide
// text) matches the key text; a null field never matches; an empty key matches an empty text
// only. True when found; otherwise the dataset stays where it was. The dataset's controls are
// held during the scan.
bool LocateText(DataSet &ds, const QString &fieldName, const QString &keyText, TLocateTextOptions options);

// The same over several fields. keyFields: names separated by any run of ";", "," and blanks
// (none: "invalid KeyFields"). keyValues: one value, or a QVariantList with one value per
// name. A null key matches a null field only. String fields compare as Windows-1251 text, wide
// strings and blobs (as UTF-16LE) as wide text, other fields by value; an auto-increment or
// nested field raises "unsupported DataType for field " + its name.
bool LocateFields(DataSet &ds, const QString &keyFields, const QVariant &keyValues, TLocateTextOptions options);
