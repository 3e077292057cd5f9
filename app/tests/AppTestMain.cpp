// Test entry of the main window's suites: an offscreen application object of the program's own
// kind (escaped exceptions reach the main window's handler), named as the program.
#include "app/Application.h"
#include "tests/support/ToolkitSettings.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QZ7"));
    QApplication::setOrganizationName(QStringLiteral("Halvern"));
    TestSupport::KeepToolkitSettingsInTheBuild();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
