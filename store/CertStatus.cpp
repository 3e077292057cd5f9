// The word a clerk reads for a certificate status.
#include "CertStatus.h"

QString CertStatusText(int status)
{
    // Only the low byte counts, read as signed: 263 (0x107) becomes 7 and reads as issued, while
    // 200 becomes -56 and falls to the default word.
    switch (qint8(status & 0xFF)) {
    case csDraft:
    case csInsteadDraft:
    case csCopyDraft: return QStringLiteral("проект");
    case csIssued: return QStringLiteral("выдан");
    case csSpoiled: return QStringLiteral("запорчен бланк");
    case csAnnulled: return QStringLiteral("аннулирован");
    case csDuplicate: return QStringLiteral("дубликат");
    case csIssuedInstead: return QStringLiteral("выдан взамен аннулированного");
    default: return QStringLiteral("неизвестен");
    }
}
