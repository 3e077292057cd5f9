// One-line boxes (a line edit, an editable list's box, a grid cell's editor) keep one line
// whatever is typed, pasted or dropped into them.
#pragma once
#include <QString>

class QLineEdit;

// Cleans the box's text to one line (Globals/text/LineText.h), the caret kept as far from the
// end as it was; the text as cleaned.
QString CleanLineBox(QLineEdit *box);
// The box cleans itself so at every change of its text.
void KeepOneLine(QLineEdit *box);
