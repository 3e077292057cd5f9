// Projects brought into the page-layout editor: the editor's own exchange with the stub's
// project service over TLS (the project, the service's refusals, a dead service, a download
// the user walked away from) and a Word document of our own, each checked in the sheets and
// in the rows saved.
#include "pagelayout/editor/tests/LayoutFixture.h"

#include "pagelayout/editor/LayoutProject.h"

#include "Platform/RunAside.h"

#include "store/QelCredentials.h"
#include "Globals/controls/HlDialogs.h"
#include "pagelayout/RtfTree.h"
#include "pagelayout/forms/CommonFooter.h"
#include "pagelayout/forms/MainHeader.h"
#include "pagelayout/forms/SheetForms.h"
#include "editor/CertificateBoxes.h"
#include "tests/stub/ProjectServiceScenario.h"
#include "tests/stub/TrustedStub.h"
#include "tests/support/QelLogin.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WordTables.h"
#include "Globals/office/OoxmlPackage.h"
#include "Globals/office/WordDocument.h"
#include "Globals/office/WordProject.h"

#include <QAction>
#include <QDialog>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include "Platform/messages/EditorMessages.h"
#include "Platform/messages/EventIds.h"

using namespace LayoutTestSupport;

namespace {

// Runs the project download and the Word import against a live editor and reads the outcome from
// the sheets, the status texts, the dialogs, the log and the store. A test opens a new
// certificate, queues the answer to the coming dialog, starts the work and turns events until it
// ends, because both ways of importing return while work is still under way. The fixture routes
// the helo answer back to its own stub, so the whole exchange stays on one local server. The later
// tests repeat this with the editor hidden or destroyed midway and with Word files at and past the
// size and depth bounds.
const QByteArray kKey = "installation-key";

struct LayoutProjectTest : ::testing::Test, Layout
{
    TestStub::TrustedStub server;
    // Bound to the server above it, so server has to stay declared first.
    TestStub::HttpsStub &stub = *server.stub;
    TestSupport::EventLogCapture log;
    // A plain pointer that the fixture does not delete. The download is built on *ed, so it is
    // left alone once a test has destroyed the editor.
    TLayoutQelDownload *download = nullptr;
    QStringList status;

    LayoutProjectTest()
    {
        // The helo names the stub's own port, which brings the requests that follow it back to
        // this same stub.
        stub.route("GET", "/helo.aspx", TestStub::StubResponse::xml(heloNaming(stub.port())));
        TestStub::RouteProjectService(stub);
        TLayoutQelDownload::Context context;
        context.store = &store;
        context.installationKey = [] { return kKey; };
        context.server = [this] { return QPair<QString, int>(stub.url(), stub.port()); };
        context.countryCode = ProjectFill::CountryCodeIn(countries);
        // Status texts are kept in order of arrival; the tests mostly look at the last one as the
        // outcome of a run.
        context.statusText = [this](const QString &t) { status << t; };
        context.run = &run;
        download = new TLayoutQelDownload(*ed, certs.Buffer(), std::move(context));
        download->PauseMs = 0;
    }

    // Builds the answer that tells the download where the service is. Host and path are fixed, so
    // the port alone decides who is reached: the stub itself in the constructor, a port with no
    // listener in the dead service's test.
    static QByteArray heloNaming(quint16 port)
    {
        return "<helo><qel><host>127.0.0.1</host><path>qel/service.asmx</path><port>" + QByteArray::number(port)
               + "</port></qel></helo>";
    }

    // Hides the base fixture's openNew(int) and, unlike it, sets no boxes, so that what a test
    // finds in them later comes from the project or from the test itself.
    void openNew()
    {
        run.EditMode = emNew;
        ASSERT_TRUE(certs.NewCertificate().done);
        ed->show();
        settle();
    }

    // The login dialog answered with this project number, then the download run to its end.
    void runDownload(const QString &project)
    {
        // The answer has to be queued before Execute(), which shows the login dialog itself and
        // returns while the requests still run. ServeUntil then turns events until Running() is
        // false.
        TestSupport::AnswerQelLogin(dialogs, project);
        download->Execute();
        EXPECT_TRUE(TestSupport::ServeUntil([this] { return !download->Running(); }));
        // Checked here for every run, so refusals and failures too must give the command back to
        // the user.
        EXPECT_TRUE(ed->aDownLoadQel->isEnabled());
    }
    // The Word import asked for path, waited for until its project has come back.
    void importWord(const QString &path)
    {
        // The cast is unchecked: the next modal dialog has to be the import's file dialog. The
        // path is captured by value because the handler is called later, from inside ImportWord.
        dialogs.onModal([path](QDialog &d) {
            static_cast<QFileDialog &>(d).selectFile(path);
            return int(QDialog::Accepted);
        });
        LayoutProject::ImportWord(*ed, [this](const QString &t) { status << t; });
        EXPECT_TRUE(TestSupport::ServeUntil([this] { return !ProjectFill::WordImportRunning(*ed); }));
    }

