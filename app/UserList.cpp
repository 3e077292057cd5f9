// The user list's persistence: password digests and the immediate write of k.cod.
#include "UserList.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "store/Data.h"
#include "Globals/codfile/CodFile.h"
#include "Globals/codfile/TransformSource.h"
#include "Platform/AppRoot.h"
#include "Platform/Cp1251.h"
#include "Platform/Dialogs.h"

#include <QCryptographicHash>

#include <exception>
#include "Platform/messages/UserMessages.h"

namespace {

// Turns passwords and names into comparable forms and carries the user list from memory to k.cod.
// SaveUserList drives the write and turns a failure of both containers into a log entry, a message
// and false.
QString configPath()
{
    return Platform::appPath(QStringLiteral("data\\k.cod"));
}

} // namespace

QByteArray PasswordDigest(const QString &password)
{
    return QCryptographicHash::hash(Platform::toCp1251(password), QCryptographicHash::Md5).toHex().toUpper();
}

QString UpperName(const QString &name)
{
    // QString::toUpper would turn "ß" into "SS"; QChar::toUpper leaves it one unit.
    QString out = name;
    for (QChar &c : out)
        c = c.toUpper();
    return out;
}

void WriteConfigurationFile(TDM &dm)
{
    const QByteArray key = dm.GetTppKey();
    try {
        SaveDataSetToFile(configPath(), dm.cdsK, true, key);
    } catch (const std::exception &) {
        // Same path and key as above; a failure here leaves the function and reaches
        // SaveUserList's handler.
        ThlTransformSource older;
        older.setIsCrypto(true);
        older.SaveDataSet(configPath(), dm.cdsK, key);
    }
}

bool SaveUserList(TDM &dm, const QString &context)
{
    try {
        // The file is written from cdsK, so the users must be saved first.
        dm.Save(dm.cdsIus);
        dm.Save(dm.cdsK);
        WriteConfigurationFile(dm);
        return true;
    } catch (const std::exception &e) {
        const QString reason = QString::fromUtf8(e.what());
        LogError(context, reason);
        Platform::showMessage(GetCaptionFmt(msgUsersNotWritten, {reason}), ProgramName, Platform::MsgIcon::Error);
        return false;
    }
}
