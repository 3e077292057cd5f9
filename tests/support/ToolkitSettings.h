// Qt keeps its own settings (the file dialog's last folder) and writes them when the test run
// ends, after every fixture's temporary home is gone; they go to a folder of the build instead,
// so no run leaves a recreated temporary folder behind.
#pragma once
#include <QCoreApplication>
#include <QSettings>

namespace TestSupport {

inline void KeepToolkitSettingsInTheBuild()
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-settings");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

} // namespace TestSupport
