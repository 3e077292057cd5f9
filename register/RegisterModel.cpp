// The register's grid models, cell texts and status colours.
#include "RegisterModel.h"

#include "store/CertStatus.h"
#include "Globals/text/LineText.h"
#include "store/LocalStore.h"
#include "Globals/layout/FormParams.h"
#include "Platform/BlobText.h"
#include "Platform/sqlite/SqlValues.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>

using namespace Platform::Sql;

namespace {

TGridColumn col(const char16_t *field, const char16_t *title, bool hidden = false)
{
    return TGridColumn{QString::fromUtf16(field), QString::fromUtf16(title), hidden};
}

bool hasControl(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20)
            return true;
    return false;
}

// One line for a grid row: control characters removed, CR LF and CR (and a bare LF, which
// texts written elsewhere hold) as one blank. Most texts have none and are kept as they are.
QString oneLine(const QString &text)
{
    if (!hasControl(text))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The control characters the store never keeps; tab, line feed and carriage return are
        // dealt with by each grid in its own way.
        if (IsStrippedControl(text.at(i)))
            continue;
        const char16_t u = text.at(i).unicode();
        if (u == u'\r' && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        out.append(u == u'\r' || u == u'\n' ? QChar(u' ') : QChar(u));
    }
    return out;
}

QString withoutControls(const QString &text)
{
    if (!hasControl(text))
        return text;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!IsStrippedControl(c))
            out.append(c);
    return out;
}

bool isNullValue(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// A value's text by its storage class: blobs hold wide text, texts are UTF-8 already decoded.
QString valueText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return Platform::blobToWide(value.toByteArray());
    return value.toString();
}

// A stored date text in the form the grid shows ("01.03.2024") shows as it stands without being
// read: a real day would be written back the same, and a text that is no day is shown unchanged.
bool shownAsStored(const QString &text)
{
    if (text.size() != 10 || text.at(2) != QLatin1Char('.') || text.at(5) != QLatin1Char('.'))
        return false;
    for (const int i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (text.at(i).unicode() < u'0' || text.at(i).unicode() > u'9')
            return false;
    return true;
}

QString dateCell(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString && shownAsStored(value.toString()))
        return value.toString();
    const QDate date = dateFromValue(value);
    return date.isValid() ? dateText(date) : valueText(value);
}

} // namespace

const QList<TGridColumn> &MasterColumns()
{
    static const QList<TGridColumn> columns = {
        col(u"comment", u"Комментарий"),
        col(u"STATUS", u"STATUS", true),
        col(u"d01", u"№ бланка"),
        col(u"RefereceNo", u"№ сертификата"),
        col(u"d03", u"Выдан в (стране)"),
        col(u"x1", u"Дата выдачи"),
        col(u"x2", u"Эксперт"),
        col(u"x3", u"x3", true),
        col(u"NumLocale", u"NumLocale", true),
        col(u"Sender", u"Грузоотправитель"),
        col(u"Exporter", u"Экспортёр"),
        col(u"Recipient", u"Грузополучатель"),
        col(u"Importer", u"Импортёр"),
        col(u"d3", u"Транспорт"),
        col(u"d4", u"Отметки"),
        col(u"d111", u"d111", true),
        col(u"d112", u"12.Дата удостоверения"),
        col(u"d121", u"13. Заявлено производство в стране"),
        col(u"d122", u"Для представления в страну…"),
        col(u"d123", u"13. Дата"),
        col(u"DateBad", u"Дата аннулирования"),
        col(u"AuthorBad", u"Кто аннулировал сертификат"),
        col(u"TextBad", u"Примечание к аннулированию"),
        col(u"People", u"Поле12. Ф.И.О."),
        col(u"People13", u"Ф.И.О. Уполномоченного лица заявителя"),
        col(u"Locale13", u"Место заявления"),
        col(u"actNumber14", u"Номер акта"),
        col(u"actDate14", u"Дата составления акта"),
    };
    return columns;
}

const QList<TGridColumn> &DetailColumns()
{
    static const QList<TGridColumn> columns = {
        col(u"d6", u"№"),
        col(u"d71", u"Количество упаковок"),
        col(u"d72", u"Вид упаковки"),
        col(u"d8", u"Товар"),
        col(u"d9", u"Критерии происхождения"),
        col(u"d101", u"Брутто"),
        col(u"d102", u"Нетто"),
        col(u"d11", u"номер и дата счёта - фактуры"),
    };
    return columns;
}

QStringList MasterPageColumns()
{
    QStringList columns;
    for (const TGridColumn &c : MasterColumns())
        columns.append(c.field);
    for (const char *more : {"id", "goDuplicate", "goInstead", "goCancel", "goTrue", "LastDate"})
        columns.append(QLatin1String(more));
    return columns;
}

