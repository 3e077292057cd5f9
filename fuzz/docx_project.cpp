// Fuzzes the reading of a certificate project from a .docx: any bytes either give a project or
// raise the office error with a message, within the package's inflation bounds.
#include "FuzzInput.h"
#include "Globals/office/WordProject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    try {
        const WordProject project = ReadWordProject(bytes, QStringLiteral("fuzz"));
        for (const QStringList &row : project.goods)
            FuzzExpect(row.size() == WordProject::GoodsCells, "a goods row of another width");
    } catch (const EOfficeError &e) {
        FuzzExpect(e.what()[0] != '\0', "a refusal without a message");
    }
    return 0;
}
