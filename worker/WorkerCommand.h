// The worker's side of its protocol with the main program: the comma-separated command line and
// its fields, the dispatch of the operation code, and the one reply line.
//
// Command line: the process's arguments joined by blanks, split into words at "," (runs of commas
// count as one, leading commas are skipped, so an empty field shifts the later ones). Fields 1 to
// 3 are the operation code (only its low byte counts), the reply window and the reply message;
// the operation's own fields follow. A password field holds "@stdin": the password is then the
// first line of standard input.
//
// Reply: exactly one line "QZ7R <msg> <wParam> <lParam>" on standard output, written after the
// operation's files are closed; lParam 2 = the operation returned wParam, lParam 1 = an error
// escaped it (wParam 0). No line at all: fields 1 to 3 were not decimal integers (an error box
// says so), or the operation code is unknown; the launcher then delivers the failure reply.
#pragma once
#include "Globals/common/WorkerProtocol.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>

namespace Quillon {

// A field from 4 on that must be a decimal integer is not.
class EWorkerField : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// An operation code the worker knows but this build does not perform yet.
class EOperationUnavailable : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// An optional sign and decimal digits that fit 32 bits signed; nothing else (no blanks, no hex).
std::optional<qint32> DecimalInteger(const QString &text);

class TWorkerCommandLine
{
public:
    explicit TWorkerCommandLine(const QString &text) : m_text(text) {}
    // The arguments as the process received them, joined by blanks.
    static TWorkerCommandLine FromArguments(const QStringList &arguments);

    const QString &Text() const { return m_text; }
    // Word n (from 1); empty when there is no such word.
    QString Field(int n) const;
    // Word n as a decimal integer; raises EWorkerField when it is not one (or missing).
    qint32 IntegerField(int n) const;

private:
    QString m_text;
};

// Fields 1 to 3.
struct TStartValues
{
    quint8 operation = 0;
    qint32 window = 0;
    quint32 message = 0;
};

// Fields 1 to 3 read; on failure values is empty and badField names the first bad field.
struct TStartRead
{
    std::optional<TStartValues> values;
    int badField = 0;
};
TStartRead ReadStartValues(const TWorkerCommandLine &line);

// The codes of WorkerOp are operations; every other code ends the run without a reply.
bool IsKnownOperation(quint8 code);

// The password field of a command line stands for the first line of standard input.
inline const QString kSecretFromInput = QStringLiteral("@stdin");

// The operation's own fields (fields from 4 on), read as the operation code says.
struct TOperationFields
{
    qint32 integer = 0;  // start index (1), server ordinal (6), last change (7), day (8), item index (9), project number (12)
    QString version;     // program version (2, 3, 5, 6-10, 12)
    QString text;        // packet file path (1), update item (9)
    QString expertLogin, expertPassword, userLogin, expertName; // 12
};

// Reads the secret line when a password field says "@stdin".
using SecretReader = std::function<QString()>;

// Raises EWorkerField for an integer field that is not one.
TOperationFields ReadOperationFields(quint8 code, const TWorkerCommandLine &line, const SecretReader &readSecret);

struct TWorkerReply
{
    quint32 message = 0;
    qint32 wParam = 0;
    qint32 lParam = 0;
    // "QZ7R <msg> <wParam> <lParam>\n", decimal.
    QByteArray Line() const;
};

// Reads the operation's fields, performs the operation on its own object and frees it: the
// reply with lParam 2, or (0, 1) when an error escaped (logged). Nothing for an unknown code.
std::optional<TWorkerReply> Dispatch(const TStartValues &start, const TWorkerCommandLine &line,
                                     const SecretReader &readSecret);

// One whole run after the application object exists: fields 1 to 3 (a bad one shows the error
// box and gives exit code 1 without a reply), the dispatch, and the reply line written to out.
// Exit code 0 otherwise.
int RunWorker(const TWorkerCommandLine &line, std::FILE *out, const SecretReader &readSecret);

// A run that may not perform its operation: the failure reply (msg, 0, 1) when fields 1 to 3
// can be read, nothing otherwise. Exit code 1.
int RefuseWorker(const TWorkerCommandLine &line, std::FILE *out);

// The first line of standard input (without its line break) decoded from UTF-8; empty at its end.
QString ReadSecretFromStdin();

} // namespace Quillon
