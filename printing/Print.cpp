// The print page: mode, printer, pages and offsets, and the print run through the preview page.
#include "Print.h"

#include "AskPdfPath.h"
#include "CertificateData.h"
#include "PrintOffsets.h"
#include "View.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "Globals/controls/KeyboardReach.h"
#include "Globals/report/ReportPrinter.h"
#include "Platform/Dialogs.h"
#include "Platform/sqlite/Sqlite.h"
#include "store/CertStatus.h"

#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>
#include "Platform/messages/EventIds.h"
#include "Platform/messages/PrintMessages.h"


namespace {
// Lays out the print page and drives one print run at a time through the preview page. The chosen
// mode lives only in the checked state of the three mode buttons, and the chosen printer in the
// shared run context. A click stores the offsets, gets the view from Hooks and enters fillAttempt,
// which may come back on a timer. Once the view is filled, printFilled picks mode, output and log
// event and has the view print. Failed, cancelled and successful runs end in finish, which clears
// m_running, resets the buttons, sets the help text and emits printDone.
const QString kSuccess = QStringLiteral("Задание успешно добавлено в очередь принтера");
const QString kFailure = QStringLiteral("Произошла ошибка при добавлении задания в очередь");
const QString kContext = QStringLiteral("Print.TfPrint.bPrintClick");

// The button is checkable but belongs to no exclusive group, so Qt does not uncheck the other two.
// The click handlers keep the modes apart by setting the checked states themselves.
QToolButton *modeButton(QWidget *parent, const char *name, const QString &text, const QString &hint, QStyle::StandardPixmap icon)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setAccessibleName(text);
    b->setCheckable(true);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setIconSize(QSize(32, 32));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setMinimumSize(150, 64);
    KeyboardReach::PressOnEnter(b);
    return b;
}

} // namespace

TfPrint::TfPrint(RunContext &run, QWidget *parent) : PageForm(parent), m_run(run)
{
    setObjectName(QStringLiteral("fPrint"));
    setWindowTitle(QStringLiteral("Печать"));
    // The controls must exist first, because each later step in the constructor reads or sets
    // them.
    buildControls();
    // A raise here, for example from a stored offset that is not an integer, is logged and skips
    // the remaining steps. The page itself is already built by then.
    try {
        fillPrinters();
        sbCertCopyClick();
        gbOffset->setEnabled(!m_run.WorkStopped);
        readOffsets();
        ButtonOncePage->setChecked(true);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Print.TfPrint.FormCreate"), QString::fromUtf8(e.what()));
    }
}

