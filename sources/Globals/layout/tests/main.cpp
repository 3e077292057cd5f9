// Test entry of the form layout tests: an offscreen QApplication named as the main program, so
// that the application-data folders are those of QZ7.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QZ7"));
    QApplication::setOrganizationName(QStringLiteral("Halvern"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
