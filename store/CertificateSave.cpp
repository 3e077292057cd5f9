// The certificate save's transaction: old rows replaced, goods rows within their limits, the
// certificate row and the duplicate's source mark, all or nothing.
#include "CertificateSave.h"
#include "CertEditBuffer.h"
#include "CertStatus.h"
#include "Certificates.h"
#include "LocalStore.h"
#include "ParamQuery.h"
#include "RegisterQueries.h"
#include "StoreSchema.h"

#include "Globals/common/ProgramState.h"
#include "Platform/BlobText.h"
#include "Platform/messages/EditorMessages.h"
#include "Platform/sqlite/Sqlite.h"

#include <array>

using Platform::Sql::CachedStatement;
using Platform::Sql::Transaction;

namespace {

// A stored duplicate marks the certificate it was made from (kept in goTrue since the duplicate
// was made); a duplicate whose source cannot be marked is not stored.
void markDuplicateSource(TCertificates &certificates, const ParamQuery &buffer)
{
    if (BufferInteger(buffer.value(CertParam::status)) != csDuplicate)
        return;
    const QString source = CleanForStore(BufferText(buffer.value(CertParam::goTrue))).trimmed();
    if (source.isEmpty() || certificates.MarkDuplicated(source, BufferText(buffer.value(CertParam::RefereceNo))) == 0)
        throw ECertificateSave(QStringLiteral("Не найден сертификат, дубликат которого выдаётся: ") + source);
}

// The status a saved certificate gets.
enum class Gives {
    Draft,             // a project
    StoredIfDraft,     // the stored status, when a project; otherwise the buffer's stays
    DraftOrCopyDraft,  // a project when the register's current certificate is one, a copy otherwise
    Duplicate,
    InsteadDraft,
};
enum class Replaces { Nothing, EditId, BufferId };

struct ModeRule
{
    quint8 mode;
    Gives gives;
    bool added;
    Replaces replaces;
};

// One row per mode an editor opens in. "added" is what the event log says and differs from
// whether a row is replaced: a duplicate is a new certificate but logged as saved; a template and
// a replacement are logged as added although the save first removes what is stored under the
// buffer's id. Every mode but the edit makes a certificate anew, under a new id in the buffer.
constexpr std::array<ModeRule, 5> ModeRules = {{
    {emNew, Gives::Draft, true, Replaces::Nothing},
    {emEdit, Gives::StoredIfDraft, false, Replaces::EditId},
    {emTemplate, Gives::DraftOrCopyDraft, true, Replaces::BufferId},
    {emDuplicate, Gives::Duplicate, false, Replaces::BufferId},
    {emInsteadAnnulled, Gives::InsteadDraft, true, Replaces::BufferId},
}};

const ModeRule *modeRule(quint8 mode)
{
    for (const ModeRule &r : ModeRules)
        if (r.mode == mode)
            return &r;
    return nullptr;
}

std::optional<int> statusGiven(Gives gives, const TSaveInputs &in, qint64 replacedId)
{
    switch (gives) {
    case Gives::Draft:
        return csDraft;
    case Gives::StoredIfDraft: {
        const int stored = in.storedStatus(replacedId).value_or(in.bufferStatus);
        return IsDraftStatus(stored) ? std::optional<int>(stored) : std::nullopt;
    }
    case Gives::DraftOrCopyDraft:
        return in.registerStatus() == std::optional<int>(csDraft) ? csDraft : csCopyDraft;
    case Gives::Duplicate:
        return csDuplicate;
    case Gives::InsteadDraft:
        return csInsteadDraft;
    }
    return std::nullopt;
}

} // namespace

bool MakesCertificateAnew(quint8 editMode)
{
    const ModeRule *r = modeRule(editMode);
    return r && r->replaces != Replaces::EditId;
}

