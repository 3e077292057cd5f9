// The in-memory dataset: cursor, editing states, view (filter and order), nested details,
// change log and the Field handle.
#include "Globals/dataset/DataSet.h"

#include "Globals/dataset/DataSetInternal.h"
#include "Globals/dataset/FilterExpression.h"

#include "Platform/Cp1251.h"

#include <algorithm>

using namespace DataSetValues;

namespace {

// Keeps rows in a DataSetTable and shows them through m_view, a filtered and sorted list of raw
// pointers into that table, with m_cur as the cursor. Edit() and Insert() work on a separate row,
// m_buffer; Post() brings it into the table and the view, and Cancel() drops it. noteChange() has
// to run before the rows change, because the root dataset copies its table there for
// CancelUpdates(). Details show the nested tables of their master's current row and are repointed
// by syncDetails(). Field is a handle that reads and writes through its dataset by field index.
bool isEditing(DataSetState s)
{
    return s == DataSetState::Edit || s == DataSetState::Insert;
}

// Copies the presentation settings of the old definitions to the new ones of the same name.
std::vector<FieldDef> withPresentation(std::vector<FieldDef> defs, const std::vector<FieldDef> &old)
{
    for (FieldDef &d : defs) {
        for (const FieldDef &o : old) {
            // Names match without regard to case and the first match wins; a definition with no
            // old namesake keeps its own settings.
            if (o.name.compare(d.name, Qt::CaseInsensitive) != 0)
                continue;
            d.displayLabel = o.displayLabel;
            d.displayWidth = o.displayWidth;
            d.visible = o.visible;
            d.readOnly = o.readOnly;
            d.defaultExpression = o.defaultExpression;
            d.onGetText = o.onGetText;
            break;
        }
    }
    return defs;
}

} // namespace

// Holds the views' reset signals around a wholesale change of the rows; nested uses count once.
class DataSetResetGuard
{
public:
    DataSetResetGuard(int &depth, bool &emitted, bool signalsOn, const std::function<void()> &about,
                      const std::function<void()> &done)
        : m_depth(depth), m_emitted(emitted), m_done(done)
    {
        // The outermost guard alone decides whether signals go out. The decision is stored, so the
        // closing signal pairs with the opening one even if signals are switched on or off in
        // between.
        if (m_depth++ == 0) {
            m_emitted = signalsOn;
            if (m_emitted)
                about();
        }
    }
    ~DataSetResetGuard()
    {
        if (--m_depth == 0 && m_emitted) {
            m_emitted = false;
            m_done();
        }
    }

private:
    int &m_depth;
    bool &m_emitted;
    std::function<void()> m_done;
};

#define DATASET_RESET_GUARD                                                                     \
    DataSetResetGuard resetGuard_(m_resetDepth, m_resetEmitted, signalsOn(),              \
                                  [this] { emit rowsAboutToBeReset(); }, [this] { emit rowsReset(); })

