// The main program QZ7.
#include "Startup.h"

#include <QApplication>

// Creates the Qt application, names it and returns the result of RunProgram as exit code.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QZ7"));
    QApplication::setOrganizationName(QStringLiteral("Halvern"));
    return RunProgram(app);
}