bool IsDateField(const QString &field)
{
    for (const char *date : {"x1", "d112", "d123", "DateBad"})
        if (field.compare(QLatin1String(date), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

namespace {

// How a master column's cells are written, decided once per column rather than per cell.
enum class CellKind { Plain, Date, DateBad, ActDate, Blank };

CellKind cellKind(const QString &field)
{
    if (field.compare(QLatin1String("DateBad"), Qt::CaseInsensitive) == 0)
        return CellKind::DateBad;
    if (field.compare(QLatin1String("actDate14"), Qt::CaseInsensitive) == 0)
        return CellKind::ActDate;
    if (IsDateField(field))
        return CellKind::Date;
    if (field.compare(QLatin1String("d01"), Qt::CaseInsensitive) == 0)
        return CellKind::Blank;
    return CellKind::Plain;
}

// One line, and the blank number as seven digits.
QString finished(CellKind kind, const QString &text)
{
    QString line = oneLine(text);
    if (kind == CellKind::Blank)
        line = line.size() > 7 ? line.right(7) : line.rightJustified(7, QLatin1Char('0'));
    return line;
}

QString cellText(CellKind kind, const QVariant &value)
{
    if (isNullValue(value))
        return QString();
    QString text;
    switch (kind) {
    case CellKind::DateBad: {
        const QDate date = dateFromValue(value);
        // Day 0 (30.12.1899) is how an unset date-time reads.
        if (date.isValid() && dayNumber(date) == 0)
            return QString();
        text = date.isValid() ? dateText(date) : valueText(value);
        break;
    }
    case CellKind::ActDate: {
        bool ok = false;
        const double day = value.toDouble(&ok);
        if (ok)
            return day == 0 ? QString() : dateText(dateFromDayNumber(day));
        text = valueText(value);
        break;
    }
    case CellKind::Date:
        text = dateCell(value);
        break;
    case CellKind::Plain:
    case CellKind::Blank:
        text = valueText(value);
        break;
    }
    return finished(kind, text);
}

// A screen's cell: texts and blobs of the plain columns straight from their bytes, as most of
// a screen's cells are; any other cell through its value.
QString shownText(CellKind kind, const TRegisterRow &row, int source)
{
    if (kind == CellKind::Plain || kind == CellKind::Blank)
        if (const std::optional<QString> text = row.text(source))
            return finished(kind, *text);
    return cellText(kind, row.value(source));
}

} // namespace

QString MasterCellText(const QString &field, const QVariant &value)
{
    return cellText(cellKind(field), value);
}

QString DetailCellText(const QVariant &value)
{
    if (isNullValue(value))
        return QString();
    QString text = withoutControls(valueText(value));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    text.replace(QLatin1Char('\r'), QStringLiteral("\r\n"));
    return text;
}

std::optional<TStatusColors> StatusColors(const QVariant &status, bool *unreadable)
{
    if (unreadable)
        *unreadable = false;
    int number = 0;
    if (!isNullValue(status)) {
        bool ok = false;
        if (status.typeId() == QMetaType::QByteArray) {
            ok = false;
        } else if (status.typeId() == QMetaType::Double) {
            number = qRound(status.toDouble(&ok));
        } else {
            number = status.toString().trimmed().toInt(&ok);
        }
        if (!ok) {
            if (unreadable)
                *unreadable = true;
            return TStatusColors{QColor(0xC8, 0xC8, 0xC8), false};
        }
    }
    // The status is kept in a signed byte, as it always was.
    switch (qint8(number)) {
    case 6:
    case 12:
    case 66:
        return TStatusColors{QColor(0xC8, 0xFF, 0xC8), false};
    case 7:
        return TStatusColors{QColor(0xFF, 0xC8, 0xC8), false};
    case 8:
        return TStatusColors{QColor(0xFF, 0xFF, 0x00), false};
    case 9:
        return TStatusColors{QColor(0xFF, 0x00, 0xC8), true};
    case 10:
        return TStatusColors{QColor(0x00, 0xC8, 0xC8), true};
    case 11:
        return TStatusColors{QColor(0xFF, 0xFF, 0xC8), false};
    default:
        return std::nullopt;
    }
}

// ---------------------------------------------------------------------------------------------
// Master

void TRegisterModel::SetPage(TRegisterPage page)
{
    beginResetModel();
    m_page = std::move(page);
    m_sources.clear();
    m_kinds.clear();
    for (const TGridColumn &c : MasterColumns()) {
        m_sources.append(m_page.column(c.field));
        m_kinds.append(int(cellKind(c.field)));
    }
    m_status = m_page.column(QStringLiteral("STATUS"));
    m_texts.assign(size_t(m_page.rows.size()), {});
    endResetModel();
}

int TRegisterModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_page.rows.size());
}

int TRegisterModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(MasterColumns().size());
}

