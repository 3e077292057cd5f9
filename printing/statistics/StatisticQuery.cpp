// The statistics page: controls, the count with its wait window, and the two outputs.
#include "StatisticQuery.h"

#include "StatisticPrintout.h"
#include "StatisticWorkbook.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/GridHelpers.h"
#include "Globals/common/ProgramState.h"
#include "Globals/controls/KeyboardReach.h"
#include "store/Certificates.h"
#include "store/LocalStore.h"
#include "Globals/dataset/DataSet.h"
#include "Globals/waitwindow/WindowThread.h"
#include "Platform/DesktopOpen.h"
#include "Platform/Dialogs.h"
#include "printing/export/ExportSource.h"

#include <QApplication>
#include <QDateEdit>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include "Platform/messages/StatisticsMessages.h"
#include "Platform/Today.h"

namespace {
const QString kContext = QStringLiteral("fStaticticQuery.TfStatisticQuery.");
// The earliest day the pickers accept, and the start of the period when the register yields no
// earliest creation date.
const QDate kZeroDate(1899, 12, 30);

// The caption is a mere sign such as "x" or "...", so the hint doubles as the accessible name.
// Where two buttons share a hint, buildControls() sets a more exact name afterwards.
QToolButton *toolButton(QWidget *parent, const char *name, const QString &text, const QString &hint)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    KeyboardReach::PressOnEnter(b);
    return b;
}

QPushButton *pushButton(QWidget *parent, const char *name, const QString &text, const QString &hint)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    b->setAccessibleName(text);
    KeyboardReach::PressOnEnter(b);
    return b;
}

// QDateEdit pulls dates below its minimum up to it, so kZeroDate has to be allowed here for the
// later setDate(kZeroDate) calls to hold.
QDateEdit *picker(QWidget *parent, const char *name, const QString &caption)
{
    auto *p = new QDateEdit(parent);
    p->setObjectName(QLatin1String(name));
    p->setAccessibleName(caption);
    p->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    p->setCalendarPopup(true);
    p->setMinimumDate(kZeroDate);
    return p;
}

// One column of ten editable patterns. The minimum height is ten rows of 22 pixels, 220, plus the
// frame at top and bottom, so the rows show without scrolling.
QTableWidget *patternGrid(QWidget *parent, const char *name, const QString &caption)
{
    auto *g = new QTableWidget(10, 1, parent);
    g->setObjectName(QLatin1String(name));
    g->setAccessibleName(caption);
    g->horizontalHeader()->hide();
    g->verticalHeader()->hide();
    g->horizontalHeader()->setStretchLastSection(true);
    g->verticalHeader()->setDefaultSectionSize(22);
    g->setMinimumHeight(10 * 22 + 2 * g->frameWidth());
    KeyboardReach::PassTabOn(g);
    return g;
}

// Blank entries need no filtering here, since TStatisticCounter::Count() removes them from its own
// copy.
QStringList gridTexts(const QTableWidget &grid)
{
    QStringList list;
    GridColumnToList(grid, list);
    return list;
}

// currentRow() is -1 while no cell has been selected; the text then goes to the first row. The
// grid takes ownership of the new item and deletes the one it replaces.
void setCurrentCell(QTableWidget &grid, const QString &text)
{
    grid.setItem(qMax(0, grid.currentRow()), 0, new QTableWidgetItem(text));
}

// Restores the page after a count on every path.
class CountGuard
{
public:
    // Holds references to the page and its flag, so it must not outlive them. Disabling the page
    // stops mouse and keyboard input; the flag also turns away direct calls of BitBtnOkClick().
    explicit CountGuard(TfStatisticQuery &page, bool &flag) : m_page(page), m_flag(flag)
    {
        m_flag = true;
        m_page.setEnabled(false);
    }
    ~CountGuard()
    {
        m_page.setEnabled(true);
        m_flag = false;
    }

private:
    TfStatisticQuery &m_page;
    bool &m_flag;
};

} // namespace

