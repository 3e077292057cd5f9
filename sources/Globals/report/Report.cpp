// The report engine: template loading, expressions, preparation into pages and drawing.
//
// Measures: everything is laid out in hundredths of a millimetre with fonts given in that unit
// (a pixel size of points × 2540 / 72) and without hinting, so that line breaks and heights do
// not depend on the device; drawing scales the painter from that unit to the device's pixels.
#include "Report.h"
#include "RowBreaks.h"

#include <QDate>
#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QPaintDevice>
#include <QTextLayout>

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>

namespace {

// Template geometry and prepared items stay in millimetres. This factor is applied only where font
// metrics meet them, in LineHeightMm and RenderPage.
constexpr double kUnitsPerMm = 100.0;

// The fallback stands in for a missing attribute. An attribute that is present but holds no number
// is read by pugixml as 0, so PaperWidth="abc" gives 0 and not 210.
double attr(const pugi::xml_node &node, const char *name, double fallback)
{
    const pugi::xml_attribute a = node.attribute(name);
    return a ? a.as_double(fallback) : fallback;
}

// pugixml decides by the first character: 1, t, T, y or Y mean true and anything else means false.
// The fallback applies only when the attribute is absent.
bool flag(const pugi::xml_node &node, const char *name, bool fallback)
{
    const pugi::xml_attribute a = node.attribute(name);
    return a ? a.as_bool(fallback) : fallback;
}

// An attribute that is present but empty returns an empty string, not the fallback.
QString text(const pugi::xml_node &node, const char *name, const QString &fallback = {})
{
    const pugi::xml_attribute a = node.attribute(name);
    return a ? QString::fromUtf8(a.value()) : fallback;
}

// Unknown or missing values fall back to left here, and to top in vAlign, so a misspelt alignment
// does not stop a template from loading.
Qt::Alignment hAlign(const QString &value)
{
    if (value.compare(QLatin1String("Center"), Qt::CaseInsensitive) == 0)
        return Qt::AlignHCenter;
    if (value.compare(QLatin1String("Right"), Qt::CaseInsensitive) == 0)
        return Qt::AlignRight;
    return Qt::AlignLeft;
}

Qt::Alignment vAlign(const QString &value)
{
    if (value.compare(QLatin1String("Center"), Qt::CaseInsensitive) == 0)
        return Qt::AlignVCenter;
    if (value.compare(QLatin1String("Bottom"), Qt::CaseInsensitive) == 0)
        return Qt::AlignBottom;
    return Qt::AlignTop;
}

// Unlike the alignments, an unknown band type is an error. A band without a type attribute arrives
// as an empty string and is rejected too.
TBandKind bandKind(const QString &value)
{
    // The keys must be upper case, because the lookup upper-cases the value first.
    static const QHash<QString, TBandKind> kinds = {
        {QStringLiteral("TITLE"), TBandKind::Title},           {QStringLiteral("PAGEHEADER"), TBandKind::PageHeader},
        {QStringLiteral("MASTERDATA"), TBandKind::MasterData}, {QStringLiteral("CHILD"), TBandKind::Child},
        {QStringLiteral("PAGEFOOTER"), TBandKind::PageFooter},
    };
    const auto it = kinds.constFind(value.toUpper());
    if (it == kinds.constEnd())
        throw EReportError(QStringLiteral("неизвестный вид полосы \"%1\"").arg(value));
    return *it;
}

// ---- expressions ----------------------------------------------------------------------------

class Evaluator
{
public:
    // A recursive-descent reader that computes values while it parses. It knows four forms: an
    // integer, a 'quoted string', a call Name(arg, ...) and a field Name.Field. There are no
    // operators. The report is held by reference and must outlive the evaluator.
    Evaluator(const TReport &report, const QString &source) : m_report(report), m_s(source) {}