    // A new certificate, box 1 emptied, the file imported into it: the goods rows the sheets held
    // before, and what the clerk is told.
    auto importIntoNew(const QString &file)
    {
        openNew();
        const int rowsBefore = ed->Tree().GlobalGridInfo.Count();
        // Taken before the import, so that a refused file can be shown to have left the number of
        // goods rows alone.
        const qsizetype said = dialogs.messages().size();
        // Messages from earlier passes of a loop stay in the list; this count lets mid() return
        // just those of this import.
        status.clear();
        // A Word project fills empty boxes only, so text left in box 1 would keep the file's
        // exporter out and spoil the size check.
        header().MemoExporter->clear();
        importWord(file);
        settle();
        return std::pair{rowsBefore, dialogs.messages().mid(said)};
    }

    // Looked up anew at each call, because a project has the sheets laid out anew and a header
    // kept from before may be gone. It is dereferenced unchecked, so a sheet must have been built.
    TfMainHeader &header() { return *FirstHeader(ed->Tree()); }
    TfCommonFooter &footer() { return *FirstFooter(ed->Tree()); }
    // Row and column count from 0, and columns 0 to 5 are boxes 6 to 11: cell(0, 2) is box 8 of
    // the first goods row.
    QString cell(int row, int column) { return plainOf(ed->Tree().GlobalGridInfo.Row(row).Fields.value(column)); }
    bool said(const QString &text) const
    {
        // Looks for a part of the text in all messages since the fixture was built, so a caption
        // or the beginning of an insert is enough to match.
        for (const auto &m : dialogs.messages())
            if (m.text.contains(text))
                return true;
        return false;
    }
    QByteArrayList asked() const
    {
        QByteArrayList r;
        for (const TestStub::StubRequest &q : stub.requests())
            r << q.method + ' ' + q.target;
        return r;
    }
    // The first sheet's boxes for a certificate that can be stored.
    void fillRequired()
    {
        header().EditCC->setText(QStringLiteral("BY"));
        header().EditShowCountru->setText(QStringLiteral("Беларусь"));
        header().EditNumberPaper->setText(QStringLiteral("0000123"));
        footer().EditCountry13->setText(QStringLiteral("Российской Федерации"));
        // The sheets do not show box 14, so its flag is set straight in the edit buffer.
        certs.Buffer().setValue(CertParam::actPresent14, true);
    }
};

} // namespace