// Builds the controls without reading the register; that waits for the first showEvent().
TfStatisticQuery::TfStatisticQuery(LocalStore &store, DataSet &countries, RunContext &run, QWidget *parent)
    : QWidget(parent), m_store(store), m_run(run), m_countries(countries)
{
    setObjectName(QStringLiteral("fStatisticQuery"));
    setWindowTitle(QStringLiteral("Статистический отчёт"));
    buildControls();
}

// Creates the controls, lays them out and connects them. Parents own the widgets, so the member
// pointers are not deleted by hand. The two calls at the end need the date controls to exist
// already.
void TfStatisticQuery::buildControls()
{
    auto *root = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Статистический отчёт"), this);
    QFont big = title->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.2);
    title->setFont(big);
    root->addWidget(title);

    auto *conditions = new QHBoxLayout;
    root->addLayout(conditions);

    auto *period = new QGroupBox(QStringLiteral("Период"), this);
    period->setObjectName(QStringLiteral("GroupBoxPeriod"));
    {
        auto *l = new QGridLayout(period);
        DateTimePickerBegin = picker(period, "DateTimePickerBegin", QStringLiteral("с"));
        DateTimePickerEnd = picker(period, "DateTimePickerEnd", QStringLiteral("по"));
        // Until the set-up reads the register, the period holds everything up to today.
        DateTimePickerBegin->setDate(kZeroDate);
        DateTimePickerEnd->setDate(Platform::today());
        SpeedButtonBegin = toolButton(period, "SpeedButtonBegin", QStringLiteral("x"), QStringLiteral("не учитывать дату"));
        SpeedButtonEnd = toolButton(period, "SpeedButtonEnd", QStringLiteral("x"), QStringLiteral("не учитывать дату"));
        SpeedButtonBeginShow =
            toolButton(period, "SpeedButtonBeginShow", QStringLiteral("+"), QStringLiteral("учитывать дату"));
        SpeedButtonEndShow = toolButton(period, "SpeedButtonEndShow", QStringLiteral("+"), QStringLiteral("учесть дату"));
        int row = 0;
        // Both bounds get the same four columns. The "x" and "+" buttons have neighbouring cells,
        // and as SetBeginUsed() and SetEndUsed() show one and hide the other, the layout gives the
        // hidden one no room.
        for (auto [caption, edit, hide, show] :
             {std::tuple{QStringLiteral("с"), DateTimePickerBegin, SpeedButtonBegin, SpeedButtonBeginShow},
              std::tuple{QStringLiteral("по"), DateTimePickerEnd, SpeedButtonEnd, SpeedButtonEndShow}}) {
            auto *label = new QLabel(caption, period);
            label->setBuddy(edit);
            l->addWidget(label, row, 0);
            l->addWidget(edit, row, 1);
            l->addWidget(hide, row, 2);
            l->addWidget(show, row, 3);
            ++row;
        }
        // After the loop row is 2, the first free row; it takes up the spare height and keeps the
        // two bounds at the top of the box.
        l->setRowStretch(row, 1);
        // The hints read alike; the names tell the bounds apart.
        SpeedButtonBegin->setAccessibleName(QStringLiteral("не учитывать дату начала"));
        SpeedButtonEnd->setAccessibleName(QStringLiteral("не учитывать дату окончания"));
        SpeedButtonBeginShow->setAccessibleName(QStringLiteral("учитывать дату начала"));
        SpeedButtonEndShow->setAccessibleName(QStringLiteral("учитывать дату окончания"));
        // Tab takes each bound with its buttons before the next bound.
        QWidget *const order[] = {DateTimePickerBegin, SpeedButtonBegin, SpeedButtonBeginShow,
                                  DateTimePickerEnd,   SpeedButtonEnd,   SpeedButtonEndShow};
        // setTabOrder() puts its second widget right after its first, so the pairs have to be
        // linked from front to back to form one chain.
        for (size_t i = 1; i < std::size(order); ++i)
            QWidget::setTabOrder(order[i - 1], order[i]);
        connect(SpeedButtonBegin, &QToolButton::clicked, this, [this] { SetBeginUsed(false); });
        connect(SpeedButtonBeginShow, &QToolButton::clicked, this, [this] { SetBeginUsed(true); });
        connect(SpeedButtonEnd, &QToolButton::clicked, this, [this] { SetEndUsed(false); });
        connect(SpeedButtonEndShow, &QToolButton::clicked, this, [this] { SetEndUsed(true); });
    }
    conditions->addWidget(period);

    auto *goods = new QGroupBox(QStringLiteral("Товар"), this);
    goods->setObjectName(QStringLiteral("GroupBoxGoogs"));
    {
        auto *l = new QGridLayout(goods);
        StringGridGoods = patternGrid(goods, "StringGridGoods", QStringLiteral("Товар"));
        RadioButtonGoodsAnd = new QRadioButton(QStringLiteral("И"), goods);
        RadioButtonGoodsAnd->setObjectName(QStringLiteral("RadioButtonGoodsAnd"));
        RadioButtonGoodsAnd->setAccessibleName(QStringLiteral("И"));
        // The two radio buttons share a parent and so exclude each other. That is why Conditions()
        // can read the "or" button alone.
        RadioButtonGoodsAnd->setChecked(true);
        RadioButtonGoodsOr = new QRadioButton(QStringLiteral("Или"), goods);
        RadioButtonGoodsOr->setObjectName(QStringLiteral("RadioButtonGoodsOr"));
        RadioButtonGoodsOr->setAccessibleName(QStringLiteral("Или"));
        SpeedButtonGoodsSelect = toolButton(goods, "SpeedButtonGoodsSelect", QStringLiteral("..."), QStringLiteral("выбрать"));
        SpeedButtonGoodsClear = toolButton(goods, "SpeedButtonGoodsClear", QStringLiteral("x"), QStringLiteral("очистить"));
        SpeedButtonGoodsSelect->setAccessibleName(QStringLiteral("выбрать товар"));
        SpeedButtonGoodsClear->setAccessibleName(QStringLiteral("очистить товар"));
        // The grid spans five rows with the buttons beside it; the fifth row has no button and
        // stretches, which keeps the buttons together at the top.
        l->addWidget(StringGridGoods, 0, 0, 5, 1);
        l->addWidget(SpeedButtonGoodsSelect, 0, 1);
        l->addWidget(SpeedButtonGoodsClear, 1, 1);
        l->addWidget(RadioButtonGoodsAnd, 2, 1);
        l->addWidget(RadioButtonGoodsOr, 3, 1);
        l->setRowStretch(4, 1);
    }
    conditions->addWidget(goods, 1);

    auto *parties = new QGroupBox(QStringLiteral("Отправитель/Экспортёр"), this);
    parties->setObjectName(QStringLiteral("GroupBoxGCF"));
    {
        auto *l = new QGridLayout(parties);
        StringGridGCFName = patternGrid(parties, "StringGridGCFName", QStringLiteral("Отправитель/Экспортёр"));
        // The form described here is the one PartyRowMatches() splits at '#'. A row typed without
        // '#' is also accepted and is tried against both parties.
        StringGridGCFName->setToolTip(QStringLiteral(
            "В каждой строке вводится пара значений, разделяемых символом #.\n\r"
            "Например: Отправитель#Экспортёр\n\r"
            "Если нужно указать только отправителя, пишем:\n\r"
            "Отправитель#\n\r"
            "Если нужно указать только экспортёра, пишем:\n\r"
            "#Экспортёр"));
        SpeedButtonGCFSelect = toolButton(parties, "SpeedButtonGCFSelect", QStringLiteral("..."), QStringLiteral("выбрать"));
        SpeedButtonGCFClear = toolButton(parties, "SpeedButtonGCFClear", QStringLiteral("x"), QStringLiteral("очистить"));
        SpeedButtonGCFSelect->setAccessibleName(QStringLiteral("выбрать отправителя/экспортёра"));
        SpeedButtonGCFClear->setAccessibleName(QStringLiteral("очистить отправителя/экспортёра"));
        l->addWidget(StringGridGCFName, 0, 0, 3, 1);
        l->addWidget(SpeedButtonGCFSelect, 0, 1);
        l->addWidget(SpeedButtonGCFClear, 1, 1);
        l->setRowStretch(2, 1);
    }
    conditions->addWidget(parties, 1);

    auto *buttons = new QHBoxLayout;
    BitBtnOk = pushButton(this, "BitBtnOk", QStringLiteral("Сформировать"), QStringLiteral("начать формирование отчёта"));
    BitBtnExcel = pushButton(this, "BitBtnExcel", QStringLiteral("в Excel"), QStringLiteral("Вывод результата в Excel"));
    BitBtnPrint = pushButton(this, "BitBtnPrint", QStringLiteral("Печать"), QStringLiteral("Вывод результата на  бумагу"));
    // The outputs stay hidden until a count has succeeded, because before that m_report has no
    // result to write or print.
    BitBtnExcel->setVisible(false);
    BitBtnPrint->setVisible(false);
    buttons->addWidget(BitBtnOk);
    buttons->addWidget(BitBtnExcel);
    buttons->addWidget(BitBtnPrint);
    buttons->addStretch();
    root->addLayout(buttons);

    // Row 0 takes the titles and row 1 the numbers; showResult() relies on this order and sets the
    // number of columns.
    StringGrid1 = new QTableWidget(2, 1, this);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setAccessibleName(QStringLiteral("Результат"));
    StringGrid1->horizontalHeader()->hide();
    StringGrid1->verticalHeader()->hide();
    StringGrid1->horizontalHeader()->setDefaultSectionSize(128);
    StringGrid1->verticalHeader()->setDefaultSectionSize(72);
    StringGrid1->setWordWrap(true);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    KeyboardReach::PassTabOn(StringGrid1);
    StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Two rows of 72 pixels make 144; the scroll bar and the frame are added on top. Since the
    // horizontal bar is always shown, leaving out its height would hide part of the numbers, and
    // there is no vertical bar to reach them.
    StringGrid1->setFixedHeight(2 * 72 + StringGrid1->horizontalScrollBar()->sizeHint().height() + 2 * StringGrid1->frameWidth());
    root->addWidget(StringGrid1);
    root->addStretch();

    // Without a hook the button does nothing. A hook that returns no value leaves the cell as it
    // was, which differs from returning an empty text.
    connect(SpeedButtonGoodsSelect, &QToolButton::clicked, this, [this] {
        if (Hooks.pickGoods)
            if (auto v = Hooks.pickGoods())
                setCurrentCell(*StringGridGoods, *v);
    });
    // The '#' is written even when one half is empty, so a sender picked without an exporter
    // becomes "Альфа#" and limits the sender alone.
    connect(SpeedButtonGCFSelect, &QToolButton::clicked, this, [this] {
        if (Hooks.pickParty)
            if (auto v = Hooks.pickParty())
                setCurrentCell(*StringGridGCFName, v->first + QLatin1Char('#') + v->second);
    });
    // Empties the current cell, not the whole grid; the other patterns stay in force.
    connect(SpeedButtonGoodsClear, &QToolButton::clicked, this, [this] { setCurrentCell(*StringGridGoods, QString()); });
    connect(SpeedButtonGCFClear, &QToolButton::clicked, this, [this] { setCurrentCell(*StringGridGCFName, QString()); });
    connect(BitBtnOk, &QPushButton::clicked, this, [this] { BitBtnOkClick(); });
    connect(BitBtnExcel, &QPushButton::clicked, this, [this] { BitBtnExcelClick(); });
    connect(BitBtnPrint, &QPushButton::clicked, this, [this] { BitBtnPrintClick(); });

    // Sets the flags and the visibility of the buttons together; until here both buttons of each
    // bound would show.
    SetBeginUsed(true);
    SetEndUsed(true);
}

