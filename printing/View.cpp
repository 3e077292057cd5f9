// The preview page: template filling with timed retries, zoom, font sizes and the print run.
#include "View.h"

#include "CertificateData.h"
#include "PrintOffsets.h"
#include "ReportFunctions.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "Globals/controls/KeyboardReach.h"
#include "store/CertStatus.h"
#include "store/LocalStore.h"
#include "store/StoreMessage.h"
#include "Globals/report/ReportPrinter.h"
#include "Platform/Dialogs.h"
#include "Platform/sqlite/Sqlite.h"
#include "Globals/controls/NamedAction.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>


namespace {

// Boxes 6 to 11: the goods table.
constexpr int kFirstGoodsBox = 6;
constexpr int kLastGoodsBox = 11;

// Makes a button without an action behind it, for the entries that only open a menu (mbmZoom and
// mbmFont). Buttons that run a command are created by the tool bar from their action.
QToolButton *toolButton(QToolBar *bar, const char *name, const QString &text, const QString &hint)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setAccessibleName(text);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->addWidget(b);
    return b;
}

} // namespace

TfView::TfView(LocalStore &store, const QString &sessionGuid, QAction *printAction, RunContext &run, QWidget *parent)
    : PageForm(parent), m_store(store), m_run(run), m_sessionGuid(sessionGuid)
{
    setObjectName(QStringLiteral("fView"));
    setWindowTitle(QStringLiteral("Просмотр"));
    // Done once, before any showing, because the template's scripts call these functions by name
    // while the report is being prepared.
    RegisterReportFunctions(m_report);
    // Must come before the rest of the constructor, which uses the tool bars and the preview
    // created here.
    buildControls();
    if (printAction) {
        // The action is supplied by the caller and is not connected here; with a null one the page
        // simply has no print button.
        TlBV->addAction(printAction);
        if (QWidget *w = TlBV->widgetForAction(printAction)) {
            w->setObjectName(QStringLiteral("mbiPrint"));
            w->setAccessibleName(printAction->text().remove(QLatin1Char('&')));
        }
    }
    // From the sheets Tab goes on to every command in the order the tool bars show them, and
    // Enter presses it.
    KeyboardReach::PressOnEnter(TlBV);
    KeyboardReach::PressOnEnter(TBP);
    // setTabOrder links two widgets at a time, so the stops are first collected in one list:
    // sheets, then TlBV, then TBP, without separators.
    QList<QWidget *> order;
    if (QAbstractScrollArea *pages = frxPreview1->PageView())
        order << pages;
    for (QToolBar *bar : {TlBV, TBP})
        for (QAction *a : bar->actions())
            if (QWidget *w = bar->widgetForAction(a); w && !a->isSeparator())
                order << w;
    // Stops A, B, C are linked as A to B and B to C; a list of fewer than two widgets links
    // nothing.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order.at(i - 1), order.at(i));
}