TEST_F(LayoutProjectTest, TheServicesProjectFillsTheSheetsAndIsSavedAsGiven)
{
    openNew();
    // Gives the country check below a code to keep: the project's country name replaces the box's
    // text, while "BY" has to remain.
    header().EditCC->setText(QStringLiteral("BY"));
    runDownload(QStringLiteral("77"));
    EXPECT_EQ(status.last(), QStringLiteral("Загрузка завершена"));
    // The whole exchange in order: the helo, the service's description at the address it named,
    // then the one call. An extra or repeated request would fail here.
    EXPECT_EQ(asked(), (QByteArrayList{"GET /helo.aspx", "GET /qel/service.asmx?WSDL", "POST /qel/service.asmx"}));
    // The last request is the POST, so its body is the envelope that carried the project number,
    // the names and the key.
    const QByteArray envelope = stub.requests().last().body;
    EXPECT_EQ(TestStub::EnvelopeValue(envelope, "certNumber"), QByteArray("77"));
    EXPECT_EQ(TestStub::EnvelopeValue(envelope, "expertName"), kUser.toUtf8());
    EXPECT_EQ(TestStub::EnvelopeValue(envelope, "userLogin"), QByteArray("user"));
    EXPECT_EQ(TestStub::EnvelopeValue(envelope, "tppKey"), kKey);

    // Sender and exporter on two lines; a country the list does not know keeps the code.
    EXPECT_EQ(MemoText(header().MemoExporter), QStringLiteral("ООО Отправитель\r\nООО \"Экспорт\"\r\nМосква"));
    EXPECT_EQ(MemoText(header().MemoImporter), QStringLiteral("Получатель\r\nImporter GmbH"));
    EXPECT_EQ(MemoText(header().MemoTransport), QStringLiteral("Авто граница"));
    EXPECT_EQ(header().EditShowCountru->text(), QStringLiteral("Германия"));
    EXPECT_EQ(header().EditCC->text(), QStringLiteral("BY"));
    EXPECT_TRUE(said(GetCaption(msgProjectCountryUnknown)));
    EXPECT_EQ(footer().EditPeople13->text(), QStringLiteral("Петров П.П."));
    EXPECT_EQ(footer().EditDate12->text(), QStringLiteral("12.12.2026"));
    // Sizes: given, or 10 where absent or no number.
    EXPECT_EQ(certs.Buffer().value(CertParam::fSize1).toInt(), 8);
    // The columns' sizes lie in consecutive parameters, so fSize1 + 1 is the second column's.
    EXPECT_EQ(certs.Buffer().value(CertParam::fSize1 + 1).toInt(), 10);
    // The new certificate's single blank row has been replaced, not added to; otherwise there
    // would be three.
    ASSERT_EQ(ed->Tree().GlobalGridInfo.Count(), 2);
    EXPECT_EQ(cell(0, 2), QStringLiteral("Чай чёрный"));
    EXPECT_EQ(cell(1, 0), QStringLiteral("2"));
    EXPECT_TRUE(ed->Changed());

    // Neither the password nor the key reaches the log; the reply does.
    bool reply = false;
    for (const QJsonObject &e : log.entries()) {
        // The entire entry is turned into text, so a password or key in any of its fields would be
        // found.
        const QString text = QString::fromUtf8(QJsonDocument(e).toJson());
        EXPECT_FALSE(text.contains(TestSupport::kQelPassword));
        EXPECT_FALSE(text.contains(QString::fromLatin1(kKey)));
        reply = reply || text.contains(QStringLiteral("проект с сервера: "));
    }
    EXPECT_TRUE(reply);
    // Read back with the same user and key, which shows that the download stored the password the
    // login dialog was given.
    EXPECT_EQ(QelCredentials::Read(store, kUser, kKey).password, TestSupport::kQelPassword);

    // Saved, each joined column goes back into the two stored texts it came from.
    header().EditShowCountru->setText(QStringLiteral("Беларусь"));
    fillRequired();
    ed->aOKExecute();
    // Changed() turning false is the sign that the save went through. On failure the last message
    // is printed and the test stops before it reads rows that were not stored.
    ASSERT_FALSE(ed->Changed()) << (dialogs.messages().isEmpty() ? "" : dialogs.messages().last().text.toStdString());
    const qint64 id = run.EditId;
    // Column 1 of the first row shows "10" and "ящики" as one text. The row keeps "10" as its
    // first stored text, so the save can put that into d71 and the rest into d72; column 4 does
    // the same with "100" and "кг".
    EXPECT_EQ(goods(id, "d71"), (QStringList{QStringLiteral("10"), QString()}));
    EXPECT_EQ(goods(id, "d72"), (QStringList{QStringLiteral("ящики"), QString()}));
    EXPECT_EQ(goods(id, "d101"), (QStringList{QStringLiteral("100"), QString()}));
    EXPECT_EQ(goods(id, "d102"), (QStringList{QStringLiteral("кг"), QString()}));
    EXPECT_EQ(goods(id, "d8"), (QStringList{QStringLiteral("Чай чёрный"), QStringLiteral("Кофе")}));
}

// The project number also selects the stub's behaviour, so one test body covers each way the
// service can refuse.
struct RefusalCase
{
    const char *project;
    quint32 message;
    const char *insert; // the message's insert, or its beginning
};

// GoogleTest finds this by argument-dependent lookup, so it stays in the namespace of RefusalCase.
// Without it the struct would be printed as raw bytes, pointers included, which differ from run to
// run.
void PrintTo(const RefusalCase &c, std::ostream *os) { *os << "project " << c.project; }

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique,
// hence "project403" and so on.
std::string RefusalName(const ::testing::TestParamInfo<RefusalCase> &info)
{
    return std::string("project") + info.param.project;
}

