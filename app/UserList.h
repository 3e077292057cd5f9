// The user list's persistence: the password digest kept in a user row, and k.cod written at
// once after every change to the users, so no change waits for the end of the run.
#pragma once
#include <QByteArray>
#include <QString>
#include "Platform/messages/UserMessages.h"

class TDM;

// The administrator's id and the default administrator's name (Latin "A", then Cyrillic).
inline constexpr int AdministratorId = 1;
inline const QString DefaultAdministratorName = QStringLiteral("Aдминистратор");

// The digest a user row keeps: MD5 of the password's Windows-1251 bytes as 32 upper-case
// hexadecimal digits (so configurations written by earlier installations stay valid).
QByteArray PasswordDigest(const QString &password);

// Per code unit upper case, so that lengths never change (the system's comparison of names).
QString UpperName(const QString &name);

// Writes the configuration with the user list to data/k.cod, enciphered with the
// installation key, atomically; the older container when the current one cannot be written.
// Raises when neither can be written.
void WriteConfigurationFile(TDM &dm);

// Merges the user list into the configuration and writes k.cod. A failed write is logged
// under the context given and shown (message msgUsersNotWritten); the change stays in memory and is
// written with the data module's datasets later. Returns whether k.cod was written.
bool SaveUserList(TDM &dm, const QString &context);
