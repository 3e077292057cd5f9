// One-line texts for every box and cell that shows one line.
#include "Globals/text/LineText.h"

bool IsStrippedControl(QChar c)
{
    const ushort u = c.unicode();
    return u <= 0x08 || u == 0x0B || u == 0x0C || (u >= 0x0E && u <= 0x1F);
}

QString CleanLineText(const QString &text)
{
    QString s;
    s.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || IsStrippedControl(c))
            continue;
        s.append(c == QLatin1Char('\t') ? QLatin1Char(' ') : c);
    }
    return s;
}