class LayoutProjectRefusals : public LayoutProjectTest, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(LayoutProjectRefusals, LeaveTheDocumentAsItWas)
{
    const RefusalCase c = GetParam();
    openNew();
    // The clerk's own text in box 1 would show a partial fill, which an empty box might hide.
    header().MemoExporter->setPlainText(QStringLiteral("свой"));
    runDownload(QString::fromLatin1(c.project));
    // Only the beginning of an insert may be given, as with "HTTP", because said() looks for a
    // part of the message.
    EXPECT_TRUE(said(GetCaptionFmt(c.message, {QString::fromUtf8(c.insert)})));
    EXPECT_EQ(header().MemoExporter->toPlainText(), QStringLiteral("свой"));
    // One blank row is what a new certificate starts with.
    ASSERT_EQ(ed->Tree().GlobalGridInfo.Count(), 1);
    EXPECT_EQ(cell(0, 2), QString());
}

// Project 501 gets an error told in the service's reply, whose insert carries the service's own
// "500:Internal", while project 500 gets a failure of the HTTP request itself. The two must end in
// different messages.
INSTANTIATE_TEST_SUITE_P(Service, LayoutProjectRefusals,
                         ::testing::Values(RefusalCase{"403", msgProjectAccessRefused, ""}, RefusalCase{"404", msgProjectNotFound, ""},
                                           RefusalCase{"501", msgProjectServerError, "500:Internal"},
                                           // An HTTP failure status ends the send.
                                           RefusalCase{"500", msgProjectSendFailed, "HTTP"}),
                         RefusalName);

TEST_F(LayoutProjectTest, NothingIsAskedWithoutAWholeProjectNumberALoginDialogOrWithACancel)
{
    openNew();
    // The dialog is answered by hand here, since the test needs a number that is not whole: "12a"
    // is accepted by the dialog and then refused by Execute().
    dialogs.onModal([](QDialog &d) {
        d.findChild<QLineEdit *>(QStringLiteral("projectNumber"))->setText(QStringLiteral("12a"));
        return int(QDialog::Accepted);
    });
    download->Execute();
    EXPECT_TRUE(said(GetCaption(msgProjectNumberNotWhole)));
    dialogs.onModal([](QDialog &) { return int(QDialog::Rejected); });
    download->Execute();
    {
        // Without the login dialog there is nothing to ask with.
        const THlDialogsUnavailable missing(THlDialogsState::EntryMissing, {QLatin1String(EntryShowDlgQelLogin)});
        download->Execute();
        EXPECT_TRUE(said(GetCaption(msgProjectLoginDialogMissing)));
    }
    // Checked after all three attempts: not even the helo may go out before there is a valid
    // number and an accepted login.
    EXPECT_TRUE(stub.requests().isEmpty());
    // The account is not remembered either, though the first dialog was accepted.
    EXPECT_TRUE(store.ReadOption(kUser, QStringLiteral("AccountQel")).isEmpty());
}

TEST_F(LayoutProjectTest, ADeadServiceIsLoggedWithTheHeloAnswerAndSaid)
{
    openNew();
    // The helo names a port nobody listens on.
    TestStub::HttpsStub dead({server.pki.serverCert, server.pki.serverKey, TestStub::ClientCertMode::None, QString()});
    const quint16 deadPort = dead.port();
    dead.stop();
    // Takes the place of the helo route set in the constructor. The helo itself still succeeds, so
    // the failure comes from the service it names.
    stub.route("GET", "/helo.aspx", TestStub::StubResponse::xml(heloNaming(deadPort)));
    runDownload(QStringLiteral("77"));
    EXPECT_EQ(status.last(), GetCaption(msgActionEndedWithError));
    EXPECT_FALSE(log.withId(evTextEntry).isEmpty());
    bool logged = false;
    // The text is searched in the whole entry, so the check does not depend on which field holds
    // it.
    for (const QJsonObject &e : log.withId(evTextEntry))
        logged = logged || QString::fromUtf8(QJsonDocument(e).toJson()).contains(QStringLiteral("Ошибка в GetQelWSDLByHelo"));
    EXPECT_TRUE(logged);
    QStringList contexts;
    // The first string of a caught error's entry is the context it was logged under.
    for (const QJsonObject &e : log.withId(evCaughtError))
        contexts << e.value(QStringLiteral("strings")).toArray().first().toString();
    EXPECT_TRUE(contexts.contains(QStringLiteral("uWysiwyngEditor.TfWysiwyngEditor.aDownLoadQelExecute")))
        << "the editor's errors are logged under its unit's name: " << contexts.join(' ').toStdString();
    EXPECT_EQ(ed->Tree().GlobalGridInfo.Count(), 1);
}

