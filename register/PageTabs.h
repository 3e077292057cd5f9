// The register's page tabs: one tab per page of the list, captioned with the range of its rows
// ("1–1000", "1001–2000", ..., "2001–2061"), read and clicked as any tab bar. Only a window of the tabs
// around the selected one exists as real tabs, so a list of 10 pages and one of 10,000 cost
// the same to show, to recount and to grow by a page; clicking a tab near the window's edge
// moves the window on, and the two buttons go to the first and the last page.
#pragma once
#include <QWidget>

class QTabBar;
class QToolButton;

class TPageTabs : public QWidget
{
    Q_OBJECT
public:
    // Real tabs at most.
    static constexpr int Window = 40;

    explicit TPageTabs(int pageSize, QWidget *parent = nullptr);

    // The number of rows: the pages that hold them, the last one captioned up to the last row;
    // the selected page stays where it still exists (else the last).
    void SetRowCount(qint64 rows);
    qint64 PageCount() const { return m_pages; }
    // The selected page (0-based), -1 without pages. Selecting emits currentChanged.
    qint64 CurrentPage() const { return m_current; }
    void SetCurrentPage(qint64 page);
    // The caption of a page's tab.
    QString PageText(qint64 page) const;

    // The real tabs (a window of the pages).
    QTabBar *Bar() const { return m_bar; }

signals:
    void currentChanged(qint64 page);

private:
    void layOut();
    bool setPages(qint64 pages);

    int m_pageSize;
    qint64 m_pages = 0;
    qint64 m_rows = 0;
    qint64 m_current = -1;
    qint64 m_first = 0;   // the page of the first real tab
    bool m_laying = false;
    QTabBar *m_bar;
    QToolButton *m_toFirst, *m_toLast;
};
