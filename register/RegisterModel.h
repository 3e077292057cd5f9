// The register's two grids as Qt models: the certificates of the page shown (master) and the
// goods rows of the current certificate (detail); the texts their cells show and the colours
// of the certificate statuses.
#pragma once
#include "store/RegisterList.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QStyledItemDelegate>
#include <optional>
#include <vector>

class LocalStore;
class QHeaderView;

struct TGridColumn
{
    QString field;
    QString title;
    bool hidden = false;
};

// The master grid's columns in their design order ("Комментарий" first) and the detail grid's.
const QList<TGridColumn> &MasterColumns();
const QList<TGridColumn> &DetailColumns();

// What a page of the register reads: the master grid's columns and what the page decides on
// (id, the link columns, LastDate).
QStringList MasterPageColumns();

// The columns whose title click toggles the order of LastDate (the date columns).
bool IsDateField(const QString &field);

// What a master cell shows: dates in "dd.MM.yyyy" (DateBad and actDate14 empty at day 0),
// blobs as their wide text, the blank number as seven digits; control characters removed and
// line breaks turned into blanks. Null shows nothing.
QString MasterCellText(const QString &field, const QVariant &value);
// The full text of a goods cell: control characters removed, tabs as blanks, line breaks as
// CR LF (what the goods memo shows). The grid shows it on one line.
QString DetailCellText(const QVariant &value);

// The colours of a status in the first column: the fill, and the font of a selected or
// focused cell (the window colour instead of the window text colour on the dark fills).
struct TStatusColors
{
    QColor fill;
    bool windowFont = false;
};
// Nothing for a status with the grid's own colours (null, 0 and unknown numbers). A status
// that is no number gets grey (0xC8C8C8); *unreadable tells it apart.
std::optional<TStatusColors> StatusColors(const QVariant &status, bool *unreadable = nullptr);

class TRegisterModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // The stored value of a cell (Qt::UserRole + 1) and the row's STATUS (Qt::UserRole + 2).
    static constexpr int RawValueRole = Qt::UserRole + 1;
    static constexpr int StatusRole = Qt::UserRole + 2;

    using QAbstractTableModel::QAbstractTableModel;

    void SetPage(TRegisterPage page);
    const TRegisterPage &Page() const { return m_page; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The value of a column of a row by its name; null for no such row or column.
    QVariant Value(int row, const QString &column) const;
    qint64 Id(int row) const;
    int RowOfId(qint64 id) const;   // -1 when the certificate is not on the page

private:
    // The text of a cell as the grid shows it, made when first asked.
    const QString &cellText(int row, int column) const;

    TRegisterPage m_page;
    QVector<int> m_sources;   // page column of each grid column
    QVector<int> m_kinds;     // how each grid column's cells are written
    int m_status = -1;        // page column of STATUS
    // The texts made so far, by row and column (a row's made when first asked): the grid asks
    // for a cell on every paint.
    mutable std::vector<std::vector<std::optional<QString>>> m_texts;
};

class TGoodsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The goods rows of a certificate, read with the store's goods statement.
    void Load(LocalStore &store, qint64 certificateId);
    void Clear();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The full text of the goods name (box 8) of a row, for the memo.
    QString GoodsText(int row) const;

private:
    QList<QVector<QVariant>> m_rows;   // in DetailColumns() order
};

// Paints the first column shown (whatever column the user moved there) in the colour of the
// row's status; every other cell as the grid paints it.
class TStatusDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    TStatusDelegate(QHeaderView *header, QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QHeaderView *m_header;
};
