// The page-layout editor page: loading the certificate into the sheets, the goods row and font
// actions, leaving with or without saving, and the editor's side of the shared save.
#include "WysiwyngEditor.h"
#include "Act14Dialog.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "Globals/controls/KeyboardReach.h"
#include "store/CertEditBuffer.h"
#include "Globals/controls/NamedAction.h"
#include "store/CertificateSave.h"
#include "store/Certificates.h"
#include "store/LocalStore.h"
#include "store/ParamQuery.h"
#include "store/StoreSchema.h"
#include "Globals/bnGrids/bnRichText.h"
#include "Globals/report/Report.h"
#include "pagelayout/InplRichEdit.h"
#include "pagelayout/Messages.h"
#include "pagelayout/RtfTree.h"
#include "pagelayout/TemplateSheets.h"
#include "pagelayout/forms/CommonFooter.h"
#include "pagelayout/forms/SheetForms.h"
#include "pagelayout/forms/SheetSave.h"
#include "pagelayout/forms/SheetTemplate.h"
#include "editor/CertificateBoxes.h"
#include "Platform/BlobText.h"
#include "Platform/Dialogs.h"
#include "Platform/sqlite/Sqlite.h"

#include <QAction>
#include <QApplication>
#include <QActionGroup>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include "Platform/messages/EditorMessages.h"
#include "Platform/messages/EventIds.h"
#include "Platform/Today.h"

using Platform::MsgButton;
using Platform::MsgIcon;

