// One transaction for the font sizes and the draft's status.
#include "FontSizeStore.h"

#include "CertStatus.h"
#include "LocalStore.h"
#include "Platform/sqlite/Sqlite.h"

TSizeSave SaveFontSizes(LocalStore &store, qint64 id, const TFontSizes &sizes, bool draftToCopyDraft,
                        const QString &sessionGuid, TSizeBoxes boxes)
{
    using namespace Platform::Sql;
    Transaction tr(store.db(), Transaction::Mode::Immediate);
    if (!store.HoldsNetGuid(sessionGuid))
        return TSizeSave::ForeignMarker;
    Statement q(store.db(), QStringLiteral(
        "update mcod set fSize1 = coalesce(:fSize1, fSize1), fSize2 = coalesce(:fSize2, fSize2), "
        "fSize3 = coalesce(:fSize3, fSize3), fSize4 = coalesce(:fSize4, fSize4), fSize5 = coalesce(:fSize5, fSize5), "
        "fSize6 = coalesce(:fSize6, fSize6), fSize7 = coalesce(:fSize7, fSize7), fSize8 = coalesce(:fSize8, fSize8), "
        "fSize9 = coalesce(:fSize9, fSize9), fSize10 = coalesce(:fSize10, fSize10), "
        "fSize11 = coalesce(:fSize11, fSize11), fSize12 = coalesce(:fSize12, fSize12), "
        "fSize13 = coalesce(:fSize13, fSize13) where id = :id"));
    for (int box = 1; box <= 13; ++box) {
        const QString name = QStringLiteral("fSize%1").arg(box);
        if (boxes.test(size_t(box - 1)))
            q.bindInt64(name, sizes[size_t(box - 1)]);
        else
            q.bindNull(name);   // kept as stored
    }
    q.bindInt64(QStringLiteral("id"), id);
    q.exec();
    if (draftToCopyDraft) {
        Statement s(store.db(), QStringLiteral("update mcod set STATUS = %1 where id = ? and STATUS = %2")
                                    .arg(int(csCopyDraft)).arg(int(csDraft)));
        s.bindInt64(0, id);
        s.exec();
    }
    tr.commit();
    return TSizeSave::Saved;
}
