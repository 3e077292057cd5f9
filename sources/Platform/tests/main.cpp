// Test entry of the platform layer: a QApplication (offscreen) for dialogs, notifiers and posted events.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // The tests never need a screen; test discovery runs without the test environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
