// The application object of QZ7: an exception that escapes an event handler is written to the
// event log instead of ending the program, and nothing is shown.
#pragma once
#include <QApplication>

class TApplication : public QApplication
{
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

private:
    // One error entry in the main window's context, naming the class of the object whose event
    // was being handled (sender: nullptr when none; message: UTF-8 text).
    static void _Exception(QObject *sender, const QString &message);
};
