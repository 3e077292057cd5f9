// Tests of the form layout file: window bounds, splitter panes and grid columns saved and
// restored, one element per window, damaged files kept aside, the system-wide fallback.
#include "Globals/codfile/FileHelpers.h"
#include "Globals/layout/FormParams.h"
#include "tests/support/KillPoints.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

// Gives empty bytes when the file cannot be opened, so a missing file and an empty one look the
// same to the caller.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE returns from this helper only: a failed open marks the test as failed, yet the
// caller goes on with its next line. The folder is made first because QFile::open does not create
// missing folders. The local QFile is flushed and closed on return, before the code under test
// opens the path.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The Name attributes of the root's children, in file order.
QStringList formsIn(const QString &path)
{
    pugi::xml_document doc;
    const QByteArray bytes = readAll(path);
    // A parse failure becomes a made-up name instead of an empty list, so a failed expectation
    // prints it and a broken file is not mistaken for one without windows.
    if (!doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size())))
        return {QStringLiteral("(unreadable)")};
    QStringList names;
    for (pugi::xml_node n : doc.document_element().children())
        names << QString::fromUtf8(n.attribute("Name").value());
    return names;
}

// Every name in the folder, hidden ones too.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A window much like the program's working forms: a free panel, a splitter with a string grid,
// a data grid with named fields, a toolbar and a search box placed by a layout.
struct Form
{
    // Every control is owned by its Qt parent below the window, so the raw pointers are valid only
    // as long as the window lives. The fixed geometries give each test known starting bounds.
    // Passing false for withExtra builds a form that has lost a control which an earlier save may
    // have stored.
    explicit Form(const QString &name, bool withExtra = true)
    {
        window = std::make_unique<QWidget>();
        window->setObjectName(name);
        window->resize(500, 400);

        panel = new QFrame(window.get());
        panel->setObjectName(QStringLiteral("pnlTop"));
        panel->setGeometry(0, 0, 500, 40);

        auto *box = new QWidget(panel); // unnamed: its named children belong to the panel
        box->setGeometry(0, 0, 300, 30);
        auto *boxLayout = new QVBoxLayout(box);
        search = new QLineEdit(box);
        search->setObjectName(QStringLiteral("edSearch"));
        boxLayout->addWidget(search);

        splitter = new QSplitter(Qt::Horizontal, window.get());
        splitter->setObjectName(QStringLiteral("spMain"));
        splitter->setGeometry(0, 40, 500, 200);
        // Widgets constructed with the splitter as parent become its panes in the order of
        // creation: pnlLeft is pane 0 and the string grid pane 1, which is the order used by
        // setSizes() and sizes().
        auto *left = new QWidget(splitter);
        left->setObjectName(QStringLiteral("pnlLeft"));
        grid = new QTableWidget(2, 3, splitter);
        grid->setObjectName(QStringLiteral("sgGoods"));

        model = new QStandardItemModel(0, 3, window.get());
        const char *fields[] = {"CODE", "NAME", "EN"};
        // The field name is kept in the header data of the logical column, so it stays with its
        // column when the header sections are moved; dbOrder() depends on that.
        for (int c = 0; c < 3; ++c)
            model->setHeaderData(c, Qt::Horizontal, QString::fromLatin1(fields[c]), kFieldNameRole);
        dbGrid = new QTableView(window.get());
        dbGrid->setObjectName(QStringLiteral("dbgDict"));
        dbGrid->setModel(model);
        dbGrid->setGeometry(0, 240, 500, 160);

        // Both the toolbar and its button have names, so their absence from the saved file is not
        // merely that of unnamed widgets.
        toolbar = new QToolBar(window.get());
        toolbar->setObjectName(QStringLiteral("tbMain"));
        auto *button = new QToolButton(toolbar);
        button->setObjectName(QStringLiteral("tbSave"));

        if (withExtra) {
            extra = new QFrame(window.get());
            extra->setObjectName(QStringLiteral("pnlExtra"));
            extra->setGeometry(10, 10, 20, 20);
        }
        // Showing the window makes Qt run the pending layouts, so the search box has its real
        // place before a test reads or saves it.
        window->show();
    }

