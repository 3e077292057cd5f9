// The worker's command line, dispatch and reply.
#include "worker/WorkerCommand.h"

#include "worker/Qel.h"
#include "worker/Rollback.h"
#include "worker/WorkerLog.h"

#include "Globals/diagnostics/yrDebug.h"
#include "Globals/text/TobrinWin.h"
#include "Platform/Dialogs.h"

#include <iostream>
#include <string>
#include "Platform/messages/WorkerMessages.h"

namespace Quillon {

namespace {

// Turns one comma-separated command line into one operation and at most one reply line. The first
// three fields must read as integers before anything runs; they give the operation code and the
// message number that the reply carries back. Dispatch then reads the fields belonging to that
// operation, runs it, and turns its result or its exception into a reply. The exit code tells only
// whether the start fields could be read, not whether the operation succeeded.
const QString kFieldDelimiters = QStringLiteral(",");

// The error box of a command line whose first three fields cannot be read.

void ReportBadStartField(int field, const QString &text)
{
    const QString message = FormatMessageText(QString(), msgBadWorkerCommandLine, kMessageLanguage,
                                              {QString::number(field), text});
    Platform::showMessage(message, QStringLiteral("Quillon"), Platform::MsgIcon::Error);
}

// The flush hands the line over at once; a buffered stream could otherwise hold it back until the
// process ends.
void WriteReply(std::FILE *out, const TWorkerReply &reply)
{
    const QByteArray text = reply.Line();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), out);
    std::fflush(out);
}

// Throws inside Dispatch's try block, so the code is logged and answered with a failed reply. It
// is reached when IsKnownOperation accepts a code that the switch in Dispatch has no case for.
[[noreturn]] void Unavailable(quint8 code)
{
    throw EOperationUnavailable("операция " + std::to_string(code) + " в этой сборке Quillon недоступна");
}

} // namespace

// The character check is stricter than toInt, which would skip surrounding blanks: " 7" is
// refused, "+7" gives 7. A lone sign passes the loop and fails in toInt, as does 2147483648, which
// is out of range.
std::optional<qint32> DecimalInteger(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (!(c >= u'0' && c <= u'9') && !(i == 0 && (c == u'-' || c == u'+')))
            return std::nullopt;
    }
    bool ok = false;
    const qint32 value = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// Joining with spaces restores a field that the shell split at a blank: the arguments "4,10,7,a"
// and "b" become "4,10,7,a b".
TWorkerCommandLine TWorkerCommandLine::FromArguments(const QStringList &arguments)
{
    return TWorkerCommandLine(arguments.join(QLatin1Char(' ')));
}

QString TWorkerCommandLine::Field(int n) const
{
    return GetWordW(m_text, kFieldDelimiters, n);
}

// Raises rather than falling back to 0, so a bad number ends in Dispatch as a failed reply before
// the operation starts.
qint32 TWorkerCommandLine::IntegerField(int n) const
{
    const QString text = Field(n);
    if (const auto value = DecimalInteger(text))
        return *value;
    throw EWorkerField(QStringLiteral("поле %1: «%2» — не целое число").arg(n).arg(text).toStdString());
}

// Stops at the first field that is no integer and returns its number with the values left unset;
// callers test the values first.
TStartRead ReadStartValues(const TWorkerCommandLine &line)
{
    TStartRead read;
    std::optional<qint32> parts[3];
    for (int n = 1; n <= 3; ++n) {
        parts[n - 1] = DecimalInteger(line.Field(n));
        if (!parts[n - 1]) {
            read.badField = n;
            return read;
        }
    }
    // Only the low byte of the first field counts: 258 selects operation 2. A third field of -1
    // becomes 4294967295.
    read.values = TStartValues{static_cast<quint8>(*parts[0] & 0xFF), *parts[1], static_cast<quint32>(*parts[2])};
    return read;
}

// A code refused here gets no reply at all, while an accepted one that fails gets a failed reply.
// A new operation needs its case here, in ReadOperationFields if it takes fields, and in Dispatch.
bool IsKnownOperation(quint8 code)
{
    switch (code) {
    case WorkerOp::Rollback:
    case WorkerOp::QelHello:
    case WorkerOp::Hello:
    case WorkerOp::HelloProtocol:
    case WorkerOp::Version:
    case WorkerOp::Change:
    case WorkerOp::PostDay:
    case WorkerOp::Update:
    case WorkerOp::Restore:
    case WorkerOp::Wsdl:
    case WorkerOp::Project:
        return true;
    default:
        return false;
    }
}

