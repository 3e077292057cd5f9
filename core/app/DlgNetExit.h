// The "Работа остановлена" dialog: the database is in use by another running copy of the program.
#pragma once
#include <QDialog>

class QPushButton;

class TFormDlgNetExit : public QDialog
{
    Q_OBJECT
public:
    // Modal results, as the start-up reads them.
    enum Result { LeaveOther = 7, ClearOther = 6 };

    explicit TFormDlgNetExit(QWidget *parent = nullptr);

    QPushButton *ButtonExit;
    QPushButton *ButtonClear;
};