// The flag, not the picker's visibility, is what Conditions() reads: isVisible() is also false
// while the page itself is hidden. The picker keeps its date, so switching the bound off and on
// again brings back the same day.
void TfStatisticQuery::SetBeginUsed(bool used)
{
    m_beginUsed = used;
    DateTimePickerBegin->setVisible(used);
    SpeedButtonBegin->setVisible(used);
    SpeedButtonBeginShow->setVisible(!used);
}

void TfStatisticQuery::SetEndUsed(bool used)
{
    m_endUsed = used;
    DateTimePickerEnd->setVisible(used);
    SpeedButtonEnd->setVisible(used);
    SpeedButtonEndShow->setVisible(!used);
}

// Without a hook the message is simply dropped, so callers need not check for one.
void TfStatisticQuery::status(const QString &text)
{
    if (Hooks.statusText)
        Hooks.statusText(text);
}

// Show events come again whenever the page is reopened. The m_created test keeps later ones from
// overwriting a period the user has chosen.
void TfStatisticQuery::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_created)
        FormCreate();
}

void TfStatisticQuery::FormCreate()
{
    // Set before the register is read, so a failed read is not repeated at the next show.
    m_created = true;
    DateTimePickerEnd->setDate(Platform::today());
    try {
        QDate first;
        // Without a connection the date stays invalid, and the line below falls back to kZeroDate,
        // just as for a register that yields no date.
        if (m_store.isConnected())
            first = TCertificates(m_store, m_countries, m_run).GetMinCreateDate();
        DateTimePickerBegin->setDate(first.isValid() ? first : kZeroDate);
    } catch (const std::exception &e) {
        // A failure here is logged and not shown to the user; the page stays usable with the
        // widest period.
        LogError(QStringLiteral("fStatisticQuery.TfStatisticQuery.FormCreate (Вероятно просто пустая база)"), messageOf(e));
        DateTimePickerBegin->setDate(kZeroDate);
    }
}

