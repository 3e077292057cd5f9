// Program folders for the benchmark and for tests: the identity, the configuration and the
// dictionaries of realistic size as the program's own data files, and the register beside them.
#pragma once
#include "tools/registergen/RegisterGenerator.h"

#include <QString>

namespace BenchGen {

struct ProgramFolderSpec
{
    QByteArray installationKey = InstallationKey;
    int chamber = 5;        // tppn
    int workstation = 1;    // NumLocale
    int referMin = 1;
    int referMax = 999999;
    QString addressTpp = RegisterSpec().addressTpp;
    QString chamberName = RegisterSpec().chamberName;
    bool usersOld = true;   // false: a new installation, whose first start creates the administrator
};

// Writes into dataDir the identity i.cod and the configuration k.cod (both enciphered, the user
// list empty), the countries a.cod, the goods b.cod and the counterparties c.cod of texts, the
// units e.cod and the supplements f.cod, as the program reads them at start-up.
void writeDataFiles(const QString &dataDir, const TextPools &texts, const ProgramFolderSpec &spec = ProgramFolderSpec());

// A whole program folder: root/data with the data files and the store QZ7.sqb of the register.
RegisterStats makeProgramFolder(const QString &root, const TextPools &texts, const RegisterSpec &registerSpec,
                                const ProgramFolderSpec &spec = ProgramFolderSpec());

} // namespace BenchGen