namespace {

// Points the dataset's field reads at one row for the length of a call.
class EvalRowScope
{
public:
    // The previous pointer is kept and restored, so scopes can nest, for example when a text
    // handler runs during a filter test, and an exception also restores it.
    EvalRowScope(const DataSetRow *&slot, const DataSetRow *row) : m_slot(slot), m_old(slot) { m_slot = row; }
    ~EvalRowScope() { m_slot = m_old; }

private:
    const DataSetRow *&m_slot;
    const DataSetRow *m_old;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and structure

DataSet::DataSet(QObject *parent) : QObject(parent) {}

DataSet::DataSet(std::vector<FieldDef> defs, QObject *parent) : QObject(parent), m_defs(std::move(defs)) {}

// Unlinks both directions: details lose their master pointer, and the master's list drops this
// dataset, so neither side keeps a dangling pointer.
DataSet::~DataSet()
{
    for (DataSet *d : m_details)
        d->m_master = nullptr;
    if (m_master) {
        auto &list = m_master->m_details;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

[[noreturn]] void DataSet::fail(const QString &message) const
{
    // The object name, when set, goes in front, so a dataset named "Orders" reports "Orders:
    // message".
    const QString name = objectName();
    throw EDataSetError((name.isEmpty() ? message : name + QStringLiteral(": ") + message).toStdString());
}

std::vector<FieldDef> &DataSet::EditFieldDefs()
{
    // Rows store their values by definition index, so changing the definitions under open rows
    // would break that match.
    if (Active())
        fail(QStringLiteral("Операция недопустима для открытого набора данных"));
    return m_defs;
}

Field DataSet::Fields(int index) const
{
    if (index < 0 || index >= FieldCount())
        fail(QStringLiteral("Номер поля вне допустимого диапазона"));
    return Field(const_cast<DataSet *>(this), index);
}

int DataSet::FieldIndex(const QString &name) const
{
    for (size_t i = 0; i < m_defs.size(); ++i)
        if (m_defs[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

Field DataSet::FieldByName(const QString &name) const
{
    const int i = FieldIndex(name);
    if (i < 0)
        fail(QStringLiteral("Поле '%1' не найдено").arg(name));
    return Field(const_cast<DataSet *>(this), i);
}

// An unknown name gives an empty handle here, where FieldByName() throws.
Field DataSet::FindField(const QString &name) const
{
    const int i = FieldIndex(name);
    return i < 0 ? Field() : Field(const_cast<DataSet *>(this), i);
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void DataSet::checkActive() const
{
    if (!Active())
        fail(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void DataSet::checkEditing() const
{
    if (!isEditing(m_state))
        fail(QStringLiteral("Набор данных не находится в режиме правки или добавления"));
}

void DataSet::setState(DataSetState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void DataSet::CreateDataSet()
{
    if (m_master)
        fail(QStringLiteral("Вложенный набор данных создаётся вместе с главным"));
    Close();
    openWith(std::make_shared<DataSetTable>());
}

void DataSet::install(std::vector<FieldDef> defs, std::shared_ptr<DataSetTable> table)
{
    if (m_master)
        fail(QStringLiteral("Вложенный набор данных загружается вместе с главным"));
    // A packet that cannot be opened (its index field is missing, say) leaves the dataset with
    // its own structure and rows, open again when it was open.
    const bool wasActive = Active();
    // Both are copied before closeInternal(), which resets m_table; the extra shared_ptr keeps the
    // old rows alive for the way back.
    std::vector<FieldDef> oldDefs = m_defs;
    std::shared_ptr<DataSetTable> oldTable = m_table;
    closeInternal();
    m_defs = withPresentation(std::move(defs), m_defs);
    try {
        openWith(std::move(table));
    } catch (...) {
        // openWith() has already dropped the new table when it throws, so the old definitions go
        // back first and the old rows are then opened against them.
        m_defs = std::move(oldDefs);
        if (wasActive && oldTable)
            openWith(std::move(oldTable));
        throw;
    }
}

void DataSet::openWith(std::shared_ptr<DataSetTable> table)
{
    if (m_defs.empty())
        fail(QStringLiteral("Не заданы описания полей"));
    {
        DATASET_RESET_GUARD;
        m_table = std::move(table);
        m_baseline.reset();
        m_changeCount = 0;
        ++root()->m_generation;
        // The index and the filter are tied to the new definitions before buildView(), which needs
        // both to test and sort the rows. A failure drops the table, so no half-opened rows
        // remain.
        try {
            resolveIndex();
            if (m_filterExpr)
                m_filterExpr->bind(m_defs, m_filterCaseInsensitive);
            m_view = buildView();
        } catch (...) {
            m_table.reset();
            m_view.clear();
            throw;
        }
        // An empty view has no current row, which is written as -1, and then both end flags are
        // true.
        m_cur = m_view.empty() ? -1 : 0;
        m_bof = true;
        m_eof = m_view.empty();
        m_modified = false;
        setState(DataSetState::Browse);
    }
    emit activeChanged(true);
    // Details open before afterOpen goes out, so its handlers find them attached to the first row.
    openDetails();
    emit afterOpen();
    if (signalsOn())
        emit currentChanged();
}

void DataSet::Close()
{
    closeInternal();
}

void DataSet::closeInternal()
{
    if (!Active())
        return;
    // Details close first, while this dataset still has its rows and state.
    for (DataSet *d : m_details)
        d->closeInternal();
    {
        DATASET_RESET_GUARD;
        m_buffer.reset();
        m_modified = false;
        // The view holds raw pointers to rows the table owns, so it is cleared before the table is
        // released.
        m_view.clear();
        m_table.reset();
        m_baseline.reset();
        m_changeCount = 0;
        ++root()->m_generation;
        m_cur = -1;
        m_bof = m_eof = true;
        setState(DataSetState::Inactive);
    }
    emit activeChanged(false);
}

void DataSet::EmptyDataSet()
{
    checkActive();
    Cancel();
    if (!m_table || m_table->rows.empty())
        return;
    // For a nested dataset the root has to copy its table before the rows go, so CancelUpdates()
    // can bring them back. A root dataset drops its baseline below instead, so emptying it cannot
    // be undone that way.
    if (m_master)
        noteChange();
    {
        DATASET_RESET_GUARD;
        m_view.clear();
        m_table->rows.clear();
        ++root()->m_generation;
        if (!m_master) {
            m_baseline.reset();
            m_changeCount = 0;
        }
        m_cur = -1;
        m_bof = m_eof = true;
    }
    syncDetails();
    if (signalsOn())
        emit currentChanged();
}

// ---------------------------------------------------------------------------------------------
// Nested datasets

void DataSet::SetDataSetField(DataSet *master, const QString &fieldName)
{
    // Walks up from the proposed master, so indirect loops are refused too: if B is a detail of A,
    // B cannot become A's master.
    for (DataSet *m = master; m; m = m->m_master)
        if (m == this)
            fail(QStringLiteral("Набор данных не может быть главным для самого себя"));
    closeInternal();
    if (m_master) {
        auto &list = m_master->m_details;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    m_master = master;
    m_masterFieldName = fieldName;
    if (!master)
        return;
    master->m_details.push_back(this);
    // With a closed master only the link is made; openDetails() attaches this dataset when the
    // master opens.
    if (master->Active())
        attachToMaster();
}

std::shared_ptr<DataSetTable> DataSet::nestedTableOfCurrent(int field) const
{
    // During an edit or insert the buffer is the current row, so details work on the nested tables
    // that Post() will store.
    const DataSetRow *row = isEditing(m_state) ? m_buffer.get() : (m_cur >= 0 ? m_view[size_t(m_cur)] : nullptr);
    if (!row || size_t(field) >= row->nested.size())
        return nullptr;
    return row->nested[size_t(field)];
}

void DataSet::attachToMaster()
{
    const int fi = m_master->FieldIndex(m_masterFieldName);
    if (fi < 0 || m_master->m_defs[size_t(fi)].type != FieldType::Nested)
        fail(QStringLiteral("Поле '%1' не является вложенным полем главного набора данных").arg(m_masterFieldName));
    m_defs = withPresentation(m_master->m_defs[size_t(fi)].children, m_defs);
    if (m_defs.empty())
        fail(QStringLiteral("Не заданы описания полей"));
    {
        DATASET_RESET_GUARD;
        // The table is null when the master has no current row. The detail still opens, with an
        // empty view, and beginNewRecord() refuses to add rows to it.
        m_table = m_master->nestedTableOfCurrent(fi);
        resolveIndex();
        if (m_filterExpr)
            m_filterExpr->bind(m_defs, m_filterCaseInsensitive);
        m_view = buildView();
        m_cur = m_view.empty() ? -1 : 0;
        m_bof = true;
        m_eof = m_view.empty();
        m_modified = false;
        setState(DataSetState::Browse);
    }
    emit activeChanged(true);
    openDetails();
    emit afterOpen();
    if (signalsOn())
        emit currentChanged();
}

void DataSet::openDetails()
{
    // The loop runs over a copy of the list, because signal handlers called on the way may attach
    // or detach details.
    for (DataSet *d : std::vector<DataSet *>(m_details)) {
        try {
            d->closeInternal();
            d->attachToMaster();
        } catch (const EDataSetError &) {
            // A detail whose nested field is missing stays closed; opening it names the fault.
        }
    }
}

void DataSet::followMaster()
{
    const int fi = m_master->FieldIndex(m_masterFieldName);
    std::shared_ptr<DataSetTable> table = fi < 0 ? nullptr : m_master->nestedTableOfCurrent(fi);
    // The same table means the master is still on the same nested rows, so the detail keeps its
    // cursor and any edit in progress. This also makes repeated syncDetails() calls cheap.
    if (table == m_table)
        return;
    if (isEditing(m_state)) {
        // The rows being edited belong to a record the master has left (or dropped).
        m_buffer.reset();
        m_modified = false;
        setState(DataSetState::Browse);
    }
    {
        DATASET_RESET_GUARD;
        m_table = std::move(table);
        m_view = buildView();
        m_cur = m_view.empty() ? -1 : 0;
        m_bof = true;
        m_eof = m_view.empty();
    }
    // The detail's own current row has changed, so its details follow in turn down the whole
    // chain.
    syncDetails();
    if (signalsOn())
        emit currentChanged();
}

void DataSet::syncDetails()
{
    for (DataSet *d : std::vector<DataSet *>(m_details))
        if (d->Active())
            d->followMaster();
}

DataSet *DataSet::root()
{
    DataSet *r = this;
    while (r->m_master)
        r = r->m_master;
    return r;
}

const DataSet *DataSet::root() const
{
    const DataSet *r = this;
    while (r->m_master)
        r = r->m_master;
    return r;
}

void DataSet::noteChange()
{
    DataSet *r = root();
    // The copy is made once, at the first change since the last baseline was dropped, and covers
    // the whole root table. Callers must therefore call this before they touch a row; afterwards
    // the copy would already hold the change.
    if (!r->m_baseline && r->m_table)
        r->m_baseline = cloneTable(*r->m_table);
    ++r->m_changeCount;
    ++r->m_generation;
}

// ---------------------------------------------------------------------------------------------
// Editing

std::unique_ptr<DataSetRow> DataSet::newRecordRow() const
{
    auto row = makeRow(m_defs);
    for (size_t i = 0; i < m_defs.size(); ++i) {
        const FieldDef &d = m_defs[i];
        if (!d.defaultExpression.isEmpty() && d.type != FieldType::Nested)
            row->values[qsizetype(i)] = coerce(d, d.defaultExpression);
        // Runs after the default expression, so the generated number wins over a default.
        if (d.type == FieldType::AutoInc)
            row->values[qsizetype(i)] = nextAutoInc(int(i));
    }
    return row;
}

// Goes through the table and not the view, so rows hidden by a filter count too. Values 3 and 7
// give 8, and a table with no values gives 1.
int DataSet::nextAutoInc(int field) const
{
    int max = 0;
    if (m_table)
        for (const auto &row : m_table->rows) {
            const QVariant &v = row->values[field];
            if (v.isValid())
                max = std::max(max, v.toInt());
        }
    return max + 1;
}

void DataSet::Edit()
{
    checkActive();
    if (isEditing(m_state))
        return;
    // There is no row to copy, so editing an empty view starts a new record.
    if (m_view.empty()) {
        Insert();
        return;
    }
    // Input goes into a copy; the row in the view keeps its old values until Post().
    m_buffer = std::make_unique<DataSetRow>(*m_view[size_t(m_cur)]);
    m_modified = false;
    setState(DataSetState::Edit);
}

void DataSet::Insert()
{
    beginNewRecord(false);
}

void DataSet::Append()
{
    beginNewRecord(true);
}

// Settles a pending record first, then builds the new row in m_buffer alone. m_cur stays where it
// is, because Post() inserts before that row unless the record is appended.
void DataSet::beginNewRecord(bool append)
{
    checkActive();
    CheckBrowseMode();
    if (m_master && !m_table)
        fail(QStringLiteral("Не удаётся добавить запись: в главном наборе данных нет текущей записи"));
    m_buffer = newRecordRow();
    m_appending = append;
    m_modified = false;
    setState(DataSetState::Insert);
    // Details switch to the new row's nested tables before newRecord goes out, so its handlers can
    // already fill them.
    syncDetails();
    emit newRecord();
    // Values set by newRecord handlers do not count as input, so CheckBrowseMode() cancels a new
    // record that nobody has changed since.
    m_modified = false;
    if (signalsOn())
        emit currentChanged();
}

void DataSet::UpdateRecord()
{
    if (isEditing(m_state))
        emit recordUpdateRequested();
}

void DataSet::CheckBrowseMode()
{
    checkActive();
    // Details are settled first, so their rows are posted before this record is posted or dropped.
    for (DataSet *d : std::vector<DataSet *>(m_details))
        if (d->Active())
            d->CheckBrowseMode();
    if (!isEditing(m_state))
        return;
    // Must come before the test of m_modified: listeners write their pending input now, and
    // setValueOf() then sets the flag.
    UpdateRecord();
    if (m_modified)
        Post();
    else
        Cancel();
}

// Needs a view sorted by compareRows(). The result lies after rows with equal keys: for keys 1, 2,
// 2, 3 a new 2 goes to position 3.
int DataSet::upperBoundInView(const std::vector<DataSetRow *> &view, const DataSetRow *row) const
{
    const auto it = std::upper_bound(view.begin(), view.end(), row,
                                     [this](const DataSetRow *a, const DataSetRow *b) { return compareRows(a, b) < 0; });
    return int(it - view.begin());
}

// Checks the buffer, brings it into the table, then moves the row to where filter and order put
// it, with a matching signal around each change of m_view. A missing required value throws before
// anything is stored, so the record stays in edit with its input.
void DataSet::Post()
{
    checkActive();
    if (!isEditing(m_state))
        return;
    UpdateRecord();
    for (size_t i = 0; i < m_defs.size(); ++i) {
        const FieldDef &d = m_defs[i];
        QVariant &v = m_buffer->values[qsizetype(i)];
        // Fills a number that was cleared during the edit, before the required check looks at it.
        if (d.type == FieldType::AutoInc && !v.isValid())
            v = nextAutoInc(int(i));
        if (d.required && !v.isValid() && d.type != FieldType::Nested)
            fail(QStringLiteral("Поле '%1' должно быть заполнено").arg(d.name));
    }
    emit beforePost();
    // Takes the baseline while the table still holds the old values.
    noteChange();

    const DataSetRow *oldRow = m_cur >= 0 ? m_view[size_t(m_cur)] : nullptr;
    const int oldPos = m_cur;
    if (m_state == DataSetState::Edit) {
        DataSetRow *row = m_view[size_t(m_cur)];
        // The values go into the existing row object, so its address in m_view and its bookmark id
        // stay valid.
        row->values = m_buffer->values;
        row->nested = m_buffer->nested;
        m_buffer.reset();
        m_modified = false;
        const bool visible = accepts(row);
        int newPos = oldPos;
        if (visible && !m_indexFields.empty()) {
            // The row is taken out before the binary search, because its new key may break the
            // sorted order. With keys 10, 20, 30 and the first changed to 25, the others are 20,
            // 30 and newPos is 1, which is its index after the removal below.
            std::vector<DataSetRow *> others(m_view);
            others.erase(others.begin() + oldPos);
            newPos = upperBoundInView(others, row);
        }
        if (visible && newPos == oldPos) {
            if (signalsOn())
                emit rowUpdated(oldPos);
        } else {
            if (signalsOn())
                emit rowAboutToBeRemoved(oldPos);
            m_view.erase(m_view.begin() + oldPos);
            if (signalsOn())
                emit rowRemoved(oldPos);
            if (visible) {
                if (signalsOn())
                    emit rowAboutToBeInserted(newPos);
                m_view.insert(m_view.begin() + newPos, row);
                if (signalsOn())
                    emit rowInserted(newPos);
                m_cur = newPos;
            } else {
                // The row stays in the table but fails the filter, so the cursor takes the row
                // that moved up, or the last one: leaving position 2 of 3 rows gives 1.
                m_cur = m_view.empty() ? -1 : std::min(oldPos, int(m_view.size()) - 1);
            }
        }
    } else {
        std::unique_ptr<DataSetRow> owned = std::move(m_buffer);
        DataSetRow *row = owned.get();
        auto &rows = m_table->rows;
        if (m_appending || m_cur < 0) {
            rows.push_back(std::move(owned));
        } else {
            const DataSetRow *before = m_view[size_t(m_cur)];
            // The current row's place is looked up in the table itself, since positions there
            // differ from the view's when rows are filtered or sorted.
            auto it = std::find_if(rows.begin(), rows.end(), [before](const auto &r) { return r.get() == before; });
            rows.insert(it, std::move(owned));
        }
        m_modified = false;
        if (accepts(row)) {
            int pos;
            // With an index the key decides the position, and the choice between Insert() and
            // Append() affects just the table order.
            if (!m_indexFields.empty())
                pos = upperBoundInView(m_view, row);
            else
                pos = (m_appending || m_cur < 0) ? int(m_view.size()) : m_cur;
            if (signalsOn())
                emit rowAboutToBeInserted(pos);
            m_view.insert(m_view.begin() + pos, row);
            if (signalsOn())
                emit rowInserted(pos);
            m_cur = pos;
        }
    }
    m_bof = m_eof = m_view.empty();
    setState(DataSetState::Browse);
    syncDetails();
    emit afterPost();
    // Forced, because the current values may have changed even when the cursor has not moved.
    afterCursorChange(oldRow, oldPos, true);
}

void DataSet::Cancel()
{
    if (!isEditing(m_state))
        return;
    const bool wasInsert = m_state == DataSetState::Insert;
    m_buffer.reset();
    m_modified = false;
    setState(DataSetState::Browse);
    if (wasInsert) {
        // Details were showing the new row's nested tables and now return to the current row.
        syncDetails();
    } else if (m_cur >= 0 && signalsOn()) {
        // The row itself was not touched, but views may be showing the buffer and have to read it
        // again.
        emit rowUpdated(m_cur);
    }
    emit afterCancel();
    if (wasInsert && signalsOn())
        emit currentChanged();
}

void DataSet::Delete()
{
    checkActive();
    // The new record is not in the table yet, so deleting it means dropping the buffer; the row
    // under the cursor survives.
    if (m_state == DataSetState::Insert) {
        Cancel();
        return;
    }
    if (m_view.empty())
        fail(QStringLiteral("Операция недопустима для пустого набора данных"));
    if (m_state == DataSetState::Edit) {
        m_buffer.reset();
        m_modified = false;
        setState(DataSetState::Browse);
    }
    // Has to come before the row is erased, so that the baseline still contains it.
    noteChange();
    const int pos = m_cur;
    DataSetRow *row = m_view[size_t(pos)];
    if (signalsOn())
        emit rowAboutToBeRemoved(pos);
    m_view.erase(m_view.begin() + pos);
    auto &rows = m_table->rows;
    // This frees the row, so its pointer has already been taken out of m_view above.
    rows.erase(std::find_if(rows.begin(), rows.end(), [row](const auto &r) { return r.get() == row; }));
    if (signalsOn())
        emit rowRemoved(pos);
    // The next row moves into the freed position; after deleting the last of 3 rows min(2, 1)
    // gives 1, and after the only row the cursor is -1.
    m_cur = m_view.empty() ? -1 : std::min(pos, int(m_view.size()) - 1);
    m_bof = m_eof = m_view.empty();
    syncDetails();
    emit afterDelete();
    if (signalsOn())
        emit currentChanged();
}

// Fills a new record by field order and posts it. Surplus values are ignored and missing ones
// leave what newRecordRow() and the newRecord handlers set. If a value or Post() fails, the record
// is cancelled and the error passed on.
void DataSet::putRecord(const QVariantList &values, bool append)
{
    beginNewRecord(append);
    try {
        const qsizetype n = std::min<qsizetype>(values.size(), qsizetype(m_defs.size()));
        for (qsizetype i = 0; i < n; ++i) {
            const FieldDef &d = m_defs[size_t(i)];
            // A null here means "not given", so the generated number or the nested table stays.
            if (!values[i].isValid() && (d.type == FieldType::AutoInc || d.type == FieldType::Nested))
                continue;
            setValueOf(int(i), values[i]);
        }
        Post();
    } catch (...) {
        Cancel();
        throw;
    }
}

void DataSet::InsertRecord(const QVariantList &values)
{
    putRecord(values, false);
}

void DataSet::AppendRecord(const QVariantList &values)
{
    putRecord(values, true);
}

// ---------------------------------------------------------------------------------------------
// Field values

const DataSetRow *DataSet::readRow() const
{
    // A row under filter test or text formatting comes before both the buffer and the cursor.
    if (m_evalRow)
        return m_evalRow;
    if (isEditing(m_state))
        return m_buffer.get();
    return m_cur >= 0 ? m_view[size_t(m_cur)] : nullptr;
}

QVariant DataSet::valueOf(int field) const
{
    if (m_evalRow) // a filter test, also while the dataset is being opened
        return m_evalRow->values[field];
    checkActive();
    const DataSetRow *row = readRow();
    return row ? row->values[field] : QVariant();
}

void DataSet::setValueOf(int field, const QVariant &value)
{
    checkActive();
    if (m_evalRow)
        fail(QStringLiteral("Нельзя изменять запись, пока действует фильтр"));
    checkEditing();
    // Converted before anything is stored, so a value that coerce() refuses by throwing leaves the
    // buffer and m_modified as they were.
    const QVariant v = coerce(m_defs[size_t(field)], value);
    m_buffer->values[field] = v;
    m_modified = true;
    if (signalsOn())
        emit fieldChanged(field);
}

void DataSet::presentationChanged()
{
    // The guard opens and closes at once, which sends both reset signals and makes the views read
    // labels, widths and visibility again.
    DATASET_RESET_GUARD;
}

QVariant DataSet::RowValue(int row, int field) const
{
    if (row < 0 || row >= RecordCount() || field < 0 || field >= FieldCount())
        return {};
    if (row == m_cur && m_state == DataSetState::Edit)
        return m_buffer->values[field];
    return m_view[size_t(row)]->values[field];
}

QString DataSet::RowDisplayText(int row, int field) const
{
    if (row < 0 || row >= RecordCount() || field < 0 || field >= FieldCount())
        return {};
    const DataSetRow *r = (row == m_cur && m_state == DataSetState::Edit) ? m_buffer.get() : m_view[size_t(row)];
    const FieldDef &d = m_defs[size_t(field)];
    if (!d.onGetText)
        return toText(d, r->values[field]);
    // The handler gets a Field, which normally reads the current record. The scope points its
    // reads at the row being drawn, without moving the cursor.
    EvalRowScope scope(m_evalRow, r);
    return d.onGetText(Field(const_cast<DataSet *>(this), field));
}

// ---------------------------------------------------------------------------------------------
// Cursor

void DataSet::moveCursor(int position, bool bof, bool eof)
{
    const DataSetRow *oldRow = m_cur >= 0 ? m_view[size_t(m_cur)] : nullptr;
    const int oldPos = m_cur;
    m_cur = position;
    m_bof = bof;
    m_eof = eof;
    afterCursorChange(oldRow, oldPos, false);
}

void DataSet::afterCursorChange(const DataSetRow *oldRow, int oldPos, bool force)
{
    const DataSetRow *now = m_cur >= 0 ? m_view[size_t(m_cur)] : nullptr;
    // Both the row and its position must be unchanged to skip the signal; moveCursor() may still
    // have changed the end flags.
    if (!force && now == oldRow && m_cur == oldPos)
        return;
    syncDetails();
    if (signalsOn())
        emit currentChanged();
}

void DataSet::First()
{
    checkActive();
    CheckBrowseMode();
    moveCursor(m_view.empty() ? -1 : 0, true, m_view.empty());
}

void DataSet::Last()
{
    checkActive();
    CheckBrowseMode();
    // An empty view gives 0 - 1 = -1, which is the mark for no current row.
    moveCursor(int(m_view.size()) - 1, m_view.empty(), true);
}

void DataSet::Next()
{
    MoveBy(1);
}

void DataSet::Prior()
{
    MoveBy(-1);
}

// Moves as far as the view allows and returns the distance really covered. From index 3 of 5 rows,
// MoveBy(4) wants 7, stops at 4, sets the end flag and returns 1. MoveBy(1) also lands on 4 but
// leaves the flag clear, so a loop until the end still visits the last row.
int DataSet::MoveBy(int distance)
{
    checkActive();
    CheckBrowseMode();
    if (m_view.empty()) {
        m_bof = m_eof = true;
        return 0;
    }
    const int last = int(m_view.size()) - 1;
    // Computed in 64 bits, so a huge distance cannot overflow before it is clamped.
    const qint64 wanted = qint64(m_cur) + distance;
    const int target = int(std::clamp<qint64>(wanted, 0, last));
    const bool eof = distance > 0 && wanted > last;
    const bool bof = distance < 0 && wanted < 0;
    const int moved = target - m_cur;
    if (moved == 0) {
        // No move was possible, so just the flag of the attempted direction is updated.
        if (distance > 0)
            m_eof = eof;
        if (distance < 0)
            m_bof = bof;
        return 0;
    }
    moveCursor(target, bof, eof);
    return moved;
}

int DataSet::RecNo() const
{
    if (!Active() || m_state == DataSetState::Insert || m_cur < 0)
        return -1;
    return m_cur + 1;
}

int DataSet::InsertPosition() const
{
    if (m_state != DataSetState::Insert)
        return -1;
    // Must follow the same rule as the unindexed branch of Post(), so the new row appears where it
    // will be stored.
    return (m_appending || m_cur < 0) ? int(m_view.size()) : m_cur;
}

void DataSet::SetRecNo(int recNo)
{
    checkActive();
    CheckBrowseMode();
    // Tested after CheckBrowseMode(), since posting can change the number of rows. A number out of
    // range is ignored without an error.
    if (recNo < 1 || recNo > RecordCount())
        return;
    moveCursor(recNo - 1, false, false);
}

int DataSet::findInView(const DataSetRow *row) const
{
    for (size_t i = 0; i < m_view.size(); ++i)
        if (m_view[i] == row)
            return int(i);
    return -1;
}

int DataSet::findBookmark(Bookmark bookmark) const
{
    // 0 stands for no bookmark, which is what GetBookmark() returns when there is no current row.
    if (bookmark == 0)
        return -1;
    for (size_t i = 0; i < m_view.size(); ++i)
        if (m_view[i]->id == bookmark)
            return int(i);
    return -1;
}

Bookmark DataSet::GetBookmark() const
{
    if (!Active() || m_state == DataSetState::Insert || m_cur < 0)
        return 0;
    return m_view[size_t(m_cur)]->id;
}

Bookmark DataSet::BookmarkOfRow(int row) const
{
    return row >= 0 && row < RecordCount() ? m_view[size_t(row)]->id : 0;
}

void DataSet::GotoBookmark(Bookmark bookmark)
{
    checkActive();
    CheckBrowseMode();
    const int pos = findBookmark(bookmark);
    if (pos < 0)
        fail(QStringLiteral("Запись не найдена"));
    moveCursor(pos, false, false);
}

bool DataSet::BookmarkValid(Bookmark bookmark) const
{
    return Active() && findBookmark(bookmark) >= 0;
}

int DataSet::CompareBookmarks(Bookmark a, Bookmark b) const
{
    if (a == b)
        return 0;
    // The order is that of the view. A bookmark hidden by the filter gets -1 and so sorts before
    // visible ones, and two hidden ones compare as equal.
    const int pa = findBookmark(a);
    const int pb = findBookmark(b);
    return pa < pb ? -1 : (pa > pb ? 1 : 0);
}

std::vector<int> DataSet::fieldList(const QString &names) const
{
    std::vector<int> fields;
    for (const QString &part : names.split(QLatin1Char(';'))) {
        const QString name = part.trimmed();
        // Empty parts are skipped, so "a; b;" names two fields; a list with no names at all fails
        // below.
        if (name.isEmpty())
            continue;
        const int i = FieldIndex(name);
        if (i < 0)
            fail(QStringLiteral("Поле '%1' не найдено").arg(name));
        fields.push_back(i);
    }
    if (fields.empty())
        fail(QStringLiteral("Поле '%1' не найдено").arg(names));
    return fields;
}

QVariantList DataSet::keyList(const std::vector<int> &fields, const QVariant &keyValues) const
{
    QVariantList keys;
    // A list supplies one key for each field, and anything else is taken as a single key. Surplus
    // keys are ignored by matches().
    if (keyValues.typeId() == QMetaType::QVariantList || keyValues.typeId() == QMetaType::QStringList)
        keys = keyValues.toList();
    else
        keys.append(keyValues);
    if (keys.size() < qsizetype(fields.size()))
        fail(QStringLiteral("Значений ключа меньше, чем ключевых полей"));
    return keys;
}

bool DataSet::matches(const std::vector<int> &fields, const QVariantList &keys, LocateOptions options,
                      const DataSetRow *row) const
{
    for (size_t j = 0; j < fields.size(); ++j) {
        const FieldDef &d = m_defs[size_t(fields[j])];
        const QVariant &v = row->values[fields[j]];
        const QVariant &k = keys[qsizetype(j)];
        // A null key matches a null value and nothing else, not even an empty text.
        if (!k.isValid()) {
            if (v.isValid())
                return false;
            continue;
        }
        if (!v.isValid())
            return false;
        const bool text = d.type == FieldType::String || d.type == FieldType::WideString
                          || (d.type == FieldType::Blob && d.blobSubtype == BlobSubtype::WideText);
        if (text) {
            const QString s = toText(d, v);
            const QString key = k.typeId() == QMetaType::QByteArray ? Platform::fromCp1251(k.toByteArray())
                                                                   : k.toString();
            const Qt::CaseSensitivity cs = (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
            // A partial key applies to text alone. An empty partial key fits any text that is not
            // null.
            const bool ok = (options & loPartialKey) ? s.startsWith(key, cs) : s.compare(key, cs) == 0;
            if (!ok)
                return false;
            continue;
        }
        if (d.type == FieldType::Nested)
            fail(QStringLiteral("Поле '%1' не может быть ключевым").arg(d.name));
        QVariant kc;
        try {
            kc = coerce(d, k);
        } catch (const EDataSetError &) {
            // A key that cannot be converted to the field's type, such as letters for a number,
            // counts as no match and not as an error.
            return false;
        }
        if (compare(d, v, kc, Qt::CaseSensitive) != 0)
            return false;
    }
    return true;
}

// Searches the view from its first row, whatever the cursor position. On a miss the cursor stays
// on its row, though a pending edit has already been settled.
bool DataSet::Locate(const QString &keyFields, const QVariant &keyValues, LocateOptions options)
{
    checkActive();
    CheckBrowseMode();
    const std::vector<int> fields = fieldList(keyFields);
    const QVariantList keys = keyList(fields, keyValues);
    for (size_t i = 0; i < m_view.size(); ++i) {
        if (matches(fields, keys, options, m_view[i])) {
            moveCursor(int(i), false, false);
            return true;
        }
    }
    return false;
}

QVariant DataSet::Lookup(const QString &keyFields, const QVariant &keyValues, const QString &resultField) const
{
    checkActive();
    const std::vector<int> fields = fieldList(keyFields);
    const QVariantList keys = keyList(fields, keyValues);
    const int result = FieldByName(resultField).Index();
    // Reads the stored rows without moving the cursor or settling an edit, so input still in the
    // buffer is not seen.
    for (const DataSetRow *row : m_view)
        if (matches(fields, keys, 0, row))
            return row->values[result];
    return {};
}

void DataSet::DisableControls()
{
    ++m_disableCount;
}

void DataSet::EnableControls()
{
    // Calls nest, and a surplus call at zero does nothing. The last one sends a full reset so that
    // views catch up.
    if (m_disableCount == 0 || --m_disableCount > 0)
        return;
    emit rowsAboutToBeReset();
    emit rowsReset();
    emit currentChanged();
}

// ---------------------------------------------------------------------------------------------
// Filters and order

void DataSet::resolveIndex()
{
    std::vector<int> fields;
    for (const QString &part : m_indexFieldNames.split(QLatin1Char(';'))) {
        const QString name = part.trimmed();
        if (name.isEmpty())
            continue;
        const int i = FieldIndex(name);
        if (i < 0)
            fail(QStringLiteral("Поле '%1' не найдено").arg(name));
        fields.push_back(i);
    }
    // Assigned once all names are found, so a failure leaves the previous order. An empty list is
    // allowed and means table order.
    m_indexFields = std::move(fields);
}

bool DataSet::accepts(const DataSetRow *row) const
{
    if (!m_filtered)
        return true;
    if (m_filterExpr && !m_filterExpr->evaluate(*row))
        return false;
    if (m_onFilter) {
        // Lets the callback read fields of the tested row through the dataset, although the cursor
        // is elsewhere.
        EvalRowScope scope(m_evalRow, row);
        return m_onFilter(*const_cast<DataSet *>(this));
    }
    return true;
}

int DataSet::compareRows(const DataSetRow *a, const DataSetRow *b) const
{
    for (int f : m_indexFields) {
        const int c = compareForOrder(m_defs[size_t(f)], a->values[f], b->values[f]);
        if (c != 0)
            return c;
    }
    return 0;
}

// The pointers returned are valid as long as m_table keeps its rows. A detail without a table gets
// an empty view.
std::vector<DataSetRow *> DataSet::buildView() const
{
    std::vector<DataSetRow *> view;
    if (!m_table)
        return view;
    view.reserve(m_table->rows.size());
    for (const auto &row : m_table->rows)
        if (accepts(row.get()))
            view.push_back(row.get());
    if (!m_indexFields.empty())
        sortView(view);
    return view;
}

// Sorts with keys made once per row (texts lower-cased ahead), in the order compareRows gives.
void DataSet::sortView(std::vector<DataSetRow *> &view) const
{
    struct Key
    {
        QString folded;
        QString text;
    };
    const size_t k = m_indexFields.size();
    // One flat array holds the keys: field j of row i is at i * k + j, so with 3 index fields row
    // 2, field 1 is at 7.
    std::vector<Key> keys(view.size() * k);
    std::vector<bool> asText(k);
    for (size_t j = 0; j < k; ++j)
        asText[j] = ordersAsText(m_defs[size_t(m_indexFields[j])]);
    for (size_t i = 0; i < view.size(); ++i)
        for (size_t j = 0; j < k; ++j)
            if (asText[j]) {
                const int f = m_indexFields[j];
                Key &key = keys[i * k + j];
                key.text = orderText(m_defs[size_t(f)], view[i]->values[f]);
                key.folded = foldText(key.text);
            }
    std::vector<size_t> order(view.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Indexes are sorted instead of rows, because the keys are found by the original index. The
    // sort is stable, so rows with equal keys keep their table order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        for (size_t j = 0; j < k; ++j) {
            const int f = m_indexFields[j];
            const QVariant &va = view[a]->values[f];
            const QVariant &vb = view[b]->values[f];
            int c;
            if (asText[j] && va.isValid() && vb.isValid()) {
                const Key &ka = keys[a * k + j];
                const Key &kb = keys[b * k + j];
                // Texts are compared by folded form first and by original form on a tie. This has
                // to agree with compareRows(), or the binary search in Post() would put rows in
                // wrong places.
                c = QString::compare(ka.folded, kb.folded);
                if (c == 0)
                    c = QString::compare(ka.text, kb.text);
            } else {
                c = compareForOrder(m_defs[size_t(f)], va, vb);
            }
            if (c != 0)
                return c < 0;
        }
        return false;
    });
    std::vector<DataSetRow *> sorted(view.size());
    for (size_t i = 0; i < order.size(); ++i)
        sorted[i] = view[order[i]];
    view.swap(sorted);
}

void DataSet::rebuildView()
{
    if (!Active())
        return;
    CheckBrowseMode();
    // Built before m_view is touched, so an exception from the filter leaves the old view in
    // place.
    std::vector<DataSetRow *> view = buildView();
    const DataSetRow *keep = m_cur >= 0 ? m_view[size_t(m_cur)] : nullptr;
    const int oldPos = m_cur;
    {
        DATASET_RESET_GUARD;
        m_view.swap(view);
        // The cursor follows its row to the new position; if the filter now hides that row, it
        // goes to the first one.
        m_cur = keep ? findInView(keep) : -1;
        if (m_cur < 0)
            m_cur = m_view.empty() ? -1 : 0;
        m_bof = m_eof = m_view.empty();
    }
    afterCursorChange(keep, oldPos, true);
}

void DataSet::SetFilter(const QString &expression)
{
    std::shared_ptr<DataSetFilterExpression> e = DataSetFilterExpression::parse(expression);
    // Parsed and bound before the swap, so a bad expression leaves the old filter working. With
    // filtering off the binding is left to SetFiltered() or openWith().
    if (e && Active() && m_filtered)
        e->bind(m_defs, m_filterCaseInsensitive);
    std::swap(m_filterExpr, e);
    const QString oldText = m_filterText;
    m_filterText = expression;
    if (Active() && m_filtered) {
        try {
            rebuildView();
        } catch (...) {
            // After the first swap e holds the old filter, so swapping again restores it.
            std::swap(m_filterExpr, e);
            m_filterText = oldText;
            throw;
        }
    }
}

void DataSet::SetFiltered(bool filtered)
{
    if (m_filtered == filtered)
        return;
    m_filtered = filtered;
    try {
        // The expression may have been set while filtering was off and not yet bound to the
        // fields.
        if (Active() && m_filterExpr)
            m_filterExpr->bind(m_defs, m_filterCaseInsensitive);
        rebuildView();
    } catch (...) {
        m_filtered = !filtered;
        throw;
    }
}

void DataSet::SetFilterCaseInsensitive(bool caseInsensitive)
{
    if (m_filterCaseInsensitive == caseInsensitive)
        return;
    m_filterCaseInsensitive = caseInsensitive;
    if (m_filterExpr && Active())
        m_filterExpr->bind(m_defs, caseInsensitive);
    if (m_filtered)
        rebuildView();
}

void DataSet::SetOnFilterRecord(FilterCallback callback)
{
    m_onFilter = std::move(callback);
    if (m_filtered)
        rebuildView();
}

void DataSet::SetIndexFieldNames(const QString &names)
{
    const QString old = m_indexFieldNames;
    m_indexFieldNames = names;
    if (!Active())
        return;
    try {
        resolveIndex();
        rebuildView();
    } catch (...) {
        m_indexFieldNames = old;
        // Restores the field indexes to match the old names; the view was not replaced.
        resolveIndex();
        throw;
    }
}

void DataSet::Refresh()
{
    rebuildView();
}

// ---------------------------------------------------------------------------------------------
// Change log

int DataSet::ChangeCount() const
{
    return root()->m_changeCount;
}

quint64 DataSet::ContentGeneration() const
{
    return root()->m_generation;
}

void DataSet::MergeChangeLog()
{
    DataSet *r = root();
    r->m_baseline.reset();
    r->m_changeCount = 0;
}

// Works on the root, also when called on a detail, because the baseline covers the nested rows as
// well.
void DataSet::CancelUpdates()
{
    DataSet *r = root();
    if (!r->Active())
        return;
    Cancel();
    r->Cancel();
    if (!r->m_baseline) {
        r->m_changeCount = 0;
        return;
    }
    const int oldPos = r->m_cur;
    {
        DataSetResetGuard guard(r->m_resetDepth, r->m_resetEmitted, r->signalsOn(),
                                [r] { emit r->rowsAboutToBeReset(); }, [r] { emit r->rowsReset(); });
        // Frees the old rows unless something else still shares them, so m_view must be rebuilt
        // before its pointers are used.
        r->m_table = std::move(r->m_baseline);
        r->m_baseline.reset();
        r->m_changeCount = 0;
        ++r->m_generation;
        r->m_view = r->buildView();
        // The cursor stays near its old position: 6 in a view that now has 4 rows becomes 3.
        r->m_cur = r->m_view.empty() ? -1 : std::clamp(oldPos, 0, int(r->m_view.size()) - 1);
        r->m_bof = r->m_eof = r->m_view.empty();
    }
    // The old row may be gone, so null is passed in its place, and the forced call repoints the
    // details at the restored nested tables.
    r->afterCursorChange(nullptr, -2, true);
}

// ---------------------------------------------------------------------------------------------
// Field

namespace {

[[noreturn]] void noField()
{
    throw EDataSetError("Поле не найдено");
}

} // namespace

// A handle with no dataset or with an index out of range throws here. The other methods go through
// this check before they use m_ds.
const FieldDef &Field::Def() const
{
    if (!m_ds || m_index < 0 || m_index >= m_ds->FieldCount())
        noField();
    return m_ds->m_defs[size_t(m_index)];
}

QString Field::FieldName() const { return Def().name; }
FieldType Field::DataType() const { return Def().type; }
int Field::Size() const { return Def().size; }
bool Field::Required() const { return Def().required; }
bool Field::IsBlob() const { return Def().type == FieldType::Blob; }

template <typename T>
void Field::setPresentation(T FieldDef::*member, T value)
{
    // Called for its check alone, so that the next line cannot index outside m_defs.
    Def();
    m_ds->m_defs[size_t(m_index)].*member = std::move(value);
    m_ds->presentationChanged();
}

QString Field::DisplayLabel() const
{
    const FieldDef &d = Def();
    return d.displayLabel.isEmpty() ? d.name : d.displayLabel;
}

void Field::SetDisplayLabel(const QString &label)
{
    setPresentation(&FieldDef::displayLabel, label);
}

bool Field::Visible() const { return Def().visible; }

void Field::SetVisible(bool visible)
{
    setPresentation(&FieldDef::visible, visible);
}

int Field::DisplayWidth() const
{
    const FieldDef &d = Def();
    // An explicit width wins, then the field's size, then 10 for types without a size.
    if (d.displayWidth > 0)
        return d.displayWidth;
    return d.size > 0 ? d.size : 10;
}

bool Field::ReadOnly() const { return Def().readOnly; }

void Field::SetReadOnly(bool readOnly)
{
    setPresentation(&FieldDef::readOnly, readOnly);
}

void Field::SetDefaultExpression(const QString &expression)
{
    Def();
    // Views are not reset, since newRecordRow() reads the expression when the next record is made.
    m_ds->m_defs[size_t(m_index)].defaultExpression = expression;
}

QVariant Field::Value() const
{
    Def();
    return m_ds->valueOf(m_index);
}

bool Field::IsNull() const { return !Value().isValid(); }

void Field::SetValue(const QVariant &value)
{
    Def();
    m_ds->setValueOf(m_index, value);
}

void Field::Clear() { SetValue(QVariant()); }

QString Field::AsString() const { return toText(Def(), Value()); }
void Field::SetAsString(const QString &text) { SetValue(text); }
QString Field::AsWideString() const { return AsString(); }
void Field::SetAsWideString(const QString &text) { SetValue(text); }

QByteArray Field::AsAnsiString() const
{
    const FieldDef &d = Def();
    // Binary blobs give their bytes unchanged; other types go through their text and are encoded
    // as Windows-1251.
    if (d.type == FieldType::Blob && d.blobSubtype == BlobSubtype::Binary)
        return Value().toByteArray();
    return Platform::toCp1251(AsString());
}

int Field::AsInteger() const
{
    const QVariant v = Value();
    // A temporary definition of the wanted type lets coerce() do the conversion whatever the
    // stored type; null gives 0. The other typed getters work the same way.
    return v.isValid() ? coerce(FieldDef(FieldName(), FieldType::Integer), v).toInt() : 0;
}

void Field::SetAsInteger(int value) { SetValue(value); }

qint64 Field::AsLargeInt() const
{
    const QVariant v = Value();
    return v.isValid() ? coerce(FieldDef(FieldName(), FieldType::LargeInt), v).toLongLong() : 0;
}

bool Field::AsBoolean() const
{
    const QVariant v = Value();
    return v.isValid() ? coerce(FieldDef(FieldName(), FieldType::Boolean), v).toBool() : false;
}

void Field::SetAsBoolean(bool value) { SetValue(value); }

double Field::AsFloat() const
{
    const QVariant v = Value();
    return v.isValid() ? coerce(FieldDef(FieldName(), FieldType::Float), v).toDouble() : 0.0;
}

QDateTime Field::AsDateTime() const
{
    const QVariant v = Value();
    return v.isValid() ? coerce(FieldDef(FieldName(), FieldType::DateTime), v).toDateTime() : QDateTime();
}

QByteArray Field::AsBytes() const
{
    if (Def().type == FieldType::Blob) {
        const QByteArray b = Value().toByteArray();
        // A null blob comes back as empty bytes, so callers have to ask IsNull() to tell the two
        // apart.
        return b.isNull() ? QByteArray("") : b;
    }
    return AsAnsiString();
}

// Null bytes are passed on as empty ones; Clear() is the way to store a null.
void Field::SetAsBytes(const QByteArray &bytes) { SetValue(bytes.isNull() ? QByteArray("") : bytes); }

QString Field::DisplayText() const
{
    const FieldDef &d = Def();
    return d.onGetText ? d.onGetText(*this) : AsString();
}
