// The page-layout editor's projects: the service's reply and the Word document put into the
// sheets, and the editor's own exchange with the project service.
#include "pagelayout/editor/LayoutProject.h"

#include "pagelayout/editor/WysiwyngEditor.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "store/CertEditBuffer.h"
#include "store/ParamQuery.h"
#include "Globals/net/HttpsAside.h"
#include "Globals/net/bnMsInternet.h"
#include "Globals/office/WordProject.h"
#include "Globals/qelproject/QelProject.h"
#include "pagelayout/forms/CommonFooter.h"
#include "pagelayout/forms/MainHeader.h"
#include "pagelayout/forms/SheetSave.h"
#include "Platform/Cp1251.h"
#include "Platform/Dialogs.h"
#include "Platform/RunAside.h"
#include "editor/CertificateBoxes.h"

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include "Platform/messages/EditorMessages.h"
#include "Platform/messages/EventIds.h"

namespace {

// Carries a certificate project into the open sheets, from either the project service or a Word
// document. Both sources end in the editor's ApplyProject, which gets the goods rows and a
// callback that fills the header and footer controls. A service download starts on the window's
// thread, where the login and settings are gathered, does its blocking requests aside, and comes
// back to the window to be parsed and applied. The editor's session number, taken at the start,
// decides whether the reply still belongs to the certificate on screen. Failures end in a log
// entry, a message or a status text instead of leaving as exceptions.
const QString kContext = QStringLiteral("uWysiwyngEditor.TfWysiwyngEditor.");

void Box(const QString &text)
{
    Platform::showMessage(text, ProgramName, Platform::MsgIcon::Error);
}

} // namespace

