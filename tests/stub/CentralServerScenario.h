// What the stub needs to play the central server in the exchange worker's scenarios: the hello
// answer with its list of central database servers, the save and version answers, and the
// decoding of the form body the worker sends (certBody).
#pragma once

#include <QByteArray>
#include <QList>

namespace TestStub {

// One cdb element of the hello answer.
struct CdbServer
{
    QByteArray host = "127.0.0.1";
    quint16 port = 0;
    QByteArray path;
};

// <hello> with exchangeProtocol (its version), a message, the cdb elements in order and,
// when qelLast is set, a qel element after them.
QByteArray HelloAnswer(const QList<CdbServer> &servers, int protocolVersion = 2, bool qelLast = false);

// The central server's answer to a save: <saveResult><status>n</status></saveResult>.
QByteArray SaveAnswer(int status);

// A version answer with the day of the last certificate and one update item.
QByteArray VersionAnswer();

// The central server's refusal packet.
QByteArray RefusalAnswer(const QByteArray &reason);

// The value of one field of an application/x-www-form-urlencoded body ("+" is a blank, "%XX" a
// byte); empty when absent.
QByteArray FormValue(const QByteArray &body, const QByteArray &name);

} // namespace TestStub
