// Fuzzes the worker's command line: fields 1 to 3 and every operation's own fields, read from
// any text; a field that is not what its operation wants raises the worker's field error.
#include "worker/WorkerCommand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const Quillon::TWorkerCommandLine line = Quillon::TWorkerCommandLine::FromArguments(text.split(QLatin1Char(' ')));
    for (int n = 0; n < 16; ++n)
        line.Field(n);
    Quillon::ReadStartValues(line);
    const auto secret = [] { return QStringLiteral("secret"); };
    for (int code = 0; code < 16; ++code) {
        if (!Quillon::IsKnownOperation(quint8(code)))
            continue;
        try {
            Quillon::ReadOperationFields(quint8(code), line, secret);
        } catch (const Quillon::EWorkerField &) {
        }
    }
    return 0;
}