// A bound that is switched off is left unset instead of being given an extreme date. The
// difference matters: with either bound set, the counter leaves out certificates without a
// readable creation day.
TStatisticConditions TfStatisticQuery::Conditions() const
{
    TStatisticConditions c;
    if (m_beginUsed)
        c.begin = DateTimePickerBegin->date();
    if (m_endUsed)
        c.end = DateTimePickerEnd->date();
    c.goods = gridTexts(*StringGridGoods);
    c.goodsOr = RadioButtonGoodsOr->isChecked();
    c.parties = gridTexts(*StringGridGCFName);
    return c;
}

// Returns true when a count was completed and shown, and false when one is already running or the
// count failed.
bool TfStatisticQuery::BitBtnOkClick()
{
    // DuringCount is called from inside the count and could lead back here; a nested call must not
    // clear the grid or start a second count.
    if (m_counting)
        return false;
    // Declared outside the try block, so the page stays disabled through the error handling and
    // showResult() and is enabled again on each return.
    CountGuard guard(*this, m_counting);
    // The old figures go before the count starts, so after a failure the grid is blank instead of
    // showing numbers that do not belong to the present conditions.
    StringGrid1->setColumnCount(1);
    StringGrid1->clearContents();
    const TStatisticConditions c = Conditions();
    try {
        // The window lives inside the try block and is gone before the result or an error is
        // reported. The counter is declared after it and so is destroyed first, which matters
        // because its Progress callback holds a reference to the window.
        TThreadWindow wait;
        wait.SetPosition(0);
        // When the dictionary is not active the name comes back empty, and CountryTitle() then
        // uses the code as the title. The count itself does not depend on the dictionary.
        TStatisticCounter counter(m_store.db(), [this](const QString &code) {
            return m_countries.Active()
                       ? m_countries.Lookup(QStringLiteral("alpha"), code, QStringLiteral("PP")).toString()
                       : QString();
        });
        // The wait window repaints itself as its position is written; no event is dispatched
        // until the count is over, so no worker reply writes the store in the middle of it.
        counter.Progress = [this, &wait](int permille) {
            wait.SetPosition(TThreadWindow::ToPosition(permille));
            if (DuringCount)
                DuringCount();
        };
        counter.Retrying = [this](int attempt, const QString &) {
            status(QStringLiteral("База данных занята, повторное чтение %1 из %2").arg(attempt).arg(TStatisticCounter::kMaxRetries));
        };
        // The report is filled in after Count() has returned, so a count that throws leaves the
        // previous report's period, patterns and numbers in place.
        const TStatisticResult result = counter.Count(c);
        m_report.begin = c.begin;
        m_report.end = c.end;
        // Taken from the counter and not from c, because the counter's copy has the empty rows
        // removed; the printout decides by these lists whether to print the goods and parties
        // captions.
        m_report.goods = counter.Conditions().goods;
        m_report.parties = counter.Conditions().parties;
        m_report.SetResult(result, m_run.WorkstationNumber);
    } catch (const std::exception &e) {
        LogError(kContext + QStringLiteral("BitBtnOkClick"), messageOf(e));
        status(GetCaption(msgStatisticsFailed));
        return false;
    }
    showResult();
    BitBtnExcel->setVisible(true);
    BitBtnPrint->setVisible(true);
    // The last number serves as the total. constLast() needs a non-empty list, so SetResult() has
    // to leave at least one number even when no certificate was counted.
    status(QStringLiteral("Подсчитано выданных сертификатов: %1").arg(m_report.numbers.constLast()));
    return true;
}

