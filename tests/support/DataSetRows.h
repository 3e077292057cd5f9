// Every row of a dataset, whatever its filter, as "value|value|..." texts: for comparing lists.
#pragma once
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

} // namespace TestSupport
