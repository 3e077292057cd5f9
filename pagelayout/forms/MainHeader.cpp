// Sheet headers: set-up from the edit buffer, the editors laid on the print template, picks from
// the dictionaries, and the painted frame and captions.
#include "MainHeader.h"
#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "store/CertEditBuffer.h"
#include "store/ParamQuery.h"
#include "editor/CertificateBoxes.h"
#include "Platform/Dialogs.h"
#include "Globals/textfit/YRText.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include "Platform/messages/EditorMessages.h"

namespace {

// Builds and runs the two sheet headers. The first sheet's constructor fills its editors from the
// edit buffer and then connects their signals, so that later changes, typed or picked, pass
// through aChangeExecute, which cleans and fits the box and then emits Changed. The margin setters
// store a frame origin shared by the editors' layout and by paintEvent, which keeps boxes, lines
// and captions aligned. The dictionary methods write into the same editors and so take the same
// path. The continuation header holds no editors: it paints its frame and asks a callback for the
// certificate number.
const QString kHeaderContext = QStringLiteral("uFormMainHeader.TfMainHeader.");

// Gives exactly `width` characters: a short number gets leading zeros and a long one loses its
// leading digits. With width 7, "12" becomes "0000012" and "12345678" becomes "2345678".
QString padded(const QString &text, int width)
{
    return text.size() >= width ? text.right(width) : QString(width - text.size(), QLatin1Char('0')) + text;
}

QPlainTextEdit *memoOn(QWidget *parent, const char *name, const QString &caption)
{
    auto *m = new QPlainTextEdit(parent);
    m->setObjectName(QString::fromLatin1(name));
    m->setAccessibleName(caption);
    m->setFrameShape(QFrame::NoFrame);
    // Makes Qt emit customContextMenuRequested instead of showing the standard menu; the
    // constructor connects that signal to popup.
    m->setContextMenuPolicy(Qt::CustomContextMenu);
    // A tab in a party, a route or a remark is a blank: Tab moves on to the next box.
    m->setTabChangesFocus(true);
    // FitControlFont reads this margin back when it works out the room for the text.
    m->document()->setDocumentMargin(1);
    // Without scroll bars, text that outgrows the box is simply out of view, which is why the
    // memos' fonts are fitted to their boxes.
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m->setFont(QFont(ResolveFontFamily(QStringLiteral("Arial")), 10));
    return m;
}

// `design` is the starting text. It stays in the box if the constructor's filling stops before
// reaching it.
QLineEdit *editOn(QWidget *parent, const char *name, const QString &caption, const QString &design)
{
    auto *e = new QLineEdit(design, parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setAccessibleName(caption);
    e->setToolTip(caption);
    e->setFrame(false);
    e->setFont(QFont(ResolveFontFamily(QStringLiteral("Arial")), 10));
    return e;
}

void place(QWidget *w, const QRect &r, const QPoint &origin)
{
    w->setGeometry(r.translated(origin));
}

constexpr int kSingleLine = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
constexpr int kLines = Qt::AlignLeft | Qt::AlignTop;

// The captions of the goods columns 6 to 11 over the template memos named `memo` + first..first+5.
QList<TSheetCaption> goodsCaptions(int first)
{
    const QString texts[] = {
        QStringLiteral("6. №"),
        QStringLiteral("7. Количество\n    мест и вид\n    упаковки"),
        QStringLiteral("8. Описание товара"),
        QStringLiteral("9. Критерии\n    происхож-\n    дения"),
        QStringLiteral("10. Вес брут-\n    то/нетто\n    (кг)"),
        QStringLiteral("11. Номер и\n    дата счета-\n    фактуры"),
    };
    QList<TSheetCaption> captions;
    // The last value marks the caption as whole, so CaptionTextRect shrinks its font until the
    // text fits the column; box 6 alone is inset by 2 pixels.
    for (int i = 0; i < 6; ++i)
        captions.append({{QStringLiteral("k%1").arg(first + i)}, texts[i], kLines, i == 0 ? 2 : 0, true});
    return captions;
}

// The form font of the sheet headers: Arial, 11 pixels high.
QFont captionFont()
{
    QFont f(ResolveFontFamily(QStringLiteral("Arial")));
    f.setPixelSize(11);
    return f;
}

} // namespace

// Cleaning comes first so that the font is measured on the final text. Exceptions are stopped and
// logged here because this runs from signal handlers, and Qt does not support exceptions passing
// through them.
void ChangeBox(QWidget *control, bool fitEdit, const QString &context)
{
    try {
        NormaliseBox(control);
        if (fitEdit || qobject_cast<QPlainTextEdit *>(control))
            FitControlFont(control);
    } catch (const std::exception &e) {
        LogError(context, QString::fromUtf8(e.what()));
    }
}

// Writes back only when cleaning alters the text, which spares a box that is already in order a
// needless rewrite. Controls other than memos and one-line edits are left alone and give false.
bool NormaliseBox(QWidget *control)
{
    if (auto *memo = qobject_cast<QPlainTextEdit *>(control)) {
        const QString raw = MemoText(memo);
        const QString cleaned = CleanMemoText(raw);
        if (cleaned == raw)
            return false;
        SetMemoText(memo, cleaned);
        return true;
    }
    if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        const QString cleaned = CleanLineText(edit->text());
        if (cleaned == edit->text())
            return false;
        edit->setText(cleaned);
        return true;
    }
    return false;
}