    QHeaderView *dbHeader() const { return dbGrid->horizontalHeader(); }
    // Walks the visual positions from left to right and turns each into its logical column to
    // fetch the field name. After moveSection(2, 0) position 0 is logical column 2, so the list
    // starts with EN.
    QStringList dbOrder() const
    {
        QStringList out;
        for (int v = 0; v < dbHeader()->count(); ++v)
            out << model->headerData(dbHeader()->logicalIndex(v), Qt::Horizontal, kFieldNameRole).toString();
        return out;
    }

    std::unique_ptr<QWidget> window;
    QFrame *panel = nullptr;
    QLineEdit *search = nullptr;
    QSplitter *splitter = nullptr;
    QTableWidget *grid = nullptr;
    QStandardItemModel *model = nullptr;
    QTableView *dbGrid = nullptr;
    QToolBar *toolbar = nullptr;
    // Stays null when the form is built with withExtra false.
    QFrame *extra = nullptr;
};

// Points the XDG data folders into a temporary folder. GoogleTest builds a new fixture object for
// each test, so each starts without a user file or a system file and none touches the real layout
// of the person running it.
class FormLayout : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_savedHome = qgetenv("XDG_DATA_HOME");
        m_savedDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("user"))));
        // Two system folders joined by the colon that XDG_DATA_DIRS uses as separator. No test
        // puts a file into sys1, so a lookup that stopped at the first folder would miss the one
        // in sys2.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(m_dir.filePath(QStringLiteral("sys1")) + u':'
                                                   + m_dir.filePath(QStringLiteral("sys2"))));
    }
    void TearDown() override
    {
        qputenv("XDG_DATA_HOME", m_savedHome);
        qputenv("XDG_DATA_DIRS", m_savedDirs);
    }

    // The folders under "user" are the organization and application names that main() sets on
    // QApplication; changing them there without changing them here breaks the path checks.
    QString userFolder() const { return m_dir.filePath(QStringLiteral("user/Halvern/QZ7")); }
    QString userFile() const { return userFolder() + QStringLiteral("/StorageQZ7.xml"); }
    QString systemFile(int n) const
    {
        return m_dir.filePath(QStringLiteral("sys%1/Halvern/QZ7/StorageQZ7.xml").arg(n));
    }
    // The part of the name after "damaged-" is not fixed, so the tests match a pattern and compare
    // the number of copies.
    QStringList damagedCopies() const
    {
        return QDir(userFolder()).entryList({QStringLiteral("StorageQZ7.xml.damaged-*")}, QDir::Files);
    }

    QTemporaryDir m_dir;
    QByteArray m_savedHome;
    QByteArray m_savedDirs;
};

