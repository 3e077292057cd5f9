// The settings page of the main window.
#include "Sett.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "Globals/controls/KeyboardReach.h"
#include "store/Data.h"
#include "store/LocalStore.h"
#include "store/RegisterQueries.h"
#include "Platform/Accessibility.h"
#include "Platform/Dialogs.h"
#include "Platform/sqlite/SqlValues.h"

#include <QCheckBox>
#include <QDate>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include "Platform/messages/SettingsMessages.h"
#include "Platform/Today.h"

namespace {

const QString kCommon = QStringLiteral("COMMON_USER");
constexpr int kAdministratorId = 1;

// The Boolean text conversion of the options: "True"/"False" in any case, or a number.
std::optional<bool> boolOf(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const double n = t.toDouble(&ok);
    if (ok)
        return n != 0;
    return std::nullopt;
}

QString boolText(bool v)
{
    return v ? QStringLiteral("True") : QStringLiteral("False");
}

// The number a five-digit box holds; nothing while a position is not filled in.
std::optional<int> numberOf(const QLineEdit *box)
{
    const QString text = box->displayText();
    if (text.isEmpty())
        return std::nullopt;
    for (QChar c : text)
        if (!c.isDigit())
            return std::nullopt;
    return text.toInt();
}

// Feedback after a save, in the main window's status bar, in place of the last save's.
void tellStatus(const QWidget *page, const QString &text)
{
    if (auto *w = qobject_cast<QMainWindow *>(page->window()))
        w->statusBar()->showMessage(text);
}

} // namespace