// Creates the editors, fills them from the buffer and connects their signals, in that order. The
// buffer is changed too: its registration number gets the year digit of `today`. Geometry is not
// set here; the editors get their places when a margin setter or aMoveEditorsExecute is called.
TfMainHeader::TfMainHeader(const TReport &report, ParamQuery &buffer, const QDate &today, int tppNumber, QWidget *parent)
    : QWidget(parent), m_template(report, *this), m_today(today)
{
    MakeSheetForm(this, QStringLiteral("fMainHeader"));
    setFont(QFont(ResolveFontFamily(QStringLiteral("Arial")), 8));

    MemoExporter = memoOn(this, "MemoExporter", QStringLiteral("1. Грузоотправитель/экспортёр"));
    MemoImporter = memoOn(this, "MemoImporter", QStringLiteral("2. Грузополучатель/импортёр"));
    MemoTransport = memoOn(this, "MemoTransport", QStringLiteral("3. Средства транспорта и маршрут"));
    MemoOfficialUse = memoOn(this, "MemoOfficialUse", QStringLiteral("5. Для служебных отметок"));
    EditShowCountru = editOn(this, "EditShowCountru", QStringLiteral("4. Для представления в"), QString());
    EditShowCountru->setToolTip(QStringLiteral("Страну нужно выбрать из справочника"));
    EditShowCountru->setReadOnly(true);
    EditShowCountru->setContextMenuPolicy(Qt::CustomContextMenu);
    EditShowCountru->setAlignment(Qt::AlignCenter);
    EditNumberPaper = editOn(this, "EditNumberPaper", QStringLiteral("Номер бланка"), QStringLiteral("0000000"));
    EditNumberPaper->setAlignment(Qt::AlignRight);
    EditRU = editOn(this, "EditRU", QStringLiteral("Страна"), QStringLiteral("RU"));
    EditCC = editOn(this, "EditCC", QStringLiteral("Код страны назначения"), QStringLiteral("XX"));
    EditG = editOn(this, "EditG", QStringLiteral("Год"), QStringLiteral("Y"));
    EditRegion = editOn(this, "EditRegion", QStringLiteral("Номер палаты"), QStringLiteral("000"));
    EditRefNumNum = editOn(this, "EditRefNumNum", QStringLiteral("Номер сертификата"), QString());
    for (QLineEdit *e : {EditRU, EditCC, EditG, EditRegion, EditRefNumNum}) {
        QFont f = e->font();
        f.setBold(true);
        f.setPointSize(12);
        e->setFont(f);
    }
    // These parts of the number cannot be typed. The palette change keeps them black on white like
    // the rest of the sheet, while the sequence number stays open to editing.
    for (QLineEdit *e : {EditRU, EditCC, EditG, EditRegion}) {
        e->setEnabled(false);
        ShowDisabledAsPrinted(e);
    }

    // An exception ends the filling at that point: boxes already filled keep their values, the
    // others their starting text. The user gets a message, and the form is still connected below.
    try {
        EditNumberPaper->setText(padded(QString::number(BufferInteger(buffer.value(CertParam::d01))), 7));
        QString number = BufferText(buffer.value(CertParam::RefereceNo));
        // The year digit is the fifth character, after two characters each for RU and the country,
        // so a shorter number has no place for it.
        if (number.size() < 5)
            throw std::runtime_error("RefereceNo");
        // With a YearDigit of 5, "RUXX4001000123" becomes "RUXX5001000123".
        number[4] = QChar(u'0' + YearDigit(m_today));
        buffer.setValue(CertParam::RefereceNo, number);
        // A box whose font size was never stored keeps its text at the fitted size.
        const struct { QPlainTextEdit *memo; int first, second, size; } boxes[] = {
            {MemoExporter, CertParam::Sender, CertParam::Exporter, CertParam::fSize1},
            {MemoImporter, CertParam::Recipient, CertParam::Importer, CertParam::fSize1 + 1},
            {MemoTransport, -1, CertParam::d3, CertParam::fSize1 + 2},
            {MemoOfficialUse, -1, CertParam::d4, CertParam::fSize1 + 4},
        };
        for (const auto &box : boxes) {
            bool ok = false;
            const qint64 size = BufferInteger(buffer.value(box.size), &ok);
            // Sizes from 6 to 12 are taken as stored; a missing, unreadable or outlying one, such
            // as 14, becomes 10.
            SetControlFontSize(box.memo, ok && size >= 6 && size <= 12 ? int(size) : 10);
            const QString first = box.first < 0 ? QString() : BufferWide(buffer.value(box.first));
            const QString second = BufferWide(buffer.value(box.second));
            // The two texts are joined with nothing between them. The pair is remembered below
            // because SheetBoxes needs it to split the memo again on saving.
            box.memo->setPlainText(first + second);
            if (box.memo == MemoExporter)
                m_loadedExporter = {first, second};
            else if (box.memo == MemoImporter)
                m_loadedImporter = {first, second};
        }
        EditCC->setText(BufferText(buffer.value(CertParam::RefNumCC)));
        EditG->setText(QString::number(BufferInteger(buffer.value(CertParam::RefNumG))));
        EditRegion->setText(padded(QString::number(tppNumber), 3));
        EditRefNumNum->setText(padded(QString::number(BufferInteger(buffer.value(CertParam::RefNumNum))), 6));
        EditShowCountru->setText(BufferText(buffer.value(CertParam::d122)));
    } catch (const std::exception &e) {
        LogError(kHeaderContext + QStringLiteral("TntFormCreate"), QString::fromUtf8(e.what()));
        Platform::showMessage(GetCaption(msgEditorFormFailed), QStringLiteral("QZ7"), Platform::MsgIcon::Error, {Platform::MsgButton::Ok},
                              Platform::MsgButton::Ok);
    }

    // Connecting only after the filling keeps the loaded texts as they were stored and avoids
    // reporting the set-up as a change by the user.
    for (QPlainTextEdit *m : {MemoExporter, MemoImporter, MemoTransport, MemoOfficialUse}) {
        connect(m, &QPlainTextEdit::textChanged, this, [this, m] { aChangeExecute(m); });
        connect(m, &QWidget::customContextMenuRequested, this, [this, m](const QPoint &at) { popup(m, at); });
    }
    // EditRU is left out: it is disabled and keeps its constant text.
    for (QLineEdit *e : {EditNumberPaper, EditShowCountru, EditCC, EditG, EditRegion, EditRefNumNum})
        connect(e, &QLineEdit::textChanged, this, [this, e] { aChangeExecute(e); });
    connect(EditShowCountru, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { popup(EditShowCountru, at); });
}

