// The stack of goods panels over the editor's goods table.
#include "GoodsPanels.h"

#include "Globals/dataset/DataSet.h"
#include "Platform/BlobText.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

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

// A panel keeps its height: the stack grows and scrolls instead of squeezing the panels (the
// scroll area does not ask word-wrapped texts for the height they need).
constexpr int kSummaryHeight = 110;

} // namespace

TGoodsPanels::TGoodsPanels(DataSet &rows, QWidget *editor, QList<Box> boxes, QWidget *parent)
    : QScrollArea(parent), m_rows(rows), m_editor(editor), m_boxes(std::move(boxes))
{
    setWidgetResizable(true);
    setFrameShape(QFrame::StyledPanel);
    m_content = new QWidget;
    m_stack = new QVBoxLayout(m_content);
    m_stack->setContentsMargins(2, 2, 2, 2);
    m_stack->setSpacing(4);
    m_empty = new QLabel(QStringLiteral("Товарных позиций нет. Кнопка «+» добавляет позицию."), m_content);
    m_stack->addWidget(m_empty);
    m_stack->addStretch(1);
    setWidget(m_content);
    m_editor->setParent(m_content);
    m_editor->hide();

    // Each change of the goods table touches only the panels it concerns: a click or a key costs
    // the same with a thousand rows as with three.
    connect(&m_rows, &DataSet::rowsReset, this, &TGoodsPanels::rowsReset);
    connect(&m_rows, &DataSet::afterOpen, this, &TGoodsPanels::rowsReset);
    connect(&m_rows, &DataSet::activeChanged, this, &TGoodsPanels::rowsReset);
    for (auto signal : {&DataSet::currentChanged, &DataSet::afterDelete, &DataSet::afterCancel})
        connect(&m_rows, signal, this, &TGoodsPanels::syncCurrent);
    connect(&m_rows, &DataSet::rowInserted, this, &TGoodsPanels::rowInserted);
    connect(&m_rows, &DataSet::rowRemoved, this, &TGoodsPanels::rowRemoved);
    connect(&m_rows, &DataSet::rowUpdated, this, [this](int row) { refreshSummary(row); });
    Rebuild();
}

int TGoodsPanels::CurrentPanel() const
{
    if (!m_rows.Active() || m_rows.IsEmpty())
        return -1;
    return m_rows.RecNo() - 1;
}

void TGoodsPanels::Rebuild()
{
    if (m_rebuilding)
        return;
    m_rebuilding = true;
    QWidget *focus = QApplication::focusWidget();
    const bool editorHadFocus = focus && m_editor->isAncestorOf(focus);
    detachEditor();
    for (QFrame *panel : std::as_const(m_panels))
        dropPanel(panel);
    m_panels.clear();

    const int count = m_rows.Active() ? m_rows.RecordCount() : 0;
    // While a row is being removed the cursor may still point past the end: no current panel then.
    const int current = CurrentPanel() < count ? CurrentPanel() : -1;
    m_panels.reserve(count);
    for (int row = 0; row < count; ++row) {
        QFrame *panel = row == current ? makeCurrent(row) : makeSummary(row);
        m_panels.append(panel);
        m_stack->insertWidget(row, panel);
    }
    m_editorRow = current;
    m_empty->setVisible(count == 0);
    if (current >= 0 && editorHadFocus)
        focus->setFocus();
    m_rebuilding = false;
    revealCurrent();
}

// A reset that kept the number of rows (a move, a copy to every row) only changed texts.
void TGoodsPanels::rowsReset()
{
    const int count = m_rows.Active() ? m_rows.RecordCount() : 0;
    if (count != m_panels.size() || count == 0) {
        Rebuild();
        return;
    }
    for (int row = 0; row < count; ++row)
        refreshSummary(row);
    syncCurrent();
}

void TGoodsPanels::rowInserted(int row)
{
    if (m_rebuilding || row < 0 || row > m_panels.size())
        return;
    if (m_editorRow >= row)
        ++m_editorRow;
    QFrame *panel = makeSummary(row);
    m_panels.insert(row, panel);
    m_stack->insertWidget(row, panel);
    panel->show();   // now, not later from the layout: the reveal needs it placed
    m_empty->hide();
    renumber(row + 1);
}

void TGoodsPanels::rowRemoved(int row)
{
    if (m_rebuilding || row < 0 || row >= m_panels.size())
        return;
    if (row == m_editorRow) {
        detachEditor();
        m_editorRow = -1;
    } else if (m_editorRow > row) {
        --m_editorRow;
    }
    dropPanel(m_panels.takeAt(row));
    m_empty->setVisible(m_panels.isEmpty());
    renumber(row);
}

