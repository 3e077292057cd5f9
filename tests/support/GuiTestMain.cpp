// Test entry for suites with widgets, windows or events: an offscreen QApplication named as the
// main program (so its application-data folders are those of QZ7), then every test.
#include <QApplication>
#include "ToolkitSettings.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Test discovery runs without the test environment; the tests never need a screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QZ7"));
    QApplication::setOrganizationName(QStringLiteral("Halvern"));
    TestSupport::KeepToolkitSettingsInTheBuild();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
