// The small progress window shown while the store loads at start (the message loop is not running yet).
#pragma once
#include <QWidget>

class QLabel;
class QProgressBar;

class TfProg : public QWidget
{
    Q_OBJECT
public:
    explicit TfProg(QWidget *parent = nullptr);
    ~TfProg() override;

    // Sets the bar and the text and repaints at once.
    void Go(int position, const QString &text);

    QLabel *lInfo;
    QProgressBar *pbProg;
    QProgressBar *pbZip;
};