TEST_F(FormLayout, FileLivesInTheUsersApplicationDataFolder)
{
    EXPECT_EQ(UserLayoutFile(), userFile());
    // With no file in the user or system folders the answer is empty, not the path where a file
    // would later be written.
    EXPECT_TRUE(LayoutFileToRead().isEmpty());
    Form form(QStringLiteral("fMain"));
    SaveFormParams(form.window.get());
    EXPECT_EQ(LayoutFileToRead(), userFile());
    EXPECT_EQ(entries(userFolder()), QStringList{QStringLiteral("StorageQZ7.xml")}); // no temporary left

    const QByteArray text = readAll(userFile());
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<ParamsOfForms>"))
        << text.constData();
    EXPECT_FALSE(text.contains("tbMain")) << "toolbars are not written";
    EXPECT_FALSE(text.contains("tbSave"));

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(text.constData(), static_cast<size_t>(text.size())));
    const pugi::xml_node form0 = doc.document_element().first_child();
    // The names are compared as an ordered list, so an added attribute fails here just as a
    // changed order does. The damaged-bounds test below searches for Name, Height and Left in this
    // same order.
    QStringList attrs;
    for (pugi::xml_attribute a : form0.attributes())
        attrs << QString::fromLatin1(a.name());
    EXPECT_EQ(attrs, QStringList({"Name", "Height", "Left", "Top", "Width"}));
    // The unnamed box is passed through: the search box stands under the panel.
    EXPECT_TRUE(doc.select_node("/ParamsOfForms/QWidget[@Name='fMain']/QFrame[@Name='pnlTop']/QLineEdit[@Name='edSearch']"));
    // Index counts positions from 0: in the untouched order CODE, NAME, EN the field NAME has 1.
    EXPECT_TRUE(doc.select_node("//QTableView[@Name='dbgDict']/Col[@FieldName='NAME'][@Index='1']"));
    EXPECT_EQ(doc.select_nodes("//QTableWidget[@Name='sgGoods']/Col").size(), 3u);
}

TEST_F(FormLayout, WindowSplitterAndColumnsComeBack)
{
    QRect bounds;
    QList<int> panes;
    {
        Form form(QStringLiteral("fDict"));
        form.window->move(33, 44);
        form.window->resize(620, 410);
        form.panel->setGeometry(5, 6, 300, 35);
        form.splitter->setSizes({120, 380});
        // 120 and 380 add up to the splitter's full width of 500, but the handle needs some of it,
        // so the splitter adjusts the sizes. What it settled on is read back and compared, not the
        // numbers asked for.
        panes = form.splitter->sizes();
        form.grid->horizontalHeader()->resizeSection(0, 71);
        form.grid->horizontalHeader()->resizeSection(2, 93);
        form.dbHeader()->moveSection(2, 0); // EN, CODE, NAME
        // moveSection() takes visual positions while resizeSection() takes a logical index, so 1
        // still means NAME although that column now stands last.
        form.dbHeader()->resizeSection(1, 150); // NAME
        // pos() includes the window frame and geometry() does not, so position and size are read
        // separately, here and in the comparison after loading.
        bounds = QRect(form.window->pos(), form.window->size());
        SaveFormParams(form.window.get());
    }
    // A second form in its initial state, 500 by 400 with columns CODE, NAME, EN. The first one is
    // already destroyed, so the values expected below can come only from the file.
    Form form(QStringLiteral("fDict"));
    LoadFormParams(form.window.get());
    EXPECT_EQ(QRect(form.window->pos(), form.window->size()), bounds);
    EXPECT_EQ(form.panel->geometry(), QRect(5, 6, 300, 35));
    EXPECT_EQ(form.splitter->sizes(), panes);
    EXPECT_EQ(form.grid->horizontalHeader()->sectionSize(0), 71);
    EXPECT_EQ(form.grid->horizontalHeader()->sectionSize(2), 93);
    EXPECT_EQ(form.dbOrder(), QStringList({"EN", "CODE", "NAME"}));
    EXPECT_EQ(form.dbHeader()->sectionSize(1), 150);
}

