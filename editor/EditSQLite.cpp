// The form editor: showing the edit buffer in the boxes, cleaning what is typed, the goods rows,
// and the save of the certificate with its goods rows in one transaction.
#include "EditSQLite.h"
#include "CertificateBoxes.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "store/CertEditBuffer.h"
#include "store/CertStatus.h"
#include "store/CertificateSave.h"
#include "store/Certificates.h"
#include "store/LocalStore.h"
#include "store/ParamQuery.h"
#include "store/StoreSchema.h"
#include "Globals/controls/KeyboardReach.h"
#include "Globals/controls/NamedAction.h"
#include "Globals/controls/OneLineBox.h"
#include "Globals/controls/SelectDateDlg.h"
#include "Globals/dataset/DataSet.h"
#include "Globals/dataset/DataSetText.h"
#include "Globals/dbcontrols/bnTntDBCtrls.h"
#include "GoodsPanels.h"
#include "ProjectFill.h"
#include "Platform/BlobText.h"
#include "Platform/Dialogs.h"
#include "Platform/sqlite/Sqlite.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QStyle>
#include <QTextCursor>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "Platform/messages/DataMessages.h"
#include "Platform/messages/EditorMessages.h"
#include "Platform/Today.h"

using Platform::MsgButton;
using Platform::MsgIcon;
using Platform::Sql::Statement;