namespace {

const QString kContext = QStringLiteral("uWysiwyngEditor.TfWysiwyngEditor.");
constexpr int kColumns = 6;
constexpr int kGoodsColumn = 2; // box 8, the description
// The values of a goods row (TGoodsRow, in the order of StoreSchema::GoodsColumns) each grid
// column shows: the first and how many. Two are shown joined in one cell and split again on the
// save; the joined cells keep their first texts in JoinedFirst, in the grid's order.
struct GridColumn
{
    // Index of the first value in StoreSchema::GoodsColumns. It also indexes the stored list in
    // loadGoods and the values list in goodsRows, so both directions of the mapping rest on this
    // one table.
    int first;
    // Only 1 and 2 are handled: loadGoods and goodsRows take anything other than 1 as a joined
    // pair made of first and first + 1.
    int count;
};
// Six grid columns cover eight stored values: column 1 joins values 1 and 2, column 4 joins values
// 5 and 6, and the others show one value each, so column 5 shows value 7. An entry has to begin
// where the one before it ends, otherwise a value is shown twice or left out of the save.
constexpr GridColumn kGridColumns[] = {{0, 1}, {1, 2}, {3, 1}, {4, 1}, {5, 2}, {7, 1}};
// Ties the table to the grid width and to the stored schema at build time. The last entry ends at
// 7 + 1 = 8, so adding a ninth goods column to the schema stops the build until the table takes it
// in. Only the count and the end are tested, not the entries in between.
static_assert(std::size(kGridColumns) == kColumns);
static_assert(std::size_t(kGridColumns[kColumns - 1].first + kGridColumns[kColumns - 1].count) == StoreSchema::GoodsColumns.size());

// Grid cells hold rich text bytes, so plain text goes through a temporary document before it is
// put into a row; plainOf is the way back.
QByteArray rtfOf(const QString &text)
{
    QTextDocument document;
    document.setPlainText(text);
    return SaveRichText(document);
}

// A cell's text as stored: CR LF line breaks, as the form editor's memos keep them.
QString plainOf(const QByteArray &rtf)
{
    QTextDocument document;
    LoadRichText(document, rtf);
    QString text = document.toPlainText();
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

// A stored value may come back as a byte array or as ordinary text. Byte arrays are decoded
// through blobToWide, and null becomes a null string, so a missing value shows as an empty cell.
QString storedText(const QVariant &v)
{
    if (v.isNull())
        return QString();
    return v.typeId() == QMetaType::QByteArray ? Platform::blobToWide(v.toByteArray()) : v.toString();
}

} // namespace

// Builds the toolbar, the actions, the cell's menu and the empty sheet area once. No certificate
// is read here: FormShow loads one when the page is shown, so the widgets and connections made
// here must serve one certificate after another.
TfWysiwyngEditor::TfWysiwyngEditor(TCertificates &certificates, QWidget *parent)
    : PageForm(parent), m_store(certificates.Store()), m_certs(certificates), m_run(certificates.Run()), m_report(std::make_unique<TReport>())
{
    setObjectName(QStringLiteral("fWysiwyngEditor"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    aOk = NamedAction(this, "aOk", QStringLiteral("Сохранить"), QStringLiteral("Сохранить внесённые изменения"));
    aCancel = NamedAction(this, "aCancel", QStringLiteral("Отмена"), QStringLiteral("Отменить внесённые изменения"));
    // The two project actions are wired by the main window, which knows the server and the user.
    aDownLoadQel = NamedAction(this, "aDownLoadQel", QStringLiteral("QEL"), QStringLiteral("Забрать проект из QEL"));
    aDownLoadWord = NamedAction(this, "aDownLoadWord", QStringLiteral("MS Word"), QStringLiteral("Забрать проект из файла MS Word"));
    // The row actions' buttons carry the short word, the cell's menu the whole caption.
    aAddMacro = NamedAction(this, "aAddMacro", QStringLiteral("Добавить макростроку"), QStringLiteral("Добавить макростроку в конец документа"));
    aInsertMacro = NamedAction(this, "aInsertMacro", QStringLiteral("Вставить макростроку"), QStringLiteral("Вставить макростроку перед текущей"));
    aDeleteMacro = NamedAction(this, "aDeleteMacro", QStringLiteral("Удалить макростроку"), QStringLiteral("Удалить текущую макростроку"));
    aAddMacro->setIconText(QStringLiteral("Добавить"));
    aInsertMacro->setIconText(QStringLiteral("Вставить"));
    aDeleteMacro->setIconText(QStringLiteral("Удалить"));
    aUpMacro = NamedAction(this, "aUpMacro", QStringLiteral("Выше"), QStringLiteral("Переместить текущую макростроку выше"));
    aDownMacro = NamedAction(this, "aDownMacro", QStringLiteral("Ниже"), QStringLiteral("Переместить текущую макростроку ниже"));
    aOk->setShortcut(QKeySequence::Save);
    ToolBar->addAction(aOk);
    ToolBar->addAction(aCancel);
    ToolBar->addSeparator();
    ToolBar->addAction(aDownLoadQel);
    ToolBar->addAction(aDownLoadWord);
    ToolBar->addSeparator();
    for (QAction *a : {aAddMacro, aInsertMacro, aDeleteMacro, aUpMacro, aDownMacro})
        ToolBar->addAction(a);
    ToolBar->addSeparator();
    // The five sizes share one button, so that the toolbar fits a 1024 pixel wide screen.
    auto *sizes = new QActionGroup(this);
    auto *sizeMenu = new QMenu(this);
    sizeMenu->setObjectName(QStringLiteral("FontSizeMenu"));
    // The five actions stand for sizes 6 to 10, index i meaning size 6 + i. checkFontSize and
    // SetColumnFontSize rely on the same offset.
    for (int i = 0; i < 5; ++i) {
        aFontSize[i] = NamedAction(this, "aFontSize", QStringLiteral("Шрифт %1").arg(6 + i), QStringLiteral("Установить новый размер шрифта"));
        // All five are created under one name, so each gets an object name of its own by size,
        // from aFontSize6 to aFontSize10.
        aFontSize[i]->setObjectName(QStringLiteral("aFontSize%1").arg(6 + i));
        aFontSize[i]->setCheckable(true);
        sizes->addAction(aFontSize[i]);
        sizeMenu->addAction(aFontSize[i]);
        // Connected to triggered and not to toggled: checkFontSize ticks these actions from code,
        // which emits toggled only, so showing the present size does not set it again and mark the
        // certificate changed.
        connect(aFontSize[i], &QAction::triggered, this, [this, i] { SetColumnFontSize(6 + i); });
    }
    // The ticks are not kept up to date while the caret moves from column to column; they are
    // worked out afresh each time the menu is about to open.
    connect(sizeMenu, &QMenu::aboutToShow, this, [this] { checkFontSize(); });
    aFontSizes = NamedAction(this, "aFontSizes", QStringLiteral("Шрифт"), QStringLiteral("Установить новый размер шрифта"));
    aFontSizes->setMenu(sizeMenu);
    ToolBar->addAction(aFontSizes);
    // With the default popup mode a short click would only trigger aFontSizes, which has no
    // handler of its own here; InstantPopup makes the click open the sizes.
    if (auto *b = qobject_cast<QToolButton *>(ToolBar->widgetForAction(aFontSizes)))
        b->setPopupMode(QToolButton::InstantPopup);
    ToolBar->addSeparator();
    aAct14 = NamedAction(this, "aAct14", QStringLiteral("Поле 14"), QStringLiteral("14. Акт экспертизы"));
    ToolBar->addAction(aAct14);
    connect(aAct14, &QAction::triggered, this, [this] { aAct14Execute(); });
    // A toolbar's buttons take no focus of their own: the page's commands are reached with Tab as
    // well, and Enter presses the one that has the focus as Space does.
    for (QAction *a : ToolBar->actions())
        if (QWidget *w = ToolBar->widgetForAction(a))
            w->setAccessibleName(a->iconText());
    KeyboardReach::PressOnEnter(ToolBar);
    // Ctrl+Tab, which leaves a text box where Tab is a character, moves on here as Tab does.
    for (const auto &[keys, next] : {std::pair{QKeySequence(Qt::CTRL | Qt::Key_Tab), true},
                                     std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), false}}) {
        auto *a = new QAction(this);
        a->setShortcut(keys);
        // The shortcut works only while the focus is on this page or a widget inside it, so the
        // same keys stay free for the rest of the window.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
        connect(a, &QAction::triggered, this, [this, next = next] { focusNextPrevChild(next); });
    }
    layout->addWidget(ToolBar);
    bnRtfTreeDocument = new TbnRtfTree(this);
    bnRtfTreeDocument->setObjectName(QStringLiteral("bnRtfTreeDocument"));
    layout->addWidget(bnRtfTreeDocument, 1);

    connect(aOk, &QAction::triggered, this, [this] { aOKExecute(); });
    // The question is asked here and not in aCancelExecute, because the save also uses
    // aCancelExecute to leave the page, where nothing is left to ask about.
    connect(aCancel, &QAction::triggered, this, [this] {
        if (ConfirmDiscard(FChanged))
            aCancelExecute();
    });
    connect(aAddMacro, &QAction::triggered, this, [this] { aAddMacroExecute(); });
    connect(aInsertMacro, &QAction::triggered, this, [this] { aInsertMacroExecute(); });
    connect(aDeleteMacro, &QAction::triggered, this, [this] { aDeleteMacroExecute(); });
    connect(aUpMacro, &QAction::triggered, this, [this] { MoveMacro(-1); });
    connect(aDownMacro, &QAction::triggered, this, [this] { MoveMacro(1); });
    aSelectFromDictionary = NamedAction(this, "aSelectFromDictionary", QStringLiteral("Выбрать из справочника"), QStringLiteral("Выбрать из справочника"));
    aAddToDictionary = NamedAction(this, "aAddToDictionary", QStringLiteral("Добавить в словарь"), QStringLiteral("Добавить в словарь"));
    connect(aSelectFromDictionary, &QAction::triggered, this, [this] { aSelectFromDictionaryExecute(); });
    connect(aAddToDictionary, &QAction::triggered, this, [this] { aAddToDictionaryExecute(); });
    aPaste = NamedAction(this, "aPaste", QStringLiteral("Вставить"), QStringLiteral("Вставить из буфера обмена"));
    aPaste->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Insert));
    aPaste2 = NamedAction(this, "aPaste2", QStringLiteral("Вставить"), QString());
    aPaste2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    aPaste2->setVisible(false);
    for (QAction *a : {aPaste, aPaste2})
        connect(a, &QAction::triggered, this, [this] { aPasteExecute(); });
    EditorMenu = new QMenu(this);
    EditorMenu->setObjectName(QStringLiteral("EditorMenu"));
    for (QAction *a : aFontSize)
        EditorMenu->addAction(a);
    EditorMenu->addSeparator();
    EditorMenu->addAction(aPaste);
    EditorMenu->addAction(aPaste2);
    EditorMenu->addSeparator();
    for (QAction *a : {aAddMacro, aInsertMacro, aDeleteMacro})
        EditorMenu->addAction(a);
    EditorMenu->addSeparator();
    EditorMenu->addAction(aSelectFromDictionary);
    EditorMenu->addAction(aAddToDictionary);
    TbnQoxInplRichEdit *cell = bnRtfTreeDocument->CellEditor;
    // Replaces the text edit's standard context menu with EditorMenu, filled in for the clicked
    // column just before it opens.
    cell->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(cell, &QWidget::customContextMenuRequested, this, [this, cell](const QPoint &at) {
        const int column = cell->Column;
        // The same column limits are tested again in the two Execute methods: columns 1 to 3 can
        // be picked from a dictionary, only 1 and 2 can be added to one. Change them in both
        // places.
        aSelectFromDictionary->setEnabled(column >= 1 && column <= 3);
        aAddToDictionary->setEnabled(column == 1 || column == 2);
        checkFontSize();
        EditorMenu->popup(cell->mapToGlobal(at));
    });
    connect(cell, &TbnQoxInplRichEdit::Edited, this, [this] { markChanged(); });
    connect(cell, &QTextEdit::cursorPositionChanged, this, [this] { CellEditorSelChange(); });
}