// A negative margin is refused before anything is changed. A valid one moves the frame origin, and
// the editors are laid out again at once to stay over the painted frame.
void TfMainHeader::SetLeftMargin(int tenths)
{
    if (tenths < 0)
        throw ERangeError();
    m_x0 = m_template.TenthsToX(tenths);
    aMoveEditorsExecute();
}

void TfMainHeader::SetTopMargin(int tenths)
{
    if (tenths < 0)
        throw ERangeError();
    m_y0 = m_template.TenthsToY(tenths);
    aMoveEditorsExecute();
}

// Joins the parts in printed order: 2 + 2 + 1 + 3 + 6 characters, 14 in all when each part has its
// full width. The continuation sheets show this same text.
QString TfMainHeader::GetRefNumText() const
{
    return EditRU->text() + EditCC->text() + EditG->text() + EditRegion->text() + EditRefNumNum->text();
}

// Gives the texts as loaded, whatever has been typed since; SplitPartyBox compares them with the
// current box.
std::pair<QString, QString> TfMainHeader::LoadedParty(const QPlainTextEdit *memo) const
{
    if (memo == MemoExporter)
        return m_loadedExporter;
    if (memo == MemoImporter)
        return m_loadedImporter;
    return {};
}

// Takes each editor's rectangle from the template by name and shifts it by the frame origin. Call
// it again whenever the origin changes.
void TfMainHeader::aMoveEditorsExecute()
{
    const QPoint o(m_x0, m_y0);
    place(MemoExporter, m_template.Rect(QStringLiteral("M1_1")), o);
    place(MemoImporter, m_template.Rect(QStringLiteral("M2_1")), o);
    place(MemoTransport, m_template.Rect(QStringLiteral("M3_1")), o);
    place(EditShowCountru, m_template.Rect(QStringLiteral("M4_3")), o);
    place(EditNumberPaper, m_template.Rect(QStringLiteral("M4_2")), o);
    // One pixel shorter than the template's rectangle, which leaves its bottom pixel row
    // uncovered.
    place(MemoOfficialUse, m_template.Rect(QStringLiteral("M5_1")).adjusted(0, 0, 0, -1), o);
    // Fitting measures the widget's contents, so it has to follow the new geometry. It replaces
    // the size set in the constructor with the largest one from 10 down to 6 that fits.
    for (QPlainTextEdit *m : {MemoExporter, MemoImporter, MemoTransport, MemoOfficialUse})
        FitControlFont(m);
    // The number row: widths in proportion to the parts' characters (2, 2, 1, 3, 6).
    const QRect r = m_template.Rect(QStringLiteral("M4_1")).translated(o);
    // g is the width of one character and ru that of two. If ru is 32, g is 16 and the parts are
    // 32, 32, 16, 48 and 96 pixels wide, 224 together.
    const int ru = m_template.TenthsToX(86), g = ru / 2;
    int x = r.left();
    for (auto [edit, width] : {std::pair{EditRU, ru}, {EditCC, ru}, {EditG, g}, {EditRegion, 3 * g}, {EditRefNumNum, 6 * g}}) {
        edit->setGeometry(x, r.top(), width, r.height());
        x += width;
    }
}

