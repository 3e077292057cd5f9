// The main program QZ7.
#include "Application.h"
#include "Startup.h"

#include "Platform/Accessibility.h"
#include "Platform/Translations.h"

// Names the application, installs translations and accessible interfaces, then hands over to
// RunProgram, whose result becomes the exit code.
int main(int argc, char *argv[])
{
    TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QZ7"));
    QApplication::setOrganizationName(QStringLiteral("Halvern"));
    Platform::installQtTranslations();
    Platform::installAccessibleInterfaces();
    return RunProgram(app);
}
