// A dataset field's text as wide text, whatever the field's kind, and how a blob field holds
// its text: as 8-bit (Windows-1251) characters or as UTF-16LE code units.
#pragma once
#include "Globals/dataset/DataSet.h"

#include <QString>
#include <QtGlobal>

enum TbnTntTypeBlob : quint8 {
    edsString = 0,       // the blob holds 8-bit text (characters outside Windows-1251 become "?")
    edsWideString = 1,   // the blob holds UTF-16LE code units; an empty text is stored as null
};

// Wide-string fields give their value (null: the empty text); a WideText blob gives its text;
// any other field its text.
QString GetFieldWide(const Field &field);
// As GetFieldWide, but a binary blob is read as `type` says.
QString GetFieldWideTyped(const Field &field, TbnTntTypeBlob type);
// The text a stored blob value holds, as `type` says (a WideText blob always as UTF-16LE):
// what GetFieldWideTyped gives for a record that is not the current one.
QString BlobValueWideTyped(const FieldDef &def, const QVariant &value, TbnTntTypeBlob type);
void SetFieldWide(Field field, const QString &text);
// As SetFieldWide, but a binary blob is written as `type` says; with edsWideString an empty
// text leaves the field null, never a zero-length blob. The dataset must be editing.
void SetFieldWideTyped(Field field, const QString &text, TbnTntTypeBlob type);
QString GetFieldWideDisplay(const Field &field);
QString GetFieldWideEdit(const Field &field);
// Stores the text an editor gives. Raises EDataSetError with a message for the user when the
// field cannot take it: characters an 8-bit field cannot hold (named), or a text that is not a
// value of the field's kind.
void SetFieldWideEdit(Field field, const QString &text);
// The characters of the text (each once, in order) that 8-bit text would keep only as "?".
QString Cp1251Misfits(const QString &text);
// The refusal of those characters by the field, for the user.
QString EightBitRefusal(const Field &field, const QString &misfits);
// The field keeps its text as 8-bit (Windows-1251) characters: a string field, or a binary blob
// read and written as `type` edsString.
bool HoldsEightBitText(const Field &field, TbnTntTypeBlob type);
// Blob fields (and no other): their text is loaded on demand by the memo.
bool IsLongTextField(const Field &field);