void TfPrint::buildControls()
{
    auto *layout = new QVBoxLayout(this);

    gbDoc = new QGroupBox(QStringLiteral(" Документ "), this);
    gbDoc->setObjectName(QStringLiteral("gbDoc"));
    auto *docLayout = new QHBoxLayout(gbDoc);
    sbCert = modeButton(gbDoc, "sbCert", QStringLiteral("Сертификат"), QStringLiteral("Задаёт печать сертификата на бланк"),
                        QStyle::SP_FileDialogDetailedView);
    sbCertCopy = modeButton(gbDoc, "sbCertCopy", QStringLiteral("Копия"),
                            QStringLiteral("Задаёт печать копии сертификата на обычную бумагу."), QStyle::SP_FileIcon);
    sbVirt = modeButton(gbDoc, "sbVirt", QStringLiteral("Впечатывание номера"),
                        QStringLiteral("Задаёт режим впечатывания номера в заранее заполненный бланк."),
                        QStyle::SP_FileDialogContentsView);
    for (QToolButton *b : {sbCert, sbCertCopy, sbVirt})
        docLayout->addWidget(b);
    docLayout->addStretch(1);
    connect(sbCert, &QToolButton::clicked, this, &TfPrint::sbCertClick);
    connect(sbCertCopy, &QToolButton::clicked, this, &TfPrint::sbCertCopyClick);
    connect(sbVirt, &QToolButton::clicked, this, &TfPrint::sbVirtClick);
    layout->addWidget(gbDoc);

    gbPrinter = new QGroupBox(QStringLiteral(" Принтер "), this);
    gbPrinter->setObjectName(QStringLiteral("gbPrinter"));
    auto *printerLayout = new QHBoxLayout(gbPrinter);
    cbPrinters = new QComboBox(gbPrinter);
    cbPrinters->setObjectName(QStringLiteral("cbPrinters"));
    cbPrinters->setAccessibleName(QStringLiteral("Принтер"));
    cbPrinters->setMinimumWidth(300);
    bPrinterProps = new QPushButton(QStringLiteral("Свойства..."), gbPrinter);
    bPrinterProps->setObjectName(QStringLiteral("bPrinterProps"));
    bPrinterProps->setToolTip(QStringLiteral("Настройки принтера"));
    bPrinterProps->setAccessibleName(QStringLiteral("Свойства..."));
    printerLayout->addWidget(cbPrinters, 1);
    printerLayout->addWidget(bPrinterProps);
    connect(cbPrinters, &QComboBox::currentIndexChanged, this, [this] { cbPrintersChange(); });
    connect(bPrinterProps, &QPushButton::clicked, this, &TfPrint::bPrinterPropsClick);
    layout->addWidget(gbPrinter);

    gbPrint = new QGroupBox(QStringLiteral(" Печать "), this);
    gbPrint->setObjectName(QStringLiteral("gbPrint"));
    auto *printLayout = new QHBoxLayout(gbPrint);
    auto *iHelp = new QLabel(gbPrint);
    iHelp->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    lHelp = new QLabel(gbPrint);
    lHelp->setObjectName(QStringLiteral("lHelp"));
    lHelp->setWordWrap(true);
    QFont bold = lHelp->font();
    bold.setBold(true);
    lHelp->setFont(bold);
    bPrint = new QPushButton(QStringLiteral("Отправить на печать"), gbPrint);
    bPrint->setObjectName(QStringLiteral("bPrint"));
    bPrint->setToolTip(QStringLiteral("Отправить задание на печать"));
    bPrint->setAccessibleName(bPrint->text());
    bPrint->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    printLayout->addWidget(iHelp);
    printLayout->addWidget(lHelp, 1);
    printLayout->addWidget(bPrint);
    connect(bPrint, &QPushButton::clicked, this, &TfPrint::bPrintClick);
    layout->addWidget(gbPrint);

    gbOffset = new QGroupBox(QStringLiteral("Настройка печати"), this);
    gbOffset->setObjectName(QStringLiteral("gbOffset"));
    auto *grid = new QGridLayout(gbOffset);
    grid->addWidget(new QLabel(QStringLiteral("Отступы бланка"), gbOffset), 0, 0, 1, 2);
    // The spin boxes have the same limits as the clamp in PrintOffsets.cpp, so a value entered
    // here is stored unchanged.
    auto spin = [this](const char *name, const QString &caption) {
        auto *s = new QSpinBox(gbOffset);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(-MaxPrintOffset, MaxPrintOffset);
        s->setSuffix(QStringLiteral(" мм"));
        s->setAccessibleName(QString(caption).remove(QLatin1Char(':')));
        return s;
    };
    udTop = spin("udTop", QStringLiteral("Верхний отступ:"));
    udLeft = spin("udLeft", QStringLiteral("Левый отступ:"));
    auto *lTop = new QLabel(QStringLiteral("Верхний отступ:"), gbOffset);
    lTop->setBuddy(udTop);
    auto *lLeft = new QLabel(QStringLiteral("Левый отступ:"), gbOffset);
    lLeft->setBuddy(udLeft);
    grid->addWidget(lTop, 1, 0);
    grid->addWidget(udTop, 1, 1);
    grid->addWidget(lLeft, 2, 0);
    grid->addWidget(udLeft, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Область печати"), gbOffset), 3, 0, 1, 2);
    ButtonPrintAllPages = new QRadioButton(QStringLiteral("Все страницы"), gbOffset);
    ButtonPrintAllPages->setObjectName(QStringLiteral("ButtonPrintAllPages"));
    ButtonPrintAllPages->setToolTip(QStringLiteral("Отпечатать все страницы.\n\rВнимание, первый лист отличается от остальных!"));
    ButtonPrintAllPages->setAccessibleName(ButtonPrintAllPages->text());
    ButtonOncePage = new QRadioButton(QStringLiteral("Выбрать страницу"), gbOffset);
    ButtonOncePage->setObjectName(QStringLiteral("ButtonOncePage"));
    ButtonOncePage->setToolTip(QStringLiteral("Печатать выбранную страницу."));
    ButtonOncePage->setAccessibleName(ButtonOncePage->text());
    EditNumberPage = new QLineEdit(QStringLiteral("1"), gbOffset);
    EditNumberPage->setObjectName(QStringLiteral("EditNumberPage"));
    EditNumberPage->setToolTip(QStringLiteral("Выберите страницы для печати, например: 1,5 или 3-8"));
    EditNumberPage->setAccessibleName(QStringLiteral("Страницы для печати"));
    grid->addWidget(ButtonPrintAllPages, 4, 0, 1, 2);
    grid->addWidget(ButtonOncePage, 5, 0);
    grid->addWidget(EditNumberPage, 5, 1);
    grid->setColumnStretch(2, 1);
    // The two radio buttons share one parent and exclude each other. Choosing all pages therefore
    // unchecks ButtonOncePage, and this connection disables the page field.
    connect(ButtonOncePage, &QRadioButton::toggled, EditNumberPage, &QLineEdit::setEnabled);
    layout->addWidget(gbOffset);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    BitBtnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    BitBtnClose->setObjectName(QStringLiteral("BitBtnClose"));
    BitBtnClose->setToolTip(QStringLiteral("Вернуться к предыдущей форме."));
    BitBtnClose->setAccessibleName(BitBtnClose->text());
    connect(BitBtnClose, &QPushButton::clicked, this, &TfPrint::BitBtnCloseClick);
    bottom->addWidget(BitBtnClose);
    layout->addLayout(bottom);
    layout->addStretch(1);
    // On a page (not a dialog) Enter presses nothing of its own.
    for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{bPrinterProps, bPrint, BitBtnClose})
        KeyboardReach::PressOnEnter(b);
}