    // Accepts exactly one expression and at most one closing semicolon. "F();" passes, while
    // "F();;" and "1 2" fail because text is left over.
    QVariant run()
    {
        const QVariant value = expression();
        skipBlanks();
        if (m_pos < m_s.size() && m_s[m_pos] == QLatin1Char(';'))
            ++m_pos;
        skipBlanks();
        if (m_pos != m_s.size())
            fail(QStringLiteral("лишний текст"));
        return value;
    }

private:
    // Being noreturn lets callers use a checked pointer straight after the test, and lets
    // expression() end in a call to fail() without returning a value.
    [[noreturn]] void fail(const QString &what) const
    {
        throw EReportError(QStringLiteral("выражение [%1]: %2").arg(m_s, what));
    }
    void skipBlanks()
    {
        while (m_pos < m_s.size() && m_s[m_pos].isSpace())
            ++m_pos;
    }
    // Returns an empty string, with the position unmoved, when the next character cannot belong to
    // a name. The caller has to check for that.
    QString identifier()
    {
        const qsizetype start = m_pos;
        while (m_pos < m_s.size() && (m_s[m_pos].isLetterOrNumber() || m_s[m_pos] == QLatin1Char('_')))
            ++m_pos;
        return m_s.mid(start, m_pos - start);
    }
    QVariant expression()
    {
        skipBlanks();
        if (m_pos >= m_s.size())
            fail(QStringLiteral("пустое выражение"));
        const QChar c = m_s[m_pos];
        // A minus sign is part of the literal, not an operator, so "-" alone fails as not a
        // number, and so does a value too large for 64 bits. Fractions are not read: "1.5" yields
        // 1 and leaves ".5" behind, which run() rejects.
        if (c.isDigit() || c == QLatin1Char('-')) {
            const qsizetype start = m_pos++;
            while (m_pos < m_s.size() && m_s[m_pos].isDigit())
                ++m_pos;
            bool ok = false;
            const qlonglong v = m_s.mid(start, m_pos - start).toLongLong(&ok);
            if (!ok)
                fail(QStringLiteral("не число"));
            return v;
        }
        // The string ends at the very next quote; there is no escape for a quote inside it.
        if (c == QLatin1Char('\'')) {
            const qsizetype end = m_s.indexOf(QLatin1Char('\''), m_pos + 1);
            if (end < 0)
                fail(QStringLiteral("незакрытая строка"));
            const QString v = m_s.mid(m_pos + 1, end - m_pos - 1);
            m_pos = end + 1;
            return v;
        }
        const QString name = identifier();
        if (name.isEmpty())
            fail(QStringLiteral("ожидалось имя"));
        skipBlanks();
        if (m_pos < m_s.size() && m_s[m_pos] == QLatin1Char('(')) {
            ++m_pos;
            QVariantList args;
            skipBlanks();
            // An empty argument list needs its own branch, since expression() would report ")" as
            // a missing name.
            if (m_pos < m_s.size() && m_s[m_pos] == QLatin1Char(')')) {
                ++m_pos;
            } else {
                for (;;) {
                    // Arguments are full expressions, so calls may nest. A trailing comma as in
                    // "F(1,)" fails, because the next expression would start at the bracket.
                    args.append(expression());
                    skipBlanks();
                    if (m_pos < m_s.size() && m_s[m_pos] == QLatin1Char(',')) {
                        ++m_pos;
                        continue;
                    }
                    if (m_pos < m_s.size() && m_s[m_pos] == QLatin1Char(')')) {
                        ++m_pos;
                        break;
                    }
                    fail(QStringLiteral("ожидалась \")\""));
                }
            }
            // The function is looked up after its arguments have been evaluated, so inner calls
            // have already run, and their errors are reported first, even when the outer name is
            // unknown.
            const TReportFunctionInfo *f = m_report.FindFunction(name);
            if (!f)
                fail(QStringLiteral("неизвестная функция %1").arg(name));
            return f->Call(m_report, args);
        }
        if (m_pos < m_s.size() && m_s[m_pos] == QLatin1Char('.')) {
            ++m_pos;
            skipBlanks();
            QString field;
            // Quotes allow field names that identifier() cannot read, such as ones with blanks. An
            // empty unquoted name is not caught here but goes on to the data set's field lookup.
            if (m_pos < m_s.size() && m_s[m_pos] == QLatin1Char('"')) {
                const qsizetype end = m_s.indexOf(QLatin1Char('"'), m_pos + 1);
                if (end < 0)
                    fail(QStringLiteral("незакрытое имя поля"));
                field = m_s.mid(m_pos + 1, end - m_pos - 1);
                m_pos = end + 1;
            } else {
                field = identifier();
            }
            // The value comes from the data set's current record, so the result depends on where
            // PageBuilder::run() has positioned it.
            const TReportDataSet *ds = m_report.DataSet(name);
            if (!ds)
                fail(QStringLiteral("нет набора данных %1").arg(name));
            return ds->Value(field);
        }
        // A name on its own has no meaning, as there are no variables.
        fail(QStringLiteral("непонятное имя %1").arg(name));
    }

    const TReport &m_report;
    const QString m_s;
    qsizetype m_pos = 0;
};

QString displayText(const QVariant &value)
{
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 shows as 0.3 and not
    // 0.30000000000000004. From 1e15 upwards this format switches to exponent notation.
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 15);
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    return value.toString();
}

