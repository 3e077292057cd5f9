// The five dictionaries of the data folder, described once: the data module reads and writes
// them by this table, the checks of their files and updates read it, and the backup copy takes
// their files by it.
#pragma once
#include <QString>
#include <QStringList>

#include <vector>

class DataSet;

// Which one: the order of the table.
enum class DictionaryKind { Countries, Goods, Counterparties, Units, Supplements };

struct Dictionary
{
    DictionaryKind kind;
    QString file;            // its file in the data folder
    QString update;          // the newer list a synchronisation brings, taken at the start; empty: none
    QString title;           // the name the messages give it
    QStringList columns;     // the columns the program reads: a file lacking one is not this dictionary
    bool backupWhenThere;    // a backup copy takes it only when it is there (a new installation may lack it)
};

// All five, in the order of DictionaryKind.
const std::vector<Dictionary> &Dictionaries();

const Dictionary &DictionaryOf(DictionaryKind kind);

// The dictionary whose file has that name; nullptr for none.
const Dictionary *DictionaryOfFile(const QString &name);

// Raises ECodFileError naming the first column the program reads that the loaded dictionary lacks.
void RequireDictionaryColumns(const DataSet &loaded, const Dictionary &dictionary);

// True when the file at path reads whole as the dictionary whose file is named ("a.cod", ...)
// and holds every column the program reads of it: a file cut short, spoiled inside, or of
// another list reads as none. The data module's check of a file before it takes it in place of
// the one it has, the backup import's of its copies, and the start's of a killed write's copy.
bool ReadsAsDictionary(const QString &path, const QString &name);
