// In-memory table behind the data files and dictionaries: typed fields, a cursor with
// edit/insert/post/cancel, filters, an index order, nested datasets and change signals.
//
// Behaviour in brief (the callers rely on it):
// - Values are QVariant; null is an invalid QVariant. Values are kept in the field's own type:
//   String/WideString QString, SmallInt/Integer/AutoInc int, LargeInt qlonglong, Boolean bool,
//   Float double, Date QDate, DateTime QDateTime, Blob QByteArray. A String field holds 8-bit text:
//   characters outside Windows-1251 become "?" when set. String and WideString values longer than
//   a non-zero size are cut to it. A WideText blob keeps its text as UTF-16LE bytes. The empty
//   text and the empty blob are values, distinct from null.
// - Field definitions are changed (EditFieldDefs) while the dataset is closed; Close drops the
//   rows and keeps the definitions. A record being inserted is not in the view until posted.
// - The cursor works on the view: the rows that pass the filter, in index order (physical order
//   when no index is set). RecordCount, RecNo, First/Next, Locate all see the view.
// - Navigation, Locate and Insert/Append first bring the dataset back to browse state: a
//   modified record is posted, an unmodified one cancelled. Edit on an empty dataset inserts.
// - A posted record that no longer passes the filter leaves the view; the cursor stays at the
//   same position (the next row). An index places a posted row after the rows of equal key.
// - Auto-increment fields get max + 1 of the whole table (1 for an empty one) at Insert/Append.
// - Expression filter: comparisons "field op value" with op = <> != < > <= >=, "field like
//   'pattern'" (% any run, _ one character), "field is [not] null", combined with and, or, not
//   and parentheses; values are 'quoted text' ('' inside for a quote), numbers, true, false.
//   Field names may be bracketed: [my field]. Text comparisons follow FilterCaseInsensitive.
//   A comparison with a null field is false. The expression and the OnFilterRecord callback
//   both apply, and only while Filtered is on.
// - Index order: field names separated by ";", ascending, nulls first; texts compare by their
//   code units lower-cased one by one first and then as they are (never the process locale).
// - Nested datasets: a detail bound with SetDataSetField shows the rows of the nested field of
//   its master's current row (or of the record the master is inserting). It opens and closes
//   with the master and its edits go straight into the master's row, without putting the
//   master into edit state. Its change log is the master's. Before the master moves, a pending
//   edit of the detail is posted (or cancelled when unmodified), as any navigation does.
// - Change log: ChangeCount counts posts and deletes since the last MergeChangeLog;
//   CancelUpdates puts the data back as it stood then. Packets always hold the data as it stands.
// - Change signals are held back between DisableControls and EnableControls; EnableControls
//   then resets the views once and reports the current row.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class DataSet;
class Field;
struct DataSetRow;
struct DataSetTable;
class DataSetFilterExpression;

// A dataset operation that is not allowed in the dataset's state, an unknown field, a value a
// field cannot take, a filter that does not parse.
class EDataSetError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class FieldType {
    String,     // 8-bit text (Windows-1251 repertoire), size = characters
    WideString, // wide text, size = characters
    SmallInt,   // 16-bit integer
    Integer,    // 32-bit integer
    LargeInt,   // 64-bit integer
    Boolean,
    Float,
    Date,
    DateTime,
    Blob,       // bytes; BlobSubtype says whether they are wide text
    AutoInc,    // 32-bit integer numbered by the dataset
    Nested      // a list of rows of its own fields (FieldDef::children)
};

enum class BlobSubtype { Binary, WideText };

enum class DataSetState { Inactive, Browse, Edit, Insert };

// Locate options: loCaseInsensitive compares texts without regard to case, loPartialKey lets a
// text key match the beginning of the field's text.
enum LocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
using LocateOptions = unsigned;

// A row's identity for returning to it; 0 names no row.
using Bookmark = quint64;