// ---- preparation ----------------------------------------------------------------------------

double memoTextHeight(int lines, const QFont &font)
{
    // Both the upper and the lower gap are counted, even for a text of no lines.
    return lines * LineHeightMm(font) + 2 * kMemoGapY;
}

// A memo after evaluation and wrapping. `object` points into the template and is not owned.
// `lines` is what gets drawn, at first the whole text, and body() narrows it to one page's share.
// `text` has to stay beside `wrapped`, which needs it to produce line texts.
struct PlacedMemo
{
    const TReportObject *object;
    QStringList lines;
    QFont font;
    // A stretching memo's text and its wrapped lines, from which a page takes its part.
    QString text;
    TTextLines wrapped;
};

// Lays one template page out into as many prepared pages as its data needs, appending them to the
// given list. A band is measured by layout(), fitted at the cursor m_y, and written by output() to
// the last page of the list. The report and the template page must outlive the builder.
class PageBuilder
{
public:
    PageBuilder(const TReport &report, const TReportPage &page, TPreparedPages &out)
        : m_report(report), m_page(page), m_out(out)
    {
        // If a page has several bands of one of these kinds, the last one wins and the others are
        // not printed.
        for (const auto &band : page.Bands) {
            if (band->Kind == TBandKind::Title)
                m_title = band.get();
            else if (band->Kind == TBandKind::PageHeader)
                m_header = band.get();
            else if (band->Kind == TBandKind::PageFooter)
                m_footer = band.get();
        }
    }

    // Title, header and footer are placed by newPage() and finishPage(); this loop handles the
    // body bands in template order. A Child band is treated just like MasterData: it walks its own
    // data set or prints once, and is not repeated for the rows of the band before it.
    void run()
    {
        newPage(true);
        for (const auto &band : m_page.Bands) {
            if (band->Kind != TBandKind::MasterData && band->Kind != TBandKind::Child)
                continue;
            // A band that names no data set prints once, while a name that cannot be found is an
            // error. A data set with no records prints nothing.
            TReportDataSet *ds = band->DataSet.isEmpty() ? nullptr : m_report.DataSet(band->DataSet);
            if (!band->DataSet.isEmpty() && !ds)
                throw EReportError(QStringLiteral("полоса %1: нет набора данных %2").arg(band->Name, band->DataSet));
            if (!ds) {
                body(*band);
                continue;
            }
            for (int row = 0; row < ds->RecordCount(); ++row) {
                // The record must be set before body(), which evaluates the texts. Headers and
                // footers produced by a page break inside this loop also see this row.
                ds->SetRecNo(row);
                body(*band);
            }
            // Back to the first record, so that later bands and the last footer do not read
            // whichever row happened to come last.
            ds->SetRecNo(0);
        }
        finishPage();
    }

private:
    // Measured from the top edge of the paper, like m_y. With paper of 297, a margin of 10 and a
    // footer of 15, the body may reach down to 272.
    double bottomLimit() const
    {
        double limit = m_page.PaperHeight - m_page.BottomMargin;
        if (m_footer)
            limit -= m_footer->Height;
        return limit;
    }

    // The page has to be appended first, because output() writes to the last page of the list. The
    // title goes above the header on the first page. m_bodyTop is taken after both, so it includes
    // any height their stretching texts added.
    void newPage(bool first)
    {
        m_out.emplace_back();
        m_out.back().PaperWidth = m_page.PaperWidth;
        m_out.back().PaperHeight = m_page.PaperHeight;
        m_y = m_page.TopMargin;
        if (first && m_title)
            place(*m_title);
        if (m_header && (!first || m_header->PrintOnFirstPage))
            place(*m_header);
        m_bodyTop = m_y;
    }

    // Must run before newPage(), while the page being closed is still the last in the list. It
    // moves the cursor to the footer, so nothing more of the body can be placed on this page
    // afterwards.
    void finishPage()
    {
        if (m_footer) {
            m_y = m_page.PaperHeight - m_page.BottomMargin - m_footer->Height;
            place(*m_footer);
        }
    }

    // Places a band whole at the cursor (title, header, footer: never split).
    void place(const TReportBand &band)
    {
        std::vector<PlacedMemo> memos = layout(band);
        const double height = bandHeight(band, memos);
        output(band, memos, 0, height);
        m_y += height;
    }