// Titles decide the number of columns. Numbers are read with value(), which gives an empty text
// past the end of the list where indexing would be out of range. The grid owns the items set into
// it.
void TfStatisticQuery::showResult()
{
    StringGrid1->setColumnCount(int(m_report.titles.size()));
    for (int col = 0; col < m_report.titles.size(); ++col)
        for (auto [row, text] : {std::pair{0, m_report.titles[col]}, std::pair{1, m_report.numbers.value(col)}}) {
            auto *item = new QTableWidgetItem(text);
            item->setTextAlignment(Qt::AlignCenter);
            StringGrid1->setItem(row, col, item);
        }
}

// Returns the path of the written workbook, or nullopt when writing failed. It works from m_report
// as the last successful count left it and does not count again.
std::optional<QString> TfStatisticQuery::BitBtnExcelClick()
{
    try {
        // Stamped at output, not at the count, so a workbook and a printout of one result can bear
        // different times.
        m_report.made = QDateTime::currentDateTime();
        const QString path = Hooks.workbookPath
                                 ? Hooks.workbookPath()
                                 : ExportTargetPath(QFileInfo(StatisticWorkbookTemplate).completeBaseName(), QStringLiteral("xlsx"));
        WriteStatisticWorkbook(m_report, ExportTemplatePath(StatisticWorkbookTemplate), path);
        status(QStringLiteral("Статистика записана в книгу ") + path);
        // The file already exists at this point, so failing to open it replaces the status text
        // but still returns the path.
        if (!Platform::openWithDesktop(path))
            status(QStringLiteral("Статистика записана, но открыть книгу не удалось: ") + path);
        return path;
    } catch (const std::exception &e) {
        LogError(kContext + QStringLiteral("BitBtnExcelClick"), messageOf(e));
        status(GetCaption(msgStatisticsFailed));
        return std::nullopt;
    }
}