void TfPrint::fillPrinters()
{
    // Without the blocker, adding the first entry to the emptied box would select it and run
    // cbPrintersChange. That would overwrite m_run.PrinterName before it is read below.
    const QSignalBlocker block(cbPrinters);
    cbPrinters->clear();
    cbPrinters->addItems(QPrinterInfo::availablePrinterNames());
    cbPrinters->addItem(PdfPrinterName);
    QString current = m_run.PrinterName;
    // The system's default printer is used only when no name is held yet. A held name that is not
    // in the list does not fall back to it but to the PDF entry below.
    if (current.isEmpty())
        current = QPrinterInfo::defaultPrinterName();
    const int index = cbPrinters->findText(current);
    // The second lookup finds an entry, since PdfPrinterName was added a few lines above.
    cbPrinters->setCurrentIndex(index >= 0 ? index : cbPrinters->findText(PdfPrinterName));
    // With signals blocked cbPrintersChange does not run, so its two effects are repeated here by
    // hand.
    m_run.PrinterName = cbPrinters->currentText();
    bPrinterProps->setEnabled(m_run.PrinterName != PdfPrinterName);
}

// ---- showing, hiding and the offsets -----------------------------------------------------------

void TfPrint::showEvent(QShowEvent *event)
{
    PageForm::showEvent(event);
    FormShow();
}

void TfPrint::hideEvent(QHideEvent *event)
{
    // Hiding the page ends the wait of a WhenDone callback even if nothing was printed. The
    // offsets are stored before that, so changes made without a print run are kept too.
    PageForm::hideEvent(event);
    FormHide();
    runWhenDone();
}

// One callback is held at a time: a second call replaces a pending one, and an empty function
// cancels it.
void TfPrint::WhenDone(std::function<void()> next)
{
    m_whenDone = std::move(next);
}

void TfPrint::runWhenDone()
{
    if (!m_whenDone)
        return;
    // Posted: the page switch or the print click that ends here finishes first.
    QTimer::singleShot(0, this, [next = std::exchange(m_whenDone, nullptr)] { next(); });
}

