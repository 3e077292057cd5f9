// A fixed statement with named, typed parameters addressed by position, whose values live
// between uses: the form of the certificate and goods inserts (the edit buffer is the
// certificate insert's values).
#pragma once
#include "Platform/sqlite/Sqlite.h"

#include <QList>
#include <QString>
#include <QVariant>

// How a parameter's value reaches SQLite:
//   Integer  a number (null stays NULL);
//   Text     UTF-8 text (a QByteArray value is taken as UTF-8 bytes);
//   Blob     the bytes of a QByteArray, or the UTF-16LE code units of a QString;
//   Date     "DD.MM.YYYY" from a QDate, a day number or a date text in any form the readers
//            take; an empty text stays NULL, a text that is no date is kept as it is;
//   Boolean  1 / 0 (non-zero numbers and the text true in any case are true).
enum class ParamType { Integer, Text, Blob, Date, Boolean };

struct ParamDef
{
    QString name;
    ParamType type;
};

class ParamQuery
{
public:
    ParamQuery() = default;
    ParamQuery(const QString &sql, const QList<ParamDef> &params);

    const QString &sql() const { return m_sql; }
    int count() const { return int(m_defs.size()); }
    int indexOf(const QString &name) const;   // case-insensitive; -1 when absent
    const ParamDef &def(int index) const { return m_defs.at(index); }

    const QVariant &value(int index) const { return m_values.at(index); }
    void setValue(int index, const QVariant &value);
    void setValue(const QString &name, const QVariant &value);   // raises for an unknown name
    void clearValues();                                          // every value back to null

    // Binds every value by its type and runs the statement (kept prepared by the connection);
    // returns the rows it changed.
    int execute(Platform::Sql::Connection &db) const;

private:
    int indexOrThrow(const QString &name) const;

    QString m_sql;
    QList<ParamDef> m_defs;
    QList<QVariant> m_values;
    mutable QList<int> m_positions;   // of the parameters in the statement, found at the first run
};
