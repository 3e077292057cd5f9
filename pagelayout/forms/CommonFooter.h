// The footer form of the page-layout editor's sheets: boxes 12 and 13 as editors on the first
// sheet; every further sheet paints a copy of the first sheet's footer.
#pragma once
#include "SheetTemplate.h"

#include <QDate>
#include <QWidget>
#include <functional>
#include <optional>

class ParamQuery;
class QLineEdit;
class QPlainTextEdit;
class TReport;
struct TSheetPicks;

class TfCommonFooter : public QWidget
{
    Q_OBJECT
public:
    // `first` is the first sheet's footer, or nullptr when this footer is the first sheet's;
    // addressTpp: the chamber's address that box 12 shows.
    TfCommonFooter(const TReport &report, ParamQuery &buffer, const QDate &today, const QString &addressTpp,
                   const TfCommonFooter *first, QWidget *parent = nullptr);

    TSheetPicks *Picks = nullptr;
    // The calendar: 1 when a date was chosen into `date` (SelectDateDlg by default).
    std::function<int(QDate &date, const QDate &earliest)> SelectDate;

    void SetLeftMargin(int tenths);
    bool IsFirst() const { return m_first == nullptr; }

    void aMoveEditorsExecute();
    void aDate112Execute();
    void aDate123Execute();
    void aSelectFromDictionaryExecute();

    QPlainTextEdit *MemoTpp;
    QLineEdit *EditPeople, *EditDate12, *EditCountry13, *EditPeople13, *EditDate13;

signals:
    void Changed();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void aChangeExecute(QWidget *sender);
    void popup(QLineEdit *target, const QPoint &at);

    TSheetTemplate m_template;
    QDate m_today;
    const TfCommonFooter *m_first;
    int m_x0 = 0;
    bool m_cleaning = false;
};

// A box date as the footer shows it ("DD.MM.YYYY") and reads it back; invalid when it is none.
QString FooterDateText(const QDate &date);
QDate FooterDate(const QString &text);