void TfPrint::FormShow()
{
    try {
        // m_canPrintBlank decides whether blank printing is allowed, while the next two calls
        // decide whether the buttons can be clicked. In duplicate editing without ReadOnlyView the
        // buttons react, but blankMode refuses and shows msgBlankPrintNotAllowed.
        m_canPrintBlank = m_run.ReadOnlyView;
        EnableCert(m_canPrintBlank || m_run.DuplicateEdit);
        EnableVirt(m_canPrintBlank || m_run.DuplicateEdit);
        readOffsets();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Print.TfPrint.FormShow"), QString::fromUtf8(e.what()));
    }
}

void TfPrint::FormHide()
{
    // This runs inside a Qt event handler, which exceptions must not leave, so a registry error is
    // logged and the page still hides.
    try {
        writeOffsets();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Print.TfPrint.FormHide"), QString::fromUtf8(e.what()));
    }
}

void TfPrint::readOffsets()
{
    // When the key cannot be opened the spin boxes keep what they show, which is 0 on a new page.
    if (const std::optional<TPrintOffsets> offsets = ReadPrintOffsets()) {
        udLeft->setValue(offsets->left);
        udTop->setValue(offsets->top);
    }
}

void TfPrint::writeOffsets()
{
    // The order must follow TPrintOffsets, left and then top; both are int, so the compiler would
    // not notice a swap. The result is ignored: a key that does not open leaves its event and the
    // run goes on, whereas a raise from a failed write reaches the caller.
    WritePrintOffsets({udLeft->value(), udTop->value()});
}

// ---- modes --------------------------------------------------------------------------------------

void TfPrint::setBold(QToolButton *bold)
{
    for (QToolButton *b : {sbCert, sbCertCopy, sbVirt}) {
        QFont f = b->font();
        f.setBold(b == bold);
        b->setFont(f);
    }
}

void TfPrint::sbCertCopyClick()
{
    sbCert->setChecked(false);
    sbVirt->setChecked(false);
    // Clicking a checkable button that is already checked unchecks it. Setting the state here
    // keeps copy mode selected on a repeated click.
    sbCertCopy->setChecked(true);
    // While a run waits between attempts, choosing a mode must not enable the print button again.
    bPrint->setEnabled(!m_running);
    setBold(sbCertCopy);
    lHelp->setText(GetCaption(msgCopyOnPlainPaper));
}

void TfPrint::sbCertClick()
{
    blankMode(sbCert);
}

void TfPrint::sbVirtClick()
{
    blankMode(sbVirt);
}

// Printing on the blank or the number imprint: only for a certificate that may be printed so.
void TfPrint::blankMode(QToolButton *chosen)
{
    QToolButton *other = chosen == sbCert ? sbVirt : sbCert;
    other->setChecked(false);
    // If blank printing is allowed, copy mode is switched off. If it is refused, the copy button
    // keeps its state: starting from copy mode it stays checked, the clicked button is unchecked
    // and bPrint is disabled until copy mode is clicked again.
    sbCertCopy->setChecked(!m_canPrintBlank && sbCertCopy->isChecked());
    chosen->setChecked(m_canPrintBlank);
    bPrint->setEnabled(m_canPrintBlank && !m_running);
    if (m_canPrintBlank) {
        setBold(chosen);
        // The currentBlank hook is optional; without it the message is built with an empty blank
        // number.
        lHelp->setText(GetCaptionFmt(msgInsertBlank, {Hooks.currentBlank ? Hooks.currentBlank() : QString()}));
    } else {
        lHelp->setText(GetCaption(msgBlankPrintNotAllowed));
    }
}

void TfPrint::EnableCert(bool allowed)
{
    sbCert->setEnabled(allowed);
    // Running the mode's click handler, rather than changing the button alone, also brings the
    // print button, the bold font and the help text in line.
    if (sbCert->isChecked() && allowed)
        sbCertClick();
    else
        sbCertCopyClick();
}

void TfPrint::EnableVirt(bool allowed)
{
    sbVirt->setEnabled(allowed);
    if (sbVirt->isChecked() && allowed)
        sbVirtClick();
    else
        sbCertCopyClick();
}