TfSett::TfSett(TDM &dm, QWidget *parent) : PageForm(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("fSett"));
    setWindowTitle(QStringLiteral("Настройки"));
    auto *outer = new QVBoxLayout(this);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    // It only holds the page: the focus goes to its boxes, never to it.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);
    pCenter = new QWidget;
    pCenter->setObjectName(QStringLiteral("pCenter"));
    pCenter->installEventFilter(this);
    scroll->setWidget(pCenter);
    auto *col = new QVBoxLayout(pCenter);

    auto group = [&](const QString &caption) {
        auto *g = new QGroupBox(caption, pCenter);
        g->setMaximumWidth(630);
        g->setAccessibleName(caption);
        col->addWidget(g);
        return g;
    };

    {
        auto *g = group(QStringLiteral("Реквизиты УТПП"));
        auto *f = new QFormLayout(g);
        MemoTppName = new QPlainTextEdit(g);
        MemoTppName->setObjectName(QStringLiteral("MemoTppName"));
        MemoTppName->setAccessibleName(QStringLiteral("Адрес:"));
        // A tab in the address would lead every new certificate's box 12: Tab goes on.
        MemoTppName->setTabChangesFocus(true);
        EditExpertField12 = new QLineEdit(g);
        EditExpertField12->setObjectName(QStringLiteral("EditExpertField12"));
        EditExpertField12->setAccessibleName(QStringLiteral("Эксперт (поле 12)"));
        EditCountry = new QLineEdit(g);
        EditCountry->setObjectName(QStringLiteral("EditCountry"));
        EditCountry->setReadOnly(true);
        EditCountry->setVisible(false);
        EditCountry->setAccessibleName(QStringLiteral("Страна"));
        f->addRow(QStringLiteral("Адрес:"), MemoTppName);
        f->addRow(QStringLiteral("Эксперт (поле 12)"), EditExpertField12);
    }
    {
        auto *g = group(QStringLiteral("Диапазон номеров"));
        auto *l = new QHBoxLayout(g);
        MaskEditReferenceMin = new QLineEdit(g);
        MaskEditReferenceMin->setObjectName(QStringLiteral("MaskEditReferenceMin"));
        MaskEditReferenceMin->setInputMask(QStringLiteral("00000;?"));
        MaskEditReferenceMin->setAccessibleName(QStringLiteral("Диапазон номеров: с"));
        MaskEditReferenceMax = new QLineEdit(g);
        MaskEditReferenceMax->setObjectName(QStringLiteral("MaskEditReferenceMax"));
        MaskEditReferenceMax->setInputMask(QStringLiteral("00000;?"));
        MaskEditReferenceMax->setAccessibleName(QStringLiteral("Диапазон номеров: по"));
        for (auto [caption, box] : {std::pair{QStringLiteral("с"), MaskEditReferenceMin},
                                    std::pair{QStringLiteral("по"), MaskEditReferenceMax}}) {
            auto *label = new QLabel(caption, g);
            label->setBuddy(box);
            l->addWidget(label);
            l->addWidget(box);
        }
        l->addStretch();
    }
    {
        auto *g = group(QStringLiteral("Архив"));
        auto *v = new QVBoxLayout(g);
        auto *row = new QHBoxLayout;
        auto *label = new QLabel(QStringLiteral("Путь к архиву"), g);
        EditArchPath = new QLineEdit(g);
        EditArchPath->setObjectName(QStringLiteral("EditArchPath"));
        EditArchPath->setAccessibleName(QStringLiteral("Путь к архиву"));
        label->setBuddy(EditArchPath);
        ButtonSelectArchPath = new QToolButton(g);
        ButtonSelectArchPath->setObjectName(QStringLiteral("ButtonSelectArchPath"));
        ButtonSelectArchPath->setText(QStringLiteral("..."));
        ButtonSelectArchPath->setToolTip(QStringLiteral("Выбрать каталог"));
        ButtonSelectArchPath->setAccessibleName(QStringLiteral("Выбрать каталог"));
        KeyboardReach::PressOnEnter(ButtonSelectArchPath);
        row->addWidget(label);
        row->addWidget(EditArchPath);
        row->addWidget(ButtonSelectArchPath);
        v->addLayout(row);
        CheckBoxBegin = new QCheckBox(QStringLiteral("Автоматически создавать архив при старте программы"), g);
        CheckBoxBegin->setObjectName(QStringLiteral("CheckBoxBegin"));
        CheckBoxEnd = new QCheckBox(QStringLiteral("Автоматически создавать архив при завершении программы"), g);
        CheckBoxEnd->setObjectName(QStringLiteral("CheckBoxEnd"));
        for (QCheckBox *box : {CheckBoxBegin, CheckBoxEnd})
            box->setAccessibleName(box->text());
        v->addWidget(CheckBoxBegin);
        v->addWidget(CheckBoxEnd);
        connect(ButtonSelectArchPath, &QToolButton::clicked, this, &TfSett::ButtonSelectArchPathClick);
        // At most one of the two automatic copies.
        connect(CheckBoxBegin, &QCheckBox::toggled, this, [this](bool on) {
            if (on)
                CheckBoxEnd->setChecked(false);
        });
        connect(CheckBoxEnd, &QCheckBox::toggled, this, [this](bool on) {
            if (on)
                CheckBoxBegin->setChecked(false);
        });
    }
    {
        auto *g = group(QStringLiteral("Дополнительные параметры"));
        auto *v = new QVBoxLayout(g);
        CheckBoxAutoCertNumber = new QCheckBox(QStringLiteral("Автоматически предлагать номер бланка"), g);
        CheckBoxAutoCertNumber->setObjectName(QStringLiteral("CheckBoxAutoCertNumber"));
        CheckBoxAutoCertNumber->setAccessibleName(CheckBoxAutoCertNumber->text());
        CheckBoxAutoCertNumber->setToolTip(QStringLiteral(
            "Номер бланка может формироваться автоматически при создании нового документа, либо 0"));
        CheckBoxWysiwyng = new QCheckBox(QStringLiteral("Wysiwyng редактор"), g);
        CheckBoxWysiwyng->setObjectName(QStringLiteral("CheckBoxWysiwyng"));
        CheckBoxWysiwyng->setEnabled(false);
        CheckBoxWysiwyng->setToolTip(QStringLiteral("Двойной щелчок по свободному месту страницы включает его до конца сеанса"));
        v->addWidget(CheckBoxAutoCertNumber);
        v->addWidget(CheckBoxWysiwyng);
    }
    {
        auto *g = new QWidget(pCenter);
        g->setMaximumWidth(630);
        col->addWidget(g);
        auto *v = new QVBoxLayout(g);
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("№ АРМа"), g));
        LabelARM = new QLabel(g);
        LabelARM->setObjectName(QStringLiteral("LabelARM"));
        row->addWidget(LabelARM);
        row->addStretch();
        v->addLayout(row);
        CheckBoxDlgPaper = new QCheckBox(g);
        CheckBoxDlgPaper->setObjectName(QStringLiteral("CheckBoxDlgPaper"));
        CheckBoxDlgPaper->setToolTip(QStringLiteral(
            "Функция выводит предупреждение о проверке корректности введенного в проект номера бланка для печати"));
        v->addWidget(CheckBoxDlgPaper);
        connect(CheckBoxDlgPaper, &QCheckBox::clicked, this, &TfSett::CheckBoxDlgPaperClick);
    }
    {
        auto *row = new QHBoxLayout;
        btnSave = new QPushButton(QStringLiteral("Сохранить"), pCenter);
        btnSave->setObjectName(QStringLiteral("btnSave"));
        btnSave->setToolTip(QStringLiteral("Сохранить все настройки этой страницы"));
        btnSave->setAccessibleName(btnSave->text());
        KeyboardReach::PressOnEnter(btnSave);
        row->addWidget(btnSave);
        row->addStretch();
        col->addLayout(row);
        connect(btnSave, &QPushButton::clicked, this, &TfSett::btnSaveClick);
    }
    col->addStretch();

    // Creation: the per-user blank warning (checked unless it reads as false).
    const std::optional<bool> warn = boolOf(m_dm.ReadOption(m_dm.Run().CurrentUserName, QStringLiteral("DlgPaper")));
    CheckBoxDlgPaper->setChecked(warn.value_or(true));
    setDlgPaperCaption();
    CheckBoxWysiwyng->setChecked(m_dm.Run().PageLayoutSwitch);
    Platform::distinguishButtonNames(pCenter);
}

