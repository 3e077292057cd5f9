// The search conditions dialog ("формирование условий поиска"): the user states conditions over
// the register; "Ok" runs the search (TRegisterSearch), records the conditions in the search
// options for the reports and hands the counts to the main window. The dialog closes with OK
// only after a finished search; a failed search keeps it open and says so in the status bar (a
// damaged register is told as such by the store's owner). A search that reads more than a few
// certificates reads on a thread of its own while the window answers, with the wait window;
// Escape, "Отмена" or closing the dialog stops it: nothing is marked then and the dialog stays
// open.
//
// The pickers (dictionaries) and what the main window and the register do after a search come
// through Hooks, filled by the wiring; a missing picker leaves its button without effect.
#pragma once
#include "store/ReferenceQuerySearch.h"

#include <QDialog>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class DataSet;
class LocalStore;
class QComboBox;
class RunContext;
class QDateEdit;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QToolButton;

struct TReferenceQueryHooks
{
    // Dictionary pickers: the chosen text, nothing after Cancel.
    std::function<std::optional<QString>()> pickCritery, pickMarks, pickCountry, pickGoods;
    // Counterparty picker of part 1 (sender, exporter) or 2 (recipient, importer): Nf1 and Nf2.
    std::function<std::optional<std::pair<QString, QString>>(int part)> pickParty;
    // After a finished search: the counts for the main window's menu, the register reopened on
    // the found certificates with its report button shown.
    std::function<void(const TSearchResult &)> searchDone;
    std::function<void(const QString &)> statusText;
    // The register's author filter (the user's own certificates), nothing for every author.
    std::function<std::optional<QString>()> authorFilter;
    std::function<void()> help;
};

class TfReferenceQuery : public QDialog
{
    Q_OBJECT
public:
    // searchOptions: the data module's cdsSearchOptions (may be null in tests); run: the run's
    // context (the chamber number, the user and his rights).
    TfReferenceQuery(LocalStore &store, DataSet *searchOptions, const RunContext &run, QWidget *parent = nullptr);

    TReferenceQueryHooks Hooks;

    // Shown modally through Platform::execModal; true after a finished search.
    bool Execute();
    // FormShow: chamber number, the expert box by the user's rights.
    void PrepareShow();
    // The conditions as the controls hold them (also copies the party texts to the shared state).
    TSearchConditions GetCustomQuery() const;
    // The search itself (the OK button): a search that reads few certificates ends before it
    // returns, any other later; a finished one (also one that found nothing) closes the dialog
    // with OK.
    void BitBtnOkClick();
    // A search reads aside.
    bool Searching() const { return m_stop != nullptr; }
    const TSearchResult &LastResult() const { return m_result; }
    // The expert condition of the last search that was run (UTF-8; empty without one): the
    // reports count only that author's certificates.
    const QByteArray &SearchedExpertUtf8() const { return m_searchedExpert; }

    QLineEdit *MaskEditCertificateRR, *MaskEditCertificateCC, *MaskEditCertificateG, *MaskEditCertificatePPP,
        *MaskEditCertificateX, *MaskEditPaper;
    QDateEdit *DateTimePickerBegin, *DateTimePickerEnd;
    QToolButton *SpeedButtonBegin, *SpeedButtonEnd, *SpeedButtonBeginShow, *SpeedButtonEndShow;
    QLineEdit *EditSender, *EditExporter, *EditRecipient, *EditImporter, *EditFOU, *EditCritery, *EditExpert;
    QToolButton *ButtonToSelect, *ButtonToClear, *SpeedButtonGCFSelect, *SpeedButtonGCFClear;
    QToolButton *SpeedButtonFOUSelect, *SpeedButtonFOUClear, *ButtonCriterySelect, *ButtonCriteryClear;
    QComboBox *ComboBoxStatus;
    QTableWidget *StringGridGoods;
    QToolButton *SpeedButtonGoodsSelect, *SpeedButtonGoodsClear;
    QRadioButton *RadioButtonGoodsAnd, *RadioButtonGoodsOr;
    QListWidget *ListBoxCountry;
    QToolButton *ButtonCountrySelect, *ButtonCountryDelete;
    QPushButton *BitBtnOk, *BitBtnCancel;

    // While a search runs: stops it (the dialog stays open); otherwise closes the dialog.
    void reject() override;

    // Whether a date picker is in effect (shown).
    bool BeginUsed() const { return m_beginUsed; }
    bool EndUsed() const { return m_endUsed; }
    void SetBeginUsed(bool used);
    void SetEndUsed(bool used);

private:
    void buildControls();
    void fillSearchOptions(const TSearchConditions &c, const TSearchResult &r);
    void searchAside(const TSearchConditions &c, const std::optional<QString> &author, const TSearchStart &start);
    void searched(const TSearchConditions &c, const TSearchResult &r);
    void searchFailed(const QString &context, const std::exception &e);

    LocalStore &m_store;
    DataSet *m_options;
    const RunContext &m_run;
    TSearchResult m_result;
    QByteArray m_searchedExpert;
    bool m_beginUsed = true;
    bool m_endUsed = true;
    // Set while a search reads aside: stops it.
    std::shared_ptr<std::atomic_bool> m_stop;
};
