// The text a one-line box or cell holds: what typing, pasting and dropping leave in it.
#pragma once
#include <QString>

// The control characters that no stored text keeps (0x00-0x08, 0x0B, 0x0C, 0x0E-0x1F); tabs and
// line breaks are not among them.
bool IsStrippedControl(QChar c);

// One line: line breaks and control characters go, tabs become blanks.
QString CleanLineText(const QString &text);