struct FieldDef
{
    FieldDef() = default;
    FieldDef(QString name, FieldType type, int size = 0, bool required = false)
        : name(std::move(name)), type(type), size(size), required(required)
    {
    }
    static FieldDef blob(QString name, BlobSubtype subtype, int size = 0)
    {
        FieldDef d(std::move(name), FieldType::Blob, size);
        d.blobSubtype = subtype;
        return d;
    }
    static FieldDef nested(QString name, std::vector<FieldDef> children)
    {
        FieldDef d(std::move(name), FieldType::Nested);
        d.children = std::move(children);
        return d;
    }

    // Structure (what a packet carries).
    QString name;
    FieldType type = FieldType::String;
    int size = 0;
    bool required = false;
    BlobSubtype blobSubtype = BlobSubtype::Binary;
    std::vector<FieldDef> children;

    // Presentation and defaults (kept by name when a packet replaces the structure).
    QString displayLabel;     // empty: the name
    int displayWidth = 0;     // characters; 0: the size (10 for sizeless fields)
    bool visible = true;
    bool readOnly = false;    // the table model does not edit it; code still may
    QString defaultExpression; // a constant in text form, given to new records
    std::function<QString(const Field &)> onGetText; // display text in place of AsString
};

// Handle of one field of a dataset; reads and writes the value of the record the dataset is
// on (its edit buffer while editing). Cheap to copy; invalid after the field list changes.
class Field
{
public:
    Field() = default;

    bool IsValid() const { return m_ds != nullptr; }
    DataSet *Owner() const { return m_ds; }
    int Index() const { return m_index; }
    const FieldDef &Def() const;
    QString FieldName() const;
    FieldType DataType() const;
    int Size() const;
    bool Required() const;
    bool IsBlob() const;

    QString DisplayLabel() const;
    void SetDisplayLabel(const QString &label);
    bool Visible() const;
    void SetVisible(bool visible);
    int DisplayWidth() const;
    bool ReadOnly() const;
    void SetReadOnly(bool readOnly);
    void SetDefaultExpression(const QString &expression);

    bool IsNull() const;
    QVariant Value() const;
    void SetValue(const QVariant &value);
    void Clear();

    // Null gives "", 0, false, 0.0, an invalid QDateTime, empty bytes.
    // Texts: integers decimal, Boolean "True"/"False", float shortest with ".", date
    // "dd.MM.yyyy", date-time "dd.MM.yyyy hh:mm:ss.zzz", a Binary blob its bytes as
    // Windows-1251, a WideText blob its text.
    QString AsString() const;
    void SetAsString(const QString &text);
    QString AsWideString() const;
    void SetAsWideString(const QString &text);
    QByteArray AsAnsiString() const; // AsString as Windows-1251 bytes
    int AsInteger() const;
    void SetAsInteger(int value);
    qint64 AsLargeInt() const;
    bool AsBoolean() const;
    void SetAsBoolean(bool value);
    double AsFloat() const;
    QDateTime AsDateTime() const;
    // A blob's bytes; other fields: AsAnsiString.
    QByteArray AsBytes() const;
    void SetAsBytes(const QByteArray &bytes);

    // The onGetText handler's text when there is one, else AsString.
    QString DisplayText() const;

private:
    friend class DataSet;
    Field(DataSet *ds, int index) : m_ds(ds), m_index(index) {}
    // Changes one presentation setting of the field's definition and tells the views.
    template <typename T>
    void setPresentation(T FieldDef::*member, T value);
    DataSet *m_ds = nullptr;
    int m_index = -1;
};

class DataSet : public QObject
{
    Q_OBJECT

public:
    explicit DataSet(QObject *parent = nullptr);
    explicit DataSet(std::vector<FieldDef> defs, QObject *parent = nullptr);
    ~DataSet() override;

    // --- Structure ---------------------------------------------------------------------
    const std::vector<FieldDef> &FieldDefs() const { return m_defs; }
    // The definitions to change; allowed only while the dataset is closed.
    std::vector<FieldDef> &EditFieldDefs();
    int FieldCount() const { return int(m_defs.size()); }
    Field Fields(int index) const;
    Field FieldByName(const QString &name) const; // raises "Поле 'x' не найдено"
    Field FindField(const QString &name) const;   // an invalid Field when there is none
    int FieldIndex(const QString &name) const;    // -1 when there is none (case-insensitive)

