// Reading the central server's answers: shared by the chain of worker steps and the exchange
// that runs inside the main program.
#pragma once
#include <QDate>
#include <QString>
#include <QStringList>

namespace Platform::Sql {
class Connection;
}

// The check of a hello answer's protocol (event entries under shortContext); the server's
// messages to show. Raises std::runtime_error with the reason.
QStringList checkHelloProtocol(const QString &shortContext, const QString &answer);

// A day "D.M.YYYY" (points or blanks between the parts); null when it is no date.
QDate parseDay(const QString &text);

// The first day to send: the server's last day (null: none, the earliest creation date) kept
// between the earliest creation date and the latest certificate day, the latter winning.
QDate ClampStartDay(Platform::Sql::Connection &db, const QDate &serverDay);
