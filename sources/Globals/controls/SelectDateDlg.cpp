// The date boxes' calendar: the date dialog with the program's caption and buttons.
#include "Globals/controls/SelectDateDlg.h"

#include "Globals/controls/HlDialogs.h"

int SelectDateDlg(QDate &date, const QDate &earliest)
{
    if (HlDialogsEntryState(QLatin1String(EntryShowDlgSelectDate)) != THlDialogsState::Ready)
        return 0;
    return ShowDlgSelectDate(date, earliest, QStringLiteral("Выбор даты"), QStringLiteral("Да"),
                             QStringLiteral("Нет"));
}
