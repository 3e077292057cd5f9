// The form editor (page "fEditSQLite"): the certificate of the edit buffer laid out as the
// printed form, boxes 1 to 14 as edits and memos, the goods rows (boxes 6 to 11) in a table of
// its own (cdsD) shown as a stack of panels, the current one edited through data-aware memos;
// text is cleaned as it is typed, and "save" stores the certificate with its goods rows in one
// transaction.
//
// The page sits below the main window and the register: what it needs of them comes through
// Hooks, the dictionary pick lists through Picks (a pick button whose slot is empty says so in
// the status bar). A pick slot receives the editor and fills the boxes through the helpers
// below (SetPair, InsertPhrase, SetGoodsText, ...), which mark the form changed as a typed
// change would.
#pragma once
#include "CertificateSaving.h"
#include "Globals/common/PageForm.h"

#include <QDate>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class DataSet;
class LocalStore;
class RunContext;
class QAbstractButton;
class QAction;
class QCheckBox;
class QLabel;
class QWheelEvent;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QToolBar;
class QToolButton;
class TCertificates;
class TbnTntDBMemo;
class TGoodsPanels;
class TfEditSQLite;
struct TCertificateBoxes;

// The pick buttons of the form, one slot each (the dictionary pick lists wire them).
struct TEditPicks
{
    using Slot = std::function<void(TfEditSQLite &)>;
    Slot pSelectSenderExporter, pSelectRecipientImporter;   // counterparty pairs of boxes 1 and 2
    Slot p121, p122;                                        // country of box 13, destination of box 4
    Slot p3, p4;                                            // phrases of boxes 3 and 5
    Slot p72, p8, p9;                                       // kind of package, goods, origin criterion
    Slot p1add, p2add, p8add, p72add;                       // "+": add the box's text to its list
};

class TfEditSQLite : public PageForm
{
    Q_OBJECT
public:

    explicit TfEditSQLite(TCertificates &certificates, QWidget *parent = nullptr);
    ~TfEditSQLite() override;

    TEditHooks Hooks;
    TEditPicks Picks;
    std::function<QDate()> Today;   // today's date (tests fix it)

    bool Modified = false;
    // The wheel scrolls the form, except while a long memo (boxes 1 to 5, box 8) has the focus.
    bool WheelScrollsForm = true;
    bool BoxesEditable() const { return m_boxesEditable; }
    DataSet &cdsD() { return *m_cdsD; }

    // --- what the main window and the register run ----------------------------------------
    void FormShow();
    void SetEnableActions();
    void aOKExecute();
    void aCancelExecute();
    // The change handler of every box; pickers pass the form itself.
    void aChangeExecute(QObject *sender);
    // Asks to save unsaved changes: true once they are saved or discarded; a refused save keeps the page.
    bool canLeave() override;

    // --- helpers for the pick lists ---------------------------------------------------------
    void SetPair(int box, const QString &first, const QString &second);   // box 1 or 2
    void InsertPhrase(QPlainTextEdit *memo, const QString &phrase);      // boxes 3 and 5
    void SetGoodsText(const QString &column, const QString &text);       // current goods row
    QString GoodsText(const QString &column) const;
    void SetDestination(const QString &countryName, const QString &alpha);   // box 4 (p122)
    void SetCountry(const QString &countryName);                             // box 13 (p121)

    // --- goods rows, box 14, dates -------------------------------------------------------------
    void pAddClick();
    void pInsertClick();
    void pDelClick();
    void MoveGoods(int delta);   // the current row one place up (-1) or down (1), staying current
    void CopyToAll(const QString &column);
    void CheckBox_actPresentClick();
    void PSenderByExporterClick();
    void PRecipientByImporterClick();
    void dbeFirstExit(QPlainTextEdit *memo);
    void p112Click();
    void p123Click();
    void Edit_actDateClick();

    // --- controls (object and accessible names as on the form) -------------------------------
    QToolBar *MenuEdit;
    QAction *aOk, *aCancel, *aDownLoadQel, *aDownLoadWord, *aChange;
    QScrollArea *sbEdit;
    QPlainTextEdit *dbeSender, *dbeExporter, *dbeRecipient, *dbeImporter, *dbm3, *dbm4, *dbm111, *Memo_actNumber, *mInfo;
    QLineEdit *DBEditFrom, *DBEditCC, *DBEditG, *DBEdit3, *dbeRefNumNum, *dbe01, *dbe122, *dbePeople, *dbe112,
        *dbe121, *People13, *dbe123, *Edit_actDate;
    QCheckBox *CheckBox_actPresent;
    QLabel *Label_actNumber, *Label_actDate;
    QLabel *iInfo;   // a double click makes the hint panel twice as high, the next one as before
    QWidget *pInfo;
    TbnTntDBMemo *dbe6, *dbe71, *dbe72, *dbm8, *dbe9, *dbe101, *dbe102, *dbm11;
    TGoodsPanels *dbcgData;
    QToolButton *pSelectSenderExporter, *pSelectRecipientImporter, *p121, *p122, *p3, *p4, *p72, *p8, *p9;
    QToolButton *p1add, *p2add, *p8add, *p72add, *p112, *p123;
    QToolButton *PSenderByExporter, *PRecipientByImporter;
    QToolButton *pAdd, *pInsert, *pUp, *pDown, *pDel, *pCopy72, *pCopy8, *pCopy9;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool formWheel(QObject *watched, QWheelEvent *event);

private:
    void buildControls();
    QDate today() const;
    void guarded(const char *handler, const std::function<void()> &body);
    void pick(const char *name, const TEditPicks::Slot &slot);
    void markChanged();
    void focusBox(QWidget *from);
    void loadGoods(qint64 certificateId);
    void showInfo(QWidget *sender);
    // The save's steps: values from the boxes (first and second pass), the goods rows.
    TCertificateBoxes boxes() const;
    bool fillFirstPass();
    void fillSecondPass();
    void fillBox14();
    QList<TGoodsRow> goodsRows();
    QString blankText() const;

    LocalStore &m_store;
    TCertificates &m_certs;
    RunContext &m_run;   // the run's context, the one the certificates use
    std::unique_ptr<DataSet> m_cdsD;
    bool m_boxesEditable = false;
    bool m_cleaning = false;
};