    // --- Opening -----------------------------------------------------------------------
    bool Active() const { return m_state != DataSetState::Inactive; }
    void Close();          // cancels a pending edit and drops the data; field definitions stay
    void CreateDataSet();  // empty from the field definitions, opened
    void EmptyDataSet();   // removes every row; also clears the change log
    // The rows' storage, shared: a holder keeps the rows alive after the dataset is gone
    // (the program's end leaves them to the system instead of freeing them one by one).
    std::shared_ptr<const void> ShareRows() const { return m_table; }

    // --- Nested datasets ---------------------------------------------------------------
    // Binds this dataset to the nested field of master (nullptr unbinds). Its field
    // definitions become those of the nested field when the master opens; the presentation
    // settings of its own definitions stay by name.
    void SetDataSetField(DataSet *master, const QString &fieldName);
    DataSet *Master() const { return m_master; }

    // --- State and editing ---------------------------------------------------------------
    DataSetState State() const { return m_state; }
    bool Modified() const { return m_modified; }
    void Edit();
    void Insert();  // new record before the current one
    void Append();  // new record at the end
    // Raises when a required field is null; the record stays in edit.
    void Post();
    void Cancel();
    void Delete(); // in insert state the same as Cancel
    // Insert/Append, the values in field order (an invalid QVariant sets null; fields after the
    // list keep their defaults; an auto-increment field given null keeps its number), Post.
    void InsertRecord(const QVariantList &values);
    void AppendRecord(const QVariantList &values);
    void CheckBrowseMode();
    // Asks bound editors to put their pending text into the record (recordUpdateRequested).
    void UpdateRecord();

    // --- Cursor ------------------------------------------------------------------------
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance); // rows actually moved
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    bool IsEmpty() const { return m_view.empty(); }
    int RecordCount() const { return int(m_view.size()); }
    int RecNo() const; // 1-based position in the view; -1 while inserting or when empty
    // While inserting: the 0-based view position the new record is shown at (before the row it
    // was inserted at, or after the last row when appended); -1 otherwise.
    int InsertPosition() const;
    void SetRecNo(int recNo);

    Bookmark GetBookmark() const;
    Bookmark BookmarkOfRow(int row) const; // a view row's bookmark, 0 when out of range
    void GotoBookmark(Bookmark bookmark); // raises "Запись не найдена" when not in the view
    bool BookmarkValid(Bookmark bookmark) const;
    int CompareBookmarks(Bookmark a, Bookmark b) const; // by view position; -1, 0, 1

    // keyFields: names separated by ";". keyValues: one value or a QVariantList with one value
    // per name. Texts match exactly unless the options say otherwise; other types match by
    // value; a null key matches a null field only. Scans the view from its first row.
    bool Locate(const QString &keyFields, const QVariant &keyValues, LocateOptions options = 0);
    // The result field of the first matching row without moving the cursor; null when none.
    QVariant Lookup(const QString &keyFields, const QVariant &keyValues,
                    const QString &resultField) const;

    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    // --- Filters and order -----------------------------------------------------------------
    QString Filter() const { return m_filterText; }
    void SetFilter(const QString &expression); // raises on a syntax error, keeping the old one
    bool Filtered() const { return m_filtered; }
    void SetFiltered(bool filtered);
    bool FilterCaseInsensitive() const { return m_filterCaseInsensitive; }
    void SetFilterCaseInsensitive(bool caseInsensitive);
    // The callback reads the record under test through FieldByName; true keeps it.
    using FilterCallback = std::function<bool(DataSet &)>;
    void SetOnFilterRecord(FilterCallback callback);
    QString IndexFieldNames() const { return m_indexFieldNames; }
    void SetIndexFieldNames(const QString &names);
    // Applies filter and order again (after what a filter callback reads has changed).
    void Refresh();

    // --- Change log ----------------------------------------------------------------------
    int ChangeCount() const;
    // Moves with every change of the rows (a post, a delete, emptying, a revert, new content
    // opened), never with the cursor, a filter or MergeChangeLog: a saver that remembers it can
    // tell that nothing changed since the file was read or written.
    quint64 ContentGeneration() const;
    void MergeChangeLog();
    void CancelUpdates();

    // --- Rows for views --------------------------------------------------------------------
    // Value and display text of a view row; the current row shows its edit buffer.
    QVariant RowValue(int row, int field) const;
    QString RowDisplayText(int row, int field) const;