void TfView::buildControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *top = new QWidget(this);
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(2, 2, 2, 2);
    TlBV = new QToolBar(top);
    TlBV->setObjectName(QStringLiteral("TlBV"));
    TlBV->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    TBP = new QToolBar(top);
    TBP->setObjectName(QStringLiteral("TBP"));
    TBP->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    topLayout->addWidget(TlBV);
    topLayout->addWidget(TBP, 1);
    layout->addWidget(top);

    QStyle *s = style();
    // Creates an action, connects it to a method of the page and adds it to the page itself as
    // well. The inner lambda drops the checked flag of triggered, which the slots do not take.
    auto action = [this](const char *name, const QString &caption, const QString &hint, void (TfView::*slot)()) {
        QAction *a = NamedAction(this, name, caption, hint);
        connect(a, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
        addAction(a);
        return a;
    };
    aZoomPlus = action("aZoomPlus", QStringLiteral("Увеличить"), QStringLiteral("Увеличить изображение"), &TfView::aZoomPlusExecute);
    aZoomMinus = action("aZoomMinus", QStringLiteral("Уменьшить"), QStringLiteral("Уменьшить изображение"), &TfView::aZoomMinusExecute);
    aClose = action("aClose", QStringLiteral("Закрыть"), QStringLiteral("Вернуться к предыдущей операции"), &TfView::aCloseExecute);
    aSaveFont = action("aSaveFont", QStringLiteral("Сохранить"), QStringLiteral("Сохранить размер шрифта"), &TfView::aSaveFontExecute);
    aZoomPlus->setIcon(s->standardIcon(QStyle::SP_ArrowUp));
    aZoomMinus->setIcon(s->standardIcon(QStyle::SP_ArrowDown));
    aClose->setIcon(s->standardIcon(QStyle::SP_DialogCloseButton));
    aSaveFont->setIcon(s->standardIcon(QStyle::SP_DialogSaveButton));

    TBP->addAction(aZoomPlus);
    // The tool bar makes the button when the action is added, so widgetForAction can be used only
    // after addAction.
    TBP->widgetForAction(aZoomPlus)->setObjectName(QStringLiteral("mbiZoomIn"));
    TBP->widgetForAction(aZoomPlus)->setAccessibleName(aZoomPlus->text());
    TBP->addAction(aZoomMinus);
    TBP->widgetForAction(aZoomMinus)->setObjectName(QStringLiteral("mbiZoomOut"));
    TBP->widgetForAction(aZoomMinus)->setAccessibleName(aZoomMinus->text());

    mbmZoom = toolButton(TBP, "mbmZoom", QStringLiteral("Масштаб"), QStringLiteral("Масштаб изображения сертификата"));
    SubbmZoom = new QMenu(mbmZoom);
    SubbmZoom->setObjectName(QStringLiteral("SubbmZoom"));
    m_zoomGroup = new QActionGroup(this);
    // A zoom between the menu's steps (after "Увеличить") marks no item.
    m_zoomGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    struct Zoom { const char *name; QString caption; int tag; };
    // A positive tag is a percentage, -1 fits the width and -2 the whole page. SetZoom takes the
    // same codes, and PreviewZoom stores the negative ones unchanged.
    const Zoom zooms[] = {
        {"mbiZoom200", QStringLiteral("200"), 200}, {"mbiZoom150", QStringLiteral("150"), 150},
        {"mbiZoom100", QStringLiteral("100"), 100}, {"mbiZoom75", QStringLiteral("75"), 75},
        {"mbiZoom50", QStringLiteral("50"), 50},    {"mbiZoom25", QStringLiteral("25"), 25},
        {"mbiZoomWidth", QStringLiteral("По ширине страницы"), -1},
        {"mbiZoomPage", QStringLiteral("Страница целиком"), -2},
    };
    for (const Zoom &z : zooms) {
        QAction *a = SubbmZoom->addAction(z.caption);
        a->setObjectName(QString::fromLatin1(z.name));
        a->setCheckable(true);
        // Only the starting mark; each showing sets it again from PreviewZoom through markZoom.
        a->setChecked(z.tag == 100);
        a->setData(z.tag);
        a->setVisible(z.tag > 0);   // the fitting modes are kept but not offered
        m_zoomGroup->addAction(a);
        const int tag = z.tag;
        connect(a, &QAction::triggered, this, [this, tag] { SetZoom(tag); });
    }
    mbmZoom->setMenu(SubbmZoom);
    mbmZoom->setPopupMode(QToolButton::InstantPopup);

    mbmFont = toolButton(TBP, "mbmFont", QStringLiteral("Шрифт"), QStringLiteral("Изменяет размер шрифта выбранного поля."));
    MenuFont = new QMenu(mbmFont);
    MenuFont->setObjectName(QStringLiteral("MenuFont"));
    for (int box = 1; box <= 13; ++box) {
        QMenu *field = MenuFont->addMenu(QStringLiteral("Поле %1").arg(box));
        field->menuAction()->setObjectName(QStringLiteral("mbiField%1").arg(box));
        auto *group = new QActionGroup(field);
        // These four boxes also get the automatic entry and start with it marked; the others start
        // with 10 marked, so each box's group begins with exactly one mark.
        const bool fits = box == 1 || box == 2 || box == 3 || box == 5;
        for (int points = 6; points <= 10; ++points) {
            QAction *a = field->addAction(QString::number(points));
            a->setObjectName(QStringLiteral("mbiField%1_%2").arg(box).arg(points));
            a->setCheckable(true);
            a->setChecked(!fits && points == 10);
            group->addAction(a);
            connect(a, &QAction::triggered, this, [this, box, points] { UpdateFont(box, points); });
        }
        if (fits) {
            QAction *a = field->addAction(QStringLiteral("Автоматически"));
            a->setObjectName(QStringLiteral("mbiField%1_auto").arg(box));
            a->setCheckable(true);
            a->setChecked(true);
            group->addAction(a);
            // An empty size stands for automatic fitting; UpdateFont hands it on to SetBoxSize as
            // it is.
            connect(a, &QAction::triggered, this, [this, box] { UpdateFont(box, std::nullopt); });
        }
    }
    mbmFont->setMenu(MenuFont);
    mbmFont->setPopupMode(QToolButton::InstantPopup);

    TBP->addAction(aSaveFont);
    // The button is kept because the page enables and disables it directly, not through the
    // action. aSaveFontExecute therefore tests the conditions again itself.
    mbmSave = qobject_cast<QToolButton *>(TBP->widgetForAction(aSaveFont));
    mbmSave->setObjectName(QStringLiteral("mbmSave"));
    mbmSave->setAccessibleName(aSaveFont->text());
    TBP->addSeparator();
    TBP->addAction(aClose);
    mbmClose = qobject_cast<QToolButton *>(TBP->widgetForAction(aClose));
    mbmClose->setObjectName(QStringLiteral("mbmClose"));
    mbmClose->setAccessibleName(aClose->text());

    lFailure = new QLabel(this);
    lFailure->setObjectName(QStringLiteral("lFailure"));
    lFailure->setWordWrap(true);
    lFailure->setAlignment(Qt::AlignCenter);
    lFailure->setStyleSheet(QStringLiteral("QLabel { color: #a00000; font-weight: bold; padding: 24px; }"));
    // The label and the preview take turns in the layout: attempt() shows one and hides the other,
    // depending on the outcome.
    lFailure->hide();
    layout->addWidget(lFailure);

    frxPreview1 = new TReportPreview(this);
    frxPreview1->setObjectName(QStringLiteral("frxPreview1"));
    frxPreview1->setAccessibleName(QStringLiteral("Просмотр"));
    layout->addWidget(frxPreview1, 1);
    if (QAbstractScrollArea *pages = frxPreview1->PageView()) {
        // Wheel events of a scroll area arrive at its viewport, so the filter has to sit there and
        // not on the area itself.
        pages->viewport()->installEventFilter(this);
        // Where the keys scroll the sheets: a Tab stop, named as the page is.
        pages->setAccessibleName(frxPreview1->accessibleName());
    }
}

