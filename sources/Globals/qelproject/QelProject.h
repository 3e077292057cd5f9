// The project service ("QEL") as both editors and the worker see it: the service description's
// address and namespace, the SOAP 1.1 envelope of its get method, the text of that envelope fit
// for a log, and the project reply (serv.xml) read into plain values.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <stdexcept>

namespace QelProject {

// A description, address or reply that cannot be used.
class EProjectError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    explicit EProjectError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The object path of the description request from a qel element's path: "/" in front when
// missing, "?WSDL" appended, every "//" made "/". "svc/x.asmx" -> "/svc/x.asmx?WSDL".
QString WsdlObjectPath(const QString &path);

// The target namespace of the description's schema (text searches, as the service writes it).
QString TargetNamespace(const QString &wsdl);
// The location of the first service port's soap:address.
QString ServiceLocation(const QString &wsdl);

// Where the credentials may go. Only an https address with a host is accepted (the client
// verifies the server's certificate and name); a missing port means 443.
struct ServiceAddress
{
    QString host;
    QString path;
    int port = 443;
};
ServiceAddress CheckedServiceAddress(const QString &location); // raises EProjectError

// The values of the get request.
struct GetRequest
{
    int chamberNumber = 0;
    int workstationNumber = 0;
    QString chamberKey;
    QString expertLogin;
    QString expertPassword;
    QString expertName;
    QString userLogin;
    qint32 certNumber = 0;
};

// The UTF-8 body of the get request. The text fields lose every character XML 1.0 cannot hold
// (control characters other than tab, CR and LF are removed too: a login never holds them).
QByteArray GetEnvelope(const QString &targetNamespace, const GetRequest &request);
// The body as it may be logged: the expert's password and the chamber key replaced by "***".
QString MaskedForLog(const QByteArray &envelope);

// One project as the reply carries it.
struct Project
{
    QMap<QString, QString> row;           // attributes of ROW (absent: absent)
    QList<QMap<QString, QString>> goods;  // attributes of each child of uGoodsList

    // The attribute, or the empty text when absent.
    QString value(const QString &name) const { return row.value(name); }
    // fSize1..fSize13: 10 when absent or not an integer.
    int fontSize(int n) const;
    // actPresent read negated: absent means "no act" (true).
    bool noAct() const;
};

// The reply: either the service's error (code and whole text) or a project.
struct Reply
{
    std::optional<int> errorCode;
    QString errorText;
    Project project;
};

// Reads a reply (no DTD, no entities). Raises EProjectError when it is not XML, an element of
// the path is missing, or an Error text has no integer code before a ":".
Reply ParseReply(const QByteArray &reply);

// The user's message for a service error: 403, 404, or the whole text of any other code.
QString ErrorMessage(int code, const QString &errorText);

} // namespace QelProject
