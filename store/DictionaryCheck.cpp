// Whether a data file reads as one of the dictionaries; see DictionaryCheck.h.
#include "DictionaryCheck.h"

#include "DataDefs.h"

#include "Globals/codfile/CodFile.h"

#include <exception>

namespace {

struct Shape
{
    const char *name;
    std::vector<FieldDef> (*fields)();
    const char *found;   // the column the lists find the rows by
};

constexpr Shape kShapes[] = {
    {"a.cod", CountryFields, "IP"}, {"b.cod", GoodsFields, "ru"}, {"c.cod", CounterpartyFields, "Nf1"},
    {"e.cod", UnitFields, "ru"},    {"f.cod", SupplementFields, "code"},
};

} // namespace

bool ReadsAsDictionary(const QString &path, const QString &name)
{
    for (const Shape &shape : kShapes) {
        if (name != QLatin1String(shape.name))
            continue;
        DataSet probe;
        probe.EditFieldDefs() = shape.fields();
        try {
            LoadDataSetFromFile(path, probe, false);
        } catch (const std::exception &) {
            return false;
        }
        return probe.FindField(QString::fromLatin1(shape.found)).IsValid();
    }
    return false;
}