// ---- showing ----------------------------------------------------------------------------------

void TfView::showEvent(QShowEvent *event)
{
    PageForm::showEvent(event);
    // Every show event loads the certificate anew, so changes made while the page was hidden
    // appear without a separate refresh.
    FormShow();
    // The focus starts on the sheets, whose keys scroll them (the first of the page's Tab stops).
    if (QAbstractScrollArea *pages = frxPreview1->PageView(); pages && pages->isVisibleTo(this))
        pages->setFocus(Qt::OtherFocusReason);
}

void TfView::FormShow()
{
    // Numbers the showings so that a retry timer still pending from an earlier one can recognise
    // that it is out of date.
    ++m_showing;
    m_attempt = 0;
    // Until the new fill succeeds, printing, font changes and saving are refused, so none of them
    // can act on the previous certificate.
    m_filled = false;
    attempt();
}

// One try at filling the page. Only an error that StoreBusy accepts is tried again, after RetryMs
// and up to MaxAttempts tries in one showing; any other error ends the showing at once.
// showingDone is emitted with the final outcome, not before a retry.
void TfView::attempt()
{
    ++m_attempt;
    bool retry = false;
    try {
        aSetDataForPrintExecute();
        lFailure->hide();
        frxPreview1->show();
        if (Hooks.registerEnableActions)
            Hooks.registerEnableActions();
        emit showingDone(true);
        return;
    } catch (const Platform::Sql::ESQLiteError &e) {
        m_failure = QString::fromUtf8(e.what());
        // This handler must stand before the general one, because only the SQLite error can tell
        // whether the store was merely busy.
        retry = StoreBusy(e);
    } catch (const std::exception &e) {
        m_failure = QString::fromUtf8(e.what());
    }
    // Each failed try is logged with its number, including those that are retried and never reach
    // the user.
    LogError(QStringLiteral("View.TfView.FormShow"),
             QStringLiteral("[aSetDataForPrintExecute:%1] %2").arg(m_attempt).arg(m_failure));
    if (retry && m_attempt < MaxAttempts) {
        // A later showing starts its own attempts; this one's retry is then dropped.
        QTimer::singleShot(RetryMs, this, [this, showing = m_showing] {
            if (showing == m_showing)
                attempt();
        });
        return;
    }
    // The empty page list removes the sheets of an earlier certificate, so they cannot be mistaken
    // for the one that failed.
    frxPreview1->ShowPages({});
    frxPreview1->hide();
    lFailure->setText(QStringLiteral("Сертификат не удалось подготовить к просмотру и печати:\n%1").arg(m_failure));
    lFailure->show();
    if (Hooks.registerEnableActions)
        Hooks.registerEnableActions();
    emit showingDone(false);
}

