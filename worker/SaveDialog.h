// The worker's question where to save a downloaded file. Without a screen (batch mode) the
// answer comes from QZ7_SAVE_AS: a path, or empty for "cancelled"; when it is not set, the
// default path is taken.
#pragma once
#include <QString>

#include <optional>

// The chosen path, or nothing when the user cancelled.
std::optional<QString> AskSavePath(const QString &folder, const QString &fileName, const QString &defaultSuffix);
