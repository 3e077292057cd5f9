// Projects brought into the page-layout editor: the project service's reply, fetched by the
// editor itself over the shared HTTPS client, and the tables of a Word document. Each project
// is complete before anything of the shown certificate changes.
#pragma once
#include "editor/ProjectFill.h"

#include <QObject>
#include <QPair>
#include <QString>

#include <exception>
#include <functional>

class LocalStore;
class RunContext;
class ParamQuery;
class TfWysiwyngEditor;
struct WordProject;
namespace QelProject {
struct Project;
}

namespace LayoutProject {

// The reply's boxes of the first sheet (those it carries), the font sizes of the edit buffer
// and the goods rows (replaced). An unknown country keeps the code and says so.
void FromService(TfWysiwyngEditor &editor, ParamQuery &buffer, const QelProject::Project &project,
                 const ProjectFill::CountryCode &countryCode);
// The document's boxes where the first sheet's are empty; the goods rows replaced.
void FromWord(TfWysiwyngEditor &editor, const WordProject &project);

// aDownLoadWordExecute: the file asked for, read whole aside, then put into the editor
// (ProjectFill::ImportWord).
void ImportWord(TfWysiwyngEditor &editor, const std::function<void(const QString &)> &statusText);

} // namespace LayoutProject

// aDownLoadQelExecute: the login dialog, then the central server's helo for the service's
// address, its description and the project, the requests on a thread of their own while the
// window is served; the reply comes back to the window's thread and goes into the editor when
// it still shows the certificate the download began on. The action stays disabled, and
// Execute does nothing, while a download runs.
class TLayoutQelDownload : public QObject
{
    Q_OBJECT
public:
    struct Context
    {
        LocalStore *store = nullptr;
        std::function<QByteArray()> installationKey;
        std::function<QPair<QString, int>()> server; // the identity's address (sadr) and port (sport)
        ProjectFill::CountryCode countryCode;
        std::function<void(const QString &)> statusText;
        const RunContext *run = nullptr;             // the run's context: the installation's numbers, the user
    };

    TLayoutQelDownload(TfWysiwyngEditor &editor, ParamQuery &buffer, Context context);

    void Execute();
    bool Running() const { return m_running; }
    // The pause between opening the project request and sending it.
    int PauseMs = 2000;

private:
    // The end of a download: its error, else the project reply (empty when the service could
    // not be reached, which was said) put into the editor when it still shows the certificate
    // of session. The action is usable again.
    void finish(std::exception_ptr error, const QByteArray &answer, quint64 session);

    TfWysiwyngEditor &m_editor;
    ParamQuery &m_buffer;
    Context m_context;
    bool m_running = false;
};
