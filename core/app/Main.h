// The main window: the program's only long-lived frame, hosting one working page at a time.
#pragma once
#include <QMainWindow>

class QAction;
class QScrollArea;
class QStackedWidget;

class TfMain : public QMainWindow
{
    Q_OBJECT
public:
    explicit TfMain(QWidget *parent = nullptr);
    ~TfMain() override;

    // Shows one page in the page host; refused (false) when the current page will not give up the focus.
    bool SetActiveForm_(QWidget *page);
    // Places a page in the page host without showing it.
    void AddPage(QWidget *page);
    // Recomputes the actions' enabled states from the user and the run's state.
    void SetEnableActions();
    // The session ends (SIGTERM, SIGINT): closes the window now, or as soon as it is shown.
    void EndSession();

    QWidget *ActiveChild() const { return m_activeChild; }
    QWidget *BlankForm() const { return m_blankForm; }

    QScrollArea *sbForms;
    QAction *aExit;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QStackedWidget *m_pages;
    QWidget *m_blankForm;
    QWidget *m_activeChild;
    bool m_shownOnce = false;
    bool m_closeWhenShown = false;
};

// The one main window of the run.
extern TfMain *fMain;
