// The stack of goods panels over the editor's goods table.
#include "GoodsPanels.h"

#include "Globals/dataset/DataSet.h"
#include "Platform/BlobText.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString positionTitle(int row)
{
    return QStringLiteral("Товарная позиция %1").arg(row + 1);
}

QString boldTitle(int row)
{
    return QStringLiteral("<b>%1</b>").arg(positionTitle(row));
}

QString goTitle(int row)
{
    return QStringLiteral("Перейти к позиции %1").arg(row + 1);
}

// Every panel but the current one has this height, so where a row stands is arithmetic and no
// layout ever walks the stack.
constexpr int kSummaryHeight = 110;
constexpr int kSpacing = 4;
constexpr int kStep = kSummaryHeight + kSpacing;
constexpr int kMargin = 2;
// Panels kept hidden for rows that scroll into view; more are freed.
constexpr int kMaxSpares = 8;

} // namespace

TGoodsPanels::TGoodsPanels(DataSet &rows, QWidget *editor, QList<Box> boxes, QWidget *parent)
    : QScrollArea(parent), m_rows(rows), m_editor(editor), m_boxes(std::move(boxes))
{
    setFrameShape(QFrame::StyledPanel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget;
    m_empty = new QLabel(QStringLiteral("Товарных позиций нет. Кнопка «+» добавляет позицию."), m_content);
    m_empty->move(kMargin, kMargin);
    m_empty->adjustSize();

    m_currentPanel = new QFrame(m_content);
    m_currentPanel->setFrameShape(QFrame::Box);
    auto *v = new QVBoxLayout(m_currentPanel);
    v->setContentsMargins(4, 4, 4, 4);
    m_currentTitle = new QLabel(m_currentPanel);
    m_currentTitle->setObjectName(QStringLiteral("title"));
    v->addWidget(m_currentTitle);
    v->addWidget(m_editor);
    m_currentPanel->hide();
    setWidget(m_content);

    // Each change of the goods table touches only the panels on the screen: a click or a key
    // costs the same with a thousand rows as with three.
    connect(&m_rows, &DataSet::rowsReset, this, &TGoodsPanels::rowsChanged);
    connect(&m_rows, &DataSet::afterOpen, this, &TGoodsPanels::rowsChanged);
    connect(&m_rows, &DataSet::activeChanged, this, &TGoodsPanels::rowsChanged);
    for (auto signal : {&DataSet::currentChanged, &DataSet::afterDelete, &DataSet::afterCancel})
        connect(&m_rows, signal, this, &TGoodsPanels::currentMoved);
    connect(&m_rows, &DataSet::rowInserted, this, &TGoodsPanels::rowInserted);
    connect(&m_rows, &DataSet::rowRemoved, this, &TGoodsPanels::rowRemoved);
    connect(&m_rows, &DataSet::rowUpdated, this, &TGoodsPanels::rowUpdated);
    rowsChanged();
}

int TGoodsPanels::rowCount() const
{
    return m_rows.Active() ? m_rows.RecordCount() : 0;
}

int TGoodsPanels::PanelCount() const
{
    return rowCount();
}

int TGoodsPanels::CurrentPanel() const
{
    if (!m_rows.Active() || m_rows.IsEmpty())
        return -1;
    return m_rows.RecNo() - 1;
}

QWidget *TGoodsPanels::Panel(int row)
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    if (row == m_current)
        return m_currentPanel;
    return summary(row);
}

// --- the table's changes -------------------------------------------------------------------------

// A reset (a load, an import, a move, a copy to every row) may have changed any row.
void TGoodsPanels::rowsChanged()
{
    forgetFrom(0);
    relayout();
    revealCurrent();
}

void TGoodsPanels::currentMoved()
{
    relayout();
    revealCurrent();
}

// The panels from the row on now stand for other rows. The cursor's signal that always follows
// places the stack: until then the cursor may still point at the row that went.
void TGoodsPanels::rowInserted(int row)
{
    forgetFrom(row);
}