// The order matters: the template is loaded and checked before data goes in, and the sizes are
// applied after the boxes have their text. m_filled is set on the last line, so an exception
// anywhere leaves the page marked as not filled.
void TfView::loadAndFill()
{
    m_filled = false;
    // Sizes picked for the previous certificate must not be written to this one when the page is
    // hidden.
    m_sizesChosen.reset();
    m_report.LoadFromFile(TCertificateTemplate::TemplatePath());
    // Checked straight after loading, so that an incomplete template fails with the names of the
    // absent objects before any data is read.
    const QStringList missing = m_template.MissingObjects();
    if (!missing.isEmpty())
        throw EReportError(QStringLiteral("в шаблоне %1 нет объектов: %2")
                               .arg(TCertificateTemplate::TemplatePath(), missing.join(QStringLiteral(", "))));
    // The certificate is asked for at each fill; a hook that is not set counts the same as no
    // current certificate.
    m_id = Hooks.currentId ? Hooks.currentId() : std::nullopt;
    if (!m_id)
        throw EReportError(QStringLiteral("нет сертификата для просмотра"));
    m_certificate = LoadCertificates(m_store.db(), {*m_id}, CertificateDataSetName);
    if (m_certificate->RecordCount() == 0)
        throw EReportError(QStringLiteral("сертификат %1 не найден").arg(*m_id));
    m_report.SetDataSet(m_certificate);
    m_report.SetDataSet(LoadGoods(m_store.db(), *m_id, GoodsDataSetName));
    m_status = m_certificate->Value(QStringLiteral("STATUS")).toInt();

    // Without stored offsets the default ones apply. PrintReport asks for them again, so a change
    // made while the preview is open reaches the paper.
    const TPrintOffsets offsets = ReadPrintOffsets().value_or(TPrintOffsets{});
    m_template.ApplySpace(m_baseMargins, offsets.left, offsets.top);
    m_template.SetPrintMode(pmCopy);
    m_template.FillCertificateData(*m_certificate);
    mbmSave->setEnabled(IsDraftStatus(m_status));
    if (m_status == csDraft) {
        // A draft is fitted anew; its sizes are not the stored ones, so there is nothing to check.
        m_fontSizes.clear();
        m_template.ApplyAutoSizes();
        // The goods boxes keep the sizes the page-layout editor laid its sheets out in, so that
        // the draft prints on the pages the clerk counted there.
        m_template.ApplyStoredSizes(*m_certificate, kFirstGoodsBox, kLastGoodsBox);
    } else {
        m_fontSizes = m_template.ApplyStoredSizes(*m_certificate);
        // The check needs one size for each of the 13 boxes. A list of another length, such as the
        // emptied one of a draft, skips it here and in PrintReport.
        if (m_fontSizes.size() == 13)
            m_template.CheckFontSizes(m_fontSizes);
    }
    m_filled = true;
}

