// The settings page ("Настройки"): the chamber's requisites, the range of sequence numbers, the
// backup folder with its automatic copies, the blank-number proposal and the per-user blank
// warning. One "Сохранить" saves every group; a changed range is saved first and refused (with
// nothing saved) when its bounds are crossed or a number in it is already used this year.
//
// The page-layout switch "Wysiwyng редактор" is not stored: the administrator turns it on for
// the current run by double-clicking the page's free area (pCenterDblClick).
#pragma once
#include "Globals/common/PageForm.h"

#include <QString>
#include <utility>
#include "Platform/messages/SettingsMessages.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class TDM;

class TfSett : public PageForm
{
    Q_OBJECT
public:
    explicit TfSett(TDM &dm, QWidget *parent = nullptr);

    // Reloads the controls from the program-wide variables and the options.
    void FormShow();

    // Every group saved; false (nothing saved) when a changed range was refused.
    bool btnSaveClick();
    // False when the range was refused (messages msgRangeUpperBelowLower, msgRangeNumberUsed) or could not be read.
    bool BitBtnSaveReferenceNumClick();
    void ButtonSelectArchPathClick();
    void CheckBoxDlgPaperClick();
    // Toggles the page-layout switch for this run (administrator only).
    void pCenterDblClick();

    QPlainTextEdit *MemoTppName;
    QLineEdit *EditExpertField12, *EditCountry, *MaskEditReferenceMin, *MaskEditReferenceMax, *EditArchPath;
    QPushButton *btnSave;
    QToolButton *ButtonSelectArchPath;
    QCheckBox *CheckBoxBegin, *CheckBoxEnd, *CheckBoxAutoCertNumber, *CheckBoxWysiwyng, *CheckBoxDlgPaper;
    QLabel *LabelARM;
    QWidget *pCenter;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setDlgPaperCaption();
    bool rangeChanged() const;
    void saveRequisites();
    void saveArchive();
    void saveFlags();
    TDM &m_dm;
    std::pair<QString, QString> m_shownRange;   // the range boxes as shown or last saved
};
