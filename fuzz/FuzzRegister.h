// A small register in a folder of its own for the targets that apply server data to a store,
// and the check that what they leave is a sound database.
#pragma once
#include "store/LocalStore.h"
#include "Platform/sqlite/Sqlite.h"
#include "Platform/StoreFileName.h"

#include <QTemporaryDir>

struct FuzzRegister
{
    QTemporaryDir dir;
    LocalStore store{dir.path() + QLatin1Char('/') + Platform::kStoreFileName};

    FuzzRegister()
    {
        store.createDatabase(QStringLiteral("key"));
        store.connect();
        store.db().exec(QStringLiteral("PRAGMA synchronous=OFF"));
    }

    bool Sound()
    {
        Platform::Sql::Statement q(store.db(), QStringLiteral("PRAGMA integrity_check"));
        return q.step() && q.columnText(0) == QStringLiteral("ok");
    }
};
