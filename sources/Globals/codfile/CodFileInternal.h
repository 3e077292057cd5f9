// What the data-file readers and writers share between their sources; not for other callers.
#pragma once
#include "Globals/codfile/CodFile.h"

#include <sys/types.h>

namespace CodFileInternal {

// Data files hold identities and user lists: owner only.
constexpr mode_t DataFileMode = 0600;

// A regular file of that name exists.
bool dataFileExists(const QString &path);

// The file's bytes, taken out of the zip when the path names one.
QByteArray readContainer(const QString &path, const TDataFilePath &parts);

// Writes the content to folder + base name + extension, or as the one entry of the zip there.
void writeContainer(const TDataFilePath &parts, const QByteArray &content);

} // namespace CodFileInternal