namespace {

constexpr int kInfoHeight = 50;   // the hint panel's height; a double click on its picture doubles it

// Start of the log's context; the handler's name is appended, as in
// EditSQLite.TfEditSQLite.aOKExecute.
const QString kContext = QStringLiteral("EditSQLite.TfEditSQLite.");
// The boxes hold dates as text: dateText writes them and readDate reads them back.
// CertificateBoxes.cpp parses the same texts with its own constant, so the two formats must stay
// equal.
const QString kDateFormat = QStringLiteral("dd.MM.yyyy");

// The warning limits and labels of the certificate's boxes, by control name (the goods boxes'
// are kGoodsBoxes).
struct BoxLimit
{
    // Compared with the control's objectName when its text changes. A control renamed in
    // buildControls but not here loses its length warning without any error.
    const char *name;
    // The longest text that passes without a warning: at 720, a text of 720 characters is quiet
    // and one of 721 warns.
    int limit;
    const char16_t *label;
};
const BoxLimit kLimits[] = {
    {"dbeSender", 720, u"Грузоотправитель"},   {"dbeExporter", 720, u"Экспортёр"},
    {"dbeRecipient", 720, u"Грузополучатель"}, {"dbeImporter", 720, u"Импортёр"},
    {"dbm3", 720, u"Транспорт"},               {"dbm4", 720, u"Поле 5"},
    {"dbm111", 840, u"Поле 12. Наименование палаты"},
    {"dbe122", 70, u"Поле 4. Для представления в..."}, {"dbePeople", 100, u"Поле 12. Ф.И.О."},
    {"dbe121", 70, u"Поле 13. Произведено в..."},      {"People13", 140, u"Поле 13. Ф.И.О."},
};

// The goods boxes, in the order of a goods row (StoreSchema::GoodsColumns, whose limits the
// editor warns by as the save refuses by them): the control, its caption on the row's panel and
// the label its warning names (also the box's accessible name).
struct GoodsBox
{
    // A pointer to member, because the table is shared by all editors while each has its own
    // controls; buildControls creates the control and stores it through this pointer.
    TbnTntDBMemo *TfEditSQLite::*control;
    const char *name;
    const char16_t *caption;
    const char16_t *label;
};
const GoodsBox kGoodsBoxes[] = {
    {&TfEditSQLite::dbe6, "dbe6", u"6. №", u"Поле 6"},
    {&TfEditSQLite::dbe71, "dbe71", u"7. Кол-во мест", u"Поле 7. Количество упаковок"},
    {&TfEditSQLite::dbe72, "dbe72", u"7. Вид упаковки", u"Поле 7. Вид упаковки"},
    {&TfEditSQLite::dbm8, "dbm8", u"8. Описание товара", u"Поле 8"},
    {&TfEditSQLite::dbe9, "dbe9", u"9. Критерий происхождения", u"Поле 9"},
    {&TfEditSQLite::dbe101, "dbe101", u"10. Брутто", u"Поле 10. Брутто"},
    {&TfEditSQLite::dbe102, "dbe102", u"10. Нетто", u"Поле 10. Нетто"},
    {&TfEditSQLite::dbm11, "dbm11", u"11. Счёт-фактура", u"Поле 11"},
};
// Checks the count only. Two entries swapped would still compile and would bind boxes to each
// other's columns, since buildControls and the length warning pair the two tables by index.
static_assert(std::size(kGoodsBoxes) == StoreSchema::GoodsColumns.size());

// Brings the text to exactly the given width: "42" at width 6 becomes "000042", and a longer text
// keeps its rightmost characters, so "1234567" becomes "234567".
QString padded(const QString &text, int width)
{
    return text.size() >= width ? text.right(width) : QString(width - text.size(), QLatin1Char('0')) + text;
}

// An invalid date becomes empty text, which readDate turns back into an invalid date, so "no date"
// survives the way through a box.
QString dateText(const QDate &d)
{
    return d.isValid() ? d.toString(kDateFormat) : QString();
}

QDate readDate(const QString &text)
{
    return QDate::fromString(CleanForStore(text).trimmed(), kDateFormat);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

TfEditSQLite::TfEditSQLite(TCertificates &certificates, QWidget *parent)
    : PageForm(parent), m_store(certificates.Store()), m_certs(certificates), m_run(certificates.Run())
{
    setObjectName(QStringLiteral("fEditSQLite"));
    setWindowTitle(QStringLiteral("Сертификат"));
    // The goods rows live in an in-memory data set with one wide-text blob per column. Its field
    // order is that of goodsColumnNames, which lets loadGoods append rows by position.
    std::vector<FieldDef> defs;
    for (const QString &c : StoreSchema::goodsColumnNames())
        defs.push_back(FieldDef::blob(c, BlobSubtype::WideText));
    m_cdsD = std::make_unique<DataSet>(defs);
    // Must come before buildControls, which binds the goods memos and the panels to this data set.
    m_cdsD->CreateDataSet();
    buildControls();
}

TfEditSQLite::~TfEditSQLite() = default;

// The single source of the current day for the form's date rules. Today, when set, replaces the
// platform's clock, so a caller can fix the day.
QDate TfEditSQLite::today() const
{
    return Today ? Today() : Platform::today();
}

// Creates all controls once, top to bottom, and connects their signals. It shows no certificate
// data; FormShow fills the boxes on each show. The object names matter beyond layout, as the
// length warnings find their limits by them.
void TfEditSQLite::buildControls()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    MenuEdit = new QToolBar(this);
    MenuEdit->setObjectName(QStringLiteral("MenuEdit"));
    // The toolbar makes a button for the action only in addAction, so the button can be looked up
    // and given its keyboard handling only after that.
    const auto action = [this](const char *name, const QString &caption, const QString &hint) {
        QAction *a = NamedAction(this, name, caption, hint);
        MenuEdit->addAction(a);
        // A toolbar's buttons take no focus of their own: these are reached with Tab as well,
        // and Enter presses them.
        if (auto *w = qobject_cast<QAbstractButton *>(MenuEdit->widgetForAction(a))) {
            w->setAccessibleName(caption);
            KeyboardReach::PressOnEnter(w);
        }
        return a;
    };
    aOk = action("aOk", QStringLiteral("Сохранить"), QStringLiteral("Сохранить внесенные изменения"));
    aCancel = action("aCancel", QStringLiteral("Отмена"), QStringLiteral("Отменить внесенные изменения"));
    aDownLoadQel = action("aDownLoadQel", QStringLiteral("QEL"), QStringLiteral("Забрать проект из QEL"));
    aDownLoadWord = action("aDownLoadWord", QStringLiteral("MS Word"), QStringLiteral("Забрать проект из файла MS Word"));
    aOk->setShortcut(QKeySequence::Save);
    // Hidden, so it is reached from code only. Its handler passes the form itself as sender, which
    // matches no kind of box: nothing is cleaned and the form is just marked changed.
    aChange = new QAction(QStringLiteral("Что то меняли"), this);
    aChange->setObjectName(QStringLiteral("aChange"));
    aChange->setVisible(false);
    // The download is wired by the main window (it runs the exchange worker).
    aDownLoadQel->setEnabled(false);
    // Off until SetEnableActions has found out whether the boxes may be edited.
    aDownLoadWord->setEnabled(false);
    connect(aDownLoadWord, &QAction::triggered, this, [this] {
        guarded("aDownLoadWordExecute", [this] {
            ProjectFill::ImportWord(*this, [this](const QString &t) {
                if (Hooks.statusText)
                    Hooks.statusText(t);
            });
        });
    });
    connect(aOk, &QAction::triggered, this, [this] { aOKExecute(); });
    connect(aCancel, &QAction::triggered, this, [this] {
        guarded("aCancelExecute", [this] {
            // The question belongs here and not in aCancelExecute, because a finished save calls
            // aCancelExecute too and must not ask.
            if (ConfirmDiscard(Modified))
                aCancelExecute();
        });
    });
    connect(aChange, &QAction::triggered, this, [this] { aChangeExecute(this); });
    outer->addWidget(MenuEdit);

    sbEdit = new QScrollArea(this);
    sbEdit->setObjectName(QStringLiteral("sbEdit"));
    sbEdit->setWidgetResizable(true);
    // The form scrolls to the box that has the focus; the scroll area itself is no Tab stop.
    sbEdit->setFocusPolicy(Qt::NoFocus);
    // Created without a parent: setWidget below hands it to the scroll area, which then owns it.
    auto *body = new QWidget;
    auto *grid = new QGridLayout(body);
    sbEdit->setWidget(body);
    outer->addWidget(sbEdit, 1);

    // Makes a plain memo. The event filter sits on the memo for focus changes and on its viewport
    // as well, since that is where the wheel events arrive.
    const auto memo = [this](const char *name, const QString &caption, const QString &hint) {
        auto *m = new QPlainTextEdit(this);
        m->setObjectName(QString::fromLatin1(name));
        m->setAccessibleName(caption);
        m->setToolTip(hint);
        m->setTabChangesFocus(true);
        m->setFixedHeight(64);
        m->installEventFilter(this);
        m->viewport()->installEventFilter(this);
        connect(m, &QPlainTextEdit::textChanged, this, [this, m] { aChangeExecute(m); });
        return m;
    };
    // Makes a one-line box. A maxLength of 0 means that no limit is set on typing; such a box is
    // only warned about through kLimits.
    const auto edit = [this](const char *name, const QString &caption, int maxLength = 0) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setAccessibleName(caption);
        if (maxLength > 0)
            e->setMaxLength(maxLength);
        e->installEventFilter(this);
        connect(e, &QLineEdit::textChanged, this, [this, e] { aChangeExecute(e); });
        return e;
    };
    // A button's hint (its tool tip, and the hint panel while it has the focus) is its caption
    // unless it is given one of its own.
    const auto button = [this](const char *name, const QString &text, const QString &caption, const QString &hint = {}) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setToolTip(hint.isEmpty() ? caption : hint);
        b->setAccessibleName(caption);
        b->installEventFilter(this);
        KeyboardReach::PressOnEnter(b);
        return b;
    };
    // A "..." button names its box in its hint: the buttons of a box look alike and sit beside
    // another box's.
    const auto pickButton = [&](const char *name, const QString &caption, const QString &hint,
                                TEditPicks::Slot TEditPicks::*slot) {
        QToolButton *b = button(name, QStringLiteral("..."), caption, hint);
        // The slot is looked up in Picks at the click, not now, so Picks may be filled after
        // construction. The name is kept as a bare pointer and therefore has to be a string
        // literal.
        connect(b, &QToolButton::clicked, this, [this, name, slot] { pick(name, Picks.*slot); });
        return b;
    };
    const auto addButton = [&](const char *name, const QString &caption, TEditPicks::Slot TEditPicks::*slot) {
        QToolButton *b = button(name, QStringLiteral("+"), caption);
        connect(b, &QToolButton::clicked, this, [this, name, slot] { pick(name, Picks.*slot); });
        return b;
    };
    // Blocks typing only: setText still works, which is how the pickers and the calendars fill
    // these boxes. The button colour as background shows that the box is not for typing.
    const auto readOnly = [](QLineEdit *e) {
        e->setReadOnly(true);
        QPalette p = e->palette();
        p.setColor(QPalette::Base, e->palette().color(QPalette::Button));
        e->setPalette(p);
    };

    int row = 0;
    // Boxes 1 and 2: two party memos, the pair picker, the "+" button and "По поручению".
    const auto partyBox = [&](const QString &title, const QString &firstCaption, QPlainTextEdit *first,
                              const QString &secondCaption, QPlainTextEdit *second,
                              std::initializer_list<QToolButton *> buttons) {
        auto *box = new QGroupBox(title, body);
        auto *layout = new QGridLayout(box);
        layout->addWidget(new QLabel(firstCaption, box), 0, 0);
        layout->addWidget(first, 1, 0, 1, 4);
        layout->addWidget(new QLabel(secondCaption, box), 2, 0);
        layout->addWidget(second, 3, 0, 1, 4);
        int column = 1;
        // The buttons share the row of the first caption, from column 1 on. The memos span four
        // columns, so three buttons fit without widening the box.
        for (QToolButton *b : buttons)
            layout->addWidget(b, 0, column++);
        return box;
    };
    dbeSender = memo("dbeSender", QStringLiteral("Грузоотправитель"), QStringLiteral("Наименование и адрес грузоотправителя"));
    dbeExporter = memo("dbeExporter", QStringLiteral("Экспортёр"), QStringLiteral("Наименование и адрес экспортёра"));
    pSelectSenderExporter = pickButton("pSelectSenderExporter", QStringLiteral("Выбрать грузоотправителя и экспортёра"),
                                       QStringLiteral("Поле 1. Грузоотправитель и экспортёр: выбрать из справочника"),
                                       &TEditPicks::pSelectSenderExporter);
    p1add = addButton("p1add", QStringLiteral("Добавить грузоотправителя и экспортёра в справочник"), &TEditPicks::p1add);
    PSenderByExporter = button("PSenderByExporter", QStringLiteral("По поручению"), QStringLiteral("По поручению"));
    connect(PSenderByExporter, &QToolButton::clicked, this, [this] { PSenderByExporterClick(); });
    grid->addWidget(partyBox(QStringLiteral("1. Грузоотправитель / экспортёр"), QStringLiteral("Грузоотправитель"),
                             dbeSender, QStringLiteral("Экспортёр"), dbeExporter,
                             {pSelectSenderExporter, p1add, PSenderByExporter}),
                    row, 0);

    dbeRecipient = memo("dbeRecipient", QStringLiteral("Грузополучатель"), QStringLiteral("Наименование и адрес грузополучателя"));
    dbeImporter = memo("dbeImporter", QStringLiteral("Импортёр"), QStringLiteral("Наименование и адрес импортёра"));
    pSelectRecipientImporter = pickButton("pSelectRecipientImporter", QStringLiteral("Выбрать грузополучателя и импортёра"),
                                          QStringLiteral("Поле 2. Грузополучатель и импортёр: выбрать из справочника"),
                                          &TEditPicks::pSelectRecipientImporter);
    p2add = addButton("p2add", QStringLiteral("Добавить грузополучателя и импортёра в справочник"), &TEditPicks::p2add);
    PRecipientByImporter = button("PRecipientByImporter", QStringLiteral("По поручению"), QStringLiteral("По поручению (получатель)"));
    connect(PRecipientByImporter, &QToolButton::clicked, this, [this] { PRecipientByImporterClick(); });
    grid->addWidget(partyBox(QStringLiteral("2. Грузополучатель / импортёр"), QStringLiteral("Грузополучатель"),
                             dbeRecipient, QStringLiteral("Импортёр"), dbeImporter,
                             {pSelectRecipientImporter, p2add, PRecipientByImporter}),
                    ++row, 0);

    // Box 4: registration number, blank number, destination.
    auto *gb0 = new QGroupBox(QStringLiteral("4. Сертификат № / для представления в"), body);
    gb0->setObjectName(QStringLiteral("gb0"));
    auto *l4 = new QHBoxLayout(gb0);
    DBEditFrom = edit("DBEditFrom", QStringLiteral("Код страны"));
    // The box's textChanged is already connected, so this reaches aChangeExecute during
    // construction. FormShow sets Modified afresh at its end, so a mark made here does not last.
    DBEditFrom->setText(HomeCountryCode);
    readOnly(DBEditFrom);
    DBEditCC = edit("DBEditCC", QStringLiteral("Код страны назначения"), 2);
    DBEditG = edit("DBEditG", QStringLiteral("Год"), 1);
    DBEdit3 = edit("DBEdit3", QStringLiteral("Номер палаты"), 3);
    dbeRefNumNum = edit("dbeRefNumNum", QStringLiteral("Порядковый номер"), 6);
    dbe01 = edit("dbe01", QStringLiteral("Номер бланка"), 7);
    dbe122 = edit("dbe122", QStringLiteral("Поле 4. Для представления в..."));
    for (QLineEdit *e : {DBEditCC, DBEditG, DBEdit3, dbe122})
        readOnly(e);
    p122 = pickButton("p122", QStringLiteral("Выбрать страну назначения"),
                      QStringLiteral("Поле 4. Для представления в: выбрать страну назначения из справочника"), &TEditPicks::p122);
    // The parts of the number as wide as their digits; the destination takes the rest.
    const auto fitDigits = [](QLineEdit *e, int digits) {
        // Measured with the wide letter W because the country code box holds letters, not digits;
        // the 12 pixels leave room for the frame and margins.
        e->setFixedWidth(e->fontMetrics().horizontalAdvance(QString(digits, QLatin1Char('W'))) + 12);
    };
    fitDigits(DBEditFrom, 2);
    fitDigits(DBEditCC, 2);
    fitDigits(DBEditG, 1);
    fitDigits(DBEdit3, 3);
    fitDigits(dbeRefNumNum, 6);
    fitDigits(dbe01, 7);
    dbe122->setMinimumWidth(dbe122->fontMetrics().horizontalAdvance(QStringLiteral("БОСНИЯ И ГЕРЦЕГОВИНА")) + 12);
    for (QWidget *w : std::initializer_list<QWidget *>{DBEditFrom, DBEditCC, DBEditG, DBEdit3, dbeRefNumNum})
        l4->addWidget(w);
    l4->addWidget(new QLabel(QStringLiteral("Бланк"), gb0));
    l4->addWidget(dbe01);
    auto *destination = new QLabel(QStringLiteral("для представления в"), gb0);
    destination->setBuddy(dbe122);
    l4->addWidget(destination);
    l4->addWidget(dbe122, 1);
    l4->addWidget(p122);
    grid->addWidget(gb0, ++row, 0);

    // Boxes 3 and 5.
    auto *gb3 = new QGroupBox(QStringLiteral("3. Средства транспорта и маршрут / 5. Служебные отметки"), body);
    auto *l3 = new QGridLayout(gb3);
    dbm3 = memo("dbm3", QStringLiteral("Транспорт"), QStringLiteral("Средства транспорта и маршрут следования"));
    dbm4 = memo("dbm4", QStringLiteral("Поле 5"), QStringLiteral("Для служебных отметок"));
    p3 = pickButton("p3", QStringLiteral("Выбрать фразу поля 3"),
                    QStringLiteral("Поле 3. Средства транспорта и маршрут: вставить фразу из справочника"), &TEditPicks::p3);
    p4 = pickButton("p4", QStringLiteral("Выбрать фразу поля 5"),
                    QStringLiteral("Поле 5. Служебные отметки: вставить фразу из справочника"), &TEditPicks::p4);
    l3->addWidget(dbm3, 0, 0);
    l3->addWidget(p3, 0, 1);
    l3->addWidget(dbm4, 1, 0);
    l3->addWidget(p4, 1, 1);
    grid->addWidget(gb3, ++row, 0);

    // Goods rows (boxes 6 to 11): a stack of panels, one per row; the current row's panel
    // holds the boxes and their buttons.
    auto *gbD = new QGroupBox(QStringLiteral("6-11. Товарные позиции"), body);
    auto *lD = new QVBoxLayout(gbD);
    auto *goodsEditor = new QWidget;
    auto *lE = new QGridLayout(goodsEditor);
    lE->setContentsMargins(0, 0, 0, 0);
    // Makes a memo bound to one column of m_cdsD, so it shows and edits the data set's current
    // row. The save reads the rows from the data set and not from these boxes.
    const auto dataMemo = [this](const char *name, const QString &column, const QString &caption) {
        auto *m = new TbnTntDBMemo(this);
        m->setObjectName(QString::fromLatin1(name));
        m->setAccessibleName(caption);
        m->setTabChangesFocus(true);
        m->TypeBlob = edsWideString;
        m->SetDataSource(m_cdsD.get());
        m->SetDataField(column);
        m->setFixedHeight(56);
        m->installEventFilter(this);
        m->viewport()->installEventFilter(this);
        connect(m, &TbnTntDBMemo::Changed, this, [this, m] { aChangeExecute(m); });
        return m;
    };
    QList<TGoodsPanels::Box> goodsBoxes;
    for (std::size_t i = 0; i < std::size(kGoodsBoxes); ++i) {
        const GoodsBox &box = kGoodsBoxes[i];
        const QString &column = StoreSchema::goodsColumnNames().at(qsizetype(i));
        // Index i ties together the control, its column and its caption. The cell calls below take
        // captions from goodsBoxes by the same index, so a new order in kGoodsBoxes has to be
        // carried over there.
        this->*box.control = dataMemo(box.name, column, QString::fromUtf16(box.label));
        goodsBoxes.append({column, QString::fromUtf16(box.caption)});
    }
    dbe102->setToolTip(dbe101->toolTip());
    p72 = pickButton("p72", QStringLiteral("Выбрать вид упаковки"),
                     QStringLiteral("Поле 7. Вид упаковки: выбрать из справочника"), &TEditPicks::p72);
    p8 = pickButton("p8", QStringLiteral("Выбрать товар"),
                    QStringLiteral("Поле 8. Описание товара: выбрать из товарной номенклатуры"), &TEditPicks::p8);
    p9 = pickButton("p9", QStringLiteral("Выбрать критерий происхождения"),
                    QStringLiteral("Поле 9. Критерий происхождения: выбрать из справочника"), &TEditPicks::p9);
    p72add = addButton("p72add", QStringLiteral("Добавить вид упаковки в справочник"), &TEditPicks::p72add);
    p8add = addButton("p8add", QStringLiteral("Добавить товар в справочник"), &TEditPicks::p8add);
    pCopy72 = button("pCopy72", QStringLiteral("⇊"), QStringLiteral("Вид упаковки во все позиции"));
    pCopy8 = button("pCopy8", QStringLiteral("⇊"), QStringLiteral("Описание товара во все позиции"));
    pCopy9 = button("pCopy9", QStringLiteral("⇊"), QStringLiteral("Критерий происхождения во все позиции"));
    connect(pCopy72, &QToolButton::clicked, this, [this] { guarded("dbcgDataClick", [this] { CopyToAll(QStringLiteral("d72")); }); });
    connect(pCopy8, &QToolButton::clicked, this, [this] { guarded("dbcgDataClick", [this] { CopyToAll(QStringLiteral("d8")); }); });
    connect(pCopy9, &QToolButton::clicked, this, [this] { guarded("dbcgDataClick", [this] { CopyToAll(QStringLiteral("d9")); }); });
    const auto cell = [&](QWidget *w, int r, int c, std::initializer_list<QWidget *> tools, const QString &label) {
        auto *box = new QWidget(goodsEditor);
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        auto *h = new QHBoxLayout;
        auto *caption = new QLabel(label, box);
        caption->setBuddy(w);
        h->addWidget(caption, 1);
        for (QWidget *t : tools)
            h->addWidget(t);
        v->addLayout(h);
        v->addWidget(w);
        lE->addWidget(box, r, c, Qt::AlignTop);
    };
    cell(dbe6, 0, 0, {}, goodsBoxes.at(0).caption);
    cell(dbe71, 0, 1, {}, goodsBoxes.at(1).caption);
    cell(dbe72, 0, 2, {p72, p72add, pCopy72}, goodsBoxes.at(2).caption);
    cell(dbm8, 0, 3, {p8, p8add, pCopy8}, goodsBoxes.at(3).caption);
    cell(dbe9, 1, 0, {p9, pCopy9}, goodsBoxes.at(4).caption);
    cell(dbe101, 1, 1, {}, goodsBoxes.at(5).caption);
    cell(dbe102, 1, 2, {}, goodsBoxes.at(6).caption);
    cell(dbm11, 1, 3, {}, goodsBoxes.at(7).caption);
    // Column 3, with the goods description and the invoice, gets three of the six shares of width:
    // of 600 pixels it takes about 300 and the others about 100 each.
    for (int c = 0; c < 4; ++c)
        lE->setColumnStretch(c, c == 3 ? 3 : 1);
    // Replaces the height of 56 given by dataMemo, as the description is the longest text of a
    // row.
    dbm8->setFixedHeight(120);
    // Tab goes through a goods row's boxes in their order, each box followed by its buttons.
    const QList<QWidget *> goodsOrder = {dbe6, dbe71, dbe72, p72, p72add, pCopy72, dbm8, p8, p8add, pCopy8,
                                         dbe9, p9, pCopy9, dbe101, dbe102, dbm11};
    // Links neighbours pair by pair: 15 calls chain the 16 widgets. A new box or button has to be
    // put into goodsOrder at its place, or Tab will not meet it there.
    for (qsizetype i = 1; i < goodsOrder.size(); ++i)
        QWidget::setTabOrder(goodsOrder.at(i - 1), goodsOrder.at(i));
    // Built after the boxes and their cells, since it is given the finished goodsEditor to place
    // in the current row's panel.
    dbcgData = new TGoodsPanels(*m_cdsD, goodsEditor, goodsBoxes, gbD);
    dbcgData->setObjectName(QStringLiteral("dbcgData"));
    dbcgData->viewport()->installEventFilter(this);
    dbcgData->setAccessibleName(QStringLiteral("Товарные позиции"));
    dbcgData->setMinimumHeight(430);
    lD->addWidget(dbcgData);
    pAdd = button("pAdd", QStringLiteral("+"), QStringLiteral("Создать новую товарную позицию"));
    pInsert = button("pInsert", QStringLiteral("^"), QStringLiteral("Вставить товарную позицию перед текущей"));
    pUp = button("pUp", QStringLiteral("↑"), QStringLiteral("Переместить товарную позицию выше"));
    pDown = button("pDown", QStringLiteral("↓"), QStringLiteral("Переместить товарную позицию ниже"));
    pDel = button("pDel", QStringLiteral("x"), QStringLiteral("Удалить товарную позицию"));
    connect(pAdd, &QToolButton::clicked, this, [this] { guarded("pAddClick", [this] { pAddClick(); }); });
    connect(pInsert, &QToolButton::clicked, this, [this] { guarded("pInsertClick", [this] { pInsertClick(); }); });
    connect(pUp, &QToolButton::clicked, this, [this] { guarded("pUpClick", [this] { MoveGoods(-1); }); });
    connect(pDown, &QToolButton::clicked, this, [this] { guarded("pDownClick", [this] { MoveGoods(1); }); });
    connect(pDel, &QToolButton::clicked, this, [this] { guarded("pDelClick", [this] { pDelClick(); }); });
    auto *buttons = new QHBoxLayout;
    for (QToolButton *b : {pAdd, pInsert, pUp, pDown, pDel}) {
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    lD->addLayout(buttons);
    grid->addWidget(gbD, ++row, 0);

    // Box 12.
    auto *gb12 = new QGroupBox(QStringLiteral("12. Заключение"), body);
    auto *l12 = new QGridLayout(gb12);
    dbm111 = memo("dbm111", QStringLiteral("Поле 12. Наименование палаты"), QStringLiteral("Наименование палаты"));
    // Not for typing: FormShow fills it from the run's AddressTPP, and boxes() passes that text on
    // to the save as d111.
    dbm111->setReadOnly(true);
    dbePeople = edit("dbePeople", QStringLiteral("Поле 12. Ф.И.О."));
    dbe112 = edit("dbe112", QStringLiteral("Поле 12. Дата"));
    readOnly(dbe112);
    p112 = button("p112", QStringLiteral("..."), QStringLiteral("Выбрать дату поля 12"),
                  QStringLiteral("Поле 12. Дата: выбрать в календаре"));
    connect(p112, &QToolButton::clicked, this, [this] { guarded("p112Click", [this] { p112Click(); }); });
    l12->addWidget(dbm111, 0, 0, 1, 3);
    l12->addWidget(dbePeople, 1, 0);
    l12->addWidget(dbe112, 1, 1);
    l12->addWidget(p112, 1, 2);
    grid->addWidget(gb12, ++row, 0);

    // Box 13.
    auto *gb13 = new QGroupBox(QStringLiteral("13. Заявитель"), body);
    auto *l13 = new QGridLayout(gb13);
    dbe121 = edit("dbe121", QStringLiteral("Поле 13. Произведено в..."));
    readOnly(dbe121);
    p121 = pickButton("p121", QStringLiteral("Выбрать страну происхождения"),
                      QStringLiteral("Поле 13. Произведено в: выбрать страну происхождения из справочника"), &TEditPicks::p121);
    People13 = edit("People13", QStringLiteral("Поле 13. Ф.И.О."));
    dbe123 = edit("dbe123", QStringLiteral("Поле 13. Дата"));
    readOnly(dbe123);
    p123 = button("p123", QStringLiteral("..."), QStringLiteral("Выбрать дату поля 13"),
                  QStringLiteral("Поле 13. Дата: выбрать в календаре"));
    connect(p123, &QToolButton::clicked, this, [this] { guarded("p123Click", [this] { p123Click(); }); });
    l13->addWidget(dbe121, 0, 0);
    l13->addWidget(p121, 0, 1);
    l13->addWidget(People13, 1, 0);
    l13->addWidget(dbe123, 2, 0);
    l13->addWidget(p123, 2, 1);
    grid->addWidget(gb13, ++row, 0);

    // Box 14.
    auto *gb14 = new QGroupBox(QStringLiteral("14. Акт экспертизы"), body);
    auto *l14 = new QGridLayout(gb14);
    CheckBox_actPresent = new QCheckBox(QStringLiteral("Акт отсутствует"), gb14);
    CheckBox_actPresent->setObjectName(QStringLiteral("CheckBox_actPresent"));
    CheckBox_actPresent->setAccessibleName(CheckBox_actPresent->text());
    // toggled is also emitted when code changes the check mark, which is why FormShow blocks the
    // signals while it sets it.
    connect(CheckBox_actPresent, &QCheckBox::toggled, this,
            [this] { guarded("CheckBox_actPresentClick", [this] { CheckBox_actPresentClick(); }); });
    Label_actNumber = new QLabel(QStringLiteral("Номер акта"), gb14);
    Label_actDate = new QLabel(QStringLiteral("Дата акта"), gb14);
    Memo_actNumber = memo("Memo_actNumber", QStringLiteral("Номер акта"), QStringLiteral("Номер акта экспертизы"));
    Edit_actDate = edit("Edit_actDate", QStringLiteral("Дата акта"));
    readOnly(Edit_actDate);
    Label_actNumber->setBuddy(Memo_actNumber);
    Label_actDate->setBuddy(Edit_actDate);
    l14->addWidget(CheckBox_actPresent, 0, 0, 1, 2);
    l14->addWidget(Label_actNumber, 1, 0);
    l14->addWidget(Memo_actNumber, 1, 1);
    l14->addWidget(Label_actDate, 2, 0);
    l14->addWidget(Edit_actDate, 2, 1);
    grid->addWidget(gb14, ++row, 0);

    // Hints of the box being entered.
    pInfo = new QWidget(this);
    pInfo->setObjectName(QStringLiteral("pInfo"));
    auto *li = new QHBoxLayout(pInfo);
    iInfo = new QLabel(pInfo);
    iInfo->setObjectName(QStringLiteral("iInfo"));
    iInfo->setAccessibleName(QStringLiteral("Высота подсказки"));
    iInfo->setToolTip(QStringLiteral("Двойной щелчок увеличивает или уменьшает подсказку"));
    iInfo->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    iInfo->setAlignment(Qt::AlignTop);
    iInfo->installEventFilter(this);
    li->addWidget(iInfo);
    mInfo = new QPlainTextEdit(pInfo);
    mInfo->setObjectName(QStringLiteral("mInfo"));
    mInfo->setAccessibleName(QStringLiteral("Подсказка"));
    mInfo->setReadOnly(true);
    mInfo->setFixedHeight(kInfoHeight);
    li->addWidget(mInfo);
    // Its room stays while it is hidden: the form above never moves under the mouse.
    QSizePolicy keep = pInfo->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    pInfo->setSizePolicy(keep);
    pInfo->setVisible(false);
    outer->addWidget(pInfo);
}

