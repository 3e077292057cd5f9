// Every row of a dataset or a data file as texts: for comparing lists.
#pragma once
#include "Globals/codfile/CodFile.h"
#include "Globals/dataset/DataSet.h"

#include <QSet>
#include <QStringList>

namespace TestSupport {

inline QSet<QString> rowSet(DataSet &ds, const QStringList &fields)
{
    QSet<QString> out;
    const bool filtered = ds.Filtered();
    ds.SetFiltered(false);
    for (ds.First(); !ds.Eof(); ds.Next()) {
        QStringList values;
        for (const QString &f : fields)
            values << ds.FieldByName(f).AsWideString();
        out.insert(values.join(QLatin1Char('|')));
    }
    ds.SetFiltered(filtered);
    return out;
}

// What a data file holds as rows, read as the programs read it: "field=value" texts of every row,
// nested lists aside; empty when it does not read.
inline QStringList fileRowTexts(const QString &path, bool decipher, const QByteArray &key = {})
{
    DataSet ds;
    try {
        LoadDataSetFromFile(path, ds, decipher, key);
    } catch (const std::exception &) {
        return {};
    }
    QStringList rows;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        QStringList values;
        for (const FieldDef &f : ds.FieldDefs())
            if (f.type != FieldType::Nested)
                values << f.name + QLatin1Char('=') + ds.FieldByName(f.name).AsWideString();
        rows << values.join(QLatin1Char(' '));
    }
    return rows;
}

} // namespace TestSupport
