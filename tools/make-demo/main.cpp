// qz7-make-demo [--empty-register] <folder>: writes a demo program folder: the identity of a new
// installation, a configuration with an empty user list (the first start creates the
// administrator), small realistic dictionaries and a register of recent certificates (with
// --empty-register no store at all: the first start creates it, as on a new installation).
#include "ProgramFolder.h"

#include "store/LocalStore.h"
#include "resources/DataResources.h"
#include "Platform/sqlite/SqlValues.h"
#include "Platform/Today.h"
#include "Platform/StoreFileName.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <exception>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const bool emptyRegister = args.contains(QStringLiteral("--empty-register"));
    if (args.size() != (emptyRegister ? 2 : 1) || args.last().startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: qz7-make-demo [--empty-register] <program folder>\n");
        return 2;
    }
    const QString root = QDir(args.last()).absolutePath();
    try {
        BenchGen::DictionarySpec dictionaries;
        dictionaries.goods = 300;
        dictionaries.counterparties = 60;
        const BenchGen::TextPools texts(dictionaries);

        BenchGen::ProgramFolderSpec folder;
        folder.installationKey = "5A3C9E1B7D2F4A6C8E0B1D3F5A7C9E2B";
        folder.usersOld = false;
        BenchGen::RegisterSpec certificates;
        certificates.certificates = 60;
        certificates.lastDay = Platform::today().addDays(-1);
        certificates.firstDay = certificates.lastDay.addMonths(-3);
        if (emptyRegister) {
            BenchGen::writeDataFiles(root + QStringLiteral("/data"), texts, folder);
            InstallDataResources(root + QStringLiteral("/data"));
            InstallHelpPages(root + QStringLiteral("/help"));
            std::printf("demo program folder written: %s\n", qPrintable(root));
            return 0;
        }
        BenchGen::makeProgramFolder(root, texts, certificates, folder);
        InstallDataResources(root + QStringLiteral("/data"));
        InstallHelpPages(root + QStringLiteral("/help"));

        // The demo register counts as synchronised today, so its first start shows no reminder.
        LocalStore store(root + QStringLiteral("/data/") + Platform::kStoreFileName);
        store.connect();
        if (!store.SaveOption(LocalStore::CommonUser, QStringLiteral("LastSync"),
                              QString::number(Platform::Sql::dayNumber(Platform::today()))))
            throw std::runtime_error("cannot write the option LastSync");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "qz7-make-demo: %s\n", e.what());
        return 1;
    }
    std::printf("demo program folder written: %s\n", qPrintable(root));
    return 0;
}