// ---------------------------------------------------------------------------------------------
// Small helpers

void TfEditSQLite::guarded(const char *handler, const std::function<void()> &body)
{
    // Keeps an exception of a handler from passing through Qt's event loop. It is logged under the
    // handler's name and the user sees no message, so a handler that must tell the user has to do
    // so itself.
    try {
        body();
    } catch (const std::exception &e) {
        LogError(kContext + QString::fromLatin1(handler), messageOf(e));
    }
}

// Runs the picker wired to a button, giving it the whole form to fill. With no picker wired it
// only says so in the status bar, and the boxes stay as they are.
void TfEditSQLite::pick(const char *name, const TEditPicks::Slot &slot)
{
    if (!slot) {
        if (Hooks.statusText)
            Hooks.statusText(QStringLiteral("Справочник пока недоступен"));
        return;
    }
    // The temporary byte array lives until the end of this full expression, so the pointer stays
    // valid during the whole guarded call. Button p3 is logged as p3Click.
    guarded((QString::fromLatin1(name) + QStringLiteral("Click")).toLatin1().constData(), [this, &slot] { slot(*this); });
}

// Also turns viewing and printing off, since they would not show the unsaved edits. They come back
// after a save that shows the certificate in the register, or when the form is hidden.
void TfEditSQLite::markChanged()
{
    Modified = true;
    if (Hooks.enableViewPrint)
        Hooks.enableViewPrint(false);
}

