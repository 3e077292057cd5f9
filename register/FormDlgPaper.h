// The blank-paper confirmation an issue shows before it prints: "Вы приготовили для печати бланк
// №0000123?" with the answers Yes and No.
#pragma once
#include <QDialog>

class QLabel;
class QPushButton;

class TFormDlgPaper : public QDialog
{
    Q_OBJECT
public:
    // Modal results of the two buttons (the system's numbers: 6 Yes, 7 No).
    static constexpr int mrYes = 6;
    static constexpr int mrNo = 7;

    explicit TFormDlgPaper(QWidget *owner = nullptr);

    QLabel *TntPanel1 = nullptr;   // "Вы приготовили для печати бланк"
    QLabel *TntPanel2 = nullptr;   // the caller's text: "№", the blank number, "?"
    QPushButton *ButtonYes = nullptr;
    QPushButton *ButtonNo = nullptr;
};

// Creates the form with panelText in its second panel, shows it modally over owner (the main
// window when null) and frees it; returns the modal result (6 only for Yes; a batch run answers No).
int ShowFormDlgPaper(const QString &panelText, QWidget *owner = nullptr);
