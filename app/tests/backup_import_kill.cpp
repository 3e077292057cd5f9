// Test helper: imports a backup folder into the program folder QZ7_ROOT names and kills itself
// (SIGKILL) as the file swap is about to take the given step, as a crash or a power cut would.
//   backup_import_kill <backup folder> <installation key> <step>
// Exit code 0: the import ran to its end before that step; 1: it was refused.
#include "app/BackupImport.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <backup folder> <key> <step>\n", argv[0]);
        return 2;
    }
    const int stopAt = QByteArray(argv[3]).toInt();
    const BackupImportResult result =
        ImportBackupFiles(QString::fromLocal8Bit(argv[1]), QByteArray(argv[2]), nullptr, [stopAt](int step) {
            if (step == stopAt)
                std::raise(SIGKILL);
        });
    if (!result.ok)
        std::fprintf(stderr, "%s\n", result.reason.toLocal8Bit().constData());
    return result.ok ? 0 : 1;
}