    // Evaluates the texts against the current records and wraps them. Hidden memos are dropped
    // here, and Line objects are left to output(). The result does not depend on the cursor, so it
    // can be reused over several pages.
    std::vector<PlacedMemo> layout(const TReportBand &band) const
    {
        std::vector<PlacedMemo> memos;
        for (const auto &o : band.Objects) {
            if (o->Kind != TObjectKind::Memo || !o->Visible)
                continue;
            PlacedMemo m{o.get(), {}, MemoFont(o->FontName, o->FontSize, o->Bold, o->Italic), m_report.EvaluateText(o->Text), {}};
            // The text has the memo's width less a gap on either side, the same width that
            // CalcHeight uses.
            m.wrapped = WrapLines(m.text, m.font, o->Width - 2 * kMemoGapX);
            m.lines = m.wrapped.Texts(m.text, 0, m.wrapped.Count());
            memos.push_back(std::move(m));
        }
        return memos;
    }

    // The band's stretching memos as the cells of a row from their lines `first` on.
    static std::vector<TRowCell> rowCells(const std::vector<PlacedMemo> &memos, const std::vector<int> &first)
    {
        // Memos that do not stretch get no cell, so cell numbers and memo numbers differ and
        // body() has to count them apart. The cells point into `memos`, which must not be resized
        // or destroyed while they are in use.
        std::vector<TRowCell> cells;
        for (std::size_t i = 0; i < memos.size(); ++i)
            if (memos[i].object->Stretch)
                cells.push_back({&memos[i].wrapped, first[i], memos[i].object->Top + kMemoGapY, kMemoGapY});
        return cells;
    }

    // The least height of the band: its own, and that of every stretching memo's box.
    static double minHeight(const TReportBand &band, const std::vector<PlacedMemo> &memos)
    {
        // A band of height 5 with a stretching memo at Top 2 and Height 6 needs at least 8. Fixed
        // memos do not enlarge the band.
        double height = band.Height;
        for (const PlacedMemo &m : memos)
            if (m.object->Stretch)
                height = std::max(height, m.object->Top + m.object->Height);
        return height;
    }

    static double bandHeight(const TReportBand &band, const std::vector<PlacedMemo> &memos)
    {
        return RowHeight(rowCells(memos, std::vector<int>(memos.size(), 0)), minHeight(band, memos));
    }

    // A body band: the rule shared with the page-layout editor decides whether it fits, is
    // split (each stretching text keeps the lines that fit, the rest goes on) or moves whole.
    void body(const TReportBand &band)
    {
        // Laid out once, before the loop, so that the parts on different pages come from the same
        // wrapping and no line is lost or repeated.
        std::vector<PlacedMemo> memos = layout(band);
        const double least = minHeight(band, memos);
        // For each memo, the first line not yet placed on a page.
        std::vector<int> first(memos.size(), 0);
        bool firstPart = true;
        for (;;) {
            // The last argument tells the rule whether the row starts at the top of the page's
            // body, with a small tolerance for rounding. The loop relies on FitRow to accept
            // something there; refusing a row on a fresh page would add pages without end.
            const TRowFit fit = FitRow(rowCells(memos, first), least, bottomLimit() - m_y, band.AllowSplit,
                                       m_y <= pageBodyTop() + 1e-6);
            // Nothing of the row fits here, so it is tried again on a new page. `first` and
            // `firstPart` stay as they are, and the lines and fixed memos still come out with the
            // row.
            if (fit.Overflow && !fit.PartFits) {
                finishPage();
                newPage(false);
                continue;
            }
            std::vector<PlacedMemo> part = memos;
            std::vector<int> next(memos.size(), -1);
            for (std::size_t i = 0, cell = 0; i < memos.size(); ++i) {
                if (!memos[i].object->Stretch)
                    continue;
                next[i] = fit.NextLine[cell++];
                const int end = next[i] < 0 ? memos[i].wrapped.Count() : next[i];
                part[i].lines = memos[i].wrapped.Texts(memos[i].text, first[i], end);
            }
            // Drawn before the cursor moves, since output() positions everything relative to m_y.
            emitPart(band, part, firstPart, fit.Height);
            if (!fit.Overflow) {
                m_y += fit.Height;
                return;
            }
            firstPart = false;
            finishPage();
            newPage(false);
            // A finished memo starts at its line count, which gives it an empty text in the parts
            // that follow.
            for (std::size_t i = 0; i < memos.size(); ++i)
                first[i] = next[i] < 0 ? memos[i].wrapped.Count() : next[i];
        }
    }

    // Where the page's body starts: below the title or header placed on it.
    double pageBodyTop() const { return m_bodyTop; }

