// Sheet footer: boxes 12 and 13 from the edit buffer, their dates and country, and the copy that
// continuation sheets paint.
#include "CommonFooter.h"
#include "MainHeader.h"
#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "store/CertEditBuffer.h"
#include "store/ParamQuery.h"
#include "Globals/controls/SelectDateDlg.h"
#include "Globals/textfit/YRText.h"
#include "Platform/Dialogs.h"

#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include "Platform/messages/EditorMessages.h"

namespace {

const QString kFooterContext = QStringLiteral("uFormCommonFooter.TfCommonFooter.");
const QString kDateFormat = QStringLiteral("dd.MM.yyyy");

QLineEdit *lineOn(QWidget *parent, const char *name, const QString &hint)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setAccessibleName(hint);
    e->setToolTip(hint);
    e->setFrame(false);
    e->setContextMenuPolicy(Qt::CustomContextMenu);
    e->setFont(QFont(ResolveFontFamily(QStringLiteral("Arial")), 10));
    return e;
}

// A stored date: the date when readable, today for none; a stored value that is no date is shown
// as it is, so that the save refuses it instead of replacing it unseen.
QString storedDateText(const QVariant &value, const QDate &today)
{
    // BufferDate decides whether the value counts as a date. Text it rejects is trimmed first, so
    // a value of blanks alone counts as empty and gives today.
    const QDate d = BufferDate(value);
    if (d.isValid())
        return FooterDateText(d);
    const QString raw = BufferText(value).trimmed();
    return raw.isEmpty() ? FooterDateText(today) : raw;
}

} // namespace

// An invalid date becomes an empty string, so a box never shows a made-up date.
QString FooterDateText(const QDate &date)
{
    return date.isValid() ? date.toString(kDateFormat) : QString();
}

// Blanks around the text are ignored, but the rest must match the format and be a real day:
// "31.02.2024" gives an invalid QDate, which callers must test with isValid().
QDate FooterDate(const QString &text)
{
    return QDate::fromString(text.trimmed(), kDateFormat);
}