namespace LayoutProject {

// The font sizes go into the buffer first, then ApplyProject receives the callback, the rows and
// the goods sizes together. The callback captures locals by reference, so it must finish before
// ApplyProject returns.
void FromService(TfWysiwyngEditor &editor, ParamQuery &buffer, const QelProject::Project &project,
                 const ProjectFill::CountryCode &countryCode)
{
    // Tells a field the service left out from one it sent empty: a missing field leaves its box
    // alone, while an empty one may still overwrite it.
    const auto has = [&project](const char *name) { return project.row.contains(QLatin1String(name)); };
    const auto value = [&project](const char *name) { return project.value(QLatin1String(name)); };

    // Columns 1 and 4 are joined as the register's rows are, so that the save stores d71/d72 and
    // d101/d102 as the service gave them.
    QList<TMacroString> goods;
    for (const QMap<QString, QString> &g : project.goods) {
        const auto v = [&g](const char *name) { return g.value(QLatin1String(name)); };
        // The six cells are boxes 6 to 11 in order. The second list hands over the first halves of
        // the two joined cells, d71 and d101, so that the place of the join is still known
        // afterwards.
        goods << TfWysiwyngEditor::MacroRow({v("d6"), JoinGoodsColumn(v("d71"), v("d72")), v("d8"), v("d9"),
                                             JoinGoodsColumn(v("d101"), v("d102")), v("d11")},
                                            {v("d71"), v("d101")});
    }
    std::array<int, 6> sizes{};
    // Index 0 is box 6, so c = 2 takes the font size of box 8 and c = 5 that of box 11.
    for (int c = 0; c < 6; ++c)
        sizes[std::size_t(c)] = project.fontSize(6 + c);
    // Relies on the thirteen size parameters being numbered consecutively from fSize1: n = 1
    // writes fSize1 itself and n = 13 writes fSize1 + 12.
    for (int n = 1; n <= 13; ++n)
        buffer.setValue(CertParam::fSize1 + n - 1, project.fontSize(n));

    bool unknownCountry = false;
    editor.ApplyProject(
        [&](TfMainHeader &header, TfCommonFooter &footer) {
            // A party box: the first name and the second on two lines; an absent second keeps
            // what the box holds.
            const auto party = [&](QPlainTextEdit *memo, const char *first, const char *second) {
                if (!has(first) && !has(second))
                    return;
                const QString a = value(first);
                const QString b = has(second) ? value(second) : MemoText(memo);
                // The line break goes in only between two non-empty parts. "A" and "B" become two
                // lines, while an empty first part and "B" give just "B", with no blank line above
                // it.
                SetMemoText(memo, !a.isEmpty() && !b.isEmpty() ? a + QStringLiteral("\r\n") + b : a + b);
            };
            party(header.MemoExporter, "Sender", "Exporter");
            party(header.MemoImporter, "Recipient", "Importer");
            ProjectFill::SetIfGiven(header.MemoTransport, project, "d3");
            ProjectFill::SetIfGiven(header.MemoOfficialUse, project, "d4");
            if (has("d122")) {
                // The country's name is shown even when no code is found for it; only the code
                // field then keeps its earlier value.
                header.EditShowCountru->setText(value("d122"));
                // A wrong code would go into the registration number: an unknown country keeps it.
                if (const std::optional<QString> alpha = countryCode(value("d122")))
                    header.EditCC->setText(*alpha);
                else
                    unknownCountry = true;
            }
            ProjectFill::SetIfGiven(footer.EditDate12, project, "d112");
            ProjectFill::SetIfGiven(footer.EditCountry13, project, "d121");
            ProjectFill::SetIfGiven(footer.EditDate13, project, "d123");
            ProjectFill::SetIfGiven(footer.EditPeople13, project, "People13");
        },
        goods, sizes);
    // The warning waits until ApplyProject has returned, so no message box opens while the sheets
    // are being filled.
    if (unknownCountry)
        Platform::showMessage(GetCaption(msgProjectCountryUnknown), ProgramName, Platform::MsgIcon::Warning);
}

// Unlike a service project, this one brings no font sizes, and its rows are built from the cells
// alone, without separate first halves for the joined columns. The callback does not pass on
// EditDate12, so that date is not filled from the document here.
void FromWord(TfWysiwyngEditor &editor, const WordProject &project)
{
    QList<TMacroString> goods;
    for (const QStringList &cells : project.goods)
        goods << TfWysiwyngEditor::MacroRow(cells);
    editor.ApplyProject(
        [&project](TfMainHeader &header, TfCommonFooter &footer) {
            ProjectFill::FillEmptyBoxes({header.MemoExporter, header.MemoImporter, header.MemoTransport,
                                         header.MemoOfficialUse, header.EditShowCountru, footer.EditCountry13,
                                         footer.EditDate13, footer.EditPeople13},
                                        project);
        },
        goods);
}

void ImportWord(TfWysiwyngEditor &editor, const std::function<void(const QString &)> &statusText)
{
    const QString context = kContext + QStringLiteral("aDownLoadWordExecute");
    try {
        // The import gets the filling step as a callback, which holds the editor by reference and
        // so may run only while the editor exists.
        ProjectFill::ImportWord(
            editor, [&editor](const WordProject &project) { FromWord(editor, project); }, statusText, context);
    } catch (const std::exception &e) {
        // The exception stops here: the details go to the log and the user sees a general status
        // text.
        LogError(context, QString::fromUtf8(e.what()));
        statusText(GetCaption(msgActionEndedWithError));
    }
}

} // namespace LayoutProject