// The hint is simply the widget's tool tip. A null sender or a widget without a tip empties the
// panel and hides it.
void TfEditSQLite::showInfo(QWidget *sender)
{
    mInfo->setPlainText(sender ? sender->toolTip() : QString());
    pInfo->setVisible(!mInfo->toPlainText().isEmpty());
}

// One notch (120) moves the form 60 pixels, wherever the mouse is over it, the goods stack
// included; while a long memo has the focus the wheel goes to that memo.
bool TfEditSQLite::formWheel(QObject *watched, QWheelEvent *event)
{
    // WheelScrollsForm is set by the last watched widget that took the focus. Returning true
    // consumes the event, so a memo under the mouse does not scroll as well.
    if (WheelScrollsForm) {
        QScrollBar *bar = sbEdit->verticalScrollBar();
        // Turning the wheel down gives -120, which adds 60 to the bar's value; the bar itself
        // keeps the value within its range.
        bar->setValue(bar->value() - event->angleDelta().y() / 2);
        return true;
    }
    auto *memo = qobject_cast<QPlainTextEdit *>(QApplication::focusWidget());
    // With the mouse already over the focused memo, the event goes its normal way. This test also
    // ends the forwarding below: the event sent on passes this filter again with the memo's
    // viewport as watched, and gets false.
    if (!memo || watched == memo->viewport())
        return false;
    QCoreApplication::sendEvent(memo->viewport(), event);
    return true;
}