// Only the pointer to the first footer is kept, so that footer must outlive this one. A
// continuation sheet reads neither buffer nor addressTpp.
TfCommonFooter::TfCommonFooter(const TReport &report, ParamQuery &buffer, const QDate &today, const QString &addressTpp,
                               const TfCommonFooter *first, QWidget *parent)
    : QWidget(parent), m_template(report, *this), m_today(today), m_first(first)
{
    MakeSheetForm(this, QStringLiteral("fCommonFooter"));
    SelectDate = [](QDate &date, const QDate &earliest) { return SelectDateDlg(date, earliest); };

    MemoTpp = new QPlainTextEdit(this);
    MemoTpp->setObjectName(QStringLiteral("MemoTpp"));
    MemoTpp->setAccessibleName(QStringLiteral("12. Наименование уполномоченного органа"));
    MemoTpp->setFrameShape(QFrame::NoFrame);
    MemoTpp->document()->setDocumentMargin(1);
    MemoTpp->setEnabled(false);
    MemoTpp->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MemoTpp->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ShowDisabledAsPrinted(MemoTpp);
    MemoTpp->setFont(QFont(ResolveFontFamily(QStringLiteral("Arial")), 10));
    EditPeople = lineOn(this, "EditPeople", QStringLiteral("Фамилия, если требуется"));
    EditDate12 = lineOn(this, "EditDate12", QStringLiteral("Дата удостоверения"));
    EditCountry13 = lineOn(this, "EditCountry13", QStringLiteral("13. Произведено в"));
    EditCountry13->setToolTip(QStringLiteral("Страну выбрать из справочника"));
    EditPeople13 = lineOn(this, "EditPeople13", QStringLiteral("Фамилия заявителя"));
    EditDate13 = lineOn(this, "EditDate13", QStringLiteral("Дата заявления"));
    // Dates and country can't be typed; they change only through setText, from the buffer or the
    // menu actions. Read-only boxes still emit textChanged then, so such changes are reported like
    // typed ones.
    for (QLineEdit *e : {EditDate12, EditCountry13, EditDate13})
        e->setReadOnly(true);
    EditCountry13->setAlignment(Qt::AlignCenter);

    // The editors of a continuation sheet exist but stay hidden, so aMoveEditorsExecute can place
    // them without a special case. Leaving here also skips the connections, so this footer never
    // emits Changed.
    if (!IsFirst()) {
        for (QWidget *w : {static_cast<QWidget *>(MemoTpp), static_cast<QWidget *>(EditPeople), static_cast<QWidget *>(EditDate12),
                           static_cast<QWidget *>(EditCountry13), static_cast<QWidget *>(EditPeople13), static_cast<QWidget *>(EditDate13)})
            w->hide();
        setEnabled(false);
        return;
    }
    try {
        bool ok12 = false, ok13 = false;
        // Box sizes are counted from fSize1, so box 12 lies 11 further on.
        const qint64 s12 = BufferInteger(buffer.value(CertParam::fSize1 + 11), &ok12);
        const qint64 s13 = BufferInteger(buffer.value(CertParam::fSize13), &ok13);
        // A size outside 6 to 12, or one that can't be read, falls back to 10 and is not clamped:
        // a stored 14 gives 10, not 12.
        const int size12 = ok12 && s12 >= 6 && s12 <= 12 ? int(s12) : 10;
        const int size13 = ok13 && s13 >= 6 && s13 <= 12 ? int(s13) : 10;
        for (QWidget *w : {static_cast<QWidget *>(MemoTpp), static_cast<QWidget *>(EditPeople), static_cast<QWidget *>(EditDate12)})
            SetControlFontSize(w, size12);
        for (QWidget *w : {EditCountry13, EditPeople13, EditDate13})
            SetControlFontSize(w, size13);
        const QDate today = m_today;
        EditPeople->setText(BufferText(buffer.value(CertParam::People)));
        MemoTpp->setPlainText(addressTpp);
        EditDate12->setText(storedDateText(buffer.value(CertParam::d112), today));
        EditCountry13->setText(BufferText(buffer.value(CertParam::d121)));
        EditDate13->setText(storedDateText(buffer.value(CertParam::d123), today));
        EditPeople13->setText(BufferText(buffer.value(CertParam::People13)));
    } catch (const std::exception &e) {
        LogError(kFooterContext + QStringLiteral("TntFormCreate"), QString::fromUtf8(e.what()));
        Platform::showMessage(GetCaption(msgEditorFormFailed), QStringLiteral("QZ7"), Platform::MsgIcon::Error);
    }
    // Connected only after the boxes are filled, so that loading stored values doesn't run
    // aChangeExecute or emit Changed.
    connect(MemoTpp, &QPlainTextEdit::textChanged, this, [this] { aChangeExecute(MemoTpp); });
    for (QLineEdit *e : {EditPeople, EditDate12, EditCountry13, EditPeople13, EditDate13}) {
        connect(e, &QLineEdit::textChanged, this, [this, e] { aChangeExecute(e); });
        connect(e, &QWidget::customContextMenuRequested, this, [this, e](const QPoint &at) { popup(e, at); });
    }
}

// A negative margin throws before anything changes; zero is allowed. The offset moves both the
// painted band and the editors, so the editors are placed again at once.
void TfCommonFooter::SetLeftMargin(int tenths)
{
    if (tenths < 0)
        throw ERangeError();
    m_x0 = m_template.TenthsToX(tenths);
    aMoveEditorsExecute();
}

void TfCommonFooter::aMoveEditorsExecute()
{
    const QPoint o(m_x0, 0);
    const std::pair<QWidget *, const char *> places[] = {
        {MemoTpp, "M12_1"}, {EditPeople, "M12_2"}, {EditDate12, "M12_4"},
        {EditCountry13, "M13_1"}, {EditPeople13, "M13_3"}, {EditDate13, "M13_4"},
    };
    // Each editor takes the rectangle of its template memo, shifted by the left margin. Fonts are
    // fitted on the first sheet only, since continuation sheets paint with the first sheet's sizes
    // and geometry.
    for (auto [control, memo] : places) {
        control->setGeometry(m_template.Rect(QString::fromLatin1(memo)).translated(o));
        if (IsFirst())
            FitControlFont(control);
    }
}

void TfCommonFooter::aChangeExecute(QWidget *sender)
{
    if (m_cleaning)
        return;
    {
        // If ChangeBox alters the text itself, textChanged calls back into this method, and the
        // flag ends that nested call. The rollback clears it even on an exception, and before
        // Changed is emitted, so a listener may edit a box again.
        const QScopedValueRollback cleaning(m_cleaning, true);
        ChangeBox(sender, true, kFooterContext + QStringLiteral("aChangeExecute"));
    }
    emit Changed();
}

