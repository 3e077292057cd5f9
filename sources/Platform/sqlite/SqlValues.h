// How dates and Booleans are written to and read from SQLite values, so that databases
// written by this system and by others read the same.
#pragma once
#include <QDate>
#include <QString>
#include <QStringView>
#include <QVariant>

namespace Platform::Sql {

// Day numbers count days since 1899-12-30 (day 0); the integer part of a date-time value.
QDate dayNumberEpoch();
qint64 dayNumber(const QDate &date);
QDate dateFromDayNumber(double days);

// The form in which DATE columns are written: "DD.MM.YYYY"; empty for an invalid date.
QString dateText(const QDate &date);

// Accepts "DD.MM.YYYY" (also "D.M.YYYY"), ISO "YYYY-MM-DD" (a time part after a blank or 'T'
// is ignored) and a day number written as text; anything else gives an invalid date.
QDate dateFromText(QStringView text);

// Reads a date from a value of any storage class: a number is a day number, text goes
// through dateFromText, QDate/QDateTime are taken as they are, null or a blob is invalid.
QDate dateFromValue(const QVariant &value);

// True for any non-zero number and for the text "true" in any case (a text holding a non-zero
// number counts too); false for null, zero, other texts and blobs.
bool boolFromText(QStringView text);
bool boolFromValue(const QVariant &value);

} // namespace Platform::Sql