void TfSett::setDlgPaperCaption()
{
    CheckBoxDlgPaper->setText(CheckBoxDlgPaper->isChecked()
                                  ? QStringLiteral("Включить предупреждение о корректности номера бланка")
                                  : QStringLiteral("Отключить предупреждение о корректности номера бланка"));
    CheckBoxDlgPaper->setAccessibleName(CheckBoxDlgPaper->text());
}

void TfSett::showEvent(QShowEvent *event)
{
    PageForm::showEvent(event);
    FormShow();
}

bool TfSett::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == pCenter && event->type() == QEvent::MouseButtonDblClick)
        pCenterDblClick();
    return PageForm::eventFilter(watched, event);
}

void TfSett::FormShow()
{
    try {
        MaskEditReferenceMin->setText(QStringLiteral("%1").arg(m_dm.Run().ReferMinValue, 5, 10, QLatin1Char('0')));
        MaskEditReferenceMax->setText(QStringLiteral("%1").arg(m_dm.Run().ReferMaxValue, 5, 10, QLatin1Char('0')));
        m_shownRange = {MaskEditReferenceMin->text(), MaskEditReferenceMax->text()};
        EditArchPath->setText(m_dm.Run().ArchiveFolder);
        CheckBoxBegin->setChecked(m_dm.Run().SaveAtStart);
        CheckBoxEnd->setChecked(m_dm.Run().SaveAtExit);
        MemoTppName->setPlainText(m_dm.Run().AddressTPP);
        if (m_dm.cdsA.Active()) {
            const QVariant pp = m_dm.cdsA.Lookup(QStringLiteral("alpha"), HomeCountryCode, QStringLiteral("PP"));
            if (!pp.isNull())
                EditCountry->setText(pp.toString());
        }
        EditExpertField12->setText(m_dm.ReadOption(kCommon, QStringLiteral("Expert f12")));
        const QString autoNumber = m_dm.ReadOption(kCommon, QStringLiteral("AutoCertNumber"));
        CheckBoxAutoCertNumber->setChecked(autoNumber.isEmpty() ? true : boolOf(autoNumber).value_or(true));
        LabelARM->setText(QString::number(m_dm.Run().WorkstationNumber));
        CheckBoxWysiwyng->setChecked(m_dm.Run().PageLayoutSwitch);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Sett.TfSett.FormShow"), messageOf(e));
    }
}

bool TfSett::rangeChanged() const
{
    return MaskEditReferenceMin->text() != m_shownRange.first || MaskEditReferenceMax->text() != m_shownRange.second;
}

bool TfSett::btnSaveClick()
{
    // The range first: refused, it says why and nothing else is saved; unchanged, it is not
    // checked again (its own certificates use numbers in it).
    if (rangeChanged() && !BitBtnSaveReferenceNumClick()) {
        tellStatus(this, QStringLiteral("Настройки не сохранены: диапазон номеров не принят"));
        return false;
    }
    saveRequisites();
    saveArchive();
    saveFlags();
    tellStatus(this, QStringLiteral("Сохранено: настройки"));
    return true;
}

