// The search conditions dialog: controls, the options the reports read, and the OK step.
#include "ReferenceQuery.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "Globals/controls/KeyboardReach.h"
#include "Globals/dataset/DataSet.h"
#include "Platform/Accessibility.h"
#include "Platform/Dialogs.h"
#include "Platform/RunAside.h"
#include "Globals/waitwindow/WindowThread.h"
#include "store/LocalStore.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include "Platform/messages/StatisticsMessages.h"
#include "Platform/Today.h"

namespace {

// PrepareShow and GetCustomQuery both compare the user id with this, so that the expert box is
// open to exactly the user whose entry in it is used.
constexpr int kAdministratorId = 1;

// The part of the mask after the semicolon is the blank character. It matters beyond the display:
// editText returns it for unfilled positions, and fillSearchOptions recognises an untouched box by
// it.
QLineEdit *maskEdit(QWidget *parent, const char *name, const QString &mask, const QString &caption)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setInputMask(mask);
    e->setAccessibleName(caption);
    // As wide as the positions it holds (case marks take none).
    const qsizetype positions = mask.section(QLatin1Char(';'), 0, 0).remove(QLatin1Char('>')).remove(QLatin1Char('<')).size();
    // For the mask ">aa;?" the part before the semicolon is ">aa", which without the case mark
    // leaves 2 positions, so the box is at least as wide as "WW" plus 14 pixels.
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QString(positions, QLatin1Char('W'))) + 14);
    return e;
}

QLineEdit *lineEdit(QWidget *parent, const char *name, const QString &caption)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setAccessibleName(caption);
    return e;
}

// Captions such as "x" or "..." say nothing when read aloud, so the hint also serves as the
// accessible name; the caption is used only when there is no hint.
QToolButton *toolButton(QWidget *parent, const char *name, const QString &text, const QString &hint)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setAccessibleName(hint.isEmpty() ? text : hint);
    // Enter presses the button that has the focus, not the dialog's "Найти".
    KeyboardReach::PressOnEnter(b);
    return b;
}

// The edit text of a mask box: unfilled positions read as the blank character.
QString editText(const QLineEdit *e)
{
    return e->displayText();
}

} // namespace

// searchOptions may be null, in which case no list of conditions is written after a search. The
// button names are told apart last, because the buttons exist only once buildControls has run.
TfReferenceQuery::TfReferenceQuery(LocalStore &store, DataSet *searchOptions, const RunContext &run, QWidget *parent)
    : QDialog(parent), m_store(store), m_options(searchOptions), m_run(run)
{
    setObjectName(QStringLiteral("fReferenceQuery"));
    setWindowTitle(QStringLiteral("формирование условий поиска"));
    buildControls();
    Platform::distinguishButtonNames(this);
}

