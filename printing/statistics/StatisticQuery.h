// The statistics page ("Статистический отчёт"): the user sets a creation period, goods patterns
// and consignor/exporter patterns, "Ok" counts the issued certificates by destination country,
// and the result goes into the statistics workbook ("в Excel") or onto paper ("Печать").
//
// The count reads the register in batches on the page's own thread of control without running
// events: only the wait window repaints meanwhile, so neither the user nor a posted worker reply
// can start another count, take the page away or write the store in the middle of it (the page
// is disabled and a second "Ok" refused all the same).
#pragma once
#include "StatisticReport.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class DataSet;
class LocalStore;
class RunContext;
class QDateEdit;
class QPrinter;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QToolButton;

struct TStatisticQueryHooks
{
    // Dictionary pickers: the chosen goods text; the chosen counterparty's consignor and exporter.
    std::function<std::optional<QString>()> pickGoods;
    std::function<std::optional<std::pair<QString, QString>>()> pickParty;
    std::function<void(const QString &)> statusText;
    // The chamber's name and address for the printout heading.
    std::function<QString()> chamberText;
    // Where the workbook is written (default: beside the register's exports).
    std::function<QString()> workbookPath;
};

class TfStatisticQuery : public QWidget
{
    Q_OBJECT
public:
    // countries: the countries dictionary (cdsA: alpha, PP); only read.
    // run: the run's context (the workstation's number heads the result).
    TfStatisticQuery(LocalStore &store, DataSet &countries, RunContext &run, QWidget *parent = nullptr);

    TStatisticQueryHooks Hooks;

    // Set-up: the end picker today, the begin picker the register's first creation day.
    void FormCreate();
    // The conditions as the controls hold them.
    TStatisticConditions Conditions() const;
    // The count; true when it finished (the result grid filled, the output buttons shown).
    // Refused (false) while a count runs.
    bool BitBtnOkClick();
    // The workbook; the path written, nothing after a failure (the status bar says why).
    std::optional<QString> BitBtnExcelClick();
    // The printer dialog, then the printout; true when printed.
    bool BitBtnPrintClick();
    // What both outputs show: the conditions and result of the last count.
    const TStatisticReport &Report() const { return m_report; }
    bool Counting() const { return m_counting; }

    // Whether a date picker is in effect (shown).
    bool BeginUsed() const { return m_beginUsed; }
    bool EndUsed() const { return m_endUsed; }
    void SetBeginUsed(bool used);
    void SetEndUsed(bool used);

    QDateEdit *DateTimePickerBegin, *DateTimePickerEnd;
    QToolButton *SpeedButtonBegin, *SpeedButtonEnd, *SpeedButtonBeginShow, *SpeedButtonEndShow;
    QRadioButton *RadioButtonGoodsAnd, *RadioButtonGoodsOr;
    QTableWidget *StringGridGoods, *StringGridGCFName;
    QToolButton *SpeedButtonGoodsSelect, *SpeedButtonGoodsClear, *SpeedButtonGCFSelect, *SpeedButtonGCFClear;
    QPushButton *BitBtnOk, *BitBtnExcel, *BitBtnPrint;
    QTableWidget *StringGrid1;

    // Called with each batch's progress while counting (tests look at the page then).
    std::function<void()> DuringCount;

protected:
    // The first show runs the set-up, once the store is open.
    void showEvent(QShowEvent *event) override;

private:
    void buildControls();
    void status(const QString &text);
    void showResult();
    std::unique_ptr<QPrinter> choosePrinter();

    LocalStore &m_store;
    RunContext &m_run;
    DataSet &m_countries;
    TStatisticReport m_report;
    bool m_beginUsed = true;
    bool m_endUsed = true;
    bool m_counting = false;
    bool m_created = false;
};