namespace {

// What the requests of one download need, taken on the window's thread before they start.
struct QelRequest
{
    QPair<QString, int> server;
    // Kept as raw bytes in code page 1251; they become text only when the request is built.
    QByteArray installationKey;
    QString userName;
    int chamber = 0;
    int workstation = 0;
    // Applies to the project request only; the helo request passes 0 instead.
    int pauseMs = 0;
    ProjectFill::QelLogin login;
};

// The requests' outcome: the project reply, or the failure to show (the service could not be
// reached or took nothing).
struct QelFetched
{
    // Empty whenever failure is set. Other errors are not returned in this struct but thrown.
    QByteArray reply;
    QString failure;
};

// The central server's helo for the service's address, its description, then the project.
// Blocks: runs aside from the window.
QelFetched FetchProject(const QelRequest &q)
{
    // The central server names the service in its helo answer.
    const auto &[address, port] = q.server;
    HttpsAside::Request helo;
    helo.host = GetHostFromUrl(address);
    helo.port = port;
    QString object = GetPathFromUrl(address) + QStringLiteral("/helo.aspx");
    // The server's path may already end in a slash: "/a/" plus "/helo.aspx" gives "/a//helo.aspx",
    // which becomes "/a/helo.aspx".
    helo.object = object.replace(QStringLiteral("//"), QStringLiteral("/"));
    const HttpsAside::Answer heloAnswer = HttpsAside::Fetch(helo, 0);
    // A failed helo is thrown, so finish logs it and sets the error status. A failed project
    // request further down is returned as a failure text instead, which is shown without either.
    if (heloAnswer.failedStep)
        throw QelProject::EProjectError(QString::fromLatin1(heloAnswer.failedStep) + QStringLiteral(": [ErrorCode %1]").arg(heloAnswer.code)
                                        + heloAnswer.text);
    const QString heloText = QString::fromUtf8(heloAnswer.bytes);
    QString wsdl;
    try {
        GetQelWSDLByHelo(QStringLiteral("QZ7"), QStringLiteral("QZ7"), heloText, wsdl);
    } catch (const std::exception &e) {
        // The server's whole answer is logged because the exception text alone would not show what
        // could not be read. The error then goes on as the project error type.
        WriteEventLog(evError, ecProgress, evTextEntry,
                      {QStringLiteral("Ошибка в GetQelWSDLByHelo. Ответ на \"/helo.aspx\":") + heloText});
        throw QelProject::EProjectError(QString::fromUtf8(e.what()));
    }

    const QString targetNamespace = QelProject::TargetNamespace(wsdl);
    const QelProject::ServiceAddress service = QelProject::CheckedServiceAddress(QelProject::ServiceLocation(wsdl));
    QelProject::GetRequest request;
    request.chamberNumber = q.chamber;
    request.workstationNumber = q.workstation;
    request.chamberKey = Platform::fromCp1251(q.installationKey);
    request.expertLogin = q.login.expertLogin;
    request.expertPassword = q.login.expertPassword;
    request.expertName = q.userName;
    request.userLogin = q.login.userLogin;
    // toInt gives 0 for text that is not a number, so such input is sent as project number 0.
    request.certNumber = q.login.projectNumber.toInt();

    HttpsAside::Request post;
    post.verb = QStringLiteral("POST");
    post.host = service.host;
    post.port = service.port;
    post.object = service.path;
    post.headers = QByteArrayLiteral("Content-Type: text/xml; charset=utf-8");
    post.body = QelProject::GetEnvelope(targetNamespace, request);
    WriteEventLog(evSuccess, ecProgress, evTextEntry, {QStringLiteral("Заголовок на сервер: ") + QString::fromLatin1(post.headers)});
    // The envelope is built from the chamber key and the expert's password, so the log gets the
    // masked text and must not be given post.body itself.
    WriteEventLog(evSuccess, ecProgress, evTextEntry, {QStringLiteral("Данные на сервер: ") + QelProject::MaskedForLog(post.body)});

    const HttpsAside::Answer answer = HttpsAside::Fetch(post, q.pauseMs);
    if (answer.failedStep) {
        // failedStep is a C string, so it is wrapped to compare the characters; a bare == would
        // compare pointers.
        const bool connect = QLatin1String(answer.failedStep) == QLatin1String("ConnectToHttpsServer");
        return {{}, GetCaptionFmt(connect ? msgProjectConnectFailed : msgProjectSendFailed, {answer.text})};
    }
    WriteEventLog(evSuccess, ecProgress, evTextEntry, {QStringLiteral("проект с сервера: ") + QString::fromUtf8(answer.bytes)});
    // finish passes over an empty reply in silence, taking it that the failure has already been
    // shown. An empty answer from the service therefore has to be thrown here, or the user would
    // be told nothing.
    if (answer.bytes.isEmpty())
        throw QelProject::EProjectError(QStringLiteral("пустой ответ сервиса проектов"));
    return {answer.bytes, {}};
}

} // namespace