TEST_F(LayoutProjectTest, AProjectArrivingAfterTheUserLeftIsNotPutIntoAnotherCertificate)
{
    // The zero timer cannot fire before events are turned, so the editor is hidden after Execute()
    // has begun, and the answer finds it already left.
    openNew();
    // The user leaves the editor while the requests run.
    QTimer::singleShot(0, ed.get(), [this] { ed->hide(); });
    runDownload(QStringLiteral("77"));
    EXPECT_EQ(status.last(), QStringLiteral("Проект не загружен: документ был закрыт"));
    // Hiding does not destroy the editor, so its sheets can still be read.
    EXPECT_TRUE(MemoText(header().MemoExporter).isEmpty());
}

// The requests run while the editor serves the user: a second click meanwhile asks nothing and
// sends nothing, and an editor closed before the answer takes nothing and writes nothing.
TEST_F(LayoutProjectTest, ASecondDownloadWhileOneRunsStartsNothingAndAClosedEditorTakesNoAnswer)
{
    // Counts the runs that reached the server: each download begins with one helo.
    const auto helos = [this] { return asked().count("GET /helo.aspx"); };
    openNew();
    TestSupport::AnswerQelLogin(dialogs, QStringLiteral("77"));
    download->Execute();
    // No events have been turned by the test since Execute(), so this is the state a second click
    // would meet.
    EXPECT_TRUE(download->Running());
    EXPECT_FALSE(ed->aDownLoadQel->isEnabled());
    // Compared after the second Execute(): an unchanged number of dialogs shows that the call
    // returned before asking for a login.
    const qsizetype asks = dialogs.modalsShown().size();
    download->Execute();
    EXPECT_EQ(dialogs.modalsShown().size(), asks) << "no second login dialog";
    ASSERT_TRUE(TestSupport::ServeUntil([this] { return !download->Running(); }));
    EXPECT_EQ(helos(), 1);
    EXPECT_EQ(status.last(), QStringLiteral("Загрузка завершена"));
    EXPECT_EQ(cell(0, 2), QStringLiteral("Чай чёрный"));

    // Counts the certificates and the goods rows in the store, with -1 if a query gives no row.
    // Equal lists before and after mean that nothing was added to either table.
    const auto stored = [this] {
        QList<qint64> counts;
        for (const char *sql : {"SELECT count(*) FROM mcod", "SELECT count(*) FROM dcod"}) {
            Platform::Sql::Statement q(db(), QString::fromLatin1(sql));
            counts << (q.step() ? q.columnInt64(0) : -1);
        }
        return counts;
    };
    openNew();
    const QList<qint64> before = stored();
    // Cleared so that the list can be compared whole below, including the absence of a closing
    // status.
    status.clear();
    TestSupport::AnswerQelLogin(dialogs, QStringLiteral("77"));
    download->Execute();
    ed.reset();
    // The wait is for the work running aside to reach zero, not for download->Running(), because
    // the download was built on the editor just destroyed. Without the wait, a late answer could
    // still arrive after the checks.
    ASSERT_TRUE(TestSupport::ServeUntil([] { return Platform::WorkAside() == 0; }));
    EXPECT_EQ(status, (QStringList{QString(), GetCaption(msgLoadingData)})) << "nothing follows the start";
    EXPECT_EQ(stored(), before);
}

