// One line in a one-line box, however the text came.
#include "Globals/controls/OneLineBox.h"

#include "Globals/text/LineText.h"

#include <QLineEdit>

// Passes a line edit's text through CleanLineText, on request or at every change, and writes back
// only a differing result, so the nested textChanged stops once the text is clean.
QString CleanLineBox(QLineEdit *box)
{
    const QString text = box->text();
    const QString cleaned = CleanLineText(text);
    if (cleaned != text) {
        // With 8 characters and the caret at 6 this is 2; cleaned to 7, the caret lands at 5.
        const int fromEnd = int(text.size()) - box->cursorPosition();
        box->setText(cleaned);
        box->setCursorPosition(qMax(0, int(cleaned.size()) - fromEnd));
    }
    return cleaned;
}

void KeepOneLine(QLineEdit *box)
{
    QObject::connect(box, &QLineEdit::textChanged, box, [box] { CleanLineBox(box); });
}