void TfPrint::SetEnableActions()
{
    // The permission is read again from the run context, so it does not stay what it was when the
    // page was shown. The two calls below run mode handlers, which overwrite lHelp and bPrint's
    // state; callers must set their own help text afterwards.
    m_canPrintBlank = m_run.ReadOnlyView;
    EnableCert(m_canPrintBlank);
    EnableVirt(m_canPrintBlank);
}

// ---- printer ----------------------------------------------------------------------------------------

void TfPrint::cbPrintersChange()
{
    // The print run takes the printer's name from the run context, not from the combo box, so each
    // change of selection has to be copied there.
    m_run.PrinterName = cbPrinters->currentText();
    bPrinterProps->setEnabled(m_run.PrinterName != PdfPrinterName);
}

void TfPrint::bPrinterPropsClick()
{
    try {
        // The button is disabled for the PDF entry, but this method is public and can be called
        // directly. PDF is a file output, with no printer to set up.
        if (m_run.PrinterName == PdfPrinterName)
            return;
        std::unique_ptr<QPrinter> printer = MakePrinter(m_run.PrinterName);
        QPrintDialog dialog(printer.get(), this);
        dialog.setWindowTitle(QStringLiteral("Настройки принтера"));
        if (Platform::execModal(dialog, Platform::ModalKind::NeedsInput, 0) == QDialog::Accepted) {
            // The user can switch to another printer inside the dialog. If that one is in the list
            // the combo box follows; if not, the selection stays, and the name copied below is
            // still one from the list.
            const int index = cbPrinters->findText(printer->printerName());
            if (index >= 0)
                cbPrinters->setCurrentIndex(index);
            m_run.PrinterName = cbPrinters->currentText();
        }
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Print.TfPrint.bPrinterPropsClick"), QString::fromUtf8(e.what()));
    }
}

void TfPrint::BitBtnCloseClick()
{
    if (Hooks.close)
        Hooks.close();
}

// ---- the print run ------------------------------------------------------------------------------------

void TfPrint::bPrintClick()
{
    // Between two attempts the event loop is running, so another call can arrive while the first
    // run is still waiting.
    if (m_running)
        return;
    try {
        // The offsets are stored before the view is fetched, and a raise ends the run here. They
        // are not among the arguments later given to PrintReport.
        writeOffsets();
    } catch (const std::exception &e) {
        LogError(kContext, QString::fromUtf8(e.what()));
        // The error has just been logged with its own text, so finish is called directly; fail
        // would write a second entry.
        finish(false, kFailure);
        return;
    }
    m_view = Hooks.view ? Hooks.view() : nullptr;
    if (!m_view) {
        fail(QStringLiteral("Ошибка создания предпросмотра: нет страницы просмотра"));
        return;
    }
    // From here on each way out must reach finish, since nothing else clears m_running and the
    // page would refuse further runs.
    m_running = true;
    bPrint->setEnabled(false);
    m_attempt = 0;
    fillAttempt();
}

