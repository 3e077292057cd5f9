// The date boxes' calendar: the date dialog with the program's caption and buttons.
#pragma once
#include <QDate>

// Opens the calendar on `date` offering nothing before `earliest`. 1 when a date was chosen (it is
// then in `date`); 0 when the dialog was dismissed or is unavailable, `date` unchanged.
int SelectDateDlg(QDate &date, const QDate &earliest);