// Cleaning may set the box's text, which fires textChanged again and leads back here; the
// m_cleaning flag cuts off that inner call. One edit therefore gives one Changed.
void TfMainHeader::aChangeExecute(QWidget *sender)
{
    if (m_cleaning)
        return;
    {
        // The flag is restored at the end of this block, before Changed goes out, so a listener
        // that alters another box still has that change handled.
        const QScopedValueRollback cleaning(m_cleaning, true);
        // With `false`, one-line edits are cleaned but keep their font size; memos are fitted
        // regardless.
        ChangeBox(sender, false, kHeaderContext + QStringLiteral("aChangeExecute"));
    }
    emit Changed();
}

// Memos lose their standard menu to this one, so it offers pasting itself. The country box is
// read-only and gets the dictionary entry without it.
void TfMainHeader::popup(QWidget *target, const QPoint &at)
{
    QMenu menu(this);
    const bool memo = qobject_cast<QPlainTextEdit *>(target) != nullptr;
    if (memo) {
        QAction *paste = menu.addAction(QStringLiteral("Вставить"), target, [target] {
            static_cast<QPlainTextEdit *>(target)->paste();
        });
        paste->setShortcut(QKeySequence::Paste);
    }
    menu.addAction(QStringLiteral("Выбрать из словаря"), this, [this, target] { aSelectFromDictionaryExecute(target); });
    if (target == MemoExporter || target == MemoImporter)
        menu.addAction(QStringLiteral("Добавить в словарь"), this, [this, target] { aAddToDictionaryExecute(target); });
    // exec blocks until the menu closes, which lets the menu live on the stack while its actions
    // use `target`.
    menu.exec(target->mapToGlobal(at));
}

