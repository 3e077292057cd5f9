// The exchange with the central server inside the main program, without the worker: the whole
// synchronisation (hello, the choice of the data server, the changes applied, the register day by day, the
// resending of issued certificates once) and the restore download, on the one HTTPS client of
// both programs.
//
// The identity travels as the worker sends it: in the body of every request and in the query
// of the data server's requests, never in the hello's address. The exchange blocks for its
// requests: the page runs it on a thread of its own with a store connection of its own, and
// its callbacks are called on that thread. Every wait and every answer is bounded by the
// client's limits.
#pragma once
#include "sync/PacketBuilder.h"
#include "sync/UpdateList.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

class LocalStore;
class TDownloadFile;
struct TUpdateItem;
class TThreadWindow;

// A step of the exchange failed; the message says which and why (already logged where the
// step writes an event entry).
class EExchange : public std::runtime_error
{
public:
    explicit EExchange(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The user stopped the exchange ("Прервать"): not a failure, the page says it was stopped.
class EExchangeStopped : public EExchange
{
public:
    EExchangeStopped() : EExchange(QStringLiteral("СИНХРОНИЗАЦИЯ ПРЕРВАНА")) {}
};

struct ExchangeIdentity
{
    int chamber = 0;
    int workstation = 0;
    QByteArray key;        // the installation key, 8-bit
    QString helloAddress;  // sadr
    int helloPort = 443;   // sport
};

class TInProcessExchange
{
public:
    TInProcessExchange(LocalStore &store, ExchangeIdentity identity);

    // A line for the page's log; whether "Прервать" was pressed (asked between days and ids).
    std::function<void(const QString &)> log;
    std::function<bool()> stopped;
    // The central side's changes touched the register (its lists show it anew).
    std::function<void()> registerChanged;
    // The pause between opening a request and sending it.
    int RequestPauseMs = 1000;

    // "tppn=" n "&plcn=" n "&tppk=" key "&pver=" version, the key and version percent-encoded.
    QByteArray QueryText() const;

    // What the installation has, to compare the offered updates with.
    std::function<TInstalledVersions()> installedVersions;

    // The whole synchronisation, the offered updates fetched and put in place last; gives the
    // update items fetched (the updater is to be started with them). Raises EExchange (or the
    // store's error) when a step fails, EExchangeStopped when "Прервать" ended it early.
    QStringList Synchronise();

    // The data server chosen from a hello answer: the first cdb whose version answer holds a
    // certificate element. Its host, port and base path; raises EExchange when none serves.
    struct Server
    {
        QString host;
        int port = 0;
        QString base;
    };
    Server FindServerAddress(const QString &hello, const QString &context);

    // The restore download: the data server's copy of this workstation's register (a zip
    // archive) written into file as it arrives, its progress shown in the window (none when
    // null). Raises EExchange; file is then worthless.
    void DownloadRestore(const QString &context, TThreadWindow *window, TDownloadFile &file);

private:
    // Raises EExchangeStopped once "Прервать" was pressed.
    void stopPoint() const;
    QString Hello(const QString &context);
    // Applies the server's changes; the list's clean, which waits for the uploads.
    std::optional<QDate> Changes(const Server &server);
    // The data server's version answer.
    QByteArray Version(const Server &server);
    QDate StartDay(const Server &server);
    // Sends one packet; false when the server took it with remarks (status 1). Taken either way,
    // the certificates it carried are recorded as held by the central database.
    bool Save(const Server &server, const QByteArray &packet, const QList<CertificateStamp> &carried);
    void SendDays(const Server &server, const QDate &start);
    void ResendIssued(const Server &server);
    QStringList Updates(const Server &server);
    void FetchUpdate(const Server &server, const TUpdateItem &item);

    LocalStore &m_store;
    ExchangeIdentity m_identity;
};
