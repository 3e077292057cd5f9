// Reading and writing the blank's print offsets in the registry.
#include "PrintOffsets.h"

#include "CertificateTemplate.h"
#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "Globals/registry/bnRegistry.h"

#include <algorithm>
#include "Platform/messages/EventIds.h"

namespace {

// Moves the two offsets between the print page and the current user's registry, holding them to
// the permitted range in both directions. Reading does not create the key, whereas writing does;
// if it cannot be opened, both log the same event and tell the caller by their result.
QString keyPath()
{
    return QStringLiteral("\\SOFTWARE\\Halvern\\") + ProgramName;
}

void keyMissing()
{
    WriteEventLog(evAuditFailure, ecSettings, evRegistryKeyMissing, {keyPath()});
}

int readOffset(const TbnRegistry &reg, const QString &name)
{
    if (!reg.ValueExists(name))
        return 0;
    // The registry can hold values the page would not accept: 75 is read as 40 and -100 as -40.
    return std::clamp(int(reg.ReadInteger(name)), -MaxPrintOffset, MaxPrintOffset);
}

} // namespace

std::optional<TPrintOffsets> ReadPrintOffsets()
{
    TbnRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_CURRENT_USER);
    if (reg.OpenKey(keyPath(), false) != 0) {
        keyMissing();
        return std::nullopt;
    }
    return TPrintOffsets{readOffset(reg, QStringLiteral("udLeft")), readOffset(reg, QStringLiteral("udTop"))};
}

bool WritePrintOffsets(const TPrintOffsets &offsets)
{
    TbnRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    if (reg.OpenKey(keyPath(), true) != 0) {
        keyMissing();
        return false;
    }
    reg.WriteInteger(QStringLiteral("udLeft"), std::clamp(offsets.left, -MaxPrintOffset, MaxPrintOffset));
    reg.WriteInteger(QStringLiteral("udTop"), std::clamp(offsets.top, -MaxPrintOffset, MaxPrintOffset));
    return true;
}