// Each pick returns an empty optional when nothing was chosen, and then the box stays as it was. A
// missing Picks or a missing list for the box also does nothing.
void TfMainHeader::aSelectFromDictionaryExecute(QWidget *target)
{
    if (!Picks)
        return;
    if (target == EditShowCountru && Picks->country) {
        if (auto v = Picks->country(EditShowCountru->text())) {
            // Name, country code and year digit are set together so that box 4 and the certificate
            // number agree. The read-only flag stops typing but not setText.
            EditShowCountru->setText(v->first);
            EditCC->setText(v->second);
            EditG->setText(QString::number(YearDigit(m_today)));
        }
    } else if ((target == MemoExporter || target == MemoImporter) && Picks->party) {
        if (auto v = Picks->party(target == MemoExporter ? 1 : 2)) {
            auto *memo = static_cast<QPlainTextEdit *>(target);
            memo->setFocus();
            // A counterparty replaces the whole box; the line break is added only when there is a
            // second text.
            memo->setPlainText(v->second.isEmpty() ? v->first : v->first + QStringLiteral("\r\n") + v->second);
        }
    } else if ((target == MemoTransport || target == MemoOfficialUse) && Picks->phrase) {
        auto *memo = static_cast<QPlainTextEdit *>(target);
        if (auto v = Picks->phrase(target == MemoTransport ? 1 : 2, memo->toPlainText())) {
            // The cursor position is read before setPlainText, which moves the cursor back to the
            // start.
            const int p = memo->textCursor().position();
            const QString text = memo->toPlainText();
            memo->setFocus();
            // The phrase goes in at the cursor with a blank on both sides. With "AB CD", the
            // cursor at 2 and the phrase "xy", the text passed is "AB xy  CD".
            memo->setPlainText(text.left(p) + QLatin1Char(' ') + *v + QLatin1Char(' ') + text.mid(p));
            QTextCursor c = memo->textCursor();
            // The 2 counts the added blanks: in that example 2 + 2 + 2 = 6, just behind the phrase
            // and its trailing blank.
            c.setPosition(int(p + v->size() + 2));
            memo->setTextCursor(c);
        }
    }
}

// Parts are numbered as for picking, 1 for the exporter box and 2 for the importer box. Blanks and
// line breaks around the text are dropped; other controls are ignored.
void TfMainHeader::aAddToDictionaryExecute(QWidget *target)
{
    if (!Picks || !Picks->addParty || (target != MemoExporter && target != MemoImporter))
        return;
    Picks->addParty(target == MemoExporter ? 1 : 2, static_cast<QPlainTextEdit *>(target)->toPlainText().trimmed());
}

