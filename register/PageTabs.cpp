// The register's page tabs as a moving window of real tabs.
#include "PageTabs.h"

#include <QHBoxLayout>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QTabBar>
#include <QToolButton>

#include <algorithm>

TPageTabs::TPageTabs(int pageSize, QWidget *parent) : QWidget(parent), m_pageSize(pageSize)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const auto button = [this, layout](const QString &text, const QString &name) {
        auto *b = new QToolButton(this);
        b->setText(text);
        b->setToolTip(name);
        b->setAccessibleName(name);
        b->setAutoRaise(true);
        layout->addWidget(b);
        return b;
    };
    m_toFirst = button(QStringLiteral("«"), QStringLiteral("Первая страница"));
    m_bar = new QTabBar(this);
    m_bar->setExpanding(false);
    m_bar->setUsesScrollButtons(true);
    m_bar->setAccessibleName(QStringLiteral("Страницы списка"));
    layout->addWidget(m_bar, 1);
    m_toLast = button(QStringLiteral("»"), QStringLiteral("Последняя страница"));
    connect(m_toFirst, &QToolButton::clicked, this, [this] { SetCurrentPage(0); });
    connect(m_toLast, &QToolButton::clicked, this, [this] { SetCurrentPage(m_pages - 1); });
    connect(m_bar, &QTabBar::currentChanged, this, [this](int index) {
        if (!m_laying && index >= 0)
            SetCurrentPage(m_first + index);
    });
    layOut();
}

QString TPageTabs::PageText(qint64 page) const
{
    const qint64 first = page * m_pageSize + 1;
    const qint64 last = std::min((page + 1) * m_pageSize, m_rows);
    return last <= first ? QString::number(first) : QStringLiteral("%1–%2").arg(first).arg(last);
}

void TPageTabs::SetRowCount(qint64 rows)
{
    m_rows = std::max<qint64>(rows, 0);
    // The last tab's caption follows the rows even while the pages stay.
    if (!setPages((m_rows + m_pageSize - 1) / m_pageSize))
        layOut();
}

// True when the pages changed (and the tabs were laid out).
bool TPageTabs::setPages(qint64 pages)
{
    if (pages == m_pages)
        return false;
    m_pages = pages;
    const qint64 current = m_pages == 0 ? -1 : std::min(m_current < 0 ? m_pages - 1 : m_current, m_pages - 1);
    const bool moved = current != m_current;
    m_current = current;
    layOut();
    if (moved)
        emit currentChanged(m_current);
    return true;
}

void TPageTabs::SetCurrentPage(qint64 page)
{
    if (m_pages == 0 || page < 0 || page >= m_pages)
        return;
    if (page == m_current) {
        layOut();
        return;
    }
    m_current = page;
    layOut();
    emit currentChanged(m_current);
}

void TPageTabs::layOut()
{
    const qint64 shown = std::min<qint64>(m_pages, Window);
    // The window moves only when the selected tab comes near its edge: a click within it
    // leaves the tabs where the user sees them.
    const qint64 margin = 2;
    if (m_current >= 0 && (m_current < m_first + margin || m_current >= m_first + shown - margin))
        m_first = m_current - shown / 2;
    m_first = std::clamp<qint64>(m_first, 0, m_pages - shown);

    const QScopedValueRollback laying(m_laying, true);
    const QSignalBlocker block(m_bar);
    // A hidden tab bar lays its tabs out once when shown, not after every change.
    const bool visible = m_bar->isVisible();
    if (visible)
        m_bar->setVisible(false);
    while (m_bar->count() > shown)
        m_bar->removeTab(m_bar->count() - 1);
    while (m_bar->count() < shown)
        m_bar->addTab(QString());
    for (int i = 0; i < shown; ++i) {
        const QString text = PageText(m_first + i);
        if (m_bar->tabText(i) != text)
            m_bar->setTabText(i, text);
    }
    m_bar->setCurrentIndex(m_current < 0 ? -1 : int(m_current - m_first));
    // A bar without tabs is no stop for Tab.
    m_bar->setFocusPolicy(shown > 0 ? Qt::TabFocus : Qt::NoFocus);
    if (visible)
        m_bar->setVisible(true);
    m_toFirst->setEnabled(m_current > 0);
    m_toLast->setEnabled(m_current >= 0 && m_current < m_pages - 1);
}