// The editor is the QObject parent and deletes this object with itself. The buffer is held by
// reference and must stay alive as long as this object does.
TLayoutQelDownload::TLayoutQelDownload(TfWysiwyngEditor &editor, ParamQuery &buffer, Context context)
    : QObject(&editor), m_editor(editor), m_buffer(buffer), m_context(std::move(context))
{
}

void TLayoutQelDownload::Execute()
{
    // One download at a time: a call made while a reply is awaited does nothing. The disabled
    // action shows the same state to the user.
    if (m_running)
        return;
    m_context.statusText(QString());
    std::optional<ProjectFill::QelLogin> login;
    try {
        login = ProjectFill::AskQelLogin(*m_context.store, m_context.run->CurrentUserName, m_context.installationKey());
    } catch (const std::exception &) {
        // Session 0 is only a filler, since finish rethrows the error before it compares sessions.
        finish(std::current_exception(), {}, 0);
        return;
    }
    // Without a login nothing has been started, so there is no state to restore and the status
    // stays blank.
    if (!login)
        return;
    m_running = true;
    m_editor.aDownLoadQel->setEnabled(false);
    m_context.statusText(GetCaption(msgLoadingData));
    // The worker gets copies of these values and does not touch the editor or the context. The
    // initializers are positional and must follow the field order of QelRequest: chamber,
    // workstation and pause are all integers, so a swap would still compile.
    const QelRequest request{m_context.server(), m_context.installationKey(), m_context.run->CurrentUserName, m_context.run->TppNumber,
                             m_context.run->WorkstationNumber,   PauseMs,                     *login};
    // The answer comes to this object, which goes with its editor: a closed editor drops it.
    Platform::RunAside(
        this, [request] { return FetchProject(request); },
        [this, session = m_editor.Session()](Platform::AsideResult<QelFetched> result) {
            try {
                // The result is taken inside the try, so an exception it raises reaches finish as
                // an error.
                const QelFetched fetched = result.take();
                if (!fetched.failure.isEmpty())
                    Box(fetched.failure);
                // After a shown failure the reply is empty; finish then skips the parsing and just
                // makes the action available again.
                finish(nullptr, fetched.reply, session);
            } catch (const std::exception &) {
                finish(std::current_exception(), {}, session);
            }
        });
}

// Rethrowing the stored error inside its own try lets download errors and errors from parsing or
// filling share one handler. The lines after the handler then run in either case and end the
// running state.
void TLayoutQelDownload::finish(std::exception_ptr error, const QByteArray &answer, quint64 session)
{
    QString status;
    try {
        if (error)
            std::rethrow_exception(error);
        if (!answer.isEmpty()) {
            const QelProject::Reply reply = QelProject::ParseReply(answer);
            if (reply.errorCode) {
                // The service's own errors come before the session check, so a refusal or a
                // missing project is reported even if the user has since moved to another
                // certificate.
                Box(*reply.errorCode == 403   ? GetCaption(msgProjectAccessRefused)
                    : *reply.errorCode == 404 ? GetCaption(msgProjectNotFound)
                                              : GetCaptionFmt(msgProjectServerError, {reply.errorText}));
            } else if (m_editor.Session() != session) {
                // The user left the certificate meanwhile: another one must not receive it.
                LogError(kContext + QStringLiteral("aDownLoadQelExecute"),
                         ProjectFill::kProjectTooLateLog);
                status = ProjectFill::kProjectTooLate;
            } else {
                LayoutProject::FromService(m_editor, m_buffer, reply.project, m_context.countryCode);
                status = QStringLiteral("Загрузка завершена");
            }
        }
    } catch (const std::exception &e) {
        const QString message = QString::fromUtf8(e.what());
        LogError(kContext + QStringLiteral("aDownLoadQelExecute"), message);
        status = GetCaption(msgActionEndedWithError);
        Box(message);
    }
    // Reset only after the message boxes above have closed, so a new download cannot start while
    // one of them is still open.
    m_running = false;
    m_editor.aDownLoadQel->setEnabled(true);
    m_context.statusText(status);
}
