// The workstation part of an exchange packet: what the store knows of the last change and what
// this computer tells of itself.
#pragma once
#include "Globals/certpacket/CertificatePacket.h"

namespace Platform::Sql {
class Connection;
}

// Everything but the status counts, which the caller takes from its own count.
CertPacket::Workstation WorkstationFacts(Platform::Sql::Connection &db);
