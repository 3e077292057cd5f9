// What the stub needs to play the project service: the hello answer that names it, its
// description, and its get answers (a project, or the service's error), chosen per request by
// the project number of the envelope.
#pragma once

#include "tests/stub/HttpsStub.h"

#include <QByteArray>
#include <QList>

namespace TestStub {

// One qel element of the hello answer.
struct QelAddress
{
    QByteArray host = "127.0.0.1";
    quint16 port = 0;
    QByteArray path = "qel/service.asmx";
};

// <hello> with the qel elements in order (and no central database server).
QByteArray QelHelloAnswer(const QList<QelAddress> &services);

// The service description: namespace "http://qel.example/", the get address as given.
QByteArray QelDescription(const QByteArray &location);
inline const QByteArray kQelNamespace = "http://qel.example/";

// A get answer holding the dataset packet element's content (ROWDATA or Error).
QByteArray QelReply(const QByteArray &packetContent);
// The project the success scenario answers: two goods rows, box 13 for "Россия", no act, fSize5
// absent.
QByteArray QelProjectRow();

// The value of an element of a get envelope; empty when absent.
QByteArray EnvelopeValue(const QByteArray &envelope, const QByteArray &element);

// Routes the service on the stub: GET <path>?WSDL gives the description (its address on this
// stub), POST <path> answers by certNumber: 403 and 404 the service's errors of those codes,
// 500 an HTTP 500 status, 501 the service's error "500:Internal", anything else the project.
void RouteProjectService(HttpsStub &stub, const QByteArray &path = "/qel/service.asmx");

} // namespace TestStub