bool TfEditSQLite::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && formWheel(watched, static_cast<QWheelEvent *>(event))) {
        return true;
    } else if (event->type() == QEvent::FocusIn) {
        if (auto *w = qobject_cast<QWidget *>(watched)) {
            // Focus in one of these seven long memos gives the wheel to the memo; focus in any
            // other watched widget gives it back to the form.
            WheelScrollsForm = !(w == dbeSender || w == dbeExporter || w == dbeRecipient || w == dbeImporter || w == dbm3
                                 || w == dbm4 || w == dbm8);
            showInfo(w);
        }
    } else if (event->type() == QEvent::FocusOut && (watched == dbeSender || watched == dbeRecipient)) {
        // The cast holds because the condition has just compared watched with two plain memos. The
        // event is not consumed, so the memo still handles its loss of focus.
        dbeFirstExit(static_cast<QPlainTextEdit *>(watched));
    } else if (event->type() == QEvent::MouseButtonDblClick && watched == iInfo) {
        // Switches between 50 and 100 pixels; any height other than 50 goes back to 50.
        mInfo->setFixedHeight(mInfo->height() == kInfoHeight ? 2 * kInfoHeight : kInfoHeight);
        return true;
    } else if (event->type() == QEvent::MouseButtonRelease && watched == Edit_actDate && !Edit_actDate->isHidden()) {
        // The date box is read-only, so a click on it opens the calendar. The event then goes on
        // to the base class as usual.
        guarded("Edit_actDateClick", [this] { Edit_actDateClick(); });
    }
    return PageForm::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Showing

void TfEditSQLite::showEvent(QShowEvent *event)
{
    PageForm::showEvent(event);
    // Every show event fills the boxes again from the edit buffer, so texts that were only in the
    // boxes are replaced.
    FormShow();
}

// Clears the hint, so the next show starts without it, and gives back viewing and printing, which
// markChanged may have turned off.
void TfEditSQLite::hideEvent(QHideEvent *event)
{
    PageForm::hideEvent(event);
    mInfo->clear();
    pInfo->setVisible(false);
    if (Hooks.enableViewPrint)
        Hooks.enableViewPrint(true);
}

// True lets the user leave the page. Modified is passed by reference: after "Yes" the save clears
// it only once the certificate is stored, so a refused save leaves it set and the answer is false.
bool TfEditSQLite::canLeave()
{
    if (!Modified)
        return true;
    mInfo->setPlainText(GetCaption(msgUnsavedChangesPending));
    pInfo->setVisible(true);
    return LeaveUnsaved(Modified, [this] { aOKExecute(); });
}

// Fills the boxes from the edit buffer and the goods rows from the store, then sets what may be
// edited and whether the form counts as changed. A failure is logged and shown, and the boxes
// filled up to then keep their new texts.
void TfEditSQLite::FormShow()
{
    BeginSession();
    if (m_run.EditMode == emNone)
        ShowRefusal(msgEditorWithoutMode);
    else if (m_run.EditMode == emUnsupported)
        ShowRefusal(msgEditorModeUnsupported);
    // Used only in the log, to tell how far the filling got. The numbers do not rise evenly: step
    // 7 runs after step 11 because it needs the date set there.
    int step = 0;
    try {
        // What the form puts into the boxes is no change of the user's.
        const QScopedValueRollback cleaning(m_cleaning, true);
        ParamQuery &b = m_certs.Buffer();
        mInfo->clear();
        step = 2;
        dbe01->setText(padded(QString::number(BufferInteger(b.value(CertParam::d01))), 7));
        step = 3;
        QString number = BufferText(b.value(CertParam::RefereceNo));
        // The fifth character is the year digit, so a shorter number is left alone. In 2024
        // RUBY3001000042 becomes RUBY4001000042, and the buffer gets the new number at once.
        if (number.size() >= 5) {
            number[4] = QChar(u'0' + today().year() % 10);
            b.setValue(CertParam::RefereceNo, number);
        }
        step = 4;
        const QList<QPair<QPlainTextEdit *, int>> memos = {{dbeSender, CertParam::Sender}, {dbeExporter, CertParam::Exporter},
                                                            {dbeRecipient, CertParam::Recipient}, {dbeImporter, CertParam::Importer},
                                                            {dbm3, CertParam::d3}, {dbm4, CertParam::d4}};
        for (const auto &[m, p] : memos)
            m->setPlainText(BufferWide(b.value(p)));
        step = 5;
        dbePeople->setText(BufferText(b.value(CertParam::People)));
        step = 6;
        DBEditCC->setText(BufferText(b.value(CertParam::RefNumCC)));
        step = 8;
        // Taken from the run and not from the buffer, so the box shows the chamber at work now:
        // number 1 appears as 001.
        DBEdit3->setText(padded(QString::number(m_run.TppNumber), 3));
        step = 9;
        dbeRefNumNum->setText(padded(QString::number(BufferInteger(b.value(CertParam::RefNumNum))), 6));
        step = 10;
        dbm111->setPlainText(m_run.AddressTPP);
        step = 11;
        const QDate d112 = BufferDate(b.value(CertParam::d112));
        // Without a stored date box 12 proposes today, while box 13 below stays empty and has to
        // be chosen before a save can succeed.
        dbe112->setText(dateText(d112.isValid() ? d112 : today()));
        step = 7;
        // Read back from the box 12 date just shown, so it must come after it: 15.03.2024 gives 4.
        DBEditG->setText(QString::number(readDate(dbe112->text()).year() % 10));
        step = 12;
        dbe121->setText(BufferText(b.value(CertParam::d121)));
        dbe122->setText(BufferText(b.value(CertParam::d122)));
        step = 13;
        dbe123->setText(dateText(BufferDate(b.value(CertParam::d123))));
        step = 14;
        People13->setText(BufferText(b.value(CertParam::People13)));
        const TBox14 box14 = ReadBox14(b);
        const bool noAct = box14.noAct;
        {
            // Without the blocker a changed check mark would run CheckBox_actPresentClick, which
            // marks the form changed.
            const QSignalBlocker block(CheckBox_actPresent);
            CheckBox_actPresent->setChecked(noAct);
        }
        Edit_actDate->setText(dateText(box14.date));
        Memo_actNumber->setPlainText(box14.number);
        for (QWidget *w : std::initializer_list<QWidget *>{Edit_actDate, Memo_actNumber, Label_actNumber, Label_actDate})
            w->setVisible(!noAct);
        step = 15;
        // Closing and creating the data set again drops the goods rows of the certificate shown
        // before.
        m_cdsD->Close();
        m_cdsD->CreateDataSet();
        if (m_run.EditMode != emNew) {
            step = 17;
            // Where the goods come from: in edit mode the certificate being edited, if its id is
            // known; otherwise the register's current one, such as the certificate being copied.
            // With neither, the goods list stays empty.
            std::optional<qint64> source;
            if (m_run.EditMode == emEdit && m_run.EditId != 0)
                source = m_run.EditId;
            else if (Hooks.registerCurrent)
                source = Hooks.registerCurrent();
            if (source)
                loadGoods(*source);
        }
        step = 20;
        // Appending left the cursor at the last row; the form opens on the first goods row.
        m_cdsD->First();
        step = 21;
        SetEnableActions();
        step = 22;
        pInfo->setVisible(!mInfo->toPlainText().isEmpty());
        step = 23;
        const bool fresh = MakesCertificateAnew(m_run.EditMode);
        // A certificate made from another one (a copy, a duplicate, a replacement) is what the clerk
        // chose to make: leaving it unsaved asks. A new one holds nothing of the clerk's until a box
        // is typed into or picked, so one left at once goes without a question and writes nothing.
        Modified = fresh && m_run.EditMode != emNew;
        // A certificate made anew is not stored yet, so viewing and printing are offered only for
        // one that was opened.
        if (Hooks.enableViewPrint)
            Hooks.enableViewPrint(!fresh);
        // A certificate begun now is typed from its first box. (Not one opened to be looked at:
        // leaving box 1 appends its blank, which would count as a change.)
        if (fresh)
            focusBox(dbeSender);
    } catch (const std::exception &e) {
        // The number after "этап" is the last step begun, which narrows the failure down to a few
        // boxes.
        LogError(kContext + QStringLiteral("FormShow"), QStringLiteral("этап %1:%2").arg(step).arg(messageOf(e)));
        Platform::showMessage(GetCaption(msgEditorFormFailed), ProgramName, MsgIcon::Error, {MsgButton::Ok}, MsgButton::Ok);
        return;
    }
}

