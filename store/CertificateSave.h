// The save of the certificate an editor holds: the edit buffer's row with its goods rows, in
// place of what the edit mode replaces, as one write transaction of the store.
#pragma once
#include "Globals/text/LineText.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <stdexcept>

class ParamQuery;
class TCertificates;
namespace Platform::Sql { class Connection; }

// A save refused: the text goes to the log (and rolls a transaction back).
class ECertificateSave : public std::runtime_error
{
public:
    explicit ECertificateSave(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// What is stored: control characters (0x00-0x08, 0x0B, 0x0C, 0x0E-0x1F) removed, tabs and line
// breaks kept, and nothing the exchange packet (XML) could not carry: unpaired surrogates and
// U+FFFE, U+FFFF go too.
QString CleanForStore(const QString &text);

// One goods row: the values of StoreSchema::GoodsColumns in that order (null stays null, text is
// cleaned and stored wide).
using TGoodsRow = QList<QVariant>;

// What a save does under the run's edit mode.
struct TSaveRule
{
    quint32 refusal = 0;               // the message refusing the save; 0: the save goes on
    std::optional<int> status;         // the status the certificate gets; none: it keeps the buffer's
    bool added = false;                // the event log records a certificate added, not one saved
};

// What the rule looks at: the edit mode, the run's EditId, the buffer's id and status; the stored
// status of an id and the register's current certificate's status are asked only by the modes
// that need them.
struct TSaveInputs
{
    quint8 editMode = 0;
    qint64 editId = 0;
    qint64 bufferId = 0;
    int bufferStatus = 0;
    std::function<std::optional<int>(qint64 id)> storedStatus;
    std::function<std::optional<int>()> registerStatus;
};

TSaveRule SaveRuleOf(const TSaveInputs &in);
// The stored certificate the save replaces (asks nothing stored); none: nothing goes.
std::optional<qint64> ReplacedIdOf(quint8 editMode, qint64 editId, qint64 bufferId);
// Whether an editor opened in this mode makes a certificate anew (new, from a template, a
// duplicate, in place of an annulled one): it is no row of the register until it is saved, so
// the register's current certificate is not the one in the editor.
bool MakesCertificateAnew(quint8 editMode);

enum class TCertSave { Saved, ForeignMarker };

// Stores the edit buffer's certificate as the editor left it, with `goods`, in one write
// transaction of the certificates' own store: the marker is checked inside it (ForeignMarker:
// nothing written), the rows the run's edit mode replaces go (none for a new certificate), the
// goods rows each checked against its limits, the certificate row, and a duplicate's source
// marked. Raises after a rollback: ECertificateSave for a refusal, ESQLiteError when the store
// fails.
TCertSave StoreCertificate(TCertificates &certificates, const QList<TGoodsRow> &goods);

// The save's steps inside its transaction.
// The rows of the certificate being replaced go, after a check that what is stored under the id
// is a project (raises otherwise, as for an id of 0).
void DeleteOldRows(Platform::Sql::Connection &db, qint64 oldId);
// One goods row of certificate `id`; a text over its box's limit raises.
void InsertGoodsRow(Platform::Sql::Connection &db, ParamQuery &insertD, qint64 id, const TGoodsRow &values);