void TfPrint::fillAttempt()
{
    ++m_attempt;
    QString failure;
    bool retry = false;
    try {
        // The derived ESQLiteError must be caught before std::exception. It is the one case where
        // retry can become true; other errors end the run at the first attempt.
        m_view->aSetDataForPrintExecute();
    } catch (const Platform::Sql::ESQLiteError &e) {
        failure = QString::fromUtf8(e.what());
        retry = StoreBusy(e);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (failure.isEmpty()) {
        printFilled();
        return;
    }
    LogError(kContext, QStringLiteral("[aSetDataForPrintExecute:%1] %2").arg(m_attempt).arg(failure));
    // Attempts 1 to 8 can schedule another one; attempt 9 fails the test 9 < 9 and falls through
    // to fail. A store that stays busy thus costs 8 waits of 600 ms, 4.8 seconds, plus the
    // attempts themselves.
    if (retry && m_attempt < MaxAttempts) {
        // The timer keeps the window responsive during the wait. m_running stays true, so the
        // print button remains disabled.
        QTimer::singleShot(RetryMs, this, &TfPrint::fillAttempt);
        return;
    }
    fail(QStringLiteral("Ошибка заполнения предпросмотра: ") + failure);
}

void TfPrint::printFilled()
{
    const TReportDataSet *c = m_view->Certificate();
    // If the view has no certificate set, number and blank are empty strings and the run continues
    // with them in the file name and the log entry.
    const QString number = c ? c->Value(QStringLiteral("RefereceNo")).toString() : QString();
    const QString blank = c ? c->Value(QStringLiteral("d01")).toString() : QString();
    const int status = m_view->CertificateStatus();

    // Copy is the starting value, so it also applies when neither blank mode is checked. The mode
    // must be read before finish, which resets the mode buttons.
    quint8 mode = pmCopy;
    if (sbCert->isChecked())
        mode = pmBlank;
    else if (sbVirt->isChecked())
        mode = pmImprint;

    TfView::TOutput output;
    QString pdfPath;
    if (m_run.PrinterName == PdfPrinterName) {
        pdfPath = AskPdfPath(this, QStringLiteral("Сохранить сертификат в файл PDF"),
                             PdfSuggestion(QStringLiteral("QZ7_%1.pdf").arg(number)));
        // Cancelling the file choice returns before the event log is written, so no printed entry
        // appears for it. It ends as not printed, with its own text instead of the failure
        // message.
        if (pdfPath.isEmpty()) {
            finish(false, QStringLiteral("Печать отменена: файл не выбран"));
            return;
        }
        output = [path = pdfPath](const TPreparedPages &pages, const TPrintOptions &options) { ExportPdf(pages, path, options); };
    } else {
        const QString name = m_run.PrinterName;
        // The name is captured by value, so a later change in the run context does not redirect
        // this output. The printer object is created only when the view calls the function.
        output = [name](const TPreparedPages &pages, const TPrintOptions &options) {
            std::unique_ptr<QPrinter> printer = MakePrinter(name);
            PrintPreparedPages(pages, *printer, options);
        };
    }

    // Both blank modes share one event. A copy is split by status: csIssued gives
    // evIssuedCopyPrinted, any other status evCopyPrinted. The entry is written before printing
    // starts, so a run that then fails has this entry and the error entry from fail.
    const quint32 entry = mode != pmCopy ? evPrintedOnBlank : status == csIssued ? evIssuedCopyPrinted : evCopyPrinted;
    WriteEventLog(evInformation, ecProgram, entry, {m_run.CurrentUserName, number, blank});

    // All pages are passed as an empty string, otherwise the field's text goes on as typed, such
    // as "1,5" or "3-8".
    const QString pages = ButtonPrintAllPages->isChecked() ? QString() : EditNumberPage->text();
    try {
        m_view->PrintReport(mode, pages, 1, true, output);
    } catch (const std::exception &e) {
        fail(QStringLiteral("Ошибка fView.PrintReport(TypePrint, _RepTitle, sPages, 1, true);: ") + QString::fromUtf8(e.what()));
        return;
    }
    // An empty path can only mean the printer branch here, because a cancelled file choice has
    // already returned.
    if (pdfPath.isEmpty()) {
        finish(true, kSuccess);
        return;
    }
    // Where the file went, also in the status bar: nothing else tells the clerk.
    const QString written = QStringLiteral("Сертификат записан в файл PDF: ") + QDir::toNativeSeparators(pdfPath);
    if (Hooks.statusText)
        Hooks.statusText(written);
    finish(true, written);
}

void TfPrint::fail(const QString &message)
{
    // The detailed reason goes to the log, while the help label shows the fixed failure text.
    LogError(kContext, message);
    finish(false, kFailure);
}

void TfPrint::finish(bool printed, const QString &help)
{
    // This must precede SetEnableActions, whose mode handlers enable bPrint only when no run is
    // active.
    m_running = false;
    SetEnableActions();
    // Set after SetEnableActions, because the mode handlers write their own text into lHelp and
    // would replace the outcome.
    lHelp->setText(help);
    emit printDone(printed);
    // After a failed or cancelled run the callback stays pending, until a later run prints or the
    // page is hidden.
    if (printed)
        runWhenDone();
}