TEST_F(LayoutProjectTest, AWordProjectFillsEmptyBoxesOnlyAndReplacesTheGoods)
{
    QTemporaryDir dir;
    // Rows of box numbers alternate with rows of their contents: under "2" and "4" stand the
    // importer and the country, under "3" and "5" the transport and the marks.
    const QList<QStringList> boxes = {{"1", ""}, {"Экспортёр из Word", ""}, {"2", "4"}, {"Импортёр из Word", "Беларусь"},
                                      {"3", "5"}, {"Поезд", "отметки"}};
    // The first row holds the column numbers and is no goods row, so three rows are expected in
    // the sheets. The tab in the second row checks that it survives the import.
    const QList<QStringList> goodsTable = {{"6", "7", "8", "9", "10", "11"},
                                           {"1", "ящики", "Чай", "П", "100 кг", "INV"},
                                           {"2", "", "Кофе\tмолотый", "П", "", ""},
                                           {"3", "", "Сахар", "П", "", ""}};
    const QList<QStringList> box13 = {{"13", ""}, {"Страна", "Российской Федерации"}, {"Заявитель", "Сидоров"},
                                      {"Дата", "11.12.2026"}};
    const QString good = dir.filePath(QStringLiteral("good.docx"));
    const QString twoTables = dir.filePath(QStringLiteral("two.docx"));
    TestSupport::WriteWordTables(good, {boxes, goodsTable, box13}, dir.filePath(QStringLiteral("t")));
    TestSupport::WriteWordTables(twoTables, {boxes, goodsTable}, dir.filePath(QStringLiteral("t")));
    openNew();
    // This box is filled before the import and has to keep its text, while the empty ones take the
    // file's.
    header().MemoImporter->setPlainText(QStringLiteral("Свой импортёр"));

    // Without its third table the document changes nothing.
    importWord(twoTables);
    EXPECT_EQ(status.last(), GetCaption(msgActionEndedWithError));
    EXPECT_TRUE(header().MemoExporter->toPlainText().isEmpty());
    // Still the blank row: the file's goods table was readable, but nothing of it may be used when
    // the document is refused.
    EXPECT_EQ(ed->Tree().GlobalGridInfo.Count(), 1);

    importWord(good);
    EXPECT_EQ(header().MemoExporter->toPlainText(), QStringLiteral("Экспортёр из Word"));
    EXPECT_EQ(header().MemoImporter->toPlainText(), QStringLiteral("Свой импортёр"));
    EXPECT_EQ(header().EditShowCountru->text(), QStringLiteral("Беларусь"));
    EXPECT_EQ(footer().EditPeople13->text(), QStringLiteral("Сидоров"));
    ASSERT_EQ(ed->Tree().GlobalGridInfo.Count(), 3);
    EXPECT_EQ(cell(1, 2), QStringLiteral("Кофе\tмолотый"));
    EXPECT_TRUE(ed->Changed());

    fillRequired();
    ed->aOKExecute();
    ASSERT_FALSE(ed->Changed()) << (dialogs.messages().isEmpty() ? "" : dialogs.messages().last().text.toStdString());
    // Stored as the form editor stores a Word project: column 1 into d72, column 4 into d102.
    EXPECT_EQ(goods(run.EditId, "d72"), (QStringList{QStringLiteral("ящики"), QString(), QString()}));
    // The Word table gives column 1 as a single text, so there is no first part to split off and
    // d71 stays empty, unlike with the service's project.
    EXPECT_EQ(goods(run.EditId, "d71"), (QStringList{QString(), QString(), QString()}));
    EXPECT_EQ(goods(run.EditId, "d102"), (QStringList{QStringLiteral("100 кг"), QString(), QString()}));
}

