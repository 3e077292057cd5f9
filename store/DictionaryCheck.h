// Whether a data file reads as one of the dictionaries: the check the data module makes of a
// file before it takes it in place of the one it has, and the backup import of its copies.
#pragma once
#include <QString>

// True when the file at path reads whole as the dictionary named ("a.cod", "b.cod", "c.cod",
// "e.cod" or "f.cod") and holds the columns the program finds its rows by: a file cut short,
// spoiled inside, or of another list reads as none.
bool ReadsAsDictionary(const QString &path, const QString &name);
