// Filling the packet's workstation part; see WorkstationFacts.h.
#include "WorkstationFacts.h"

#include "LocalStore.h"
#include "Globals/sysinfo/ComputerInfo.h"

#include <QCoreApplication>

// Collects the values anew on each call, the last change through the caller's connection and the
// rest from the application and system queries.
CertPacket::Workstation WorkstationFacts(Platform::Sql::Connection &db)
{
    CertPacket::Workstation w;
    // An option without a value becomes an empty string, so the packet cannot tell it from one
    // stored empty.
    w.lastKnownChange = LocalStore::readOptionOn(db, LocalStore::CommonUser, QStringLiteral("lastChange"))
                            .value_or(QString());
    w.netVersion = QString::fromLatin1(GetDotNetVersion());
    w.programPath = QCoreApplication::applicationDirPath();
    w.memory = QString::fromLatin1(GetMemorySize());
    w.driveCapacity = GetDiskSize();
    w.freeSpace = GetDiskFree();
    w.cpu = GetCPUInfo();
    w.defaultBrowser = GetDefaultBrowser();
    w.osVersion = GetOSVersion();
    return w;
}