// One stored column of the data grid applied to a fresh grid of CODE, NAME, EN (widths 50,
// NAME hidden where asked).
struct ColumnCase
{
    const char *name;
    const char *cols;
    bool hideName;
    QStringList order;
    QList<int> widths; // by field: CODE, NAME, EN
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in its
// messages instead of a byte dump of the struct.
void PrintTo(const ColumnCase &c, std::ostream *os) { *os << c.name; }

class StoredColumns : public FormLayout, public ::testing::WithParamInterface<ColumnCase>
{
};

TEST_P(StoredColumns, AreAppliedAsFarAsTheyStillFit)
{
    const ColumnCase &c = GetParam();
    // The file holds no bounds at all, only the columns of one grid, so a case can differ from the
    // fresh form in nothing but its columns.
    writeAll(userFile(), QByteArray("<ParamsOfForms><QWidget Name=\"fCol\"><QTableView Name=\"dbgDict\">") + c.cols
                             + "</QTableView></QWidget></ParamsOfForms>");
    Form form(QStringLiteral("fCol"));
    // Each column starts at 50, a width none of the stored columns uses, so 50 afterwards means
    // that the column was not resized.
    for (int i = 0; i < 3; ++i)
        form.dbHeader()->resizeSection(i, 50);
    form.dbHeader()->setSectionHidden(1, c.hideName);
    LoadFormParams(form.window.get());
    EXPECT_EQ(form.dbOrder(), c.order);
    EXPECT_EQ(form.dbHeader()->isSectionHidden(1), c.hideName);
    // A hidden section reports size 0. It is shown again so that the width it would return with
    // can be read; in HiddenColumnNotSized that must be 50 and not the stored 99.
    form.dbHeader()->setSectionHidden(1, false);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(form.dbHeader()->sectionSize(i), c.widths.at(i)) << "field " << i;
}

// In Reordered, EN is found at position 2 and moved to 0, after which CODE and NAME already stand
// at 1 and 2. In BadValuesSkipOnlyTheirColumn five entries drop out: a width that is no number, a
// missing width, a negative one, index 7 in a grid of three, and a missing field name; only EN
// with 55 is applied. In the last case CODE is looked for from position 2, where only EN stands,
// so it keeps 50, while EN is looked for from 1, found at 2 and moved to 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredColumns,
    ::testing::Values(
        ColumnCase{"Reordered",
                   "<Col Width=\"80\" FieldName=\"EN\" Index=\"0\"/><Col Width=\"60\" FieldName=\"CODE\" Index=\"1\"/>"
                   "<Col Width=\"70\" FieldName=\"NAME\" Index=\"2\"/>",
                   false, {"EN", "CODE", "NAME"}, {60, 70, 80}},
        ColumnCase{"FieldGoneIsIgnored", "<Col Width=\"90\" FieldName=\"OLD\" Index=\"0\"/><Col Width=\"61\" FieldName=\"CODE\" Index=\"0\"/>",
                   false, {"CODE", "NAME", "EN"}, {61, 50, 50}},
        ColumnCase{"HiddenColumnNotSized", "<Col Width=\"99\" FieldName=\"NAME\" Index=\"1\"/><Col Width=\"77\" FieldName=\"EN\" Index=\"2\"/>",
                   true, {"CODE", "NAME", "EN"}, {50, 50, 77}},
        ColumnCase{"BadValuesSkipOnlyTheirColumn",
                   "<Col Width=\"abc\" FieldName=\"CODE\" Index=\"0\"/><Col FieldName=\"NAME\" Index=\"1\"/>"
                   "<Col Width=\"-5\" FieldName=\"EN\" Index=\"2\"/><Col Width=\"40\" FieldName=\"EN\" Index=\"7\"/>"
                   "<Col Width=\"66\" Index=\"1\"/><Col Width=\"55\" FieldName=\"EN\" Index=\"2\"/>",
                   false, {"CODE", "NAME", "EN"}, {50, 50, 55}},
        ColumnCase{"ColumnLookedForFromItsIndexOnly",
                   "<Col Width=\"44\" FieldName=\"CODE\" Index=\"2\"/><Col Width=\"45\" FieldName=\"EN\" Index=\"1\"/>",
                   false, {"CODE", "EN", "NAME"}, {50, 50, 45}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FormLayout, SavingAgainKeepsOneElementAfterTheOtherWindows)
{
    Form a(QStringLiteral("fMain"));
    Form b(QStringLiteral("fDict"));
    SaveFormParams(a.window.get());
    SaveFormParams(b.window.get());
    // A size other than the initial 500 by 400, so the final load shows that the second save won.
    a.window->resize(444, 333);
    SaveFormParams(a.window.get());
    // A repeated save removes the window's old element and puts the new one at the end: fMain,
    // then fMain and fDict, then fDict and fMain.
    EXPECT_EQ(formsIn(userFile()), QStringList({"fDict", "fMain"}));

    Form again(QStringLiteral("fMain"));
    LoadFormParams(again.window.get());
    EXPECT_EQ(again.window->size(), QSize(444, 333));
}

TEST_F(FormLayout, SaveKilledAtEveryStepLeavesTheOldOrTheNewFileWhole)
{
    Form a(QStringLiteral("fMain"));
    Form b(QStringLiteral("fDict"));
    SaveFormParams(a.window.get());
    const QByteArray before = readAll(userFile());
    QByteArray after;
    // The callback inspects the file after the save has been cut short, and once more when it has
    // finished. At each look the bytes must equal the old file, or the file must parse and hold
    // both windows; a half-written state would fail the list of names.
    const int steps = KillPoints::KillAtEveryStep([&] { SaveFormParams(b.window.get()); },
                                                  [&](KillPoints::Outcome outcome) {
                                                      const QByteArray now = readAll(userFile());
                                                      if (now != before) {
                                                          EXPECT_EQ(formsIn(userFile()), QStringList({"fMain", "fDict"}));
                                                          after = now;
                                                      }
                                                      // A save that ran to its end must have changed the
                                                      // file at some look, otherwise "unchanged" would
                                                      // pass for success.
                                                      if (outcome == KillPoints::Outcome::Finished) {
                                                          EXPECT_FALSE(after.isEmpty());
                                                      }
                                                  });
    // A lower count would mean that the save was interrupted at too few places for the check above
    // to prove much.
    EXPECT_GE(steps, 4);
    Form again(QStringLiteral("fDict"));
    LoadFormParams(again.window.get());
    EXPECT_EQ(again.window->size(), b.window->size());
}

// A main window hosting a page that keeps its own layout, as the register page does.
struct HostedPage
{
    // The page is created without a parent; addWidget() on the host's layout gives it the host as
    // parent, which then owns it. The page is thus a named child inside another saved window.
    HostedPage()
    {
        host = std::make_unique<QWidget>();
        host->setObjectName(QStringLiteral("fHost"));
        host->resize(600, 400);
        auto *column = new QVBoxLayout(host.get());
        page = new QWidget;
        page->setObjectName(QStringLiteral("fPage"));
        column->addWidget(page);
        auto *inner = new QVBoxLayout(page);
        grid = new QTableWidget(2, 3, page);
        grid->setObjectName(QStringLiteral("sgList"));
        inner->addWidget(grid);
        host->show();
    }
    QList<int> widths() const
    {
        return {grid->columnWidth(0), grid->columnWidth(1), grid->columnWidth(2)};
    }
    // Gives neighbouring columns different widths, so mixed-up columns are noticed: 111 sets 111,
    // 112 and 113.
    void setWidths(int w)
    {
        for (int c = 0; c < 3; ++c)
            grid->setColumnWidth(c, w + c);
    }

    std::unique_ptr<QWidget> host;
    QWidget *page = nullptr;
    QTableWidget *grid = nullptr;
};

TEST_F(FormLayout, APageWithItsOwnLayoutIsKeptOnlyInItsOwnElement)
{
    {
        HostedPage first;
        LoadFormParams(first.page);
        first.setWidths(111);
        SaveFormParams(first.page);
        // The host is saved while the page still has 111. Had the page been written into the
        // host's element too, that copy would survive the page's next save with 222, and the
        // search for Width="111" below would find it.
        SaveFormParams(first.host.get());
        first.setWidths(222);
        SaveFormParams(first.page);
    }
    // The page was saved first, but its second save moved its element behind the host's.
    EXPECT_EQ(formsIn(userFile()), QStringList({"fHost", "fPage"}));
    EXPECT_FALSE(readAll(userFile()).contains("Width=\"111\"")) << readAll(userFile()).toStdString();

    // The host reads its layout after the page: nothing of the page's may come from the host.
    HostedPage next;
    LoadFormParams(next.page);
    LoadFormParams(next.host.get());
    EXPECT_EQ(next.widths(), (QList<int>{222, 223, 224}));
}

TEST_F(FormLayout, APageKeptInsideItsHostByAnOlderFileIsReadFromThere)
{
    // Here fPage exists only as a child of fHost and has no element directly under the root, so
    // the page's load has to find it one level deeper.
    const QByteArray hostOnly =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<ParamsOfForms>"
        "<QWidget Name=\"fHost\" Height=\"400\" Left=\"0\" Top=\"0\" Width=\"600\">"
        "<QWidget Name=\"fPage\" Height=\"380\" Left=\"10\" Top=\"10\" Width=\"580\">"
        "<QTableWidget Name=\"sgList\" Height=\"300\" Left=\"0\" Top=\"0\" Width=\"500\">"
        "<Col Width=\"150\" Index=\"0\"/><Col Width=\"151\" Index=\"1\"/><Col Width=\"152\" Index=\"2\"/>"
        "</QTableWidget></QWidget></QWidget></ParamsOfForms>\n";
    writeAll(userFile(), hostOnly);
    {
        HostedPage older;
        LoadFormParams(older.page);
        EXPECT_EQ(older.widths(), (QList<int>{150, 151, 152}));
        older.setWidths(160);
        // The page's save adds fPage after fHost. The host's save then replaces fHost, this time
        // without the page inside, and puts it last, which gives the order expected below.
        SaveFormParams(older.page);
        SaveFormParams(older.host.get());
    }
    // Both saved once: the copy inside the host is gone, the page's own element holds the layout.
    EXPECT_EQ(formsIn(userFile()), QStringList({"fPage", "fHost"}));
    EXPECT_FALSE(readAll(userFile()).contains("Width=\"150\"")) << readAll(userFile()).toStdString();
    HostedPage next;
    LoadFormParams(next.page);
    EXPECT_EQ(next.widths(), (QList<int>{160, 161, 162}));
}

TEST_F(FormLayout, MissingAndExtraControlsAndBadBounds)
{
    {
        Form saved(QStringLiteral("fMain"));
        saved.window->resize(640, 480);
        saved.extra->setGeometry(1, 2, 3, 4);
        // Bounds the layout would not choose itself; if loading applied them, the box would leave
        // the place remembered in searchBefore.
        saved.search->setGeometry(1, 1, 10, 10);
        SaveFormParams(saved.window.get());
    }
    QByteArray text = readAll(userFile());
    // Spoil the window's Left and the search box's place (its layout places it anyway).
    const QByteArray windowLeft = QByteArray("Name=\"fMain\" Height=\"480\" Left=\"");
    const qsizetype at = text.indexOf(windowLeft);
    ASSERT_GE(at, 0) << text.constData();
    // The value starts right after windowLeft and ends at the next quote, so only the text between
    // the quotes is exchanged: Left="33" would become Left="x1". The file stays well-formed XML
    // with one attribute that is no number.
    const qsizetype end = text.indexOf('"', at + windowLeft.size());
    text.replace(at + windowLeft.size(), end - at - windowLeft.size(), "x1");
    writeAll(userFile(), text);

    Form form(QStringLiteral("fMain"), false); // no pnlExtra any more
    // This control has no element in the file and must keep its bounds, while the stored pnlExtra
    // has no control to go to; neither may disturb the rest of the load.
    auto *added = new QFrame(form.window.get());
    added->setObjectName(QStringLiteral("pnlNew"));
    added->setGeometry(7, 8, 9, 10);
    // Gives the window a known x of 12, which has to survive because the stored Left cannot be
    // used.
    form.window->move(12, 13);
    const QRect searchBefore = form.search->geometry();
    LoadFormParams(form.window.get());
    EXPECT_EQ(form.window->pos().x(), 12) << "a bad Left leaves only Left";
    EXPECT_EQ(form.window->size(), QSize(640, 480));
    EXPECT_EQ(added->geometry(), QRect(7, 8, 9, 10));
    EXPECT_EQ(form.search->geometry(), searchBefore);
}

struct DamageCase
{
    const char *name;
    QByteArray bytes;
    // Whether the first save must leave a copy of the old bytes. It is false for files with
    // nothing but white space or no bytes, which hold nothing to keep.
    bool keptAside;
};

void PrintTo(const DamageCase &c, std::ostream *os) { *os << c.name; }

class DamagedFile : public FormLayout, public ::testing::WithParamInterface<DamageCase>
{
};

TEST_P(DamagedFile, IsKeptAsideAndTheNextSavesKeepEachOthersWindows)
{
    const DamageCase &c = GetParam();
    writeAll(userFile(), c.bytes);

    Form a(QStringLiteral("fMain"));
    const QSize designed = a.window->size();
    // Neither the initial size nor one found in the file, so a load that applied or reset anything
    // would change it.
    a.window->resize(555, 444);
    LoadFormParams(a.window.get()); // applies nothing, raises nothing, renames nothing
    EXPECT_EQ(a.window->size(), QSize(555, 444));
    EXPECT_TRUE(damagedCopies().isEmpty());
    a.window->resize(designed);

    SaveFormParams(a.window.get());
    const QStringList copies = damagedCopies();
    // ASSERT and not EXPECT, because copies.first() below needs a list that is not empty.
    ASSERT_EQ(copies.size(), c.keptAside ? 1 : 0);
    if (c.keptAside) {
        EXPECT_EQ(readAll(userFolder() + u'/' + copies.first()), c.bytes);
    }
    EXPECT_EQ(formsIn(userFile()), QStringList{QStringLiteral("fMain")});

    // The first save has left a readable file, so the second must add its window beside fMain and
    // must not set another copy aside.
    Form b(QStringLiteral("fDict"));
    b.window->resize(321, 234);
    SaveFormParams(b.window.get());
    EXPECT_EQ(formsIn(userFile()), QStringList({"fMain", "fDict"}));
    EXPECT_EQ(damagedCopies().size(), copies.size());

    Form b2(QStringLiteral("fDict"));
    LoadFormParams(b2.window.get());
    EXPECT_EQ(b2.window->size(), QSize(321, 234));
}

// The Garbage bytes are given with their length of 7 because the first one is zero, where a plain
// C string would end. ForeignRoot is well-formed XML and even contains an fMain, so it is the
// root's name that must mark it as damaged.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedFile,
    ::testing::Values(
        DamageCase{"Truncated", "<?xml version=\"1.0\"?>\n<ParamsOfForms>\n<QWidget Name=\"fOld\" Height=", true},
        DamageCase{"ForeignRoot", "<?xml version=\"1.0\"?>\n<Settings><QWidget Name=\"fMain\"/></Settings>", true},
        DamageCase{"Garbage", QByteArray("\x00\x01\xFFPK\x03\x04", 7), true},
        DamageCase{"Empty", "", false},
        DamageCase{"Blank", " \n\n", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FormLayout, UnreadableFileIsNeitherReadNorReplaced)
{
    // Root is not held back by permission bits, so the file could not be made unreadable.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    Form form(QStringLiteral("fMain"));
    SaveFormParams(form.window.get());
    const QByteArray before = readAll(userFile());
    // Only the file loses its permissions; its folder stays writable, so renaming a new file over
    // it would still work. The save therefore has to refuse by itself, while the load stays quiet.
    ASSERT_TRUE(QFile::setPermissions(userFile(), QFileDevice::Permissions()));
    EXPECT_THROW(SaveFormParams(form.window.get()), EFileError);
    EXPECT_NO_THROW(LoadFormParams(form.window.get()));
    // The rights come back before the comparison, since readAll() would otherwise return empty
    // bytes.
    QFile::setPermissions(userFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(readAll(userFile()), before);
    EXPECT_TRUE(damagedCopies().isEmpty());
}

TEST_F(FormLayout, SystemWideFileIsReadUntilTheUserHasOwn)
{
    // The administrator's file stands in the second system folder only.
    const QString staging = m_dir.filePath(QStringLiteral("staging.xml"));
    QList<int> panes;
    {
        Form form(QStringLiteral("fMain"));
        form.window->resize(700, 500);
        form.splitter->setSizes({150, 350});
        panes = form.splitter->sizes();
        // The explicit path makes the save write to the staging file, so the user's folder is
        // still without a file when the lookup is checked.
        SaveFormParams(form.window.get(), staging);
    }
    writeAll(systemFile(2), readAll(staging));
    EXPECT_EQ(SystemLayoutFile(), systemFile(2));
    EXPECT_EQ(LayoutFileToRead(), systemFile(2));

    Form form(QStringLiteral("fMain"));
    LoadFormParams(form.window.get());
    EXPECT_EQ(form.window->size(), QSize(700, 500));
    EXPECT_EQ(form.splitter->sizes(), panes);

    form.window->resize(640, 400);
    SaveFormParams(form.window.get());
    // Loading came from the system file, yet saving must go to the user's folder; the staging copy
    // shows that the system file kept its bytes.
    EXPECT_EQ(readAll(systemFile(2)), readAll(staging)) << "the system-wide file is never written";
    EXPECT_EQ(LayoutFileToRead(), userFile());

    // Both files now hold an fMain: 700 by 500 in the system one, 640 by 400 in the user's. The
    // smaller size proves that the user's file goes first.
    Form next(QStringLiteral("fMain"));
    LoadFormParams(next.window.get());
    EXPECT_EQ(next.window->size(), QSize(640, 400));
}

TEST_F(FormLayout, PathWithEnvironmentVariableAndNullForm)
{
    qputenv("QZ7_LAYOUT_TEST_DIR", QFile::encodeName(m_dir.filePath(QStringLiteral("elsewhere"))));
    const QString path = QStringLiteral("$QZ7_LAYOUT_TEST_DIR/StorageQZ7.xml");
    Form form(QStringLiteral("fView"));
    form.window->resize(410, 310);
    SaveFormParams(form.window.get(), path);
    // The variable is gone before the check, which uses the full path, so the save itself must
    // have expanded it.
    qunsetenv("QZ7_LAYOUT_TEST_DIR");
    EXPECT_EQ(formsIn(m_dir.filePath(QStringLiteral("elsewhere/StorageQZ7.xml"))), QStringList{QStringLiteral("fView")});
    EXPECT_FALSE(QFileInfo::exists(userFile()));

    // A null form must be ignored by both calls; the check after them shows that the save did not
    // create a file either.
    EXPECT_NO_THROW(SaveFormParams(nullptr));
    EXPECT_NO_THROW(LoadFormParams(nullptr));
    EXPECT_FALSE(QFileInfo::exists(userFile()));
}

TEST_F(FormLayout, BoundsOnlyWidgetKeepsItsColumnsToItself)
{
    {
        Form form(QStringLiteral("fList"));
        form.dbGrid->setProperty(kLayoutBoundsOnlyProperty, true);
        form.dbHeader()->resizeSection(0, 123);
        SaveFormParams(form.window.get());
    }
    // dbgDict is the form's only grid with field names, so the missing word shows that none of its
    // columns was written. Col elements of the string grid do not disturb this check.
    EXPECT_FALSE(readAll(userFile()).contains("FieldName"));
}

} // namespace