    void emitPart(const TReportBand &band, const std::vector<PlacedMemo> &memos, bool withStatic, double height)
    {
        // Lines and fixed memos belong to the first part only, so they are not repeated on the
        // following pages.
        if (withStatic) {
            output(band, memos, 0, height);
            return;
        }
        // A continued part holds only the rest of the stretching texts.
        std::vector<PlacedMemo> stretched;
        for (const PlacedMemo &m : memos)
            if (m.object->Stretch)
                stretched.push_back(m);
        output(band, stretched, 1, height);
    }

    // mode 0: everything of the band; 1: only the memos given (continued texts, at the top).
    void output(const TReportBand &band, const std::vector<PlacedMemo> &memos, int mode, double height)
    {
        TPreparedPage &page = m_out.back();
        const double x0 = m_page.LeftMargin;
        // Lines are stored before the memos. RenderPage draws in list order, so memo frames and
        // texts come out on top of them.
        if (mode == 0) {
            for (const auto &o : band.Objects) {
                if (o->Kind != TObjectKind::Line || !o->Visible)
                    continue;
                TPreparedItem item;
                item.Kind = TObjectKind::Line;
                item.Rect = QRectF(x0 + o->Left, m_y + o->Top, o->Width, o->Height);
                item.Weight = o->Weight;
                page.Items.push_back(item);
            }
        }
        for (const PlacedMemo &m : memos) {
            const TReportObject &o = *m.object;
            TPreparedItem item;
            item.Kind = TObjectKind::Memo;
            // A continued text starts at the top of its part instead of at its offset within the
            // band.
            const double top = mode == 0 ? o.Top : 0;
            double h = o.Height;
            // A stretching box reaches down to the bottom of the part, so neighbouring frames end
            // level. In a part of height 20, a memo at Top 2 becomes 18 high, or keeps its own
            // height if that is more. A continued box takes the part's height alone.
            if (o.Stretch)
                h = std::max(mode == 0 ? o.Height : 0.0, height - top);
            item.Rect = QRectF(x0 + o.Left, m_y + top, o.Width, h);
            item.Lines = m.lines;
            item.Font = m.font;
            item.FontSize = o.FontSize;
            // Stretching text is pinned to the top whatever its VAlign says.
            item.Align = o.HAlign | (o.Stretch ? Qt::AlignTop : o.VAlign);
            item.Frame = o.Frame;
            page.Items.push_back(item);
        }
    }

    const TReport &m_report;
    const TReportPage &m_page;
    TPreparedPages &m_out;
    // Where the current page's body begins, in millimetres from the top of the paper. body()
    // compares m_y with it to tell whether the page is still empty.
    double m_bodyTop = 0;
    const TReportBand *m_title = nullptr;
    const TReportBand *m_header = nullptr;
    const TReportBand *m_footer = nullptr;
    // The layout cursor: the top of the next band, in millimetres from the top of the paper.
    double m_y = 0;
};

} // namespace

// ---- data sets and functions ------------------------------------------------------------------

QVariant TReportDataSet::Value(const QString &field) const
{
    // Names are compared without regard to case, and the first matching column wins.
    const qsizetype column = [&] {
        for (qsizetype i = 0; i < m_fields.size(); ++i)
            if (m_fields[i].compare(field, Qt::CaseInsensitive) == 0)
                return i;
        return qsizetype(-1);
    }();
    // Checked before the row, so a wrong field name is reported as such even when the data set has
    // no records.
    if (column < 0)
        throw EReportError(QStringLiteral("нет поля %1.%2").arg(m_name, field));
    if (m_current < 0 || m_current >= m_rows.size())
        throw EReportError(QStringLiteral("набор данных %1 пуст").arg(m_name));
    return m_rows[m_current].value(column);
}

// ---- the report ---------------------------------------------------------------------------------

TReport::TReport() = default;
TReport::~TReport() = default;

// Names ignore case, and registering one again replaces the earlier function.
void TReport::RegisterFunction(const TReportFunctionInfo &info)
{
    m_functions.insert(info.Name.toUpper(), info);
}

// Returns null for an unknown name. The pointer leads into the report's own table, so do not keep
// it across a later RegisterFunction().
const TReportFunctionInfo *TReport::FindFunction(const QString &name) const
{
    const auto it = m_functions.constFind(name.toUpper());
    return it == m_functions.constEnd() ? nullptr : &*it;
}

// Registered functions and data sets are kept, so another template can be loaded and use them.
// Pointers obtained from the Find methods become invalid.
void TReport::Clear()
{
    m_pages.clear();
    m_prepared.clear();
    ReportName.clear();
}