// Draws the frame first and the captions over it, both from the origin the editors are laid on, so
// a margin change moves everything together.
void TfMainHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPoint origin(m_x0, m_y0);
    m_template.PaintLines(painter, QStringLiteral("ReportTitle1"), origin);
    // Built once and kept, since the captions depend on neither the origin nor the form; positions
    // are worked out at each paint.
    static const QList<TSheetCaption> captions = [] {
        QList<TSheetCaption> c = {
            {{QStringLiteral("k1")}, QStringLiteral("1. Грузоотправитель/экспортёр (наименование и почтовый адрес)"), kSingleLine},
            {{QStringLiteral("k2")}, QStringLiteral("2. Грузополучатель/импортёр (наименование и почтовый адрес)"), kSingleLine},
            {{QStringLiteral("k3")}, QStringLiteral("3. Средства транспорта и маршрут следования\n    (насколько это известно)"), kLines},
            {{QStringLiteral("k4")}, QStringLiteral("4. №") + QString(25, QLatin1Char('.')), kSingleLine},
            {{QStringLiteral("k5"), QStringLiteral("k6"), QStringLiteral("k7")},
             QStringLiteral("СЕРТИФИКАТ\nО ПРОИСХОЖДЕНИИ ТОВАРА\nформа QZ-7"), Qt::AlignHCenter | Qt::AlignTop},
            {{QStringLiteral("k8")}, QStringLiteral("Выдан в ") + QString(60, QLatin1Char('.')), kSingleLine},
            {{QStringLiteral("k10")}, QStringLiteral("Для представления в ") + QString(48, QLatin1Char('.')), kSingleLine},
            {{QStringLiteral("k12")}, QStringLiteral("5. Для служебных отметок"), kSingleLine},
        };
        return c + goodsCaptions(13);
    }();
    // PaintCaptions takes the painter's current font as the starting size for its captions, so the
    // font must be set before the call.
    painter.setFont(captionFont());
    m_template.PaintCaptions(painter, captions, origin);
    painter.setFont(QFont(ResolveFontFamily(QStringLiteral("Arial")), 10));
    painter.drawText(m_template.Rect(QStringLiteral("M4_4")).translated(origin), Qt::AlignCenter,
                     QStringLiteral("Российской Федерации"));
}

// Box 6 is entry 0 of the list, so box 8 gives entry 2, memo k15. A number outside 6 to 11 yields
// a caption without memos and an empty rectangle.
QRect TfMainHeader::GoodsCaptionTextRect(int box) const
{
    return m_template.CaptionTextRect(captionFont(), goodsCaptions(13).value(box - 6), QPoint(m_x0, m_y0));
}

// --- continuation sheets ---------------------------------------------------------------------

TfContinueHeader::TfContinueHeader(const TReport &report, std::function<QString()> refNumText, QWidget *parent)
    : QWidget(parent), m_template(report, *this), m_refNumText(std::move(refNumText))
{
    MakeSheetForm(this, QStringLiteral("fContinueHeader"));
    // A disabled form takes no input; what it shows is painted, not edited.
    setEnabled(false);
}

// Unlike the first sheet's setter this only stores the origin, as there are no editors to move;
// the next paint uses it.
void TfContinueHeader::SetLeftMargin(int tenths)
{
    if (tenths < 0)
        throw ERangeError();
    m_x0 = m_template.TenthsToX(tenths);
}

void TfContinueHeader::SetTopMargin(int tenths)
{
    if (tenths < 0)
        throw ERangeError();
    m_y0 = m_template.TenthsToY(tenths);
}

// Same reckoning as on the first sheet, but the memos start at k20: box 6 is k20 and box 11 is
// k25.
QRect TfContinueHeader::GoodsCaptionTextRect(int box) const
{
    return m_template.CaptionTextRect(captionFont(), goodsCaptions(20).value(box - 6), QPoint(m_x0, m_y0));
}

void TfContinueHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPoint origin(m_x0, m_y0);
    m_template.PaintLines(painter, QStringLiteral("PageHeader1"), origin);
    static const QList<TSheetCaption> captions =
        QList<TSheetCaption>{{{QStringLiteral("k19")},
                              QStringLiteral("ДОПОЛНИТЕЛЬНЫЙ ЛИСТ СЕРТИФИКАТА №") + QString(36, QLatin1Char('_')) +
                                  QStringLiteral("\nО ПРОИСХОЖДЕНИИ ТОВАРА ФОРМЫ QZ-7"),
                              kLines}} +
        goodsCaptions(20);
    painter.setFont(captionFont());
    m_template.PaintCaptions(painter, captions, origin);
    // Calling an empty std::function would throw, so a header without a callback is painted
    // without a number.
    if (!m_refNumText)
        return;
    QFont f(ResolveFontFamily(QStringLiteral("Arial")), 12);
    f.setBold(true);
    painter.setFont(f);
    painter.setPen(Qt::black);
    painter.drawText(m_template.Rect(QStringLiteral("M4_5")).translated(origin), Qt::AlignLeft | Qt::AlignVCenter,
                     m_refNumText());
}