void TfCommonFooter::popup(QLineEdit *target, const QPoint &at)
{
    QMenu menu(this);
    if (target == EditPeople || target == EditPeople13) {
        QAction *paste = menu.addAction(QStringLiteral("Вставить"), target, &QLineEdit::paste);
        paste->setShortcut(QKeySequence::Paste);
    } else if (target == EditCountry13) {
        menu.addAction(QStringLiteral("Выбрать из справочника"), this, [this] { aSelectFromDictionaryExecute(); });
    } else {
        // Only the two date boxes reach this branch, so a target other than EditDate12 means box
        // 13.
        menu.addAction(QStringLiteral("Календарь"), this,
                       [this, target] { target == EditDate12 ? aDate112Execute() : aDate123Execute(); });
    }
    menu.exec(target->mapToGlobal(at));
}

void TfCommonFooter::aDate112Execute()
{
    const QDate today = m_today;
    QDate d = FooterDate(EditDate13->text());
    if (!d.isValid()) {
        LogError(kFooterContext + QStringLiteral("aDate112Execute"), QStringLiteral("Дата поля 13 имеет неправильный формат"));
        return;
    }
    // Box 12 may not precede box 13 nor lie more than two months back, so the later of the two
    // limits is passed on. With today 15.05.2024 and box 13 at 01.04.2024, the limit is 01.04.2024
    // and the calendar opens on 15.05.2024; with box 13 at 10.01.2024 the limit is 15.03.2024.
    QDate earliest = today.addMonths(-2);
    if (earliest < d)
        earliest = d;
    if (today > d)
        d = today;
    if (earliest > d)
        earliest = d;
    if (SelectDate(d, earliest) == 1)
        EditDate12->setText(FooterDateText(d));
}

void TfCommonFooter::aDate123Execute()
{
    const QDate today = m_today;
    // Box 12 is read before anything changes, so that a box 12 that is no date leaves both as they were.
    QDate e = FooterDate(EditDate12->text());
    if (!e.isValid()) {
        LogError(kFooterContext + QStringLiteral("aDate123Execute"), QStringLiteral("Дата поля 12 имеет неправильный формат"));
        return;
    }
    QDate d = today;
    if (SelectDate(d, today.addDays(-365)) != 1)
        return;
    EditDate13->setFocus();
    EditDate13->setText(FooterDateText(d));
    // Box 12 is only ever moved forward, to the new box 13 date or to two months before today,
    // whichever is later. With today 15.05.2024 and box 12 at 01.03.2024, choosing 20.04.2024
    // moves box 12 to 20.04.2024, while choosing 10.02.2024 moves it to 15.03.2024.
    if (e < d)
        e = d;
    if (e < today.addMonths(-2))
        e = today.addMonths(-2);
    EditDate12->setText(FooterDateText(e));
}

void TfCommonFooter::aSelectFromDictionaryExecute()
{
    // Picks stays null until the owner of the form sets it; without it or its country function the
    // menu entry does nothing. An empty result keeps the present country.
    if (!Picks || !Picks->country)
        return;
    if (auto v = Picks->country(EditCountry13->text()))
        EditCountry13->setText(v->first);
}

void TfCommonFooter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_template.PaintBand(painter, QStringLiteral("PageFooter1"), QPoint(m_x0, 0));
    if (IsFirst())
        return;
    // Text, fonts and positions are read from the first footer at each paint, so nothing is stored
    // here that could go stale. Its editor geometry already contains its own left margin, so both
    // footers need the same margin for text and band to line up.
    const TfCommonFooter &f = *m_first;
    painter.setPen(Qt::black);
    QFont font = painter.font();
    for (const QLineEdit *e : {f.EditDate12, f.EditPeople, f.EditCountry13, f.EditDate13, f.EditPeople13}) {
        font.setFamily(e->font().family());
        font.setPointSize(ControlFontSize(e));
        painter.setFont(font);
        painter.drawText(e->geometry().adjusted(2, 2, -2, -2), int(e->alignment()) | Qt::TextSingleLine, e->text());
    }
    // Only the size changes here; the family carries over from EditPeople13, the last box of the
    // loop. Unlike the single-line boxes, the address wraps within its rectangle.
    font.setPointSize(ControlFontSize(f.MemoTpp));
    painter.setFont(font);
    painter.drawText(f.MemoTpp->geometry().adjusted(3, 2, -3, -2), Qt::TextWordWrap, f.MemoTpp->toPlainText());
}