void TReport::LoadFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened also drops the previous template, in line with a failed
        // parse.
        Clear();
        throw EReportError(QStringLiteral("не найден файл шаблона %1").arg(path));
    }
    LoadFromXml(file.readAll());
}

// Loads the whole template or nothing: the old one is cleared at the start, and any error leaves
// the report empty.
void TReport::LoadFromXml(const QByteArray &xml)
{
    Clear();
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(xml.constData(), size_t(xml.size()));
    const pugi::xml_node root = doc.child("Report");
    if (!parsed || !root)
        throw EReportError(QStringLiteral("файл не является шаблоном отчёта"));
    try {
        ReportName = text(root, "name");
        for (pugi::xml_node p : root.children("Page")) {
            auto page = std::make_unique<TReportPage>();
            page->Name = text(p, "name");
            page->PaperWidth = attr(p, "PaperWidth", 210);
            // The paper defaults to A4 portrait with margins of 10 mm.
            page->PaperHeight = attr(p, "PaperHeight", 297);
            page->LeftMargin = attr(p, "LeftMargin", 10);
            page->TopMargin = attr(p, "TopMargin", 10);
            page->RightMargin = attr(p, "RightMargin", 10);
            page->BottomMargin = attr(p, "BottomMargin", 10);
            for (pugi::xml_node b : p.children("Band")) {
                auto band = std::make_unique<TReportBand>();
                band->Name = text(b, "name");
                band->Kind = bandKind(text(b, "type"));
                band->Height = attr(b, "Height", 0);
                band->DataSet = text(b, "DataSet");
                band->PrintOnFirstPage = flag(b, "PrintOnFirstPage", true);
                band->AllowSplit = flag(b, "AllowSplit", false);
                // Memos and lines are read in one pass to keep their document order. Other
                // elements are ignored without an error.
                for (pugi::xml_node o : b.children()) {
                    const QString kind = QString::fromUtf8(o.name());
                    if (kind != QLatin1String("Memo") && kind != QLatin1String("Line"))
                        continue;
                    auto object = std::make_unique<TReportObject>();
                    object->Kind = kind == QLatin1String("Memo") ? TObjectKind::Memo : TObjectKind::Line;
                    object->Name = text(o, "name");
                    object->Left = attr(o, "Left", 0);
                    object->Top = attr(o, "Top", 0);
                    object->Width = attr(o, "Width", 0);
                    object->Height = attr(o, "Height", 0);
                    object->Visible = flag(o, "Visible", true);
                    object->Text = QString::fromUtf8(o.child_value());
                    // The object's own initial font name serves as the fallback.
                    object->FontName = text(o, "Font", object->FontName);
                    object->FontSize = o.attribute("Size").as_int(10);
                    object->Bold = flag(o, "Bold", false);
                    object->Italic = flag(o, "Italic", false);
                    object->HAlign = hAlign(text(o, "HAlign"));
                    object->VAlign = vAlign(text(o, "VAlign"));
                    object->Stretch = flag(o, "Stretch", false);
                    object->Frame = flag(o, "Frame", false);
                    object->Weight = attr(o, "Weight", 0.3);
                    band->Objects.push_back(std::move(object));
                }
                page->Bands.push_back(std::move(band));
            }
            m_pages.push_back(std::move(page));
        }
    } catch (...) {
        // Pages read before the error are discarded, so no partial template can be prepared.
        Clear();
        throw;
    }
}

// Searches all pages in order and returns the first match, ignoring case, or null. The report
// keeps ownership. The object can be changed through the pointer, and the next PrepareReport()
// will use the changes.
TReportObject *TReport::FindObject(const QString &name) const
{
    for (const auto &page : m_pages)
        for (const auto &band : page->Bands)
            for (const auto &o : band->Objects)
                if (o->Name.compare(name, Qt::CaseInsensitive) == 0)
                    return o.get();
    return nullptr;
}

TReportBand *TReport::FindBand(const QString &name) const
{
    for (const auto &page : m_pages)
        for (const auto &band : page->Bands)
            if (band->Name.compare(name, Qt::CaseInsensitive) == 0)
                return band.get();
    return nullptr;
}

TReportPage *TReport::FindPage(const QString &name) const
{
    for (const auto &page : m_pages)
        if (page->Name.compare(name, Qt::CaseInsensitive) == 0)
            return page.get();
    return nullptr;
}

TReportPage *TReport::FirstPage() const
{
    return m_pages.empty() ? nullptr : m_pages.front().get();
}

