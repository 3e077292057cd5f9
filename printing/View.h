// The preview page "fView" (caption "Просмотр"): lays the given certificate onto the print
// template QZ7.fr3 and shows the sheets; zoom, the per-box font sizes (picked or fitted, stored
// with the certificate), and the print run in one of the three modes for the print page.
//
// The certificate comes from Hooks.currentId and is read by id, so the register's current row
// never moves. Every showing reloads the template and refills it: a template that is missing or
// lacks an object the page needs fails at once; a busy store is tried again, up to 9 attempts
// 600 ms apart on a timer (the window keeps working meanwhile). The last failure is shown on
// the page in place of an empty preview. Leaving the page stores only the sizes of a draft that
// were picked on it: sizes another editor stored stay as they are.
#pragma once
#include "CertificateTemplate.h"
#include "store/FontSizeStore.h"
#include "Globals/common/PageForm.h"
#include "Globals/report/Report.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class LocalStore;
class QAction;
class RunContext;
class QActionGroup;
class QLabel;
class QMenu;
class QToolBar;
class QToolButton;
class TReportPreview;

struct TViewHooks
{
    std::function<std::optional<qint64>()> currentId;   // the certificate to show
    std::function<void()> close;                         // back to the page shown before
    std::function<void()> registerEnableActions;         // the register's action states
    std::function<void()> certificateChanged;            // after a save changed the record
};

class TfView : public PageForm
{
    Q_OBJECT
public:
    static constexpr int MaxAttempts = 9;
    static constexpr int RetryMs = 600;

    // printAction: the main window's print action, for the page's print button (may be null);
    // run: the run's context (a failed issue stops the run).
    TfView(LocalStore &store, const QString &sessionGuid, QAction *printAction, RunContext &run, QWidget *parent = nullptr);

    TViewHooks Hooks;

    // The showing: attempts to load and fill (see above); the outcome arrives asynchronously
    // when the store is busy. Runs on every show of the page.
    void FormShow();
    // Loads the template, applies the offsets and fills the preview in copy mode; raises on
    // failure (EReportError for the template, Platform::Sql::ESQLiteError for the store).
    void aSetDataForPrintExecute();
    // Prints the certificate filled last in the mode: the prepared pages go to `output`.
    // Raises when nothing is filled or the report does not prepare.
    using TOutput = std::function<void(const TPreparedPages &, const TPrintOptions &)>;
    void PrintReport(quint8 mode, const QString &pages, int copies, bool collate, const TOutput &output);

    // The font menu's choice for a box: points, or nothing for "Автоматически".
    void UpdateFont(int box, std::optional<int> points);
    void aSaveFontExecute();
    void aZoomPlusExecute();
    void aZoomMinusExecute();
    void SetZoom(int tag);   // 10..200 percent, -1 page width, -2 whole page
    void aRestoreZoomExecute();
    void aCloseExecute();
    // The wheel over the pages: a step of 20 pixels per notch-third, up for a positive delta.
    void FormMouseWheel(int delta);
    static constexpr int WheelStepPx = 20;

    // --- state for the print page and the tests -------------------------------------------
    bool Filled() const { return m_filled; }
    int Attempts() const { return m_attempt; }
    QString LastFailure() const { return m_failure; }
    TReport &Report() { return m_report; }
    const QList<int> &FontSizes() const { return m_fontSizes; }
    std::optional<qint64> CertificateId() const { return m_id; }
    int CertificateStatus() const { return m_status; }
    // The certificate filled last (its one row); null before the first fill.
    const TReportDataSet *Certificate() const { return m_certificate.get(); }

    QToolBar *TlBV, *TBP;
    QToolButton *mbmZoom, *mbmFont, *mbmSave, *mbmClose;
    QMenu *SubbmZoom, *MenuFont;
    QAction *aZoomPlus, *aZoomMinus, *aClose, *aSaveFont;
    TReportPreview *frxPreview1;
    QLabel *lFailure;
    // The zoom kept from one showing to the next: a factor, or -1 page width, -2 whole page.
    double PreviewZoom = 1.0;

signals:
    // A showing ended: filled or failed for good.
    void showingDone(bool filled);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attempt();
    void loadAndFill();
    void showPrepared();
    void buildControls();
    void storeDraftSizes();
    void markZoom();

    LocalStore &m_store;
    RunContext &m_run;
    QString m_sessionGuid;
    TReport m_report;
    TCertificateTemplate m_template{m_report};
    std::optional<std::pair<double, double>> m_baseMargins;
    std::shared_ptr<TReportDataSet> m_certificate;
    QList<int> m_fontSizes;
    TSizeBoxes m_sizesChosen;   // boxes whose size the user picked in this showing
    std::optional<qint64> m_id;
    int m_status = 0;
    int m_attempt = 0;
    int m_showing = 0;
    bool m_filled = false;
    QString m_failure;
    QActionGroup *m_zoomGroup;
};