// Appends the stored goods rows of one certificate to the data set. It does not clear it first;
// FormShow does that just before the call.
void TfEditSQLite::loadGoods(qint64 certificateId)
{
    // Keeps the panels from redrawing for each row appended. It must be paired with EnableControls
    // on every way out, hence the catch that enables them and throws again.
    m_cdsD->DisableControls();
    try {
        Statement q = m_store.goodsQuery(certificateId);
        while (q.step()) {
            QVariantList row;
            // The values are collected in the order of the data set's fields, because AppendRecord
            // assigns them by position.
            for (const QString &c : StoreSchema::goodsColumnNames()) {
                const QVariant v = q.columnValue(c);
                // Null stays null and does not turn into an empty text; goodsRows keeps the same
                // difference on the way back to the store.
                if (v.isNull())
                    row.append(QVariant());
                else if (v.typeId() == QMetaType::QByteArray)
                    row.append(v);
                else
                    row.append(Platform::wideToBlob(v.toString()));   // a text column written elsewhere
            }
            m_cdsD->AppendRecord(row);
        }
    } catch (...) {
        m_cdsD->EnableControls();
        throw;
    }
    m_cdsD->EnableControls();
}

// Decides what may be edited from the run, the register's current certificate and the edit mode.
// It has to run again when one of these changes, as it works on their values at the call.
void TfEditSQLite::SetEnableActions()
{
    m_boxesEditable = false;
    if (!m_run.WorkStopped) {
        // No register hook or no current certificate gives no status, and the boxes stay locked
        // unless the certificate is being made anew. A stopped run skips both tests, so nothing is
        // unlocked.
        const std::optional<int> status = RegisterStatus(m_store, Hooks);
        m_boxesEditable = status && IsDraftStatus(*status);
        // A duplicate's boxes stay the original's (DuplicateEdit below).
        if (MakesCertificateAnew(m_run.EditMode))
            m_boxesEditable = true;
    }
    // A duplicate is made anew, so m_boxesEditable is true for it, yet its boxes are locked here.
    // Controls outside the lists below, such as the blank number and the names, are not touched.
    const bool e = m_boxesEditable && !m_run.DuplicateEdit;
    for (QWidget *w : std::initializer_list<QWidget *>{pSelectSenderExporter, pSelectRecipientImporter, p121, p122, p3, p4, p72, p8,
                                                      p9, PSenderByExporter, PRecipientByImporter, dbeSender, dbeExporter,
                                                      dbeRecipient, dbeImporter, dbm3, dbm4, dbe71, dbe72, dbm8, dbe9, dbe101,
                                                      dbe102, dbm11})
        w->setEnabled(e);
    // The box 13 date is the exception: it stays enabled for a duplicate too.
    dbe123->setEnabled(m_boxesEditable || m_run.DuplicateEdit);
    for (QWidget *w : std::initializer_list<QWidget *>{pAdd, pInsert, pDel, pUp, pDown, pCopy72, pCopy8, pCopy9})
        w->setEnabled(e);
    aDownLoadWord->setEnabled(e);
    // Needs the hook to be set and to report that no download runs; without the hook the action
    // stays off.
    aDownLoadQel->setEnabled(e && Hooks.qelDownloadIdle && Hooks.qelDownloadIdle());
    aOk->setEnabled(!m_run.WorkStopped);
}

// ---------------------------------------------------------------------------------------------
// Changes

void TfEditSQLite::aChangeExecute(QObject *sender)
{
    // Set while the form itself writes into boxes. Without this return, the rewriting of a text
    // below would call this handler again, and filling the form would count as the user's change.
    if (m_cleaning)
        return;
    // Finds the limit by object name in the two tables and only informs: the text is not cut, and
    // the message comes again with each further change while the text is too long.
    const auto warnLength = [](const QObject *box, const QString &text) {
        const auto warn = [&](const char *name, int limit, const char16_t *label) {
            if (box->objectName() == QLatin1String(name) && text.size() > limit)
                Platform::showMessage(GetCaptionFmt(msgFindingTextTooLong, {QString(), QString::fromUtf16(label)}), ProgramName,
                                      MsgIcon::Information, {MsgButton::Ok}, MsgButton::Ok);
        };
        for (const BoxLimit &l : kLimits)
            warn(l.name, l.limit, l.label);
        for (std::size_t i = 0; i < std::size(kGoodsBoxes); ++i)
            warn(kGoodsBoxes[i].name, StoreSchema::GoodsColumns[i].limit, kGoodsBoxes[i].label);
    };
    {
        // Ends with this block, before markChanged. The rollback also restores the flag if one of
        // the calls throws.
        const QScopedValueRollback cleaning(m_cleaning, true);
        // Tested before the plain memo, because a data-bound memo is a QPlainTextEdit as well: the
        // next branch would take it and skip the row's edit state.
        if (auto *dataMemo = qobject_cast<TbnTntDBMemo *>(sender)) {
            const QString raw = dataMemo->Text();
            const QString cleaned = CleanMemoText(raw);
            if (cleaned != raw) {
                // The bound row has to be in edit state before the cleaned text is set. An empty
                // data set has no row to edit, and a row already being edited or inserted needs no
                // second call.
                if (m_cdsD->State() == DataSetState::Browse && !m_cdsD->IsEmpty())
                    m_cdsD->Edit();
                SetMemoText(dataMemo, cleaned);
            }
            warnLength(dataMemo, cleaned);
        } else if (auto *memo = qobject_cast<QPlainTextEdit *>(sender)) {
            const QString raw = MemoText(memo);
            const QString cleaned = CleanMemoText(raw);
            // Written only when cleaning changed something, since setPlainText drops the memo's
            // undo history.
            if (cleaned != raw)
                SetMemoText(memo, cleaned);
            warnLength(memo, cleaned);
        } else if (auto *edit = qobject_cast<QLineEdit *>(sender)) {
            warnLength(edit, CleanLineBox(edit));
        }
    }
    // Reached for any sender, also the form itself. The setters below use that: they pass this to
    // mark a change after the boxes' own signals have done the cleaning.
    markChanged();
}