void TReport::SetDataSet(std::shared_ptr<TReportDataSet> dataSet)
{
    // The key is taken before the pointer is moved from. A null data set is not allowed, as it is
    // dereferenced here. A set whose name differs only in case replaces the earlier one.
    const QString key = dataSet->Name().toUpper();
    m_dataSets.insert(key, std::move(dataSet));
}

// The returned pointer is null for an unknown name and otherwise stays owned by the report's
// table, so it lasts until that set is replaced.
TReportDataSet *TReport::DataSet(const QString &name) const
{
    return m_dataSets.value(name.toUpper()).get();
}

bool TReport::PrepareReport(bool clearLast)
{
    // Pages are built in a local list, so an expression error thrown midway leaves the previously
    // prepared pages intact. With clearLast false, the new pages follow the existing ones.
    TPreparedPages pages;
    if (!clearLast)
        pages = m_prepared;
    // Without a template the earlier prepared pages remain, even when clearLast is true.
    if (m_pages.empty())
        return false;
    for (const auto &page : m_pages)
        PageBuilder(*this, *page, pages).run();
    m_prepared = std::move(pages);
    return true;
}

// The height between the margins of the first page. Title, header and footer are not subtracted.
double TReport::EnginePageHeight() const
{
    const TReportPage *page = FirstPage();
    return page ? page->PaperHeight - page->TopMargin - page->BottomMargin : 0;
}

// Copies plain text and replaces each [expression] by its value. The first "]" closes an
// expression, so a quoted string inside it cannot contain one. An empty "[]" and an unclosed "["
// are errors, while a stray "]" outside an expression is kept as text.
QString TReport::EvaluateText(const QString &source) const
{
    QString out;
    qsizetype pos = 0;
    while (pos < source.size()) {
        const qsizetype open = source.indexOf(QLatin1Char('['), pos);
        if (open < 0) {
            out += source.mid(pos);
            break;
        }
        const qsizetype close = source.indexOf(QLatin1Char(']'), open + 1);
        if (close < 0)
            throw EReportError(QStringLiteral("незакрытое выражение в тексте \"%1\"").arg(source));
        out += source.mid(pos, open - pos);
        out += displayText(Evaluator(*this, source.mid(open + 1, close - open - 1)).run());
        pos = close + 1;
    }
    return out;
}

// Uses the same font, width and gaps as the page builder, so the result agrees with the printed
// text. The memo's own Height plays no part.
double TReport::CalcHeight(const TReportObject &memo) const
{
    const QFont font = MemoFont(memo.FontName, memo.FontSize, memo.Bold, memo.Italic);
    return memoTextHeight(int(WrapText(EvaluateText(memo.Text), font, memo.Width - 2 * kMemoGapX).size()), font);
}

// ---- layout helpers -------------------------------------------------------------------------------

QFont MemoFont(const QString &family, int points, bool bold, bool italic)
{
    QFont font(family);
    // Ten points give 10 × 2540 / 72 = 352.8, rounded to 353 units, or about 3.5 mm. The lower
    // bound of 1 is there because Qt does not accept a pixel size of zero or less.
    font.setPixelSize(std::max(1, int(std::lround(points * 2540.0 / 72.0))));
    font.setBold(bold);
    font.setItalic(italic);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    return font;
}

// A font height of 410 units gives 4.1 mm. RenderPage advances by the same metric, so measured and
// drawn heights agree.
double LineHeightMm(const QFont &font)
{
    return QFontMetricsF(font).height() / kUnitsPerMm;
}

QStringList WrapText(const QString &source, const QFont &font, double widthMm)
{
    const TTextLines lines = WrapLines(source, font, widthMm);
    return lines.Texts(source, 0, lines.Count());
}

// ---- drawing ----------------------------------------------------------------------------------------