TfWysiwyngEditor::~TfWysiwyngEditor() = default;

QDate TfWysiwyngEditor::today() const
{
    // A Today function set from outside takes precedence over the platform's date; box 14 and the
    // sheet forms both get their date through here.
    return Today ? Today() : Platform::today();
}

void TfWysiwyngEditor::checkFontSize()
{
    // A negative column means that no cell has been entered yet; column 0 is then looked up
    // instead. A size outside 6 to 10 leaves all five actions unticked.
    const int column = bnRtfTreeDocument->CellEditor->Column;
    const int size = bnRtfTreeDocument->GlobalGridInfo.FontSize(std::max(0, column));
    for (int i = 0; i < 5; ++i)
        aFontSize[i]->setChecked(size == 6 + i);
}

// A long cell may reach below the window's edge: walking or typing through it keeps the caret
// in sight, with a line's room around it.
void TfWysiwyngEditor::CellEditorSelChange()
{
    // Scrolling makes sense only for an editor that is visible and sits inside the sheet area.
    // While Placing is set the move comes from the editor being put in place and not from the
    // clerk, so the view is left where it is.
    TbnQoxInplRichEdit *cell = bnRtfTreeDocument->CellEditor;
    if (!cell->isVisible() || cell->Placing || !bnRtfTreeDocument->widget()->isAncestorOf(cell))
        return;
    const QRect caret = cell->cursorRect();
    const QPoint at = cell->viewport()->mapTo(bnRtfTreeDocument->widget(), caret.center());
    // The point given is the caret's centre, so half its height is added to the margin to reach
    // its edge: a caret 16 pixels high gets 8 + 30 = 38 pixels above and below.
    bnRtfTreeDocument->ensureVisible(at.x(), at.y(), 20, caret.height() / 2 + 30);
}

// The order of Tab: the toolbar, the first sheet's header boxes, the goods, the footer boxes. The
// whole goods grid counts as one stop, represented by the cell editor. A header or footer that is
// not built yet is left out, and whether a stop can take the focus is for focusNextPrevChild to
// decide.
QList<QWidget *> TfWysiwyngEditor::tabStops() const
{
    QList<QWidget *> stops;
    for (QAction *a : ToolBar->actions())
        if (QWidget *w = ToolBar->widgetForAction(a); w && !a->isSeparator())
            stops << w;
    if (const TfMainHeader *h = FirstHeader(*bnRtfTreeDocument))
        stops << h->MemoExporter << h->MemoImporter << h->MemoTransport << h->EditRefNumNum << h->EditNumberPaper
              << h->EditShowCountru << h->MemoOfficialUse;
    stops << bnRtfTreeDocument->CellEditor;
    if (const TfCommonFooter *f = FirstFooter(*bnRtfTreeDocument))
        stops << f->EditPeople << f->EditDate12 << f->EditCountry13 << f->EditPeople13 << f->EditDate13;
    return stops;
}

// Steps through the grid row by row. From column 5 the next cell is column 0 of the row below;
// going back from column 0 leads to column 5 of the row above. False means there is no cell that
// way, and the caller goes on to the next stop outside the goods.
bool TfWysiwyngEditor::moveCellEditor(bool next)
{
    TbnQoxInplRichEdit *cell = bnRtfTreeDocument->CellEditor;
    const int row = currentRow();
    if (row < 0 || cell->Column < 0)
        return false;
    int column = cell->Column + (next ? 1 : -1);
    int target = row;
    if (column >= kColumns) {
        column = 0;
        ++target;
    } else if (column < 0) {
        column = kColumns - 1;
        --target;
    }
    return bnRtfTreeDocument->GlobalGridInfo.IsRow(target) && bnRtfTreeDocument->EditCell(target, column);
}

