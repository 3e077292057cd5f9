// The print page "fPrint" (caption "Печать"): the mode (copy on plain paper, certificate on the
// blank, number imprint), the printer (the system's printers and "PDF", which writes a file),
// all pages or a page list, and the blank's offsets, stored per user. The printing itself is
// the preview page's ("fView"), made when it does not exist yet.
//
// A print run fills the preview (a busy store is tried again, up to 9 attempts 600 ms apart on
// a timer), logs the run, and prints; the help label tells the outcome, and a failure at any
// step is reported as one (event-log entry and the failure text), never as success.
#pragma once
#include "Globals/common/PageForm.h"

#include <QString>
#include <functional>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;
class TfView;

// The printer entry that writes a PDF file.
inline const QString PdfPrinterName = QStringLiteral("PDF");

struct TPrintHooks
{
    std::function<TfView *()> view;                 // the preview page, made when missing
    std::function<void()> close;                    // back to the page shown before
    std::function<QString()> currentBlank;          // the current certificate's blank number text
    std::function<void(const QString &)> statusText;   // the main window's status bar
};

class TfPrint : public PageForm
{
    Q_OBJECT
public:
    static constexpr int MaxAttempts = 9;
    static constexpr int RetryMs = 600;

    explicit TfPrint(QWidget *parent = nullptr);

    TPrintHooks Hooks;

    void FormShow();
    void FormHide();
    void bPrintClick();
    void sbCertClick();
    void sbCertCopyClick();
    void sbVirtClick();
    void EnableCert(bool allowed);
    void EnableVirt(bool allowed);
    void SetEnableActions();
    void cbPrintersChange();
    void bPrinterPropsClick();
    void BitBtnCloseClick();

    // `next` runs once, after the next print run that printed or when the page is left, so that
    // a page opened next does not hide the print step or its failure.
    void WhenDone(std::function<void()> next);

    bool CanPrintBlank() const { return m_canPrintBlank; }
    bool Running() const { return m_running; }

    QGroupBox *gbDoc, *gbPrinter, *gbPrint, *gbOffset;
    QToolButton *sbCert, *sbCertCopy, *sbVirt;
    QComboBox *cbPrinters;
    QPushButton *bPrinterProps, *bPrint, *BitBtnClose;
    QLabel *lHelp;
    QSpinBox *udTop, *udLeft;
    QRadioButton *ButtonPrintAllPages, *ButtonOncePage;
    QLineEdit *EditNumberPage;

signals:
    // A print run ended (printed or failed); lHelp holds the outcome.
    void printDone(bool printed);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildControls();
    void fillPrinters();
    void readOffsets();
    void writeOffsets();
    void setBold(QToolButton *bold);
    void blankMode(QToolButton *chosen);
    void fillAttempt();
    void printFilled();
    void fail(const QString &message);
    void finish(bool printed, const QString &help);
    void runWhenDone();

    bool m_canPrintBlank = false;
    bool m_running = false;
    int m_attempt = 0;
    TfView *m_view = nullptr;
    std::function<void()> m_whenDone;
};