signals:
    void activeChanged(bool active);
    void stateChanged(DataSetState state);
    void currentChanged();          // the cursor moved to another row (or the view was rebuilt)
    void fieldChanged(int field);   // a value of the edit buffer changed
    void newRecord();               // a new record got its defaults; handlers may set fields
    void beforePost();              // a handler may raise to refuse the record
    void afterPost();
    void afterDelete();
    void afterCancel();
    void afterOpen();
    void recordUpdateRequested();
    void rowsAboutToBeReset();
    void rowsReset();
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void rowUpdated(int row);

private:
    friend class Field;
    friend struct DataSetPacketAccess;

    [[noreturn]] void fail(const QString &message) const;
    void checkActive() const;
    void checkEditing() const;
    void setState(DataSetState state);
    bool signalsOn() const { return m_disableCount == 0; }

    // Field access for Field: the row under a filter test, else the edit buffer, else the
    // current row.
    const DataSetRow *readRow() const;
    QVariant valueOf(int field) const;
    void setValueOf(int field, const QVariant &value);
    void presentationChanged();

    void install(std::vector<FieldDef> defs, std::shared_ptr<DataSetTable> table);
    void openWith(std::shared_ptr<DataSetTable> table);
    void closeInternal();

    DataSet *root();
    const DataSet *root() const;
    void noteChange();
    std::shared_ptr<DataSetTable> nestedTableOfCurrent(int field) const;
    void attachToMaster();
    void openDetails();
    void followMaster();
    void syncDetails();

    std::unique_ptr<DataSetRow> newRecordRow() const;
    int nextAutoInc(int field) const;
    void beginNewRecord(bool append);
    void putRecord(const QVariantList &values, bool append);

    void resolveIndex();
    bool accepts(const DataSetRow *row) const;
    int compareRows(const DataSetRow *a, const DataSetRow *b) const;
    std::vector<DataSetRow *> buildView() const;
    void sortView(std::vector<DataSetRow *> &view) const;
    int upperBoundInView(const std::vector<DataSetRow *> &view, const DataSetRow *row) const;
    void rebuildView();
    int findInView(const DataSetRow *row) const;
    int findBookmark(Bookmark bookmark) const;
    void moveCursor(int position, bool bof, bool eof);
    void afterCursorChange(const DataSetRow *oldRow, int oldPos, bool force);

    std::vector<int> fieldList(const QString &names) const;
    QVariantList keyList(const std::vector<int> &fields, const QVariant &keyValues) const;
    bool matches(const std::vector<int> &fields, const QVariantList &keys, LocateOptions options,
                 const DataSetRow *row) const;

    std::vector<FieldDef> m_defs;
    std::shared_ptr<DataSetTable> m_table;
    std::vector<DataSetRow *> m_view;
    int m_cur = -1;
    bool m_bof = true;
    bool m_eof = true;
    DataSetState m_state = DataSetState::Inactive;
    std::unique_ptr<DataSetRow> m_buffer;
    bool m_modified = false;
    bool m_appending = false;
    mutable const DataSetRow *m_evalRow = nullptr;

    QString m_filterText;
    std::shared_ptr<DataSetFilterExpression> m_filterExpr;
    bool m_filtered = false;
    bool m_filterCaseInsensitive = false;
    FilterCallback m_onFilter;
    QString m_indexFieldNames;
    std::vector<int> m_indexFields;

    int m_disableCount = 0;
    int m_resetDepth = 0;
    bool m_resetEmitted = false;

    DataSet *m_master = nullptr;
    QString m_masterFieldName;
    std::vector<DataSet *> m_details;

    std::shared_ptr<DataSetTable> m_baseline;
    int m_changeCount = 0;
    quint64 m_generation = 0;
};