// The editor's boxes follow the cursor: the panel left shows its texts again, the panel reached
// takes the boxes; no other panel changes.
void TGoodsPanels::syncCurrent()
{
    if (m_rebuilding)
        return;
    const int count = m_rows.Active() ? m_rows.RecordCount() : 0;
    if (count != m_panels.size()) {
        Rebuild();
        return;
    }
    const int current = CurrentPanel() < count ? CurrentPanel() : -1;
    if (current != m_editorRow) {
        QWidget *focus = QApplication::focusWidget();
        const bool editorHadFocus = focus && m_editor->isAncestorOf(focus);
        const int left = m_editorRow;
        detachEditor();
        m_editorRow = -1;
        if (left >= 0 && left < count)
            replacePanel(left, makeSummary(left));
        if (current >= 0) {
            replacePanel(current, makeCurrent(current));
            if (editorHadFocus)
                focus->setFocus();
        }
        m_editorRow = current;
    }
    revealCurrent();
}

void TGoodsPanels::replacePanel(int row, QFrame *panel)
{
    QFrame *old = m_panels.at(row);
    m_panels[row] = panel;
    m_stack->insertWidget(row, panel);
    panel->show();
    dropPanel(old);
}

// Later: the panel being left may be the one whose click brought us here.
void TGoodsPanels::dropPanel(QFrame *panel)
{
    if (panel->isAncestorOf(m_editor))
        detachEditor();
    m_stack->removeWidget(panel);
    panel->hide();
    panel->deleteLater();
}

void TGoodsPanels::detachEditor()
{
    m_editor->hide();
    m_editor->setParent(m_content);
}

void TGoodsPanels::renumber(int from)
{
    for (int row = from; row < m_panels.size(); ++row) {
        QFrame *panel = m_panels.at(row);
        panel->setAccessibleName(positionTitle(row));
        if (auto *go = panel->findChild<QToolButton *>(QStringLiteral("title"), Qt::FindDirectChildrenOnly)) {
            go->setText(positionTitle(row));
            go->setAccessibleName(goTitle(row));
        } else if (auto *title = panel->findChild<QLabel *>(QStringLiteral("title"), Qt::FindDirectChildrenOnly)) {
            title->setText(boldTitle(row));
        }
    }
}

int TGoodsPanels::rowOf(QObject *widget) const
{
    for (QObject *o = widget; o; o = o->parent())
        if (o->parent() == m_content)
            return m_panels.indexOf(static_cast<QFrame *>(o));
    return -1;
}

// Scrolls to the current panel once the layout has placed it; a panel just added has no place yet.
void TGoodsPanels::revealCurrent()
{
    if (m_revealPending)
        return;
    m_revealPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_revealPending = false;
            if (m_editorRow < 0 || m_editorRow >= m_panels.size())
                return;
            // The stack's new height reaches the scroll bars through the layouts' own requests.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            ensureWidgetVisible(m_panels.at(m_editorRow), 0, 0);
        },
        Qt::QueuedConnection);
}

QFrame *TGoodsPanels::makeCurrent(int row)
{
    auto *panel = new QFrame(m_content);
    panel->setFrameShape(QFrame::Box);
    panel->setAccessibleName(positionTitle(row));
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(4, 4, 4, 4);
    auto *title = new QLabel(boldTitle(row), panel);
    title->setObjectName(QStringLiteral("title"));
    v->addWidget(title);
    v->addWidget(m_editor);
    m_editor->show();
    panel->setMinimumHeight(panel->sizeHint().height());
    return panel;
}

QFrame *TGoodsPanels::makeSummary(int row)
{
    auto *panel = new QFrame(m_content);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFixedHeight(kSummaryHeight);
    panel->setAccessibleName(positionTitle(row));
    panel->installEventFilter(this);
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(4, 2, 4, 2);
    auto *go = new QToolButton(panel);
    go->setObjectName(QStringLiteral("title"));
    go->setText(positionTitle(row));
    go->setAccessibleName(goTitle(row));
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
    fillTexts(panel, row);
    return panel;
}

void TGoodsPanels::fillTexts(QFrame *panel, int row)
{
    for (const Box &b : m_boxes) {
        const int field = m_rows.FieldIndex(b.column);
        const QVariant v = field >= 0 ? m_rows.RowValue(row, field) : QVariant();
        if (auto *text = panel->findChild<QLabel *>(QStringLiteral("text_") + b.column))
            text->setText(v.isValid() ? Platform::blobToWide(v.toByteArray()) : QString());
    }
}

void TGoodsPanels::refreshSummary(int row)
{
    if (!m_rebuilding && row >= 0 && row < m_panels.size() && row != m_editorRow)
        fillTexts(m_panels.at(row), row);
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