// Creates every control and then connects them, since the connections use the member pointers
// assigned on the way. The handlers look at Hooks at the moment of the click, so hooks may be set
// after construction, and a hook left unset makes its button do nothing.
void TfReferenceQuery::buildControls()
{
    auto *root = new QVBoxLayout(this);
    auto *columns = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    auto *right = new QVBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);
    root->addLayout(columns);

    auto group = [this](QVBoxLayout *into, const QString &caption) {
        auto *g = new QGroupBox(caption, this);
        g->setAccessibleName(caption);
        into->addWidget(g);
        return g;
    };
    // Takes two grid rows, the label above its box, so the next labelled box in the same column
    // has to start two rows further down. The label is made without a parent; adding it to the
    // layout gives it one.
    auto labelled = [](QGridLayout *l, int row, int col, const QString &caption, QWidget *w) {
        auto *label = new QLabel(caption);
        label->setBuddy(w);
        l->addWidget(label, row, col);
        l->addWidget(w, row + 1, col);
    };

    // Certificate number: RR CC G PPP X.
    {
        auto *g = group(left, QStringLiteral("Сертификат"));
        auto *l = new QGridLayout(g);
        MaskEditCertificateRR = maskEdit(g, "MaskEditCertificateRR", QStringLiteral(">aa;?"), QStringLiteral("RR"));
        MaskEditCertificateCC = maskEdit(g, "MaskEditCertificateCC", QStringLiteral(">aa;?"), QStringLiteral("СС"));
        MaskEditCertificateG = maskEdit(g, "MaskEditCertificateG", QStringLiteral("0;?"), QStringLiteral("Г"));
        MaskEditCertificatePPP = maskEdit(g, "MaskEditCertificatePPP", QStringLiteral("000;*"), QStringLiteral("ППП"));
        // The clerk cannot edit this part. PrepareShow fills it from the run context,
        // GetCustomQuery leaves it out of the conditions, and fillSearchOptions reads it only to
        // print the whole number.
        MaskEditCertificatePPP->setEnabled(false);
        MaskEditCertificateX = maskEdit(g, "MaskEditCertificateX", QStringLiteral("000000;?"), QStringLiteral("№"));
        int col = 0;
        // The captions run across row 0 and the boxes across row 1, in the order in which the
        // parts stand in the number.
        for (auto [caption, edit] : {std::pair{QStringLiteral("RR"), MaskEditCertificateRR},
                                     std::pair{QStringLiteral("СС"), MaskEditCertificateCC},
                                     std::pair{QStringLiteral("Г"), MaskEditCertificateG},
                                     std::pair{QStringLiteral("ППП"), MaskEditCertificatePPP},
                                     std::pair{QStringLiteral("№"), MaskEditCertificateX}})
            labelled(l, 0, col++, caption, edit);
    }
    // Period.
    {
        auto *g = group(left, QStringLiteral("Период"));
        auto *l = new QGridLayout(g);
        DateTimePickerBegin = new QDateEdit(g);
        DateTimePickerBegin->setObjectName(QStringLiteral("DateTimePickerBegin"));
        DateTimePickerBegin->setAccessibleName(QStringLiteral("с"));
        DateTimePickerBegin->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        DateTimePickerBegin->setCalendarPopup(true);
        // The end of the period starts at today. The begin picker is given no date here, so it
        // starts at QDateEdit's own default, 1 January 2000.
        DateTimePickerEnd = new QDateEdit(Platform::today(), g);
        DateTimePickerEnd->setObjectName(QStringLiteral("DateTimePickerEnd"));
        DateTimePickerEnd->setAccessibleName(QStringLiteral("по"));
        DateTimePickerEnd->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        DateTimePickerEnd->setCalendarPopup(true);
        DateTimePickerBegin->setMinimumDate(QDate(1899, 12, 30));
        DateTimePickerEnd->setMinimumDate(QDate(1899, 12, 30));
        SpeedButtonBegin = toolButton(g, "SpeedButtonBegin", QStringLiteral("x"), QStringLiteral("не учитывать дату"));
        SpeedButtonEnd = toolButton(g, "SpeedButtonEnd", QStringLiteral("x"), QStringLiteral("не учитывать дату"));
        SpeedButtonBeginShow = toolButton(g, "SpeedButtonBeginShow", QStringLiteral("+"), QStringLiteral("учитывать дату"));
        SpeedButtonEndShow = toolButton(g, "SpeedButtonEndShow", QStringLiteral("+"), QStringLiteral("учитывать дату"));
        // One hint for both ends of the period; the names say which end.
        SpeedButtonBegin->setAccessibleName(QStringLiteral("не учитывать дату начала"));
        SpeedButtonEnd->setAccessibleName(QStringLiteral("не учитывать дату окончания"));
        SpeedButtonBeginShow->setAccessibleName(QStringLiteral("учитывать дату начала"));
        SpeedButtonEndShow->setAccessibleName(QStringLiteral("учитывать дату окончания"));
        auto *lb = new QLabel(QStringLiteral("с"));
        lb->setBuddy(DateTimePickerBegin);
        auto *le = new QLabel(QStringLiteral("по"));
        le->setBuddy(DateTimePickerEnd);
        l->addWidget(lb, 0, 0);
        l->addWidget(DateTimePickerBegin, 0, 1);
        l->addWidget(SpeedButtonBegin, 0, 2);
        l->addWidget(SpeedButtonBeginShow, 0, 3);
        l->addWidget(le, 1, 0);
        l->addWidget(DateTimePickerEnd, 1, 1);
        l->addWidget(SpeedButtonEnd, 1, 2);
        l->addWidget(SpeedButtonEndShow, 1, 3);
        // The "x" and "+" buttons of one end are a switch in two halves: each click hides the
        // pressed button and shows the other.
        connect(SpeedButtonBegin, &QToolButton::clicked, this, [this] { SetBeginUsed(false); });
        connect(SpeedButtonBeginShow, &QToolButton::clicked, this, [this] { SetBeginUsed(true); });
        connect(SpeedButtonEnd, &QToolButton::clicked, this, [this] { SetEndUsed(false); });
        connect(SpeedButtonEndShow, &QToolButton::clicked, this, [this] { SetEndUsed(true); });
        // Both ends count at first. These calls need the pickers and all four buttons to exist
        // already, since they set the visibility of each.
        SetBeginUsed(true);
        SetEndUsed(true);
    }
    // Parties.
    auto partyGroup = [&](QVBoxLayout *into, const QString &caption, QLineEdit *&a, const char *aName,
                          const QString &aCaption, QLineEdit *&b, const char *bName, const QString &bCaption,
                          QToolButton *&select, const char *selectName, const QString &selectHint, QToolButton *&clear,
                          const char *clearName) {
        // The pointer parameters are references to the dialog's members and are assigned here, so
        // the members are valid only after the call; the connections further down rely on that.
        auto *g = group(into, caption);
        auto *l = new QGridLayout(g);
        a = lineEdit(g, aName, aCaption);
        b = lineEdit(g, bName, bCaption);
        select = toolButton(g, selectName, QStringLiteral("..."), selectHint);
        clear = toolButton(g, clearName, QStringLiteral("x"), QStringLiteral("очистить"));
        labelled(l, 0, 0, aCaption, a);
        labelled(l, 2, 0, bCaption, b);
        // The boxes made by labelled lie in rows 1 and 3, under their labels, so the buttons go
        // into the same rows in the next column.
        l->addWidget(select, 1, 1);
        l->addWidget(clear, 3, 1);
    };
    partyGroup(left, QStringLiteral("Отправитель/экспортёр"), EditSender, "EditSender", QStringLiteral("Отправитель"),
               EditExporter, "EditExporter", QStringLiteral("Экспортёр"), ButtonToSelect, "ButtonToSelect",
               QStringLiteral("выбрать из справочника"), ButtonToClear, "ButtonToClear");
    partyGroup(left, QStringLiteral("Получатель/импортёр"), EditRecipient, "EditRecipient",
               QStringLiteral("Получатель"), EditImporter, "EditImporter", QStringLiteral("Импортёр"),
               SpeedButtonGCFSelect, "SpeedButtonGCFSelect", QStringLiteral("выбрать"), SpeedButtonGCFClear,
               "SpeedButtonGCFClear");
    // One-box groups with select and clear.
    auto oneBox = [&](QVBoxLayout *into, const QString &caption, QLineEdit *&edit, const char *name,
                      QToolButton *&select, const char *selectName, QToolButton *&clear, const char *clearName) {
        auto *g = group(into, caption);
        auto *l = new QHBoxLayout(g);
        edit = lineEdit(g, name, caption);
        l->addWidget(edit);
        // Without a selectName the group has only its box, and select and clear are left as they
        // were passed.
        if (selectName) {
            select = toolButton(g, selectName, QStringLiteral("..."), QStringLiteral("выбрать из справочника"));
            clear = toolButton(g, clearName, QStringLiteral("x"), QStringLiteral("очистить"));
            l->addWidget(select);
            l->addWidget(clear);
        }
    };
    oneBox(left, QStringLiteral("Для служебных отметок"), EditFOU, "EditFOU", SpeedButtonFOUSelect,
           "SpeedButtonFOUSelect", SpeedButtonFOUClear, "SpeedButtonFOUClear");
    oneBox(right, QStringLiteral("Критерии происхождения"), EditCritery, "EditCritery", ButtonCriterySelect,
           "ButtonCriterySelect", ButtonCriteryClear, "ButtonCriteryClear");
    {
        auto *g = group(right, QStringLiteral("Бланк"));
        auto *l = new QHBoxLayout(g);
        MaskEditPaper = maskEdit(g, "MaskEditPaper", QStringLiteral("0000000;?"), QStringLiteral("Бланк"));
        auto *label = new QLabel(QStringLiteral("№"));
        label->setBuddy(MaskEditPaper);
        l->addWidget(label);
        l->addWidget(MaskEditPaper);
    }
    {
        auto *g = group(right, QStringLiteral("Статус сертификата"));
        auto *l = new QHBoxLayout(g);
        ComboBoxStatus = new QComboBox(g);
        ComboBoxStatus->setObjectName(QStringLiteral("ComboBoxStatus"));
        ComboBoxStatus->setAccessibleName(QStringLiteral("Статус сертификата"));
        // The order of the items matters: GetCustomQuery hands the index, not the text, to
        // SearchStatusCode. An item inserted or moved here has to be matched there.
        ComboBoxStatus->addItems({QStringLiteral("нет данных"), QStringLiteral("выдан"), QStringLiteral("испорчен"),
                                  QStringLiteral("аннулирован"), QStringLiteral("дубликат"),
                                  QStringLiteral("выдан взамен"), QStringLiteral("проект")});
        ComboBoxStatus->setCurrentIndex(0);
        l->addWidget(ComboBoxStatus);
    }
    // The expert group has no buttons, but the parameters are references and need variables to
    // bind to. Both stay null.
    QToolButton *unused1 = nullptr, *unused2 = nullptr;
    oneBox(right, QStringLiteral("Эксперт"), EditExpert, "EditExpert", unused1, nullptr, unused2, nullptr);
    {
        auto *g = group(right, QStringLiteral("Товар"));
        auto *l = new QGridLayout(g);
        // The table starts with ten rows but no items: a cell has a null item until something is
        // typed or set in it, and readers of the table must allow for that.
        StringGridGoods = new QTableWidget(10, 1, g);
        StringGridGoods->setObjectName(QStringLiteral("StringGridGoods"));
        StringGridGoods->setAccessibleName(QStringLiteral("Товар"));
        StringGridGoods->horizontalHeader()->hide();
        StringGridGoods->setColumnWidth(0, 256);
        StringGridGoods->horizontalHeader()->setStretchLastSection(true);
        KeyboardReach::PassTabOn(StringGridGoods);
        SpeedButtonGoodsSelect = toolButton(g, "SpeedButtonGoodsSelect", QStringLiteral("..."), QStringLiteral("выбрать"));
        SpeedButtonGoodsClear = toolButton(g, "SpeedButtonGoodsClear", QStringLiteral("x"), QStringLiteral("очистить"));
        RadioButtonGoodsAnd = new QRadioButton(QStringLiteral("И"), g);
        RadioButtonGoodsAnd->setObjectName(QStringLiteral("RadioButtonGoodsAnd"));
        RadioButtonGoodsAnd->setToolTip(
            QStringLiteral("Выбрать сертификаты, в которых присутствуют все перечисленные товары"));
        // Both radio buttons have the same parent, which makes them exclusive, so only one needs
        // to be read: goodsOr is false while this one is checked.
        RadioButtonGoodsAnd->setChecked(true);
        RadioButtonGoodsOr = new QRadioButton(QStringLiteral("Или"), g);
        RadioButtonGoodsOr->setObjectName(QStringLiteral("RadioButtonGoodsOr"));
        RadioButtonGoodsOr->setToolTip(
            QStringLiteral("Выбрать сертификаты в которых присутствует хотя бы один из перечисленных товаров"));
        l->addWidget(StringGridGoods, 0, 0, 4, 1);
        l->addWidget(SpeedButtonGoodsSelect, 0, 1);
        l->addWidget(SpeedButtonGoodsClear, 1, 1);
        l->addWidget(RadioButtonGoodsAnd, 2, 1);
        l->addWidget(RadioButtonGoodsOr, 3, 1);
    }
    {
        auto *g = group(right, QStringLiteral("Для представления в ..."));
        auto *l = new QHBoxLayout(g);
        ListBoxCountry = new QListWidget(g);
        ListBoxCountry->setObjectName(QStringLiteral("ListBoxCountry"));
        ListBoxCountry->setAccessibleName(QStringLiteral("Для представления в ..."));
        // Several countries can be selected at once, and the delete button then removes all of
        // them together.
        ListBoxCountry->setSelectionMode(QAbstractItemView::ExtendedSelection);
        ButtonCountrySelect =
            toolButton(g, "ButtonCountrySelect", QStringLiteral("..."), QStringLiteral("Выбрать из справочника"));
        ButtonCountryDelete = toolButton(g, "ButtonCountryDelete", QStringLiteral("x"), QStringLiteral("очистить"));
        l->addWidget(ListBoxCountry);
        auto *b = new QVBoxLayout;
        b->addWidget(ButtonCountrySelect);
        b->addWidget(ButtonCountryDelete);
        l->addLayout(b);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    BitBtnOk = new QPushButton(QStringLiteral("Найти"), this);
    BitBtnOk->setObjectName(QStringLiteral("BitBtnOk"));
    BitBtnOk->setToolTip(QStringLiteral("Начать поиск"));
    BitBtnOk->setAccessibleName(BitBtnOk->text());
    // Enter in an edit box starts the search through this default button.
    BitBtnOk->setDefault(true);
    BitBtnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    BitBtnCancel->setObjectName(QStringLiteral("BitBtnCancel"));
    BitBtnCancel->setToolTip(QStringLiteral("Отказаться от поиска"));
    BitBtnCancel->setAccessibleName(BitBtnCancel->text());
    buttons->addWidget(BitBtnOk);
    buttons->addWidget(BitBtnCancel);
    root->addLayout(buttons);

    // The action is in no menu. Adding it to the dialog is what makes F1 work while the dialog is
    // active.
    auto *help = new QAction(this);
    help->setObjectName(QStringLiteral("aHelpContext"));
    help->setShortcut(QKeySequence(Qt::Key_F1));
    addAction(help);
    connect(help, &QAction::triggered, this, [this] {
        if (Hooks.help)
            Hooks.help();
    });

    // Selection and clearing.
    connect(ButtonCriterySelect, &QToolButton::clicked, this, [this] {
        // A hook that returns nothing, as opposed to an empty string, leaves the box as it was.
        // The other pick buttons follow the same rule.
        if (Hooks.pickCritery)
            if (auto v = Hooks.pickCritery())
                EditCritery->setText(*v);
    });
    connect(SpeedButtonFOUSelect, &QToolButton::clicked, this, [this] {
        if (Hooks.pickMarks)
            if (auto v = Hooks.pickMarks())
                EditFOU->setText(*v);
    });
    connect(ButtonCountrySelect, &QToolButton::clicked, this, [this] {
        // A picked country is added to the list; the earlier ones stay, so the list is built up by
        // repeated picks.
        if (Hooks.pickCountry)
            if (auto v = Hooks.pickCountry())
                ListBoxCountry->addItem(*v);
    });
    // Fills both boxes of a party from one pick: the first of the pair goes to the upper box, the
    // second to the lower. The part number tells the hook which side is wanted, 1 for sender and
    // exporter, 2 for recipient and importer.
    auto party = [this](int part, QLineEdit *a, QLineEdit *b) {
        if (!Hooks.pickParty)
            return;
        if (auto v = Hooks.pickParty(part)) {
            a->setText(v->first);
            b->setText(v->second);
        }
    };
    // The party lambda is a local of buildControls, so it is captured by value: a reference to it
    // would dangle by the time of the click.
    connect(ButtonToSelect, &QToolButton::clicked, this, [=, this] { party(1, EditSender, EditExporter); });
    connect(SpeedButtonGCFSelect, &QToolButton::clicked, this, [=, this] { party(2, EditRecipient, EditImporter); });
    connect(SpeedButtonGoodsSelect, &QToolButton::clicked, this, [this] {
        if (!Hooks.pickGoods)
            return;
        if (auto v = Hooks.pickGoods()) {
            // currentRow is -1 when no cell is current; the pick then goes into row 0. setItem
            // takes ownership of the new item and deletes the one it replaces.
            const int row = qMax(0, StringGridGoods->currentRow());
            StringGridGoods->setItem(row, 0, new QTableWidgetItem(*v));
        }
    });
    connect(ButtonToClear, &QToolButton::clicked, this, [this] {
        EditSender->clear();
        EditExporter->clear();
    });
    connect(SpeedButtonGCFClear, &QToolButton::clicked, this, [this] {
        EditRecipient->clear();
        EditImporter->clear();
    });
    connect(SpeedButtonFOUClear, &QToolButton::clicked, EditFOU, &QLineEdit::clear);
    connect(ButtonCriteryClear, &QToolButton::clicked, EditCritery, &QLineEdit::clear);
    connect(SpeedButtonGoodsClear, &QToolButton::clicked, this, [this] {
        // Clears the current row only, and does nothing when there is none. The row keeps an item
        // with empty text, so GetCustomQuery still appends an empty string for it, which
        // fillSearchOptions skips.
        const int row = StringGridGoods->currentRow();
        if (row >= 0)
            StringGridGoods->setItem(row, 0, new QTableWidgetItem(QString()));
    });
    // Deleting a QListWidgetItem also takes it out of its list. selectedItems returns a list of
    // its own, so the deletions do not disturb the walk over it.
    connect(ButtonCountryDelete, &QToolButton::clicked, this, [this] { qDeleteAll(ListBoxCountry->selectedItems()); });
    connect(BitBtnOk, &QPushButton::clicked, this, &TfReferenceQuery::BitBtnOkClick);
    // reject is virtual, so this reaches the override below, and "Отмена" stops a running search
    // before it can close the dialog.
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Keeps the flag and the display in step: the picker and its "x" are visible exactly while the
// date counts, the "+" only while it does not. The hidden picker keeps its date, so switching it
// on again brings back the earlier value.
void TfReferenceQuery::SetBeginUsed(bool used)
{
    m_beginUsed = used;
    DateTimePickerBegin->setVisible(used);
    SpeedButtonBegin->setVisible(used);
    SpeedButtonBeginShow->setVisible(!used);
}

// The counterpart for the end of the period, independent of the begin: either end may be left
// open, or both.
void TfReferenceQuery::SetEndUsed(bool used)
{
    m_endUsed = used;
    DateTimePickerEnd->setVisible(used);
    SpeedButtonEnd->setVisible(used);
    SpeedButtonEndShow->setVisible(!used);
}

// Sets what depends on the user and the office, before each showing by Execute. The
// administrator's expert box keeps the text it had; for other users it is disabled and overwritten
// with their own name.
void TfReferenceQuery::PrepareShow()
{
    // Padded with zeros to three digits to fill the mask: 7 becomes "007" and 45 becomes "045".
    MaskEditCertificatePPP->setText(QStringLiteral("%1").arg(m_run.TppNumber, 3, 10, QLatin1Char('0')));
    const bool admin = m_run.CurrentUserId == kAdministratorId;
    EditExpert->setEnabled(admin);
    if (!admin)
        EditExpert->setText(m_run.CurrentUserName);
}

// True only after a completed search, because accept is reached through searched alone. A refused
// or stopped search keeps the dialog open, and cancelling it gives false.
bool TfReferenceQuery::Execute()
{
    PrepareShow();
    return Platform::execModal(*this, Platform::ModalKind::NeedsInput, QDialog::Rejected) == QDialog::Accepted;
}

// Reads the controls as they stand and checks nothing. The mask boxes come with their blanks, so
// an untouched year is "?" and not an empty string.
TSearchConditions TfReferenceQuery::GetCustomQuery() const
{
    TSearchConditions c;
    c.rr = editText(MaskEditCertificateRR);
    c.cc = editText(MaskEditCertificateCC);
    c.g = editText(MaskEditCertificateG);
    c.x = editText(MaskEditCertificateX);
    c.paper = editText(MaskEditPaper);
    // An end that is switched off leaves its date unset, which is different from any date the
    // picker could hold.
    if (m_beginUsed)
        c.begin = DateTimePickerBegin->date();
    if (m_endUsed)
        c.end = DateTimePickerEnd->date();
    c.sender = EditSender->text();
    c.exporter = EditExporter->text();
    c.recipient = EditRecipient->text();
    c.importer = EditImporter->text();
    c.marks = EditFOU->text();
    // A non-administrator always searches with the own name as expert.
    c.expert = m_run.CurrentUserId == kAdministratorId ? EditExpert->text() : m_run.CurrentUserName;
    c.status = SearchStatusCode(ComboBoxStatus->currentIndex());
    c.critery = EditCritery->text();
    // Cells never filled have no item and are passed over; cells that were filled and then cleared
    // come through as empty strings.
    for (int row = 0; row < StringGridGoods->rowCount(); ++row)
        if (const QTableWidgetItem *item = StringGridGoods->item(row, 0))
            c.goods.append(item->text());
    c.goodsOr = RadioButtonGoodsOr->isChecked();
    for (int i = 0; i < ListBoxCountry->count(); ++i)
        c.countries.append(ListBoxCountry->item(i)->text());
    return c;
}

// m_stop is set only while a search reads aside. The first cancel then just raises the flag and
// the dialog stays; once the search has ended and m_stop is reset, the next cancel closes it.
// Escape and the window's close button come here too.
void TfReferenceQuery::reject()
{
    if (m_stop) {
        m_stop->store(true);
        return;
    }
    QDialog::reject();
}

void TfReferenceQuery::BitBtnOkClick()
{
    // A second "Найти" while a search reads is no second search.
    if (m_stop)
        return;
    // Declared outside the try because the conditions are needed again after it. A failure while
    // reading the controls is logged under its own context and ends the click before any search
    // starts.
    TSearchConditions c;
    try {
        c = GetCustomQuery();
    } catch (const std::exception &e) {
        searchFailed(QStringLiteral("ReferenceQuery.TfReferenceQuery.GetCustomQuery"), e);
        return;
    }
    // Without the hook there is no author filter. The value is taken once here, so the reading and
    // the marking work with the same author.
    const std::optional<QString> author = Hooks.authorFilter ? Hooks.authorFilter() : std::nullopt;
    try {
        TRegisterSearch search(m_store);
        // A search that RunAtOnce can answer ends here and the dialog is accepted within the
        // click. An empty result does not mean that nothing was found, but that the search has to
        // be read aside.
        if (const std::optional<TSearchResult> r = search.RunAtOnce(c, author)) {
            searched(c, *r);
            return;
        }
        // Begin is called before the reading starts, and its value is carried through to Mark,
        // which receives it together with what was read.
        searchAside(c, author, search.Begin());
    } catch (const std::exception &e) {
        // The search's transaction was rolled back: nothing is marked, the dialog stays open.
        searchFailed(QStringLiteral("ReferenceQuery.TfReferenceQuery.BitBtnOkClick"), e);
    }
}

// Returns at once; the outcome arrives later in the second lambda. That is why everything both
// lambdas need is captured by value: the caller's conditions, author and start are gone by then.
void TfReferenceQuery::searchAside(const TSearchConditions &c, const std::optional<QString> &author, const TSearchStart &start)
{
    // Read on a connection of its own in short read transactions, so that the clerk's writes go
    // on; the window answers meanwhile, and Escape, "Отмена" or closing the dialog stops it.
    auto stop = std::make_shared<std::atomic_bool>(false);
    // The flag is shared by the dialog, the reading and the completion. The reading thus has a
    // valid flag even after m_stop is reset, and since it is atomic, reject can raise it while the
    // reading looks at it.
    m_stop = stop;
    Platform::RunAside(
        this,
        [path = m_store.path(), c, author, stop] {
            // Made at the first report of a pass over the register and shown only when the
            // search lasts past its delay.
            std::optional<TThreadWindow> wait;
            // The reading lambda captures the store's path and not the dialog, so it touches no
            // control and no member. wait is captured by reference because it lives in this
            // lambda's frame for as long as Read runs, and the wait window goes away when Read
            // returns or throws.
            return TRegisterSearch::Read(path, c, author, [&wait, stop](int permille) {
                if (!wait)
                    wait.emplace();
                // The report does two jobs: it moves the progress display and its result tells
                // Read whether to go on. False, from the user's stop or from an abandoned run,
                // ends the reading, so a stop takes effect at the next report.
                wait->SetPosition(TThreadWindow::ToPosition(permille));
                return !stop->load() && !Platform::AsideAbandoned();
            });
        },
        [this, c, author, start, stop](Platform::AsideResult<TSearchRead> result) {
            // Reset before anything else, whatever the outcome. While m_stop is set, "Найти" does
            // nothing and reject does not close the dialog, so a failure that left it set would
            // lock the clerk in.
            m_stop.reset();
            try {
                // The local flag is looked at after take and before Mark, since the user may have
                // stopped the search after the last report, when the reading was already complete.
                // Only a result that passes this test is marked.
                const TSearchRead read = result.take();
                // Stopped by the user: the marks are as they were and the dialog stays as it is.
                if (stop->load())
                    return;
                searched(c, TRegisterSearch(m_store).Mark(read, author, start));
            } catch (const ESearchStopped &) {
            } catch (const std::exception &e) {
                // ESearchStopped is swallowed above because a stop is no failure; other exceptions
                // of the reading or the marking are reported here as in a search that ran at once.
                searchFailed(QStringLiteral("ReferenceQuery.TfReferenceQuery.BitBtnOkClick"), e);
            }
        });
}

// The common end of both ways of searching. The result is stored first, then the options are
// written, then the hook is told, and the dialog closes last, so searchDone runs while it is still
// open.
void TfReferenceQuery::searched(const TSearchConditions &c, const TSearchResult &r)
{
    m_result = r;
    m_searchedExpert = c.expert.toUtf8();
    // The list of conditions only describes the search. By now the search itself has succeeded, so
    // a failure here is logged and the dialog is accepted all the same.
    try {
        fillSearchOptions(c, m_result);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("ReferenceQuery.TfReferenceQuery.BitBtnOkClick"), messageOf(e));
    }
    if (Hooks.searchDone)
        Hooks.searchDone(m_result);
    accept();
}