void TfView::aSetDataForPrintExecute()
{
    frxPreview1->setEnabled(false);
    try {
        loadAndFill();
        if (!m_report.PrepareReport())
            throw EReportError(QStringLiteral("отчёт не подготовлен"));
    } catch (...) {
        // loadAndFill may already have set the flag when PrepareReport fails, so it is taken back
        // here; otherwise printing would be allowed without prepared pages.
        m_filled = false;
        frxPreview1->setEnabled(true);
        throw;
    }
    showPrepared();
    frxPreview1->setEnabled(true);
    // A showing starts at the top of the first sheet (boxes 1, 2 and the number), also once the
    // pane has its final size.
    frxPreview1->ShowFirstPageTop();
    // The zero timer runs once control is back in the event loop. The preview is its context
    // object, so the call is dropped if the preview is destroyed first.
    QTimer::singleShot(0, frxPreview1, [p = frxPreview1] { p->ShowFirstPageTop(); });
}

void TfView::showPrepared()
{
    // Shared by a new showing and a font change. It does not go to the top of the first sheet;
    // aSetDataForPrintExecute adds that for a showing only.
    frxPreview1->ShowPages(m_report.PreparedPages());
    aRestoreZoomExecute();
}

// Prepares the filled template again in the requested mode, passes the pages to output and then
// returns to the copy. The data is not reloaded, so what is printed is the certificate as last
// filled, with any sizes picked since.
void TfView::PrintReport(quint8 mode, const QString &pages, int copies, bool collate, const TOutput &output)
{
    if (!m_filled)
        throw EReportError(QStringLiteral("сертификат не подготовлен к печати"));
    const TPrintOffsets offsets = ReadPrintOffsets().value_or(TPrintOffsets{});
    m_template.ApplySpace(m_baseMargins, offsets.left, offsets.top);
    m_template.SetPrintMode(mode);
    if (m_fontSizes.size() == 13)
        m_template.CheckFontSizes(m_fontSizes);
    try {
        if (!m_report.PrepareReport())
            throw EReportError(QStringLiteral("отчёт не подготовлен"));
        output(m_report.PreparedPages(), TPrintOptions{pages, copies, collate});
    } catch (...) {
        // The mode is put back before the error goes on, so that a later preparation, for example
        // after a font change, is not made in the print mode.
        m_template.SetPrintMode(pmCopy);
        throw;
    }
    // The preview keeps showing the copy.
    m_template.SetPrintMode(pmCopy);
    // Brings the prepared pages back in line with the copy mode. ShowPages is not called, so the
    // user's place in the preview is not disturbed.
    m_report.PrepareReport();
}

// ---- font sizes -----------------------------------------------------------------------------------