std::optional<qint64> ReplacedIdOf(quint8 editMode, qint64 editId, qint64 bufferId)
{
    const ModeRule *r = modeRule(editMode);
    // A mode the rule refuses never reaches the store through an editor; stored anyway, it
    // replaces the buffer's id as the copies do.
    switch (r ? r->replaces : Replaces::BufferId) {
    case Replaces::Nothing:
        return std::nullopt;
    case Replaces::EditId:
        return editId;
    case Replaces::BufferId:
        break;
    }
    return bufferId;
}

TSaveRule SaveRuleOf(const TSaveInputs &in)
{
    TSaveRule rule;
    const ModeRule *r = modeRule(in.editMode);
    if (!r) {
        rule.refusal = in.editMode == emNone ? msgNoEditModeToSave : msgEditModeNotSavable;
        return rule;
    }
    rule.added = r->added;
    rule.status = statusGiven(r->gives, in, ReplacedIdOf(in.editMode, in.editId, in.bufferId).value_or(0));
    return rule;
}

QString CleanForStore(const QString &text)
{
    QString r;
    r.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (IsStrippedControl(c) || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
            continue;
        if (c.isHighSurrogate()) {
            if (i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                r.append(c);
                r.append(text.at(++i));
            }
            continue;
        }
        if (c.isLowSurrogate())
            continue;
        r.append(c);
    }
    return r;
}

TCertSave StoreCertificate(TCertificates &certificates, const QList<TGoodsRow> &goods)
{
    LocalStore &store = certificates.Store();
    Platform::Sql::Connection &db = store.db();
    // The write lock first, then the marker: no other run can take the database between the
    // check and the writes.
    Transaction tr(db, Transaction::Mode::Immediate);
    if (!store.HoldsNetGuid(certificates.SessionGuid))
        return TCertSave::ForeignMarker;
    const ParamQuery &buffer = certificates.Buffer();
    const qint64 id = BufferInteger(buffer.value(CertParam::id));
    const RunContext &run = certificates.Run();
    if (const std::optional<qint64> replaced = ReplacedIdOf(run.EditMode, run.EditId, id))
        DeleteOldRows(db, *replaced);
    for (const TGoodsRow &row : goods)
        InsertGoodsRow(db, store.QueryInsertD(), id, row);
    buffer.execute(db);
    markDuplicateSource(certificates, buffer);
    tr.commit();
    return TCertSave::Saved;
}

void DeleteOldRows(Platform::Sql::Connection &db, qint64 oldId)
{
    if (oldId == 0)
        throw ECertificateSave(QStringLiteral("id = 0"));
    {
        // Only a project is replaced: any other stored certificate under this id is a fault of
        // the caller. One row at most, as id is unique; a null status is replaced as nothing
        // stored is. Read with the statement the save has just read the stored status with.
        CachedStatement q(db, StoreSchema::StatusOfCertificate);
        q->bindInt64(QStringLiteral("id"), oldId);
        if (q->step() && !q->isNull(0) && !IsDraftStatus(q->columnInt(0)))
            throw ECertificateSave(QStringLiteral("Ошибка программиста. Попытка удалить лишний документ."));
    }
    DeleteCertificateWithGoods(db, oldId);
}

void InsertGoodsRow(Platform::Sql::Connection &db, ParamQuery &insertD, qint64 id, const TGoodsRow &values)
{
    insertD.clearValues();
    insertD.setValue(0, id);
    for (int i = 0; i < int(StoreSchema::GoodsColumns.size()); ++i) {
        const StoreSchema::GoodsColumn &l = StoreSchema::GoodsColumns[std::size_t(i)];
        const QVariant &v = values.value(i);
        if (v.isNull()) {
            insertD.setValue(QString::fromLatin1(l.name), QVariant());
            continue;
        }
        const QString text = CleanForStore(v.toString());
        insertD.setValue(QString::fromLatin1(l.name), Platform::wideToBlob(text));
        if (text.size() > l.limit)
            throw ECertificateSave(QStringLiteral("Превышена максимальная длинна (%1").arg(l.limit) + QString::fromUtf16(l.refusalTail));
    }
    insertD.execute(db);
}