void TGoodsPanels::rowRemoved(int row)
{
    forgetFrom(row);
}

void TGoodsPanels::rowUpdated(int row)
{
    if (QFrame *panel = m_shown.value(row))
        fill(panel, row);
}

void TGoodsPanels::forgetFrom(int row)
{
    for (auto it = m_shown.lowerBound(row); it != m_shown.end(); it = m_shown.erase(it))
        recycle(it.value());
}

// --- placement -------------------------------------------------------------------------------------

int TGoodsPanels::currentHeight() const
{
    return m_currentPanel->sizeHint().height();
}

int TGoodsPanels::rowTop(int row) const
{
    const int below = m_current >= 0 && row > m_current ? currentHeight() - kSummaryHeight : 0;
    return kMargin + row * kStep + below;
}

int TGoodsPanels::rowAt(int y) const
{
    const int count = rowCount();
    int offset = std::max(0, y - kMargin);
    if (m_current >= 0) {
        const int extra = currentHeight() - kSummaryHeight;
        if (offset >= (m_current + 1) * kStep + extra)
            offset -= extra;
        else if (offset >= m_current * kStep)
            return std::min(m_current, count - 1);
    }
    return std::clamp(offset / kStep, 0, std::max(0, count - 1));
}

QRect TGoodsPanels::panelRect(int row) const
{
    const int height = row == m_current ? currentHeight() : kSummaryHeight;
    return QRect(kMargin, rowTop(row), std::max(0, m_content->width() - 2 * kMargin), height);
}

// The stack's size and the current panel from the table as it is, then the panels on the screen.
void TGoodsPanels::relayout()
{
    const int count = rowCount();
    // While a row is being removed the cursor may still point past the end: no current panel then.
    const int current = CurrentPanel();
    m_current = current >= 0 && current < count ? current : -1;
    if (QFrame *standing = m_shown.take(m_current))   // a summary where the current panel now stands
        recycle(standing);
    const int height = count == 0 ? 2 * kMargin + m_empty->sizeHint().height()
                                  : rowTop(count - 1) + (count - 1 == m_current ? currentHeight() : kSummaryHeight) + kMargin;
    m_content->resize(viewport()->width(), height);
    m_empty->setVisible(count == 0);
    if (m_current >= 0) {
        m_currentTitle->setText(boldTitle(m_current));
        m_currentPanel->setAccessibleName(positionTitle(m_current));
        m_currentPanel->setGeometry(panelRect(m_current));
        m_currentPanel->show();
    } else {
        m_currentPanel->hide();
    }
    place();
}

// The summary panels the viewport shows are placed; those it no longer shows become spares.
void TGoodsPanels::place()
{
    const int count = rowCount();
    const int top = -m_content->y();
    const int first = rowAt(top);
    const int last = count == 0 ? -1 : rowAt(top + viewport()->height());
    for (auto it = m_shown.begin(); it != m_shown.end();) {
        if (it.key() < first || it.key() > last || it.key() == m_current) {
            recycle(it.value());
            it = m_shown.erase(it);
        } else {
            ++it;
        }
    }
    for (int row = first; row <= last; ++row)
        if (row != m_current)
            summary(row);
    while (m_spares.size() > kMaxSpares)
        m_spares.takeLast()->deleteLater();   // later: it may be the panel whose click brought us here
}

// Scrolls the least that shows the whole current panel (its top when it is taller than the view).
void TGoodsPanels::revealCurrent()
{
    if (m_current < 0)
        return;
    QScrollBar *bar = verticalScrollBar();
    const QRect r = panelRect(m_current);
    const int view = viewport()->height();
    if (r.top() < bar->value())
        bar->setValue(r.top());
    else if (r.bottom() >= bar->value() + view)
        bar->setValue(std::min(r.top(), r.bottom() + 1 - view));
}

void TGoodsPanels::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    relayout();
}