// Leaves the dialog open with its conditions, so that the clerk can change them and try again. The
// error is logged first, in either case; the status text is set only when TellIfDamaged has not
// dealt with it.
void TfReferenceQuery::searchFailed(const QString &context, const std::exception &e)
{
    LogError(context, messageOf(e));
    // A damaged register is told as what it is, not as the clerk's conditions.
    if (m_store.TellIfDamaged(e))
        return;
    if (Hooks.statusText)
        Hooks.statusText(GetCaption(msgSearchConditionsRefused));
}

// Writes the conditions as rows of name and value for the reports. Conditions left blank are
// passed over, so the list shows what narrowed the search and not every box of the dialog.
void TfReferenceQuery::fillSearchOptions(const TSearchConditions &c, const TSearchResult &r)
{
    if (!m_options)
        return;
    DataSet &o = *m_options;
    // The dataset is created anew each time, so conditions of an earlier search cannot remain
    // among the new ones.
    o.Close();
    o.CreateDataSet();
    auto row = [&o](const QString &name, const QString &value) { o.AppendRecord({name, value}); };
    row(QStringLiteral("Всего сертификатов:"), QStringLiteral("Всего сертификатов: %1").arg(r.total));
    row(QStringLiteral("Найдено сертификатов:"), QStringLiteral("Найдено сертификатов: %1").arg(r.found));
    row(QStringLiteral("Список поисковых условий, накладываемых при отборе."), QString());
    if (c.rr != QLatin1String("??") || c.cc != QLatin1String("??") || c.g != QLatin1String("?")
        || c.x != QLatin1String("??????"))
        row(QStringLiteral("    номер"), c.rr + c.cc + c.g + editText(MaskEditCertificatePPP) + c.x);
    // Seven blanks, one for each position of the form number's mask; a change to that mask has to
    // be repeated here.
    if (c.paper != QLatin1String("???????"))
        row(QStringLiteral("    бланк"), c.paper);
    if (c.begin)
        row(QStringLiteral("    Выдан (С)"), c.begin->toString(QStringLiteral("dd.MM.yyyy")));
    if (c.end)
        row(QStringLiteral("    Выдан до (По)"), c.end->toString(QStringLiteral("dd.MM.yyyy")));
    for (const auto &[name, text] :
         {std::pair{QStringLiteral("    Получатель"), c.recipient}, std::pair{QStringLiteral("    Импортёр"), c.importer},
          std::pair{QStringLiteral("    Грузоотправитель"), c.sender},
          std::pair{QStringLiteral("    Экспортёр"), c.exporter},
          std::pair{QStringLiteral("    Служебные отметки"), c.marks}, std::pair{QStringLiteral("    Эксперт"), c.expert}})
        if (!text.isEmpty())
            row(name, text);
    // The caption is printed for whichever item is selected, the first one included, since all the
    // items have a text.
    if (!ComboBoxStatus->currentText().isEmpty())
        row(QStringLiteral("    Статус"), ComboBoxStatus->currentText());
    if (!c.critery.isEmpty())
        row(QStringLiteral("    Критерии происхождения"), c.critery);
    // Each product gets a row of its own under the same name. Cleared cells arrive as empty
    // strings and are left out here.
    for (const QString &g : c.goods)
        if (!g.isEmpty())
            row(QStringLiteral("    Товар"), g);
    for (const QString &country : c.countries)
        if (!country.isEmpty())
            row(QStringLiteral("    Для представления в"), country);
    // Called once, after the last append, so that it covers all the rows written above.
    o.MergeChangeLog();
}