// Tab enters the goods at the first cell, Shift+Tab at the last cell of the last row, so walking
// on covers the whole grid in either direction.
bool TfWysiwyngEditor::enterGoods(bool next)
{
    const int rows = bnRtfTreeDocument->GlobalGridInfo.Count();
    return rows > 0 && (next ? bnRtfTreeDocument->EditCell(0, 0) : bnRtfTreeDocument->EditCell(rows - 1, kColumns - 1));
}

// Replaces Qt's own focus chain inside the page. The sheets are built anew as rows change, so the
// stops are collected at each key press and not fixed once. Inside the goods the step is from cell
// to cell; at either end of the grid it continues with the list of stops.
bool TfWysiwyngEditor::focusNextPrevChild(bool next)
{
    QWidget *focus = window()->focusWidget();
    TbnQoxInplRichEdit *cell = bnRtfTreeDocument->CellEditor;
    if (!focus || !isAncestorOf(focus))
        return PageForm::focusNextPrevChild(next);
    if (focus == cell && cell->isVisible() && moveCellEditor(next)) {
        bnRtfTreeDocument->ensureWidgetVisible(cell);
        return true;
    }
    const QList<QWidget *> stops = tabStops();
    qsizetype at = stops.indexOf(focus);
    // The sheets' own area stands where the goods are.
    if (at < 0 && (focus == bnRtfTreeDocument || bnRtfTreeDocument->isAncestorOf(focus)))
        at = stops.indexOf(cell);
    if (at < 0)
        return PageForm::focusNextPrevChild(next);
    // Goes round the list at most once. The added size keeps the index positive when going
    // backwards: with 20 stops, at 0 and one step back, -1 % 20 is -1, plus 20 is 19, the last
    // stop. The final step comes back to the starting stop.
    for (qsizetype step = 1; step <= stops.size(); ++step) {
        QWidget *w = stops.at(((at + (next ? step : -step)) % stops.size() + stops.size()) % stops.size());
        // The cell editor is handled before the visibility test, since it may be hidden until
        // enterGoods puts it on a cell.
        if (w == cell) {
            if (!enterGoods(next))
                continue;
            bnRtfTreeDocument->ensureWidgetVisible(cell);
            return true;
        }
        if (!w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        if (bnRtfTreeDocument->isAncestorOf(w))
            bnRtfTreeDocument->ensureWidgetVisible(w);
        return true;
    }
    // No stop could take the focus: the key counts as handled and the focus stays where it is.
    return true;
}

bool TfWysiwyngEditor::eventFilter(QObject *watched, QEvent *event)
{
    // Installed on the whole application, so it sees key presses and clicks for any widget. The
    // first one ends the automatic focusing of the first box and removes the filter; the event
    // itself is passed on. ShortcutOverride is included because it comes before the key press, so
    // a shortcut counts as the first key too.
    const QEvent::Type type = event->type();
    if (m_firstBoxPending && (type == QEvent::KeyPress || type == QEvent::MouseButtonPress || type == QEvent::ShortcutOverride)) {
        m_firstBoxPending = false;
        qApp->removeEventFilter(this);
    }
    return PageForm::eventFilter(watched, event);
}

void TfWysiwyngEditor::focusFirstBox()
{
    // This runs from the event queue, so a key or click may have ended the waiting since it was
    // queued. The flag is not cleared here: the next first sheet built must get the focus again.
    // Focus on the toolbar, the page or the bare sheet area does not count as the clerk's choice.
    if (!m_firstBoxPending)
        return;
    QWidget *focus = window()->focusWidget();
    TfMainHeader *header = FirstHeader(*bnRtfTreeDocument);
    // Where the clerk already went (a box, a cell) the focus stays.
    if (!header || !isVisible() || bnRtfTreeDocument->EditorAwaitsSheet
        || (focus && focus != this && focus != bnRtfTreeDocument && !ToolBar->isAncestorOf(focus) && isAncestorOf(focus)))
        return;
    header->MemoExporter->setFocus(Qt::OtherFocusReason);
}

void TfWysiwyngEditor::markChanged()
{
    // Boxes filled by code raise the same change notices as typing. While m_loading is set, by
    // FormShow or restoreBoxes, they do not make the certificate count as changed.
    if (!m_loading)
        FChanged = true;
}

void TfWysiwyngEditor::showEvent(QShowEvent *event)
{
    PageForm::showEvent(event);
    FormShow();
}

void TfWysiwyngEditor::hideEvent(QHideEvent *event)
{
    // FormShow turns view and print off for a certificate that is being made anew; leaving the
    // page turns them on again whatever was open.
    PageForm::hideEvent(event);
    if (Hooks.enableViewPrint)
        Hooks.enableViewPrint(true);
}

void TfWysiwyngEditor::FormShow()
{
    if (m_run.EditMode == emNone)
        Platform::showMessage(GetCaption(msgEditorWithoutMode), ProgramName, MsgIcon::Error, {MsgButton::No}, MsgButton::No);
    else if (m_run.EditMode == emUnsupported)
        Platform::showMessage(GetCaption(msgEditorModeUnsupported), ProgramName, MsgIcon::Error, {MsgButton::No}, MsgButton::No);
    BeginSession();
    // Stays set until the method ends, by return or by exception, so nothing filled in during
    // loading marks the certificate changed. FChanged therefore gets its starting value by direct
    // assignment further down.
    const QScopedValueRollback loading(m_loading, true);
    try {
        TbnRtfTree &tree = *bnRtfTreeDocument;
        m_report->LoadFromFile(TemplatePath ? TemplatePath() : QString());
        // A template without the objects the sheets use cannot be laid out: refuse to open.
        if (!TSheetTemplate::CheckObjects(*m_report))
            throw std::runtime_error("в шаблоне печати недостаёт объектов");
        const std::optional<TemplateSheets> sheets = SheetsFromTemplate(*m_report);
        if (!sheets)
            throw std::runtime_error("в шаблоне печати недостаёт объектов");
        // What the previous certificate left in the grid goes first: the editor is hidden before
        // the rows it may point into are cleared.
        tree.CellEditor->hide();
        tree.EditorAwaitsSheet = false;
        tree.GlobalGridInfo.Clear();
        ParamQuery &b = m_certs.Buffer();
        // The goods columns in the sizes the certificate prints in: those stored with it (the
        // buffer of an edit holds them cut to the font menu's sizes).
        const std::optional<qint64> source = m_run.EditMode == emNew ? std::nullopt : sourceCertificate();
        const std::optional<CertificateRow> stored = source ? CertificateRow::read(m_store.db(), *source) : std::nullopt;
        for (int c = 0; c < kColumns; ++c) {
            const int sizeParam = CertParam::fSize1 + 5 + c;
            tree.GlobalGridInfo.SetFontSize(
                c, m_run.EditMode == emNew ? TGlobalGridInfo::kDefaultFontSize
                   : stored                ? PrintedBoxFontSize(stored->value(QStringLiteral("fSize%1").arg(6 + c)))
                                           : PrintedBoxFontSize(b.value(sizeParam)));
        }
        if (m_run.EditMode != emNew)
            loadGoods();
        // The grid is never left without a row, otherwise there would be no cell to type into.
        // Deleting rows and applying a project keep the same rule.
        if (tree.GlobalGridInfo.Count() == 0)
            tree.GlobalGridInfo.Add(blankRow());
        AttachSheetForms(tree, {m_report.get(), &b, today(), &Picks, [this] { markChanged(); }, m_run.TppNumber, m_run.AddressTPP});
        // Sheets are built anew when rows come and go: the first sheet's forms get back what was typed.
        for (auto *hook : {&tree.OnPageCreateHeader, &tree.OnPageCreateFooter}) {
            *hook = [this, create = *hook](TbnPageDocument *page) {
                QWidget *form = create(page);
                if (bnRtfTreeDocument->IndexOf(page) == 0)
                    restoreBoxes(form);
                return form;
            };
        }
        // Texts kept from the certificate shown before must not reach this one. They have to be
        // gone before the first sheet is built, because restoreBoxes writes whatever is kept over
        // the values the forms were made with.
        m_keptBoxes.clear();
        // As in the form editor, the certificate is typed from its first box: a key typed at once
        // goes there, not to the first command ("Сохранить"), where a blank would save. The box
        // exists once the first sheet is built, which the opening builds more than once; until
        // the clerk's first key or click, each first sheet built puts the focus there.
        m_firstBoxPending = true;
        qApp->installEventFilter(this);
        tree.OnPageCreateHeader = [this, create = tree.OnPageCreateHeader](TbnPageDocument *page) {
            QWidget *form = create(page);
            // Queued, so that the focus is set after the sheet has taken the form this callback is
            // about to return.
            if (m_firstBoxPending && bnRtfTreeDocument->IndexOf(page) == 0)
                QMetaObject::invokeMethod(this, [this] { focusFirstBox(); }, Qt::QueuedConnection);
            return form;
        };
        tree.SetGridColumns(sheets->ColWidths, sheets->PaddingLeft, sheets->PaddingRight, sheets->PaddingTop,
                            sheets->PaddingBottom);
        tree.SetPageSize(sheets->PageWidth, sheets->PageHeight);
        tree.SetPrintedSheet(sheets->Printed);
        // The sheets are rebuilt from the event queue, after this method has set the hooks, column
        // widths and page size they need.
        Platform::postMessage(&tree, PageLayoutMsg::DeletePages, 0, 20);
        // A template, duplicate or replacement is unsaved content from the start, so it opens as
        // changed; an edit of a stored certificate opens as unchanged.
        const bool fresh = MakesCertificateAnew(m_run.EditMode);
        // As in the form editor: a new certificate asks on leaving only once the clerk put something in.
        FChanged = fresh && m_run.EditMode != emNew;
        if (Hooks.enableViewPrint)
            Hooks.enableViewPrint(!fresh);
    } catch (const std::exception &e) {
        // The log gets the exact reason, the clerk a general message. The exception stops here,
        // since this runs inside a show event.
        LogError(kContext + QStringLiteral("TntFormShow"), QString::fromUtf8(e.what()));
        Platform::showMessage(GetCaption(msgEditorFormFailed), ProgramName, MsgIcon::Error, {MsgButton::Ok}, MsgButton::Ok);
    }
}

// The stored certificate the page shows: the one edited, or the one a new certificate is made
// from (template, duplicate, in place of).
std::optional<qint64> TfWysiwyngEditor::sourceCertificate() const
{
    // An edit without an id falls through to the register's current certificate, as the other
    // modes do. Without that hook there is no source, and loadGoods adds nothing.
    if (m_run.EditMode == emEdit && m_run.EditId != 0)
        return m_run.EditId;
    if (Hooks.registerCurrent)
        return Hooks.registerCurrent();
    return std::nullopt;
}

void TfWysiwyngEditor::loadGoods()
{
    const std::optional<qint64> source = sourceCertificate();
    if (!source)
        return;
    Platform::Sql::Statement q = m_store.goodsQuery(*source);
    while (q.step()) {
        QStringList stored;
        for (const StoreSchema::GoodsColumn &c : StoreSchema::GoodsColumns)
            stored << storedText(q.columnValue(QString::fromLatin1(c.name)));
        QStringList texts;
        QStringList joinedFirst;
        for (const GridColumn &c : kGridColumns) {
            if (c.count == 1) {
                texts << stored[c.first];
                continue;
            }
            // The first text of each pair is kept beside the joined cell, because the joined text
            // alone does not tell where to split. The list gets two entries, for grid columns 1
            // and 4, and goodsRows reads them back in this order.
            texts << JoinGoodsColumn(stored[c.first], stored[c.first + 1]);
            joinedFirst << stored[c.first];
        }
        bnRtfTreeDocument->GlobalGridInfo.Add(MacroRow(texts, joinedFirst));
    }
}

TMacroString TfWysiwyngEditor::MacroRow(const QStringList &texts, const QStringList &joinedFirst)
{
    TMacroString row;
    // value() gives an empty string past the end of the list, so a short list still makes a row of
    // six cells.
    for (int c = 0; c < kColumns; ++c)
        row.Fields << rtfOf(texts.value(c));
    row.JoinedFirst = joinedFirst;
    return row;
}

void TfWysiwyngEditor::ApplyProject(const std::function<void(TfMainHeader &, TfCommonFooter &)> &boxes,
                                    const std::optional<QList<TMacroString>> &goods,
                                    const std::optional<std::array<int, 6>> &columnSizes)
{
    // What is being typed goes into its row first. The boxes are written only once both forms of
    // the first sheet are found, so a missing sheet throws before any of the project is put in.
    bnRtfTreeDocument->StoreCellEditor(0);
    TfMainHeader *header = FirstHeader(*bnRtfTreeDocument);
    TfCommonFooter *footer = FirstFooter(*bnRtfTreeDocument);
    if (!header || !footer)
        throw std::runtime_error("первый лист не построен");
    boxes(*header, *footer);
    TGlobalGridInfo &rows = bnRtfTreeDocument->GlobalGridInfo;
    // Sizes or goods that were not passed leave the present ones as they are; an empty goods list,
    // on the other hand, clears the grid down to one blank row.
    if (columnSizes)
        for (int c = 0; c < kColumns; ++c)
            rows.SetFontSize(c, PrintedBoxFontSize((*columnSizes)[std::size_t(c)]));
    if (goods) {
        rows.Clear();
        for (const TMacroString &row : *goods)
            rows.Add(row);
        if (rows.Count() == 0)
            rows.Add(blankRow());
        // The editor's row number would now point into the new rows. With -1 currentRow finds no
        // row, and text from the old goods has no row to go to.
        bnRtfTreeDocument->CellEditor->DocRow = -1;
    }
    markChanged();
    // rebuild reads the boxes before the sheets are thrown away, so the texts just written by
    // boxes reappear in the new forms.
    rebuild();
}

TNSFields TfWysiwyngEditor::blankRow() const
{
    TNSFields fields;
    for (int c = 0; c < kColumns; ++c)
        fields << rtfOf(c == 0 ? QStringLiteral(" ") : QString());
    return fields;
}

// Texts are kept by object name in one map for header and footer together, so a box needs a name
// unique across both forms. A box of any other widget type is not kept and would lose its typed
// text on a rebuild.
void TfWysiwyngEditor::keepBoxes()
{
    for (QWidget *form : {static_cast<QWidget *>(FirstHeader(*bnRtfTreeDocument)),
                          static_cast<QWidget *>(FirstFooter(*bnRtfTreeDocument))}) {
        if (!form)
            continue;
        for (const QLineEdit *e : form->findChildren<QLineEdit *>())
            m_keptBoxes.insert(e->objectName(), e->text());
        for (const QPlainTextEdit *e : form->findChildren<QPlainTextEdit *>())
            m_keptBoxes.insert(e->objectName(), e->toPlainText());
    }
}

void TfWysiwyngEditor::restoreBoxes(QWidget *form)
{
    // Nothing kept means the first build after an opening: the forms keep the values they were
    // made with. Setting the texts counts as loading, so putting them back does not mark the
    // certificate changed.
    if (!form || m_keptBoxes.isEmpty())
        return;
    const QScopedValueRollback loading(m_loading, true);
    for (QLineEdit *e : form->findChildren<QLineEdit *>())
        if (m_keptBoxes.contains(e->objectName()))
            e->setText(m_keptBoxes.value(e->objectName()));
    for (QPlainTextEdit *e : form->findChildren<QPlainTextEdit *>())
        if (m_keptBoxes.contains(e->objectName()))
            e->setPlainText(m_keptBoxes.value(e->objectName()));
}

void TfWysiwyngEditor::rebuild()
{
    // The boxes must be read before the posted message is handled, because their forms go with the
    // deleted pages.
    keepBoxes();
    Platform::postMessage(bnRtfTreeDocument, PageLayoutMsg::DeletePages, 0, 20);
}

int TfWysiwyngEditor::currentRow() const
{
    // The editor's row number can be -1 or lie past the end after rows were changed; both come
    // back as -1, so callers need only one test.
    const int row = bnRtfTreeDocument->CellEditor->DocRow;
    return bnRtfTreeDocument->GlobalGridInfo.IsRow(row) ? row : -1;
}

// The cell being edited into its goods row, before rows move or the document is read.
void TfWysiwyngEditor::aAddMacroExecute()
{
    bnRtfTreeDocument->StoreCellEditor(0);
    bnRtfTreeDocument->GlobalGridInfo.Add(blankRow());
    markChanged();
    // A row at the end leaves the rows before it in place, so the layout continues from the last
    // page instead of starting again: with 3 pages that is index 2, and without pages 0.
    Platform::postMessage(bnRtfTreeDocument, PageLayoutMsg::ContinueGridsRepaint,
                          std::max(0, bnRtfTreeDocument->PageCount() - 1), 0);
}

void TfWysiwyngEditor::aInsertMacroExecute()
{
    bnRtfTreeDocument->StoreCellEditor(0);
    // Without a current row the blank row goes to the top. Otherwise, with row 2 being edited, the
    // blank becomes row 2 and the edited one row 3, where the editor is then pointed.
    const int row = std::max(0, currentRow());
    bnRtfTreeDocument->GlobalGridInfo.Insert(row, blankRow());
    // The row being edited moved one down: the editor comes back onto it, not onto the new one.
    if (currentRow() >= 0)
        bnRtfTreeDocument->CellEditor->DocRow = row + 1;
    markChanged();
    rebuild();
}

void TfWysiwyngEditor::aDeleteMacroExecute()
{
    const int row = currentRow();
    if (row < 0)
        return;
    // The other row actions store the cell first; here its text belongs to the row being removed.
    // Clearing the modified flag keeps it from being stored into the row that moves up into its
    // place.
    bnRtfTreeDocument->CellEditor->SetModified(false);
    TGlobalGridInfo &rows = bnRtfTreeDocument->GlobalGridInfo;
    rows.Delete(row);
    if (rows.Count() == 0)
        rows.Add(blankRow());
    bnRtfTreeDocument->CellEditor->DocRow = -1;
    markChanged();
    rebuild();
}

void TfWysiwyngEditor::MoveMacro(int delta)
{
    bnRtfTreeDocument->StoreCellEditor(0);
    const int row = currentRow();
    TGlobalGridInfo &rows = bnRtfTreeDocument->GlobalGridInfo;
    // The first row cannot go up nor the last one down. The swap exchanges whole rows, so the kept
    // first texts of the joined cells travel with their row.
    if (row < 0 || !rows.IsRow(row + delta))
        return;
    std::swap(rows.Row(row), rows.Row(row + delta));
    bnRtfTreeDocument->CellEditor->DocRow = -1;
    markChanged();
    rebuild();
}

void TfWysiwyngEditor::SetColumnFontSize(int size)
{
    // The size applies to the column in every goods row, not to the selected text. It stays in the
    // grid until goodsRows copies it into the buffer on a save.
    bnRtfTreeDocument->StoreCellEditor(0);
    const int column = bnRtfTreeDocument->CellEditor->Column;
    if (column < 0 || column >= kColumns)
        return;
    bnRtfTreeDocument->GlobalGridInfo.SetFontSize(column, size);
    markChanged();
    rebuild();
}

void TfWysiwyngEditor::aSelectFromDictionaryExecute()
{
    // Stored first so that the search uses what the clerk has just typed and not the row's older
    // text.
    bnRtfTreeDocument->StoreCellEditor(0);
    const int row = currentRow();
    const int column = bnRtfTreeDocument->CellEditor->Column;
    if (row < 0 || !Picks.goods || column < 1 || column > 3)
        return;
    TNSFields &fields = bnRtfTreeDocument->GlobalGridInfo.Row(row).Fields;
    const QString current = plainOf(fields.value(column)).trimmed();
    if (column == kGoodsColumn) {
        // The goods list is searched by the description's start.
        if (auto v = Picks.goods(column, current.left(3)))
            insertGoodsAtCaret(row, *v);
        return;
    }
    if (auto v = Picks.goods(column, current)) {
        fields[column] = rtfOf(*v);
        bnRtfTreeDocument->CellEditor->DocRow = -1;
        markChanged();
        rebuild();
    }
}

// A goods name goes into the description at the caret, between blanks, and the caret follows it.
void TfWysiwyngEditor::insertGoodsAtCaret(int row, const QString &goods)
{
    TbnQoxInplRichEdit *cell = bnRtfTreeDocument->CellEditor;
    const QString inserted = QLatin1Char(' ') + goods + QLatin1Char(' ');
    if (cell->isVisible() && cell->DocRow == row && cell->Column == kGoodsColumn) {
        // Typed into the editor as the user would: its own save and layout follow.
        cell->setFocus();
        // textCursor returns a copy, so the caret moves only when it is set back below. Clearing
        // the selection first makes the name an addition; inserting over a selection would replace
        // the selected text.
        QTextCursor cursor = cell->textCursor();
        cursor.clearSelection();
        cursor.insertText(inserted);
        cell->setTextCursor(cursor);
        return;
    }
    // Without the editor on the cell there is no caret in it: the name goes at the text's end.
    TNSFields &fields = bnRtfTreeDocument->GlobalGridInfo.Row(row).Fields;
    QTextDocument document;
    LoadRichText(document, fields.value(kGoodsColumn));
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(inserted);
    fields[kGoodsColumn] = SaveRichText(document);
    bnRtfTreeDocument->CellEditor->DocRow = -1;
    markChanged();
    rebuild();
}

void TfWysiwyngEditor::aAddToDictionaryExecute()
{
    // Stored first so that the dictionary gets the text as it now stands in the cell, without
    // blanks at its ends.
    bnRtfTreeDocument->StoreCellEditor(0);
    const int row = currentRow();
    const int column = bnRtfTreeDocument->CellEditor->Column;
    if (row < 0 || !Picks.addGoods || (column != 1 && column != 2))
        return;
    Picks.addGoods(column, plainOf(bnRtfTreeDocument->GlobalGridInfo.Row(row).Fields.value(column)).trimmed());
}

void TfWysiwyngEditor::aPasteExecute()
{
    TbnQoxInplRichEdit *cell = bnRtfTreeDocument->CellEditor;
    // The window's focus stays on the cell while its menu is open.
    if (cell->isVisible() && window()->focusWidget() == cell)
        cell->paste();
}

void TfWysiwyngEditor::aAct14Execute()
{
    // Box 14 is edited in a dialog over the shared buffer and not on a sheet, so no rebuild is
    // needed; only a true result marks the certificate changed.
    if (EditBox14(m_certs.Buffer(), today(), this))
        markChanged();
}

// Only "Нет" lets the edits go: the default, and any other way out of the question, saves them,
// so that a reflexive Enter keeps what was typed. At a session end a save that does not go
// through lets them go too, since nobody is there to put it right.
bool TfWysiwyngEditor::canLeave()
{
    bnRtfTreeDocument->StoreCellEditor(0);
    if (!FChanged)
        return true;
    // Read once before the question, so that the decision after a refused save and the log entry
    // agree on why the edits were dropped.
    const bool ending = Platform::sessionEnding();
    Platform::MessageRequest question{QStringLiteral("Сохранить изменения?"), ProgramName, MsgIcon::Warning,
                                      {MsgButton::Yes, MsgButton::No}, MsgButton::Yes};
    question.escapeButton = MsgButton::Yes;
    if (Platform::showMessage(question) != MsgButton::No) {
        // aOKExecute returns nothing: whether the save went through is read from FChanged, which
        // its saved step clears.
        aOKExecute();
        if (!FChanged)
            return true;
        if (!ending)
            return false;   // a refused save keeps the edits on the page
    }
    // Cleared so that a later call does not ask again about edits already given up.
    FChanged = false;
    WriteEventLog(evWarning, ecProgram, evTextEntry,
                  {ending ? QStringLiteral("Сеанс завершается: несохранённые изменения сертификата отброшены")
                          : QStringLiteral("Несохранённые изменения сертификата отброшены пользователем")});
    return true;
}

void TfWysiwyngEditor::aCancelExecute()
{
    m_run.DuplicateEdit = false;
    // Cleared before the list is shown, so that a canLeave call on the way there finds nothing to
    // ask about. Edits are dropped here without a question.
    FChanged = false;
    if (Hooks.mainEnableActions)
        Hooks.mainEnableActions();
    if (Hooks.showList)
        Hooks.showList();
}

bool TfWysiwyngEditor::firstPass()
{
    TfMainHeader *header = FirstHeader(*bnRtfTreeDocument);
    TfCommonFooter *footer = FirstFooter(*bnRtfTreeDocument);
    if (!header || !footer)
        throw std::runtime_error("первый лист не построен");
    ParamQuery &b = m_certs.Buffer();
    // False means the boxes were not accepted, and the font sizes are then not written to the
    // buffer. A first sheet that is not built is an exception instead, since there is nothing to
    // read from.
    if (!FillBoxesFirstPass(b, SheetBoxes(*header, *footer)))
        return false;
    WriteSheetFontSizes(b, *header, *footer);
    return true;
}

void TfWysiwyngEditor::secondPass()
{
    // Needs a successful firstPass before it: that is where the two forms are checked, and here
    // they are used without a test.
    FillBoxesSecondPass(m_certs.Buffer(), SheetBoxes(*FirstHeader(*bnRtfTreeDocument), *FirstFooter(*bnRtfTreeDocument)));
}

// The goods rows of the grid; the columns' font sizes go into the buffer with them.
QList<TGoodsRow> TfWysiwyngEditor::goodsRows()
{
    const TGlobalGridInfo &rows = bnRtfTreeDocument->GlobalGridInfo;
    QList<TGoodsRow> goods;
    for (int r = 0; r < rows.Count(); ++r) {
        const TMacroString &row = rows.Row(r);
        QList<QVariant> values(qsizetype(StoreSchema::GoodsColumns.size()));
        // Counts the joined cells within one row: column 1 takes kept text 0, column 4 takes kept
        // text 1. A row without kept texts, such as one typed from blank, gives SplitGoodsColumn
        // an empty string.
        int joined = 0;
        for (int c = 0; c < kColumns; ++c) {
            const QString cell = plainOf(row.Fields.value(c));
            const GridColumn &g = kGridColumns[c];
            if (g.count == 1) {
                values[g.first] = cell;
                continue;
            }
            const auto [first, second] = SplitGoodsColumn(cell, row.JoinedFirst.value(joined++));
            values[g.first] = first;
            values[g.first + 1] = second;
        }
        goods << values;
    }
    ParamQuery &b = m_certs.Buffer();
    // Written with the rows so that the goods and their sizes reach the save together. Anything
    // below 6, the smallest size in the font menu, is raised to 6.
    for (int c = 0; c < kColumns; ++c)
        b.setValue(CertParam::fSize1 + 5 + c, std::max(6, rows.FontSize(c)));
    return goods;
}

void TfWysiwyngEditor::aOKExecute()
{
    // The cell being edited must be in its row before goodsRows reads the grid, or the last words
    // typed would be missing from the save.
    bnRtfTreeDocument->StoreCellEditor(0);
    // The shared save gets the page's part as callbacks. They read the forms when called, not now,
    // so the number and the blank number come from the boxes as they stand at that step.
    TSaveSteps steps;
    steps.context = kContext + QStringLiteral("aOKExecute");
    steps.firstPass = [this] { return firstPass(); };
    steps.secondPass = [this] { secondPass(); };
    steps.goods = [this] { return goodsRows(); };
    // The certificate number is put together from four boxes in this order, with nothing between
    // them; number and blank both need the first sheet's header to exist.
    steps.number = [this] {
        const TfMainHeader *h = FirstHeader(*bnRtfTreeDocument);
        return h->EditCC->text() + h->EditG->text() + h->EditRegion->text() + h->EditRefNumNum->text();
    };
    steps.blank = [this] { return FirstHeader(*bnRtfTreeDocument)->EditNumberPaper->text(); };
    steps.saved = [this] { FChanged = false; };
    steps.cancel = [this] { aCancelExecute(); };
    SaveCertificate(m_certs, Hooks, steps);
}