// Ends the text with a blank unless it already ends with a blank or a line break, so that what is
// appended later does not stick to the last word. An empty memo stays empty. The added blank goes
// through textChanged and counts as a change.
void TfEditSQLite::dbeFirstExit(QPlainTextEdit *memo)
{
    const QString text = MemoText(memo);
    if (text.isEmpty())
        return;
    const QChar last = text.back();
    if (last != QLatin1Char(' ') && last != QLatin1Char('\r') && last != QLatin1Char('\n'))
        SetMemoText(memo, text + QLatin1Char(' '));
}

void TfEditSQLite::PSenderByExporterClick()
{
    // appendPlainText starts a new paragraph, so the phrase stands on its own line below the
    // sender's text.
    dbeSender->appendPlainText(QStringLiteral("по поручению"));
    aChangeExecute(this);
}

void TfEditSQLite::PRecipientByImporterClick()
{
    dbeRecipient->appendPlainText(QStringLiteral("по поручению"));
    aChangeExecute(this);
}

// Box 1 is the sender and exporter; any other value means the recipient and importer of box 2.
// Both memos are replaced as a whole.
void TfEditSQLite::SetPair(int box, const QString &first, const QString &second)
{
    QPlainTextEdit *a = box == 1 ? dbeSender : dbeRecipient;
    QPlainTextEdit *b = box == 1 ? dbeExporter : dbeImporter;
    // Leaves the focus in the first memo, so leaving it later runs dbeFirstExit on the text just
    // picked.
    a->setFocus();
    SetMemoText(a, first);
    SetMemoText(b, second);
    aChangeExecute(this);
}

// Puts the phrase at the caret and leaves the caret behind it. In "abcd" with the caret at 2, the
// phrase "X" gives "ab X cd" and the caret at 5, just before "cd".
void TfEditSQLite::InsertPhrase(QPlainTextEdit *memo, const QString &phrase)
{
    const int c = memo->textCursor().position();
    const QString text = memo->toPlainText();
    // A blank only where the phrase meets other text: an empty box gets the phrase alone.
    const QString before = c > 0 && !text.at(c - 1).isSpace() ? QStringLiteral(" ") : QString();
    const QString after = c < text.size() && !text.at(c).isSpace() ? QStringLiteral(" ") : QString();
    memo->setPlainText(text.left(c) + before + phrase + after + text.mid(c));
    QTextCursor cursor = memo->textCursor();
    // Setting the text runs the cleaning, which may shorten it; the minimum keeps the caret within
    // what is left.
    cursor.setPosition(qMin(int(memo->toPlainText().size()), c + int(before.size() + phrase.size() + after.size())));
    memo->setTextCursor(cursor);
    aChangeExecute(this);
}

QString TfEditSQLite::GoodsText(const QString &column) const
{
    // An empty data set in browse state has no row to read. A row being inserted does count, even
    // while no other row exists.
    if (m_cdsD->IsEmpty() && m_cdsD->State() == DataSetState::Browse)
        return QString();
    return BlobFieldToWideStr(m_cdsD->FieldByName(column));
}

// Writes one goods column of the current row, creating a row when there is none. The row is left
// in edit state, so several columns can be set one after another without a Post in between.
void TfEditSQLite::SetGoodsText(const QString &column, const QString &text)
{
    if (m_cdsD->State() == DataSetState::Browse) {
        if (m_cdsD->IsEmpty()) {
            m_cdsD->Append();   // posted at once, as "+" does, so that its panel shows it
            m_cdsD->Post();
        }
        m_cdsD->Edit();
    }
    // Cleaned here because the value goes straight into the field and not through a memo's typing.
    SetFieldWideTyped(m_cdsD->FieldByName(column), CleanMemoText(text), edsWideString);
    markChanged();
}

// Changes the country's name, its code and the year digit together, as the code and the digit are
// both parts of the registration number. The digit comes from today's date.
void TfEditSQLite::SetDestination(const QString &countryName, const QString &alpha)
{
    dbe122->setText(countryName);
    DBEditCC->setText(alpha);
    DBEditG->setText(QString::number(today().year() % 10));
    aChangeExecute(this);
}

void TfEditSQLite::SetCountry(const QString &countryName)
{
    dbe121->setText(countryName);
    aChangeExecute(this);
}

// ---------------------------------------------------------------------------------------------
// Goods rows, box 14, dates

// A new row is posted at once, so that its panel is there to be filled.
void TfEditSQLite::pAddClick()
{
    m_cdsD->Append();
    // Posting ends the insert state, so the new row counts as a row of the data set before any box
    // is filled.
    m_cdsD->Post();
    markChanged();
    focusBox(dbe6);
}

void TfEditSQLite::pInsertClick()
{
    // Insert puts the new row before the current one, where pAddClick puts it at the end.
    m_cdsD->Insert();
    m_cdsD->Post();
    markChanged();
    focusBox(dbe6);
}

// The first box from `from` on in the Tab order that takes typing now gets the focus, in view.
void TfEditSQLite::focusBox(QWidget *from)
{
    // isVisibleTo(this) asks whether the box would be seen once the form is, so the test also
    // works while the form is still being shown. Toolbar buttons and the hint panel fail the last
    // condition, as they lie outside the scroll area.
    const auto typable = [this](QWidget *w) {
        const auto *memo = qobject_cast<QPlainTextEdit *>(w);
        const auto *line = qobject_cast<QLineEdit *>(w);
        return ((memo && !memo->isReadOnly()) || (line && !line->isReadOnly())) && w->isEnabled() && w->isVisibleTo(this)
               && sbEdit->widget()->isAncestorOf(w);
    };
    QWidget *w = from;
    // The focus chain is a ring, so coming back to the start means that no box takes typing; the
    // focus then stays where it was.
    while (!typable(w)) {
        w = w->nextInFocusChain();
        if (w == from)
            return;
    }
    w->setFocus(Qt::OtherFocusReason);
    sbEdit->ensureWidgetVisible(w);
}

// Moves the current row by swapping its values with the neighbour's. The cursor is 1-based and the
// rows read are 0-based: on the third row, -1 gives from 2 and to 1. At either end nothing
// happens.
void TfEditSQLite::MoveGoods(int delta)
{
    // Settles a row still being edited before its position and values are read.
    m_cdsD->CheckBrowseMode();
    const int from = m_cdsD->RecNo() - 1;
    const int to = from + delta;
    if (m_cdsD->IsEmpty() || to < 0 || to >= m_cdsD->RecordCount())
        return;
    // Both rows are copied before either is written; otherwise the first write would destroy the
    // values needed for the second.
    QVariantList moved, other;
    for (int f = 0; f < m_cdsD->FieldCount(); ++f) {
        moved << m_cdsD->RowValue(from, f);
        other << m_cdsD->RowValue(to, f);
    }
    const auto write = [this](int row, const QVariantList &values) {
        m_cdsD->SetRecNo(row + 1);
        m_cdsD->Edit();
        for (int f = 0; f < values.size(); ++f)
            m_cdsD->Fields(f).SetValue(values.at(f));
        m_cdsD->Post();
    };
    m_cdsD->DisableControls();
    try {
        write(from, other);
        // Written last, so the cursor ends on the moved row and a further click on the same button
        // moves it on.
        write(to, moved);
    } catch (...) {
        m_cdsD->EnableControls();
        throw;
    }
    m_cdsD->EnableControls();
    markChanged();
}

void TfEditSQLite::pDelClick()
{
    // With no stored row there is still something to delete when a row is just being inserted.
    if (m_cdsD->IsEmpty() && m_cdsD->State() != DataSetState::Insert)
        return;
    m_cdsD->Delete();
    markChanged();
}