void TfView::UpdateFont(int box, std::optional<int> points)
{
    if (!m_filled)
        return;
    frxPreview1->setEnabled(false);
    try {
        m_template.SetBoxSize(box, points);
        // Box 1 is bit 0 and box 13 is bit 12; a number outside that range would make set() throw.
        // The bit is set only after SetBoxSize has returned, so a size it rejects with an
        // exception is not recorded as chosen.
        if (box >= 1 && box <= 13)
            m_sizesChosen.set(size_t(box - 1));
        // When the preparation reports failure the old sheets stay on view.
        if (m_report.PrepareReport())
            showPrepared();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("View.TfView.UpdateFont"), QString::fromUtf8(e.what()));
    }
    frxPreview1->setEnabled(true);
}

void TfView::aSaveFontExecute()
{
    const QString context = QStringLiteral("View.TfView.aSaveFontExecute");
    // Common ending for both ways of finding out about the take-over: the marker test below and
    // the answer of SaveFontSizes.
    auto foreign = [this] {
        StopWorkOnTakeOver(m_run);
        Platform::showMessage(DatabaseTakenOver());
    };
    if (m_run.WorkStopped)
        return;   // a stopped run saves nothing
    // This early test does not replace the one made while saving: the marker can change in
    // between, so SaveFontSizes is given the session's guid too.
    if (!m_store.HoldsNetGuid(m_sessionGuid)) {
        foreign();
        return;
    }
    // The status is tested again because the action can be triggered while no fill has succeeded.
    if (!m_filled || !m_id || !IsDraftStatus(m_status)) {
        mbmSave->setEnabled(false);
        return;
    }
    mbmSave->setEnabled(true);
    const std::optional<TFontSizes> sizes = m_template.CurrentSizes();
    if (!sizes) {
        const QString text = QStringLiteral("В шаблоне %1 нет всех полей сертификата: размеры шрифта не сохранены.")
                                 .arg(TCertificateTemplate::TemplatePath());
        LogError(context, text);
        Platform::showMessage(text, ProgramName, Platform::MsgIcon::Error);
        return;
    }
    try {
        // The fourth argument is true only for a certificate still in csDraft; after a successful
        // save m_status is moved on to csCopyDraft to match.
        if (SaveFontSizes(m_store, *m_id, *sizes, m_status == csDraft, m_sessionGuid) == TSizeSave::ForeignMarker) {
            foreign();
            return;
        }
    } catch (const std::exception &e) {
        LogError(context, QString::fromUtf8(e.what()));
        Platform::showMessage(QStringLiteral("Размеры шрифта не сохранены: %1").arg(QString::fromUtf8(e.what())), ProgramName,
                              Platform::MsgIcon::Error);
        return;
    }
    // From here on storeDraftSizes writes nothing for this certificate, since it acts on csDraft
    // alone, until a new fill reads the status again.
    if (m_status == csDraft)
        m_status = csCopyDraft;
    // The saved sizes are now the certificate's own: the print check compares against them.
    m_fontSizes = QList<int>(sizes->begin(), sizes->end());
    if (Hooks.certificateChanged)
        Hooks.certificateChanged();
}

void TfView::hideEvent(QHideEvent *event)
{
    PageForm::hideEvent(event);
    // Covers the user who picks sizes and leaves the page without pressing the save button.
    storeDraftSizes();
}

// Only the sizes picked here are written: the fitted ones and those another editor stored stay.
void TfView::storeDraftSizes()
{
    // With no size picked by hand nothing is written, so merely looking at a draft does not change
    // it.
    if (!m_filled || !m_id || m_status != csDraft || m_run.WorkStopped || m_sizesChosen.none())
        return;
    const QString context = QStringLiteral("View.procedure TfView.TntFormHide");
    const std::optional<TFontSizes> sizes = m_template.CurrentSizes();
    if (!sizes)
        return;
    try {
        // The chosen bits go along as the last argument: if only box 4 was changed, only bit 3 is
        // set. Unlike the save button, this leaves m_status at csDraft.
        if (SaveFontSizes(m_store, *m_id, *sizes, false, m_sessionGuid, m_sizesChosen) == TSizeSave::ForeignMarker)
            LogError(context, QStringLiteral("база данных занята другим сеансом: размеры шрифта не сохранены"));
    } catch (const std::exception &e) {
        // Failures are only logged here, without a message, as the page is already being hidden.
        LogError(context, QString::fromUtf8(e.what()));
    }
}