QVariant TRegisterModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_page.rows.size() || index.column() >= MasterColumns().size())
        return QVariant();
    const TRegisterRow &row = m_page.rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return cellText(index.row(), index.column());
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole: {
        // The status is shown by colour alone: the tooltip, and what a screen reader tells of
        // every cell of the row, say it in words.
        const QString &text = cellText(index.row(), index.column());
        if (m_status < 0 || isNullValue(row.value(m_status)))
            return role == Qt::ToolTipRole ? QVariant(text) : QVariant();
        const QString status = QStringLiteral("Статус: ") + CertStatusText(row.value(m_status).toInt());
        if (role == Qt::AccessibleDescriptionRole)
            return status;
        return text.isEmpty() ? status : text + QLatin1Char('\n') + status;
    }
    case RawValueRole:
        return row.value(m_sources.value(index.column(), -1));
    case StatusRole:
        return m_status >= 0 ? row.value(m_status) : QVariant();
    default:
        return QVariant();
    }
}

const QString &TRegisterModel::cellText(int row, int column) const
{
    std::vector<std::optional<QString>> &texts = m_texts[size_t(row)];
    if (texts.empty())
        texts.resize(size_t(MasterColumns().size()));
    std::optional<QString> &text = texts[size_t(column)];
    if (!text)
        text = shownText(CellKind(m_kinds.value(column)), m_page.rows.at(row), m_sources.value(column, -1));
    return *text;
}

QVariant TRegisterModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= MasterColumns().size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return MasterColumns().at(section).title;
    if (role == kFieldNameRole)
        return MasterColumns().at(section).field;
    return QVariant();
}

QVariant TRegisterModel::Value(int row, const QString &column) const
{
    if (row < 0 || row >= m_page.rows.size())
        return QVariant();
    const int c = m_page.column(column);
    return c < 0 ? QVariant() : m_page.rows.at(row).value(c);
}

qint64 TRegisterModel::Id(int row) const
{
    return Value(row, QStringLiteral("id")).toLongLong();
}

int TRegisterModel::RowOfId(qint64 id) const
{
    const int c = m_page.column(QStringLiteral("id"));
    if (c < 0)
        return -1;
    for (int i = 0; i < m_page.rows.size(); ++i)
        if (m_page.rows.at(i).int64(c) == id)
            return i;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Detail

void TGoodsModel::Load(LocalStore &store, qint64 certificateId)
{
    QList<QVector<QVariant>> rows;
    Statement q = store.goodsQuery(certificateId);
    QVector<int> sources;
    for (const TGridColumn &c : DetailColumns())
        sources.append(q.columnIndex(c.field));
    while (q.step()) {
        QVector<QVariant> row;
        for (const int s : sources)
            row.append(s >= 0 ? q.columnValue(s) : QVariant());
        rows.append(row);
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void TGoodsModel::Clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int TGoodsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TGoodsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(DetailColumns().size());
}

QVariant TGoodsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= DetailColumns().size())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole: {
        QString text = DetailCellText(m_rows.at(index.row()).value(index.column()));
        text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        return text;
    }
    case Qt::BackgroundRole:
        // Rows with an even record number (counted from 1) in the button-face colour.
        if (index.row() % 2 == 1)
            return QApplication::palette().color(QPalette::Button);
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant TGoodsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= DetailColumns().size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return DetailColumns().at(section).title;
    if (role == kFieldNameRole)
        return DetailColumns().at(section).field;
    return QVariant();
}

QString TGoodsModel::GoodsText(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return QString();
    return DetailCellText(m_rows.at(row).value(3));   // d8
}

// ---------------------------------------------------------------------------------------------
// Status colours

TStatusDelegate::TStatusDelegate(QHeaderView *header, QObject *parent) : QStyledItemDelegate(parent), m_header(header)
{
}

void TStatusDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool first = m_header && m_header->visualIndex(index.column()) == 0;
    const QVariant raw = index.data(TRegisterModel::RawValueRole);
    const std::optional<TStatusColors> colors =
        first && !isNullValue(raw) ? StatusColors(index.data(TRegisterModel::StatusRole)) : std::nullopt;
    if (!colors) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const bool marked = option.state & (QStyle::State_Selected | QStyle::State_HasFocus);
    const QPalette &pal = option.palette;
    QColor font = pal.color(QPalette::Text);
    if (marked)
        font = colors->windowFont ? pal.color(QPalette::Window) : pal.color(QPalette::WindowText);
    painter->save();
    painter->fillRect(option.rect, colors->fill);
    painter->setPen(font);
    painter->setFont(option.font);
    const QRect text = option.rect.adjusted(2, 1, -2, -1);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideNone, text.width()));
    painter->restore();
}
