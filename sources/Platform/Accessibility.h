// What assistive tools (AT-SPI) are told about the program's controls beyond Qt's defaults:
// a combo box is named by its caption, not by the value it shows; buttons that read alike are
// told apart by the group they sit in.
#pragma once

class QWidget;

namespace Platform {

// Installs the accessible interface of combo boxes (name: the caption; value: the current
// text). Call once after the application object exists.
void installAccessibleInterfaces();

// Buttons under root whose accessible names are equal get the title of their group box
// appended ("очистить — Эксперт"), so that each name says which button it is.
void distinguishButtonNames(QWidget *root);

// Qt's own file dialog leaves its "look in" and "file type" boxes unnamed: each takes the text of
// the label beside it. Harmless on any other dialog.
void nameFileDialogBoxes(QWidget *dialog);

} // namespace Platform