// A .doc takes LibreOffice a while; a user who leaves the certificate meanwhile does not find the
// project in the next one. The converter here is a stand-in that takes its time.
TEST_F(LayoutProjectTest, AWordFileReadAfterTheUserLeftIsNotPutIntoAnotherCertificate)
{
    QTemporaryDir dir;
    const QString converted = dir.filePath(QStringLiteral("converted.docx"));
    TestSupport::WriteWordTables(converted,
                                 {{{"1", ""}, {"Экспортёр из Word", ""}, {"2", "4"}, {"", ""}, {"3", "5"}, {"", ""}},
                                  {{"6", "7", "8", "9", "10", "11"}, {"1", "", "Чай", "", "", ""}},
                                  {{"13", ""}, {"", ""}, {"", ""}, {"", ""}}},
                                 dir.filePath(QStringLiteral("t")));
    const QString bin = dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    QFile script(bin + QStringLiteral("/soffice"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Skips arguments up to --outdir, after which $2 is the output directory and $3 the input
    // file. For "--outdir X project.doc" it waits a second and copies the prepared file to
    // X/project.docx.
    script.write("#!/bin/sh\nwhile [ \"$1\" != --outdir ]; do shift; done\nsleep 1\n"
                 "cp \"" + converted.toUtf8() + "\" \"$2/$(basename \"$3\" .doc).docx\"\n");
    script.close();
    // The script needs the execute permission, or it could not be started as a program.
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Puts the script's directory in front of PATH, so that "soffice" is found there first, and
    // restores the old value on leaving the test, even through a failed ASSERT.
    const struct PathFirst
    {
        QByteArray old = qgetenv("PATH");
        explicit PathFirst(const QString &bin) { qputenv("PATH", QFile::encodeName(bin) + ':' + old); }
        ~PathFirst() { qputenv("PATH", old); }
    } converterFirst(bin);
    QFile(dir.filePath(QStringLiteral("project.doc"))).open(QIODevice::WriteOnly);

    openNew();
    // Fires when events are first turned, well within the converter's one second, so the project
    // comes back to a hidden editor.
    QTimer::singleShot(0, ed.get(), [this] { ed->hide(); });
    importWord(dir.filePath(QStringLiteral("project.doc")));
    EXPECT_EQ(status.last(), QStringLiteral("Проект не загружен: документ был закрыт"));
    EXPECT_TRUE(header().MemoExporter->toPlainText().isEmpty());
    EXPECT_EQ(cell(0, 2), QString());
}

// A Word project as wide as an applicant's file may make it, through the page-layout editor's
// import: every box gets what it holds and the clerk is told which were cut; goods text beyond
// what the sheets lay out in a few seconds is refused whole and the sheets stay as they were.
TEST_F(LayoutProjectTest, AWideWordProjectIsCutToItsBoxesOrRefusedAndTheSheetsStay)
{
    // 1048576 characters, far more than the largest box limit tested here, 10560.
    const QString wide(1 << 20, QChar(0x0436));   // 1 MiB of "ж"
    const QList<QStringList> box13 = {{"13", ""}, {"Страна", "Российской Федерации"}, {"Заявитель", "Сидоров"},
                                      {"Дата", "11.12.2026"}};
    // Makes n goods rows under the row of column numbers, with the text in box 8, so that the
    // goods' total length can be set through n.
    const auto goodsTable = [](int n, const QString &text) {
        QList<QStringList> rows{{"6", "7", "8", "9", "10", "11"}};
        for (int r = 1; r <= n; ++r)
            rows.append({QString::number(r), "", text, "П", "", ""});
        return rows;
    };
    // 9000 is below box 8's limit of 10560, so no row is cut and only the total decides. 55 rows
    // make 495000 characters, which with the short cells stays under 500000; 56 rows make 504000
    // and are refused.
    const QString full(9000, QChar(0x0436));
    const struct
    {
        const char *label;
        QList<QList<QStringList>> tables;
        int rows;              // the rows of the sheets afterwards (-1: refused, the sheets as they were)
        QStringList told;      // what the clerk is told
        // The expected length of box 1: the limit of 720 for the overlong text, 9 for "Экспортёр".
        // The refused case does not reach this check.
        int exporterSize;
    } cases[] = {
        {"every box of the form full",
         {{{"1", ""}, {wide, ""}, {"2", "4"}, {wide, wide}, {"3", "5"}, {wide, wide}},
          {{"6", "7", "8", "9", "10", "11"}, {wide, wide, wide, wide, wide, wide}},
          {{"13", ""}, {"Страна", wide}, {"Заявитель", wide}, {"Дата", wide}}},
         1,
         {"Графа 1 (экспортёр): до 720 знаков", "Графа 2 (импортёр): до 720 знаков", "Графа 3 (транспорт): до 720 знаков",
          "Графа 5 (отметки): до 720 знаков", "Графа 4 (для представления в): до 70 знаков",
          "Графа 13 (страна): до 70 знаков", "Графа 13 (дата): до 10 знаков", "Графа 13 (Ф.И.О.): до 140 знаков",
          "Графа 6, строка 1: до 4 знаков", "Графа 8, строка 1: до 10560 знаков", "Графа 11, строка 1: до 2600 знаков"},
         720},
        {"goods text just within what the sheets take",
         {{{"1", ""}, {"Экспортёр", ""}, {"2", "4"}, {"", ""}, {"3", "5"}, {"", ""}}, goodsTable(55, full), box13},
         55, {}, 9},
        {"goods text just beyond it",
         {{{"1", ""}, {"Экспортёр", ""}, {"2", "4"}, {"", ""}, {"3", "5"}, {"", ""}}, goodsTable(56, full), box13},
         -1, {"В графах 6-11 проекта больше 500000 знаков"}, 0},
    };
    QTemporaryDir dir;
    // The first case also shows that the total is measured on what the boxes keep: its six goods
    // cells hold over six million characters in the file, yet the row is cut and accepted.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = dir.filePath(QStringLiteral("project.docx"));
        TestSupport::WriteWordTables(file, c.tables, dir.filePath(QStringLiteral("t")));
        const auto [rowsBefore, told] = importIntoNew(file);
        // All cuts are told in a single message and a clean import in none. The ASSERT also
        // protects the told[0] below from an empty list.
        ASSERT_EQ(told.size(), c.told.isEmpty() ? 0 : 1);
        if (!told.isEmpty()) {
            // A cut still lets the project in and is a warning; a refusal is an error.
            EXPECT_EQ(told[0].icon, c.rows < 0 ? Platform::MsgIcon::Error : Platform::MsgIcon::Warning);
        }
        for (const QString &line : c.told)
            EXPECT_TRUE(told[0].text.contains(line)) << line.toStdString() << "\n" << told[0].text.toStdString();
        if (c.rows < 0) {
            EXPECT_EQ(status.last(), GetCaption(msgActionEndedWithError));
            // Compared with the count before the import, so rows added or removed by a refused
            // file would show.
            EXPECT_EQ(ed->Tree().GlobalGridInfo.Count(), rowsBefore);
            EXPECT_TRUE(header().MemoExporter->toPlainText().isEmpty());
            continue;
        }
        EXPECT_EQ(ed->Tree().GlobalGridInfo.Count(), c.rows);
        EXPECT_EQ(header().MemoExporter->toPlainText().size(), c.exporterSize);
    }
}

// A Word project whose goods text sits as deep as a project may nest is read into the sheets; one
// a level deeper is refused with its reason, and the sheets stay as they were.
TEST_F(LayoutProjectTest, AWordProjectNestedDeeperThanAProjectMayBeIsRefusedWithItsReason)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("deep.docx"));
    // Both passes write the same file anew, so the one extra level is the only difference between
    // them.
    for (const bool over : {false, true}) {
        SCOPED_TRACE(over ? "a level past the bound" : "as deep as the bound");
        TestSupport::WriteWordTables(file,
                                     {{{"1", ""}, {"Экспортёр", ""}, {"2", "4"}, {"", ""}, {"3", "5"}, {"", ""}},
                                      {{"6", "7", "8", "9", "10", "11"}, {"1", "", "Чай", "П", "", ""}, {"2", "", "Кофе", "П", "", ""}},
                                      {{"13", ""}, {"", ""}, {"", ""}, {"", ""}}},
                                     dir.filePath(QStringLiteral("t")));
        {
            // The block ends the package's life before the import opens the same file.
            OoxmlPackage doc = OoxmlPackage::open(file);
            // Hyperlinks around the paragraph's run of box 8 in the second goods row.
            pugi::xml_node run = Docx::cell(Docx::tables(Docx::body(doc))[1], 3, 3).child("w:p").child("w:r");
            // Counts the run and its ancestor elements. The loop stops at the document node, which
            // is not an element.
            int depth = 0;
            for (pugi::xml_node n = run; n.type() == pugi::node_element; n = n.parent())
                ++depth;
            pugi::xml_node at = run.parent().insert_child_before("w:hyperlink", run);
            // The run holds its text a level below it.
            for (int level = depth + 2; level < WordProjectBounds::Depth + (over ? 1 : 0); ++level)
                at = at.append_child("w:hyperlink");
            // Moved last, when the chain is finished: the run was the anchor for the first
            // hyperlink and now goes into the innermost one.
            at.append_move(run);
            doc.save(file);
        }
        const auto [rowsBefore, told] = importIntoNew(file);
        if (!over) {
            EXPECT_TRUE(told.isEmpty()) << told.value(0).text.toStdString();
            ASSERT_EQ(ed->Tree().GlobalGridInfo.Count(), 2);
            // The text under all the hyperlinks has to arrive, not merely the row.
            EXPECT_EQ(cell(1, 2), QStringLiteral("Кофе"));
            ed->aCancelExecute();
            continue;
        }
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told[0].icon, Platform::MsgIcon::Error);
        // The message must name the bound itself, so the expected text is built from the same
        // constant.
        EXPECT_TRUE(told[0].text.contains(QStringLiteral("элементы разметки вложены друг в друга глубже %1 уровней")
                                              .arg(WordProjectBounds::Depth)))
            << told[0].text.toStdString();
        EXPECT_EQ(status.last(), GetCaption(msgActionEndedWithError));
        EXPECT_EQ(ed->Tree().GlobalGridInfo.Count(), rowsBefore);
        EXPECT_TRUE(header().MemoExporter->toPlainText().isEmpty());
    }
}