void TfSett::saveRequisites()
{
    try {
        DataSet &k = m_dm.cdsK;
        k.Edit();
        m_dm.Run().AddressTPP = MemoTppName->toPlainText();
        if (m_dm.cdsA.Active() && !EditCountry->text().isEmpty()
            && m_dm.cdsA.Locate(QStringLiteral("PP"), EditCountry->text(), loCaseInsensitive))
            k.FieldByName(QStringLiteral("Country")).SetAsString(HomeCountryCode);
        m_dm.Save(k);
        m_dm.SaveOption(kCommon, QStringLiteral("Expert f12"), EditExpertField12->text());
        m_dm.SaveOption(kCommon, QStringLiteral("Address_TPP"), m_dm.Run().AddressTPP);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Sett.TfSett.btnSaveClick"), messageOf(e));
    }
}

bool TfSett::BitBtnSaveReferenceNumClick()
{
    try {
        const std::optional<int> min = numberOf(MaskEditReferenceMin);
        const std::optional<int> max = numberOf(MaskEditReferenceMax);
        if (!min || !max)
            throw std::runtime_error("в полях диапазона должны быть целые числа");
        if (*max < *min) {
            Platform::showMessage(GetCaption(msgRangeUpperBelowLower), ProgramName, Platform::MsgIcon::Error);
            return false;
        }
        LocalStore *store = m_dm.Store();
        if (!store || !store->isConnected())
            throw std::runtime_error("реестр не открыт");
        // The bounds are the parsed numbers, bound: a half-typed box never reaches SQL.
        if (const std::optional<QString> used = NumberUsedInRange(store->db(), Platform::today().year() % 10, *min, *max)) {
            Platform::showMessage(GetCaptionFmt(msgRangeNumberUsed, {*used}), ProgramName, Platform::MsgIcon::Error);
            return false;
        }
        DataSet &k = m_dm.cdsK;
        k.Edit();
        m_dm.Run().ReferMinValue = *min;
        m_dm.Run().ReferMaxValue = *max;
        k.FieldByName(QStringLiteral("ReferMin")).SetAsInteger(*min);
        k.FieldByName(QStringLiteral("ReferMax")).SetAsInteger(*max);
        m_dm.Save(k);
        m_shownRange = {MaskEditReferenceMin->text(), MaskEditReferenceMax->text()};
        return true;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Sett.TfSett.BitBtnSaveReferenceNumClick"), messageOf(e));
        return false;
    }
}

void TfSett::ButtonSelectArchPathClick()
{
    QFileDialog dlg(this, QStringLiteral("Выберите каталог с архивами"), EditArchPath->text());
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly);
    if (Platform::execModal(dlg, Platform::ModalKind::NeedsInput, 0) == QDialog::Accepted
        && !dlg.selectedFiles().isEmpty())
        EditArchPath->setText(dlg.selectedFiles().constFirst());
}

void TfSett::saveArchive()
{
    try {
        DataSet &k = m_dm.cdsK;
        k.Edit();
        m_dm.Run().ArchiveFolder = EditArchPath->text();
        m_dm.Run().SaveAtStart = CheckBoxBegin->isChecked();
        m_dm.Run().SaveAtExit = CheckBoxEnd->isChecked();
        k.FieldByName(QStringLiteral("ApchPatch")).SetAsString(m_dm.Run().ArchiveFolder);
        k.FieldByName(QStringLiteral("beginSave")).SetAsBoolean(m_dm.Run().SaveAtStart);
        k.FieldByName(QStringLiteral("endSave")).SetAsBoolean(m_dm.Run().SaveAtExit);
        m_dm.Save(k);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Sett.TfSett.BitBtnArchSaveClick"), messageOf(e));
    }
}

void TfSett::saveFlags()
{
    m_dm.SaveOption(kCommon, QStringLiteral("AutoCertNumber"), boolText(CheckBoxAutoCertNumber->isChecked()));
}

void TfSett::CheckBoxDlgPaperClick()
{
    setDlgPaperCaption();
    m_dm.SaveOption(m_dm.Run().CurrentUserName, QStringLiteral("DlgPaper"), boolText(CheckBoxDlgPaper->isChecked()));
}

void TfSett::pCenterDblClick()
{
    if (m_dm.Run().CurrentUserId != kAdministratorId)
        return;
    CheckBoxWysiwyng->setChecked(!CheckBoxWysiwyng->isChecked());
    m_dm.Run().PageLayoutSwitch = CheckBoxWysiwyng->isChecked();
}
