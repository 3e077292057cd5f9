// The header forms of the page-layout editor's sheets: the first sheet's header with boxes 1 to 5
// and the certificate number as live editors laid over the print template's rectangles, and the
// passive header of every continuation sheet.
#pragma once
#include "SheetTemplate.h"

#include <QDate>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

class ParamQuery;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class TReport;

// The dictionary pick lists the sheet forms open (the application wires them to its lists).
struct TSheetPicks
{
    // Counterparty of part 1 (consignor/exporter) or 2 (consignee/importer): Nf1, Nf2.
    std::function<std::optional<std::pair<QString, QString>>(int part)> party;
    // A country: its name and two-letter code; `current` is the name to find.
    std::function<std::optional<std::pair<QString, QString>>(const QString &current)> country;
    // A phrase of the supplements, part 1 (transport) or 2 (official marks).
    std::function<std::optional<QString>(int part, const QString &current)> phrase;
    // The text added to the counterparty list of the part (the list asks and reports itself).
    std::function<void(int part, const QString &text)> addParty;
    // A goods cell's text from its column's list: 1 kind of package, 2 goods, 3 origin criterion.
    std::function<std::optional<QString>(int column, const QString &current)> goods;
    // A goods cell's text added to its column's list (1 kinds of package, 2 goods).
    std::function<void(int column, const QString &text)> addGoods;
};

class TfMainHeader : public QWidget
{
    Q_OBJECT
public:
    // Fills the editors from the edit buffer; the buffer's registration number gets the current
    // year digit (`today`); tppNumber: the chamber's number, the region box shows it.
    TfMainHeader(const TReport &report, ParamQuery &buffer, const QDate &today, int tppNumber, QWidget *parent = nullptr);

    TSheetPicks *Picks = nullptr;

    void SetLeftMargin(int tenths);
    void SetTopMargin(int tenths);
    QString GetRefNumText() const;
    // The two stored texts box 1 (`MemoExporter`) or box 2 (`MemoImporter`) was filled from, one
    // after the other as the printout shows them; empty for any other control.
    std::pair<QString, QString> LoadedParty(const QPlainTextEdit *memo) const;

    // Lays the editors on the template and fits the memo fonts.
    void aMoveEditorsExecute();
    void aSelectFromDictionaryExecute(QWidget *target);
    void aAddToDictionaryExecute(QWidget *target);

    // Where the caption of goods box 6..11 is drawn, its text whole.
    QRect GoodsCaptionTextRect(int box) const;

    QPlainTextEdit *MemoExporter, *MemoImporter, *MemoTransport, *MemoOfficialUse;
    QLineEdit *EditShowCountru, *EditNumberPaper, *EditRU, *EditCC, *EditG, *EditRegion, *EditRefNumNum;

signals:
    // Every change of a box, typed or picked.
    void Changed();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void aChangeExecute(QWidget *sender);
    void popup(QWidget *target, const QPoint &at);

    TSheetTemplate m_template;
    QDate m_today;
    int m_x0 = 0, m_y0 = 0;
    bool m_cleaning = false;
    std::pair<QString, QString> m_loadedExporter, m_loadedImporter;
};

class TfContinueHeader : public QWidget
{
    Q_OBJECT
public:
    // `refNumText` gives the first sheet's registration number at each paint.
    TfContinueHeader(const TReport &report, std::function<QString()> refNumText, QWidget *parent = nullptr);
    // Kept as both header forms' frame origin; no caller in this build.
    void SetLeftMargin(int tenths);
    void SetTopMargin(int tenths);
    // Where the caption of goods box 6..11 is drawn, its text whole.
    QRect GoodsCaptionTextRect(int box) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TSheetTemplate m_template;
    std::function<QString()> m_refNumText;
    int m_x0 = 0, m_y0 = 0;
};

// Normalises a typed box: memo line breaks and controls, one-line edits without breaks.
// Returns true when the text changed.
bool NormaliseBox(QWidget *control);
// A change of a box: normalised, then its font fitted (memos always, one-line edits when
// `fitEdit`); a failure is logged under `context`.
void ChangeBox(QWidget *control, bool fitEdit, const QString &context);