// Copies the current row's text into the same column of all rows, after a question whose default
// is No, since it overwrites what the other rows hold.
void TfEditSQLite::CopyToAll(const QString &column)
{
    const QString text = GoodsText(column);
    // An empty text is not copied, so the button cannot clear the column in all rows.
    if (text.isEmpty())
        return;
    if (Platform::showMessage(GetCaptionFmt(msgCopyToEveryGoodsRow, {text}), ProgramName, MsgIcon::Warning, {MsgButton::Yes, MsgButton::No},
                              MsgButton::No)
        != MsgButton::Yes)
        return;
    m_cdsD->CheckBrowseMode();
    // Taken after the pending edit is settled and before the walk, which moves the cursor through
    // all rows; it brings the user back to the row he was on.
    const Bookmark here = m_cdsD->GetBookmark();
    m_cdsD->DisableControls();
    try {
        for (m_cdsD->First(); !m_cdsD->Eof(); m_cdsD->Next()) {
            m_cdsD->Edit();
            SetFieldWideTyped(m_cdsD->FieldByName(column), text, edsWideString);
            // Each row is posted before Next moves on, so no edit is left open when the cursor
            // leaves the row.
            m_cdsD->Post();
        }
        if (m_cdsD->BookmarkValid(here))
            m_cdsD->GotoBookmark(here);
    } catch (...) {
        m_cdsD->EnableControls();
        throw;
    }
    m_cdsD->EnableControls();
    markChanged();
}

// Clears the number and the date whichever way the mark goes, so an act entered before is not
// brought back by unchecking. The fields show only when there is an act.
void TfEditSQLite::CheckBox_actPresentClick()
{
    const bool noAct = CheckBox_actPresent->isChecked();
    {
        // Keeps the two clears from reaching aChangeExecute; the change is marked once, at the
        // end.
        const QScopedValueRollback cleaning(m_cleaning, true);
        Edit_actDate->clear();
        Memo_actNumber->clear();
    }
    for (QWidget *w : std::initializer_list<QWidget *>{Edit_actDate, Memo_actNumber, Label_actNumber, Label_actDate})
        w->setVisible(!noAct);
    markChanged();
}

void TfEditSQLite::p112Click()
{
    const QDate d123 = readDate(dbe123->text());
    // An empty box 13 is allowed, but text that is no date raises; guarded then logs it and the
    // calendar does not open.
    if (!dbe123->text().trimmed().isEmpty() && !d123.isValid())
        throw ECertificateSave(QStringLiteral("Дата поля 13 имеет неправильный формат"));
    const QDate now = today();
    // The earliest day offered is two months back or the box 13 date, whichever is later; the day
    // proposed is today or that date, whichever is later. On 15.05.2024 with box 13 at 10.05.2024
    // the calendar starts at 10.05 and proposes 15.05; with box 13 at 20.05 both are 20.05.
    QDate lower = std::max(now.addMonths(-2), d123.isValid() ? d123 : now.addMonths(-2));
    QDate proposal = std::max(d123.isValid() ? d123 : now, now);
    if (lower > proposal)
        lower = proposal;
    QDate chosen = proposal;
    if (SelectDateDlg(chosen, lower) == 1) {
        dbe112->setText(dateText(chosen));
        aChangeExecute(this);
    }
    DBEditG->setText(QString::number(chosen.year() % 10));
}

// Sets the box 13 date, at most 365 days back, and moves box 12 along so that it is not earlier
// than box 13. Dismissing the calendar changes neither.
void TfEditSQLite::p123Click()
{
    QDate chosen = today();
    if (SelectDateDlg(chosen, today().addDays(-365)) != 1)
        return;
    dbe123->setFocus();
    dbe123->setText(dateText(chosen));
    const QDate d112 = readDate(dbe112->text());
    // On 15.05.2024, choosing 01.02.2024 with box 12 empty gives 15.03.2024 for box 12, the
    // two-month bound; a box 12 date of 20.05.2024 is later than both and stays.
    QDate latest = std::max(chosen, today().addMonths(-2));
    if (d112.isValid())
        latest = std::max(latest, d112);
    dbe112->setText(dateText(latest));
    aChangeExecute(this);
}

void TfEditSQLite::Edit_actDateClick()
{
    // A dismissed calendar gives no value, and the date in the box stays.
    if (const std::optional<QDate> chosen = PickActDate(today())) {
        Edit_actDate->setText(dateText(*chosen));
        aChangeExecute(this);
    }
}

// ---------------------------------------------------------------------------------------------
// Leaving and saving

void TfEditSQLite::aCancelExecute()
{
    // Ends the edit without asking. Both flags are cleared before the hooks run, so if the switch
    // to the list asks canLeave, it answers true at once.
    m_run.DuplicateEdit = false;
    Modified = false;
    if (Hooks.mainEnableActions)
        Hooks.mainEnableActions();
    if (Hooks.showList)
        Hooks.showList();
}

QString TfEditSQLite::blankText() const
{
    return dbe01->text();
}

// Box 14 is not part of TCertificateBoxes, so each pass writes it separately after the others. A
// date box without a readable date is stored as day 0.
void TfEditSQLite::fillBox14()
{
    WriteBox14(m_certs.Buffer(), {CheckBox_actPresent->isChecked(), MemoText(Memo_actNumber), readDate(Edit_actDate->text())});
}

// Takes the texts as they stand, without checks. Memos go through MemoText for their CR LF breaks;
// cleaning and conversion happen when the passes write them into the buffer.
TCertificateBoxes TfEditSQLite::boxes() const
{
    TCertificateBoxes x;
    x.blank = dbe01->text();
    x.cc = DBEditCC->text();
    x.yearDigit = DBEditG->text();
    x.region = DBEdit3->text();
    x.sequence = dbeRefNumNum->text();
    x.sender = MemoText(dbeSender);
    x.exporter = MemoText(dbeExporter);
    x.recipient = MemoText(dbeRecipient);
    x.importer = MemoText(dbeImporter);
    x.d3 = MemoText(dbm3);
    x.d4 = MemoText(dbm4);
    x.d111 = MemoText(dbm111);
    x.d112 = dbe112->text();
    x.d121 = dbe121->text();
    x.d122 = dbe122->text();
    x.d123 = dbe123->text();
    x.people = dbePeople->text();
    x.people13 = People13->text();
    return x;
}

bool TfEditSQLite::fillFirstPass()
{
    // False means the user has already been told; box 14 is then not written and the save stops.
    if (!FillBoxesFirstPass(m_certs.Buffer(), boxes()))
        return false;
    fillBox14();
    return true;
}

// An exception from the boxes goes straight on to SaveCertificate, which stores nothing and shows
// the message. On success box 14 is written again, as the status check may have changed the
// buffer.
void TfEditSQLite::fillSecondPass()
{
    FillBoxesSecondPass(m_certs.Buffer(), boxes());
    fillBox14();
}

QList<TGoodsRow> TfEditSQLite::goodsRows()
{
    // The rows are read where they stand, without moving the cursor: a cursor walk would redraw
    // the goods panels for every row and again at its end.
    m_cdsD->CheckBrowseMode();
    // The field indexes are looked up once, in the column order the store's save expects, and then
    // used for all rows.
    std::vector<int> fields;
    for (const QString &column : StoreSchema::goodsColumnNames())
        fields.push_back(m_cdsD->FieldByName(column).Index());
    QList<TGoodsRow> rows;
    for (int row = 0; row < m_cdsD->RecordCount(); ++row) {
        TGoodsRow values;
        for (const int field : fields) {
            const QVariant v = m_cdsD->RowValue(row, field);
            // An invalid variant stays null; everything else is decoded from its blob into text,
            // the reverse of what loadGoods does.
            values << (v.isValid() ? QVariant(Platform::blobToWide(v.toByteArray())) : QVariant());
        }
        rows << values;
    }
    return rows;
}

// Hands the shared save its steps as callbacks on this form. SaveCertificate runs them before it
// returns, so capturing this is enough. It reports and logs exceptions itself, which is why the
// call is not wrapped in guarded.
void TfEditSQLite::aOKExecute()
{
    TSaveSteps steps;
    steps.context = kContext + QStringLiteral("aOKExecute");
    steps.firstPass = [this] { return fillFirstPass(); };
    steps.secondPass = [this] { fillSecondPass(); };
    steps.goods = [this] { return goodsRows(); };
    // Serves only the event log's entry, without the home country's code; the number that is
    // stored comes from boxes().
    steps.number = [this] { return DBEditCC->text() + DBEditG->text() + DBEdit3->text() + dbeRefNumNum->text(); };
    steps.blank = [this] { return blankText(); };
    // Runs only after the commit. After a refusal or a rollback Modified stays true, and canLeave
    // relies on that to keep the page.
    steps.saved = [this] { Modified = false; };
    steps.cancel = [this] { aCancelExecute(); };
    SaveCertificate(m_certs, Hooks, steps);
}
