// Inside the dataset: rows, tables and the value conversions shared by the dataset, its filter
// and the packet reader and writer. Not for use outside this folder.
#pragma once

#include "Globals/dataset/DataSet.h"

#include <memory>
#include <vector>

struct DataSetRow
{
    Bookmark id = 0;
    QVariantList values;
    // One slot per field, holding the rows of the nested fields; empty when the dataset has
    // no nested field.
    std::vector<std::shared_ptr<DataSetTable>> nested;
};

struct DataSetTable
{
    std::vector<std::unique_ptr<DataSetRow>> rows; // physical order
};

// Gives the packet reader and writer the dataset's structure and rows.
struct DataSetPacketAccess
{
    static const std::shared_ptr<DataSetTable> &table(const DataSet &ds) { return ds.m_table; }
    static void install(DataSet &ds, std::vector<FieldDef> defs, std::shared_ptr<DataSetTable> t)
    {
        ds.install(std::move(defs), std::move(t));
    }
};

namespace DataSetValues {

Bookmark nextRowId();
bool hasNested(const std::vector<FieldDef> &defs);
// A new row of the structure: all values null, empty nested tables.
std::unique_ptr<DataSetRow> makeRow(const std::vector<FieldDef> &defs);
std::shared_ptr<DataSetTable> cloneTable(const DataSetTable &table);

// The value converted to the field's own type; null stays null. Raises EDataSetError when the
// value cannot be taken ("'x' is not a valid integer value", a value out of range).
QVariant coerce(const FieldDef &def, const QVariant &value);
// The field's text of a value (Field::AsString).
QString toText(const FieldDef &def, const QVariant &value);
// Texts restricted to what Windows-1251 can hold ('?' for the rest).
QString restrictToCp1251(const QString &text);

// Compares two values of the field (nulls first). Texts compare with the given sensitivity.
int compare(const FieldDef &def, const QVariant &a, const QVariant &b, Qt::CaseSensitivity cs);
// The order of an index: texts compare by their code units lower-cased one by one first, then
// as they are; nulls first.
int compareForOrder(const FieldDef &def, const QVariant &a, const QVariant &b);
// For sorting many rows at once: whether the field orders as text, its text (empty for null),
// and the lower-cased form compareForOrder compares first.
bool ordersAsText(const FieldDef &def);
QString orderText(const FieldDef &def, const QVariant &value);
QString foldText(QString text);

} // namespace DataSetValues
