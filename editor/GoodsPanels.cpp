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

const char *kRowProperty = "goodsRow";

QString positionTitle(int row)
{
    return QStringLiteral("Товарная позиция %1").arg(row + 1);
}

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

    const auto rebuild = [this] { Rebuild(); };
    for (auto signal : {&DataSet::currentChanged, &DataSet::rowsReset, &DataSet::afterDelete, &DataSet::afterCancel,
                        &DataSet::afterOpen})
        connect(&m_rows, signal, this, rebuild);
    connect(&m_rows, &DataSet::activeChanged, this, rebuild);
    connect(&m_rows, &DataSet::rowInserted, this, rebuild);
    connect(&m_rows, &DataSet::rowRemoved, this, rebuild);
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
    m_editor->hide();
    m_editor->setParent(m_content);
    // Later: the panel being left may be the one whose click brought us here.
    for (QFrame *panel : std::as_const(m_panels)) {
        m_stack->removeWidget(panel);
        panel->hide();
        panel->deleteLater();
    }
    m_panels.clear();

    const int count = m_rows.Active() ? m_rows.RecordCount() : 0;
    // While a row is being removed the cursor may still point past the end: no current panel then.
    const int current = CurrentPanel() < count ? CurrentPanel() : -1;
    for (int row = 0; row < count; ++row) {
        QFrame *panel = row == current ? makeCurrent(row) : makeSummary(row);
        m_panels.append(panel);
        m_stack->insertWidget(row, panel);
    }
    m_empty->setVisible(count == 0);
    if (current >= 0) {
        ensureWidgetVisible(m_panels.at(current), 0, 0);
        if (editorHadFocus)
            focus->setFocus();
    }
    m_rebuilding = false;
}

QFrame *TGoodsPanels::makeCurrent(int row)
{
    auto *panel = new QFrame(m_content);
    panel->setFrameShape(QFrame::Box);
    panel->setAccessibleName(positionTitle(row));
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(4, 4, 4, 4);
    v->addWidget(new QLabel(QStringLiteral("<b>%1</b>").arg(positionTitle(row)), panel));
    v->addWidget(m_editor);
    m_editor->show();
    return panel;
}

QFrame *TGoodsPanels::makeSummary(int row)
{
    auto *panel = new QFrame(m_content);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setProperty(kRowProperty, row);
    panel->installEventFilter(this);
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(4, 2, 4, 2);
    auto *go = new QToolButton(panel);
    go->setText(positionTitle(row));
    go->setAccessibleName(QStringLiteral("Перейти к позиции %1").arg(row + 1));
    go->setToolTip(QStringLiteral("Сделать позицию текущей для правки"));
    go->setAutoRaise(true);
    connect(go, &QToolButton::clicked, this, [this, row] { ActivatePanel(row); });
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
        text->setProperty(kRowProperty, row);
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
    if (!m_rebuilding && row >= 0 && row < m_panels.size() && row != CurrentPanel())
        fillTexts(m_panels.at(row), row);
}

QStringList TGoodsPanels::Captions(int row) const
{
    QStringList r;
    if (QWidget *p = Panel(row))
        for (const Box &b : m_boxes)
            if (auto *l = p->findChild<QLabel *>(QStringLiteral("caption_") + b.column))
                r << l->text();
    return r;
}

QStringList TGoodsPanels::Texts(int row) const
{
    QStringList r;
    if (QWidget *p = Panel(row))
        for (const Box &b : m_boxes)
            if (auto *l = p->findChild<QLabel *>(QStringLiteral("text_") + b.column))
                r << l->text();
    return r;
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
    if (event->type() == QEvent::MouseButtonRelease) {
        const QVariant row = watched->property(kRowProperty);
        if (row.isValid())
            ActivatePanel(row.toInt());
    }
    return QScrollArea::eventFilter(watched, event);
}