void RenderPage(QPainter &painter, const TPreparedPage &page)
{
    const QPaintDevice *device = painter.device();
    // At 96 dpi this is 96 / 25.4 / 100, about 0.038 pixels per unit. Each axis has its own
    // factor, because a device's two resolutions may differ.
    const double sx = device->logicalDpiX() / 25.4 / kUnitsPerMm;
    const double sy = device->logicalDpiY() / 25.4 / kUnitsPerMm;
    painter.save();
    // The scale adds to any transform the caller has already set. save() and restore() keep it
    // from leaking out.
    painter.scale(sx, sy);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setBrush(Qt::NoBrush);
    auto units = [](const QRectF &mm) {
        return QRectF(mm.x() * kUnitsPerMm, mm.y() * kUnitsPerMm, mm.width() * kUnitsPerMm, mm.height() * kUnitsPerMm);
    };
    for (const TPreparedItem &item : page.Items) {
        const QRectF r = units(item.Rect);
        if (item.Kind == TObjectKind::Line) {
            painter.setPen(QPen(Qt::black, item.Weight * kUnitsPerMm));
            // The line runs from corner to corner of its rectangle: zero height makes it
            // horizontal, zero width vertical, and both non-zero make it a diagonal.
            painter.drawLine(r.topLeft(), r.bottomRight());
            continue;
        }
        if (item.Frame) {
            painter.setPen(QPen(Qt::black, 0.2 * kUnitsPerMm));
            painter.drawRect(r);
        }
        painter.setPen(Qt::black);
        painter.setFont(item.Font);
        const QFontMetricsF metrics(item.Font);
        const double lineHeight = metrics.height();
        const double gapX = kMemoGapX * kUnitsPerMm, gapY = kMemoGapY * kUnitsPerMm;
        // Lines that do not fit a fixed box are left out (the box clips its text).
        int shown = int(item.Lines.size());
        // The extra 1% of a line keeps rounding from dropping a line that just fits: with lines of
        // 400 and 1198 of inner height, (1198 + 4) / 400 still gives 3. At least one line is
        // allowed, however low the box is.
        const int room = std::max(1, int((r.height() - 2 * gapY + 0.01 * lineHeight) / lineHeight));
        shown = std::min(shown, room);
        double y = r.top() + gapY;
        // Counts only the lines that will be shown, so a clipped text is still centred or
        // bottom-aligned within its box.
        const double used = shown * lineHeight;
        if (item.Align & Qt::AlignVCenter)
            y = r.top() + (r.height() - used) / 2;
        else if (item.Align & Qt::AlignBottom)
            y = r.bottom() - gapY - used;
        for (int i = 0; i < shown; ++i) {
            const QString &line = item.Lines[i];
            // Measured line by line, as centred and right-aligned lines each start at a different
            // x.
            const double w = metrics.horizontalAdvance(line);
            double x = r.left() + gapX;
            if (item.Align & Qt::AlignHCenter)
                x = r.left() + (r.width() - w) / 2;
            else if (item.Align & Qt::AlignRight)
                x = r.right() - gapX - w;
            // drawText() expects the baseline, so the ascent is added to the top of the line.
            painter.drawText(QPointF(x, y + i * lineHeight + metrics.ascent()), line);
        }
    }
    painter.restore();
}

// ---- page lists --------------------------------------------------------------------------------------

QList<int> ParsePageList(const QString &source, int pageCount)
{
    // Page numbers are 1-based in the text and 0-based in the result. Order and repeats are kept:
    // "3,1-2" gives 2, 0, 1. A blank source means every page.
    QList<int> pages;
    const QString trimmed = source.trimmed();
    if (trimmed.isEmpty()) {
        for (int i = 0; i < pageCount; ++i)
            pages += i;
        return pages;
    }
    for (const QString &part : trimmed.split(QLatin1Char(','))) {
        const QStringList ends = part.split(QLatin1Char('-'));
        // ok2 starts as true because a single number has no second end to convert.
        bool ok1 = false, ok2 = true;
        const int from = ends.value(0).trimmed().toInt(&ok1);
        int to = from;
        if (ends.size() == 2)
            to = ends[1].trimmed().toInt(&ok2);
        // Open ranges such as "2-" or "-3", reversed ranges and empty entries as in "1,,2" are all
        // rejected.
        if (ends.size() > 2 || !ok1 || !ok2 || from < 1 || to < from)
            throw EReportError(QStringLiteral("неверный список страниц \"%1\"").arg(source));
        // Pages past the end are skipped without an error: "4-9" of 5 pages gives 3 and 4. The
        // result may therefore be empty.
        for (int p = from; p <= to && p <= pageCount; ++p)
            pages += p - 1;
    }
    return pages;
}

QList<int> PrintSequence(const TPrintOptions &options, int pageCount)
{
    const QList<int> pages = ParsePageList(options.PageNumbers, pageCount);
    // A copy count below one is taken as one.
    const int copies = std::max(1, options.Copies);
    QList<int> sequence;
    // For pages 0 and 1 in two copies, collating gives 0, 1, 0, 1; otherwise the sequence is 0, 0,
    // 1, 1.
    if (options.Collate) {
        for (int c = 0; c < copies; ++c)
            sequence += pages;
    } else {
        for (int p : pages)
            for (int c = 0; c < copies; ++c)
                sequence += p;
    }
    return sequence;
}
