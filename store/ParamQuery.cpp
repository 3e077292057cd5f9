// Typed binding of the values of a ParamQuery.
#include "ParamQuery.h"

#include "Platform/BlobText.h"

#include <sqlite3.h>
#include <stdexcept>

using namespace Platform::Sql;

// Keeps one value per parameter definition, under the same index in both lists, each starting as
// null. The setters only change these values; execute looks up where each name stands in the
// statement, binds every value by its declared type and runs it. Values outlive a run, so a caller
// filling the next row must overwrite or clear them.
ParamQuery::ParamQuery(const QString &sql, const QList<ParamDef> &params)
    : m_sql(sql), m_defs(params), m_values(params.size())
{
}

int ParamQuery::indexOf(const QString &name) const
{
    // Of two definitions whose names differ only in case, the first is found.
    for (int i = 0; i < m_defs.size(); ++i)
        if (m_defs.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int ParamQuery::indexOrThrow(const QString &name) const
{
    const int index = indexOf(name);
    if (index < 0)
        throw std::out_of_range((QStringLiteral("нет параметра с именем ") + name).toStdString());
    return index;
}

void ParamQuery::setValue(int index, const QVariant &value)
{
    m_values[index] = value;
}

void ParamQuery::setValue(const QString &name, const QVariant &value)
{
    m_values[indexOrThrow(name)] = value;
}

void ParamQuery::clearValues()
{
    for (QVariant &v : m_values)
        v = QVariant();
}

static bool isNullValue(const QVariant &v)
{
    // In Qt 6 a QVariant holding a null QString is not null itself, so such a value goes on to the
    // branch of its type.
    return !v.isValid() || v.isNull();
}

static void bindTyped(Statement &st, int index, ParamType type, const QVariant &v)
{
    if (isNullValue(v)) {
        st.bindNull(index);
        return;
    }
    switch (type) {
    case ParamType::Integer: {
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        // The text "12" is bound as the number 12; "12a" does not convert and is bound as it is,
        // not as 0.
        if (ok)
            st.bindInt64(index, n);
        else
            st.bindValue(index, v);
        return;
    }
    case ParamType::Text:
        if (v.typeId() == QMetaType::QByteArray)
            st.bindUtf8(index, v.toByteArray());
        else
            st.bindText(index, v.toString());
        return;
    case ParamType::Blob:
        if (v.typeId() == QMetaType::QString)
            st.bindWide(index, v.toString());
        else
            st.bindBlob(index, v.toByteArray());
        return;
    case ParamType::Date: {
        // Text of spaces alone counts as empty too.
        if (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty()) {
            st.bindNull(index);
            return;
        }
        const QDate date = dateFromValue(v);
        if (date.isValid())
            st.bindDate(index, date);
        else
            st.bindValue(index, v);
        return;
    }
    case ParamType::Boolean:
        st.bindBool(index, boolFromValue(v));
        return;
    }
}

int ParamQuery::execute(Connection &db) const
{
    CachedStatement st(db, m_sql);
    if (m_positions.isEmpty()) {
        QList<int> positions;
        for (const ParamDef &def : m_defs) {
            const int index = st->parameterIndex(def.name);
            if (index < 0)
                throw ESQLiteError(SQLITE_RANGE, QStringLiteral("нет параметра с именем %1").arg(def.name), m_sql);
            positions.append(index);
        }
        // Stored only once every name is resolved, so a lookup that raises leaves the cache empty
        // and the next run starts over.
        m_positions = positions;
    }
    for (int i = 0; i < m_defs.size(); ++i)
        bindTyped(*st, m_positions.at(i), m_defs.at(i).type, m_values.at(i));
    st->exec();
    return db.changes();
}
