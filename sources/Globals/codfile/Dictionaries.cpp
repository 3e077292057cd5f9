// The five dictionaries of the data folder; see Dictionaries.h.
#include "Dictionaries.h"

#include "CodFile.h"
#include "Globals/dataset/DataSet.h"

#include <exception>

// The rows must stand in the order of the DictionaryKind values, because DictionaryOf uses the
// kind as an index. The table is built on the first call and kept until the program ends, so
// references and pointers to its rows stay valid.
const std::vector<Dictionary> &Dictionaries()
{
    static const std::vector<Dictionary> all{
        {DictionaryKind::Countries, QStringLiteral("a.cod"), QStringLiteral("as.cod"), QStringLiteral("Страны"),
         {QStringLiteral("alpha"), QStringLiteral("PP"), QStringLiteral("IP")}, true},
        {DictionaryKind::Goods, QStringLiteral("b.cod"), QString(), QStringLiteral("Товары"), {QStringLiteral("ru")}, true},
        {DictionaryKind::Counterparties, QStringLiteral("c.cod"), QString(), QStringLiteral("Контрагенты"),
         {QStringLiteral("Nf1"), QStringLiteral("Nf2"), QStringLiteral("part")}, false},
        {DictionaryKind::Units, QStringLiteral("e.cod"), QStringLiteral("es.cod"), QStringLiteral("Единицы измерения"),
         {QStringLiteral("ru"), QStringLiteral("part")}, false},
        {DictionaryKind::Supplements, QStringLiteral("f.cod"), QStringLiteral("fs.cod"), QStringLiteral("Дополнения"),
         {QStringLiteral("part"), QStringLiteral("code"), QStringLiteral("en")}, false},
    };
    return all;
}

const Dictionary &DictionaryOf(DictionaryKind kind)
{
    // at() raises std::out_of_range for a kind that has no row.
    return Dictionaries().at(size_t(kind));
}

const Dictionary *DictionaryOfFile(const QString &name)
{
    // The match is exact and case-sensitive, and on the first file name of a row only: "a.cod" is
    // found, "A.cod" and "as.cod" are not.
    for (const Dictionary &d : Dictionaries())
        if (name == d.file)
            return &d;
    return nullptr;
}

void RequireDictionaryColumns(const DataSet &loaded, const Dictionary &dictionary)
{
    // Stops at the first missing column and names it. Further columns are accepted, and the rows
    // themselves are not looked at.
    for (const QString &column : dictionary.columns)
        if (!loaded.FindField(column).IsValid())
            throw ECodFileError(QStringLiteral("в файле справочника «%1» нет столбца %2").arg(dictionary.title, column).toStdString());
}

// The name is given apart from the path because a copy under test still has its temporary name,
// which would match no dictionary.
bool ReadsAsDictionary(const QString &path, const QString &name)
{
    const Dictionary *dictionary = DictionaryOfFile(name);
    if (!dictionary)
        return false;
    // The rows go into a dataset of its own that is dropped on return; only whether they load
    // matters.
    DataSet probe;
    try {
        LoadDataSetFromFile(path, probe, false);
        RequireDictionaryColumns(probe, *dictionary);
    } catch (const std::exception &) {
        // A missing file, a damaged packet and a missing column all give the same answer.
        return false;
    }
    return true;
}