// Returns null when the dialog is not accepted. The dialog works directly on the printer object,
// so the user's choices are already in it when it is handed to the caller.
std::unique_ptr<QPrinter> TfStatisticQuery::choosePrinter()
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // Set before the dialog is made, so that the dialog starts from landscape, the orientation the
    // printout's pages are prepared for.
    printer->setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dialog(printer.get(), this);
    dialog.setObjectName(QStringLiteral("PrintDialog1"));
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    if (Platform::execModal(dialog, Platform::ModalKind::NeedsInput, QDialog::Rejected) != QDialog::Accepted)
        return nullptr;
    return printer;
}

// Asks for the printer first: a cancelled dialog returns false with a status message and leaves
// the report's date and chamber untouched.
bool TfStatisticQuery::BitBtnPrintClick()
{
    try {
        std::unique_ptr<QPrinter> printer = choosePrinter();
        if (!printer) {
            status(QStringLiteral("Печать отменена"));
            return false;
        }
        m_report.made = QDateTime::currentDateTime();
        // The chamber is fetched at each printing, so a changed text is picked up without a new
        // count. Without a hook the report keeps the value it has.
        if (Hooks.chamberText)
            m_report.chamber = Hooks.chamberText();
        PrintStatistic(m_report, *printer);
        status(QStringLiteral("Статистика отправлена на печать"));
        return true;
    } catch (const std::exception &e) {
        LogError(kContext + QStringLiteral("BitBtnPrintClick"), messageOf(e));
        status(GetCaption(msgStatisticsNotPrinted));
        return false;
    }
}
