// The application object of QZ7: an exception that escapes an event handler is handed to the
// installed handler (the main window logs it) instead of ending the program.
#pragma once
#include <QApplication>
#include <functional>

class TApplication : public QApplication
{
    Q_OBJECT
public:
    // sender: the object whose event was being handled (nullptr when none); message: UTF-8 text.
    using ExceptionHandler = std::function<void(QObject *sender, const QString &message)>;

    TApplication(int &argc, char **argv);

    // The handler for escaped exceptions; without one they are written to the event log as
    // the main window would write them.
    static void SetExceptionHandler(ExceptionHandler handler);

    bool notify(QObject *receiver, QEvent *event) override;
};