// ---- zoom and closing --------------------------------------------------------------------------------

void TfView::aZoomPlusExecute()
{
    const double factor = frxPreview1->zoomFactor();
    // The limit is tested before the step, so a zoom of about 3.81 still asks for about 4.77, and
    // the next click does nothing.
    if (factor < 4)
        frxPreview1->setZoomFactor(factor * 1.25);
    // Read back from the preview instead of computed, so the kept value is the zoom really in
    // force.
    PreviewZoom = frxPreview1->zoomFactor();
    markZoom();
}

void TfView::aZoomMinusExecute()
{
    const double factor = frxPreview1->zoomFactor();
    // 0.8 is the inverse of 1.25, so one step in and one step out cancel. The lower bound is
    // applied after the step: 0.3 would become 0.24 and is held at 0.25.
    if (factor > 0.25)
        frxPreview1->setZoomFactor(std::max(0.25, factor * 0.8));
    PreviewZoom = frxPreview1->zoomFactor();
    markZoom();
}

void TfView::SetZoom(int tag)
{
    if (tag == -2)
        frxPreview1->fitInView();
    else if (tag == -1)
        frxPreview1->fitToWidth();
    else if (tag >= 10 && tag <= 200)
        frxPreview1->setZoomFactor(tag / 100.0);
    else
        return;
    // A percentage is kept as a factor, 150 as 1.5, but a fitting mode keeps its negative code, so
    // that the next showing fits the sheet again instead of reusing an old factor.
    PreviewZoom = tag < 0 ? tag : frxPreview1->zoomFactor();
    markZoom();
}

void TfView::aRestoreZoomExecute()
{
    // A value of 0, or a negative one other than -1 and -2, matches no branch and leaves the
    // preview's zoom alone.
    if (PreviewZoom > 0)
        frxPreview1->setZoomFactor(PreviewZoom);
    else if (PreviewZoom == -1)
        frxPreview1->fitToWidth();
    else if (PreviewZoom == -2)
        frxPreview1->fitInView();
    markZoom();
}

// The menu marks the zoom in force: the zoom is kept between showings, so another showing or a zoom
// step may have changed it since the item was clicked.
void TfView::markZoom()
{
    // Rounding absorbs floating-point error, which truncation could turn from 75 into 74. A factor
    // of 1.25 gives 125, which no item carries, so all marks are cleared.
    const int tag = PreviewZoom < 0 ? int(PreviewZoom) : int(std::lround(PreviewZoom * 100));
    for (QAction *a : m_zoomGroup->actions())
        a->setChecked(a->data().toInt() == tag);
}

void TfView::FormMouseWheel(int delta)
{
    // Only the sign of the step counts: a usual notch of 120 gives 40 and moves the sheets up by
    // WheelStepPx, however large the delta. Deltas from -2 to 2 divide to 0 and are ignored.
    const int step = delta / 3;
    if (step == 0)
        return;
    if (QAbstractScrollArea *pages = frxPreview1->PageView()) {
        QScrollBar *bar = pages->verticalScrollBar();
        bar->setValue(bar->value() - (step > 0 ? WheelStepPx : -WheelStepPx));
    }
}

bool TfView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel) {
        // The page's own step replaces the pane's scrolling, never a zoom.
        FormMouseWheel(static_cast<QWheelEvent *>(event)->angleDelta().y());
        // Returning true ends the event here; otherwise the pane would scroll a second time by its
        // own amount.
        return true;
    }
    return PageForm::eventFilter(watched, event);
}

void TfView::aCloseExecute()
{
    // Leaving the page is up to its owner; without the hook the command does nothing.
    if (Hooks.close)
        Hooks.close();
}