// Operation fields start at 4, after the start values. Members the operation does not use keep
// their defaults, and an operation without a case, such as Wsdl, reads none.
TOperationFields ReadOperationFields(quint8 code, const TWorkerCommandLine &line, const SecretReader &readSecret)
{
    TOperationFields f;
    switch (code) {
    case WorkerOp::Rollback:
        f.integer = line.IntegerField(4);
        f.text = line.Field(5);
        break;
    case WorkerOp::QelHello:
    case WorkerOp::Hello:
    case WorkerOp::HelloProtocol:
    case WorkerOp::Restore:
        f.version = line.Field(4);
        break;
    case WorkerOp::Version:
    case WorkerOp::Change:
    case WorkerOp::PostDay:
        f.integer = line.IntegerField(4);
        f.version = line.Field(5);
        break;
    case WorkerOp::Update:
        f.integer = line.IntegerField(4);
        f.version = line.Field(5);
        f.text = line.Field(6);
        break;
    case WorkerOp::Project:
        f.version = line.Field(4);
        f.expertLogin = line.Field(5);
        f.expertPassword = line.Field(6);
        // The marker stands in for the password, which then comes from the reader instead of the
        // command line; without a reader it is empty.
        if (f.expertPassword == kSecretFromInput)
            f.expertPassword = readSecret ? readSecret() : QString();
        f.userLogin = line.Field(7);
        f.integer = line.IntegerField(8);
        f.expertName = line.Field(9);
        break;
    default:
        break;
    }
    return f;
}

// Message 1024 with wParam 5 and lParam 1 gives "QZ7R 1024 5 1" and a line feed.
QByteArray TWorkerReply::Line() const
{
    return "QZ7R " + QByteArray::number(message) + ' ' + QByteArray::number(wParam) + ' ' + QByteArray::number(lParam)
           + '\n';
}

std::optional<TWorkerReply> Dispatch(const TStartValues &start, const TWorkerCommandLine &line,
                                     const SecretReader &readSecret)
{
    if (!IsKnownOperation(start.operation))
        return std::nullopt;
    try {
        const TOperationFields fields = ReadOperationFields(start.operation, line, readSecret);
        qint32 result = 0;
        switch (start.operation) {
        case WorkerOp::Rollback: {
            // Checked before the packet and the work copy are opened.
            if (fields.integer < 0)
                throw EWorkerField("поле 4: начальный номер отрицателен");
            TRollback rollback(fields.text, TQel().ChamberKey());
            // A run that breaks off while writing rows returns normally, so its report is saved
            // too and the reply carries the place to go on from.
            result = rollback.Run(fields.integer);
            rollback.Report().Save();
            break;
        }
        case WorkerOp::QelHello:
        case WorkerOp::Hello:
        case WorkerOp::HelloProtocol: {
            // The object and everything it opened are gone before the reply is written.
            TQel qel;
            result = qel.ExecuteHello(fields.version);
            break;
        }
        case WorkerOp::Version:
            result = TQel().ExecuteVersion(fields.version, fields.integer);
            break;
        case WorkerOp::Change:
            result = TQel().ExecuteChange(fields.version, fields.integer);
            break;
        case WorkerOp::PostDay:
            result = TQel().ExecutePostDay(fields.version, fields.integer);
            break;
        case WorkerOp::Update:
            result = TQel().ExecuteUpdate(fields.version, fields.integer, fields.text);
            break;
        case WorkerOp::Restore:
            result = TQel().ExecuteRestore(fields.version);
            break;
        case WorkerOp::Wsdl:
            result = TQel().ExecuteWSDL();
            break;
        case WorkerOp::Project:
            result = TQel().GetProject(
                TProjectCall{fields.expertLogin, fields.expertPassword, fields.userLogin, fields.integer, fields.expertName});
            break;
        default:
            Unavailable(start.operation);
        }
        return TWorkerReply{start.message, result, kReplyDone};
    } catch (const std::exception &e) {
        WriteEventLog(evError, ecProgress, evTextEntry, {QStringLiteral("Quillon.Dispatch = ") + QString::fromUtf8(e.what())});
    } catch (...) {
        WriteEventLog(evError, ecProgress, evTextEntry, {QStringLiteral("Quillon.Dispatch = неизвестная ошибка")});
    }
    // Reached only after an exception. The result 0 may also come from a successful operation, so
    // lParam is what marks the failure.
    return TWorkerReply{start.message, 0, kReplyFailed};
}

// Returns 1 only when the start fields are unreadable; a failed or unknown operation still returns
// 0.
int RunWorker(const TWorkerCommandLine &line, std::FILE *out, const SecretReader &readSecret)
{
    const TStartRead start = ReadStartValues(line);
    if (!start.values) {
        ReportBadStartField(start.badField, line.Field(start.badField));
        return 1;
    }
    const std::optional<TWorkerReply> reply = Dispatch(*start.values, line, readSecret);
    if (reply)
        WriteReply(out, *reply);
    return 0;
}

// Answers with a failure without running anything, provided the start values can be read; unlike
// RunWorker it shows no error box for bad ones.
int RefuseWorker(const TWorkerCommandLine &line, std::FILE *out)
{
    const TStartRead start = ReadStartValues(line);
    if (start.values)
        WriteReply(out, TWorkerReply{start.values->message, 0, kReplyFailed});
    return 1;
}

// Reads a single line; end of input before any character gives an empty secret.
QString ReadSecretFromStdin()
{
    std::string text;
    if (!std::getline(std::cin, text))
        return {};
    // getline removes the line feed but leaves the carriage return of a CRLF ending, which would
    // become part of the secret.
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    QString secret = QString::fromStdString(text);
    std::fill(text.begin(), text.end(), '\0');
    return secret;
}

} // namespace Quillon