// The scroll bars learn the stack's height once it is shown; only then can the current row be reached.
void TGoodsPanels::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    relayout();
    revealCurrent();
}

void TGoodsPanels::scrollContentsBy(int dx, int dy)
{
    QScrollArea::scrollContentsBy(dx, dy);
    place();
}

// --- summary panels --------------------------------------------------------------------------------

QFrame *TGoodsPanels::summary(int row)
{
    QFrame *panel = m_shown.value(row);
    if (!panel) {
        panel = m_spares.isEmpty() ? makeSummary() : m_spares.takeLast();
        fill(panel, row);
        m_shown.insert(row, panel);
    }
    panel->setGeometry(panelRect(row));
    panel->show();
    return panel;
}

QFrame *TGoodsPanels::makeSummary()
{
    auto *panel = new QFrame(m_content);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->installEventFilter(this);
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(4, 2, 4, 2);
    auto *go = new QToolButton(panel);
    go->setObjectName(QStringLiteral("title"));
    go->setToolTip(QStringLiteral("Сделать позицию текущей для правки"));
    go->setAutoRaise(true);
    connect(go, &QToolButton::clicked, this, [this, go] { ActivatePanel(rowOf(go)); });
    grid->addWidget(go, 0, 0, 1, 4);
    const int perLine = 4;
    for (int i = 0; i < m_boxes.size(); ++i) {
        auto *caption = new QLabel(m_boxes.at(i).caption, panel);
        caption->setObjectName(QStringLiteral("caption_") + m_boxes.at(i).column);
        auto *text = new QLabel(panel);
        text->setObjectName(QStringLiteral("text_") + m_boxes.at(i).column);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setMaximumHeight(text->fontMetrics().lineSpacing() * 2 + 2);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        text->setAccessibleName(m_boxes.at(i).caption);
        caption->setBuddy(text);
        QFont bold = caption->font();
        bold.setBold(true);
        caption->setFont(bold);
        const int line = 1 + 2 * (i / perLine);
        grid->addWidget(caption, line, i % perLine);
        grid->addWidget(text, line + 1, i % perLine);
        text->installEventFilter(this);
    }
    for (int c = 0; c < perLine; ++c)
        grid->setColumnStretch(c, c == 3 ? 3 : 1);
    return panel;
}

void TGoodsPanels::fill(QFrame *panel, int row)
{
    panel->setAccessibleName(positionTitle(row));
    if (auto *go = panel->findChild<QToolButton *>(QStringLiteral("title"), Qt::FindDirectChildrenOnly)) {
        go->setText(positionTitle(row));
        go->setAccessibleName(goTitle(row));
    }
    for (const Box &b : m_boxes) {
        const int field = m_rows.FieldIndex(b.column);
        const QVariant v = field >= 0 ? m_rows.RowValue(row, field) : QVariant();
        if (auto *text = panel->findChild<QLabel *>(QStringLiteral("text_") + b.column, Qt::FindDirectChildrenOnly))
            text->setText(v.isValid() ? Platform::blobToWide(v.toByteArray()) : QString());
    }
}

void TGoodsPanels::recycle(QFrame *panel)
{
    panel->hide();
    m_spares.append(panel);
}

int TGoodsPanels::rowOf(QObject *widget) const
{
    for (QObject *o = widget; o; o = o->parent()) {
        if (o->parent() != m_content)
            continue;
        if (o == m_currentPanel)
            return m_current;
        for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it)
            if (it.value() == o)
                return it.key();
        return -1;
    }
    return -1;
}

void TGoodsPanels::ActivatePanel(int row)
{
    if (row < 0 || row >= m_rows.RecordCount() || row == CurrentPanel())
        return;
    m_rows.CheckBrowseMode();
    m_rows.SetRecNo(row + 1);
}

bool TGoodsPanels::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease && watched != m_content)
        ActivatePanel(rowOf(watched));
    return QScrollArea::eventFilter(watched, event);
}
