// The certificate print template's objects, modes, numbers, offsets and font sizes.
#include "CertificateTemplate.h"

#include "store/Certificates.h"
#include "Globals/report/Report.h"
#include "Platform/AppRoot.h"

#include <algorithm>

namespace {

const int kFitSizes[] = {10, 9, 8, 7, 6};

bool isNumberMemo(int box, int n)
{
    return box == 4 && (n == 1 || n == 2 || n == 5);
}

bool autoFitBox(int box)
{
    return box == 1 || box == 2 || box == 3 || box == 5;
}

// The registration number as printed: its first four characters, a blank, the rest.
QString printedNumber(const QString &number)
{
    return number.left(4) + QLatin1Char(' ') + number.mid(4, 12);
}

QString blankNumber(const QVariant &d01)
{
    const QString text = d01.toString();
    return text.size() >= 7 ? text.right(7) : text.rightJustified(7, QLatin1Char('0'));
}

} // namespace

QString BoxMemoName(int box, int n)
{
    return QStringLiteral("M%1_%2").arg(box).arg(n);
}

QString TCertificateTemplate::TemplatePath()
{
    return Platform::appPath(QStringLiteral("data\\QZ7.fr3"));
}

QStringList TCertificateTemplate::MissingObjects() const
{
    QStringList missing;
    if (!m_report.FindPage(QStringLiteral("Page1")))
        missing += QStringLiteral("Page1");
    if (!m_report.FindBand(QStringLiteral("PageFooter1")))
        missing += QStringLiteral("PageFooter1");
    for (const char *name : {"Line5", "M4_1", "M4_2", "M4_5", "M12_4", "M13_4"})
        if (!m_report.FindObject(QString::fromLatin1(name)))
            missing += QString::fromLatin1(name);
    for (int box = 1; box <= 13; ++box)
        if (!SizeMemo(box))
            missing += box == 4 ? QStringLiteral("M4_3") : BoxMemoName(box, 1);
    return missing;
}

void TCertificateTemplate::SetPrintMode(quint8 mode)
{
    auto run = [this](const QString &prefix, bool visible) {
        for (int n = 1; n <= 100; ++n) {
            TReportObject *o = m_report.FindObject(prefix + QString::number(n));
            if (!o)
                break;
            o->Visible = visible;
        }
    };
    run(QStringLiteral("Line"), mode == pmCopy);
    run(QStringLiteral("k"), mode == pmCopy);
    for (int box = 1; box <= 13; ++box)
        run(QStringLiteral("M%1_").arg(box), mode != pmImprint);
    for (const char *name : {"M4_1", "M4_5"})
        if (TReportObject *o = m_report.FindObject(QString::fromLatin1(name)))
            o->Visible = true;
    if (TReportObject *o = m_report.FindObject(QStringLiteral("M4_2")))
        o->Visible = mode == pmCopy;
}

void TCertificateTemplate::FillCertificateData(const TReportDataSet &c)
{
    auto memo = [this](const char *name) {
        TReportObject *o = m_report.FindObject(QString::fromLatin1(name));
        if (!o)
            throw EReportError(QStringLiteral("в шаблоне нет объекта %1").arg(QString::fromLatin1(name)));
        return o;
    };
    const QString number = printedNumber(c.Value(QStringLiteral("RefereceNo")).toString());
    memo("M4_1")->Text = number;
    memo("M4_2")->Text = blankNumber(c.Value(QStringLiteral("d01")));
    memo("M4_5")->Text = number;
    memo("M12_4")->Text = c.Value(QStringLiteral("d112")).toString();
    memo("M13_4")->Text = c.Value(QStringLiteral("d123")).toString();
}

void TCertificateTemplate::ApplySpace(std::optional<std::pair<double, double>> &base, int left, int top)
{
    TReportPage *page = m_report.FindPage(QStringLiteral("Page1"));
    TReportBand *footer = m_report.FindBand(QStringLiteral("PageFooter1"));
    TReportObject *line5 = m_report.FindObject(QStringLiteral("Line5"));
    if (!page || !footer || !line5)
        throw EReportError(QStringLiteral("в шаблоне нет Page1, PageFooter1 или Line5"));
    if (!base)
        base = std::make_pair(page->LeftMargin, page->TopMargin);
    page->LeftMargin = base->first + std::clamp(left, -MaxPrintOffset, MaxPrintOffset);
    page->TopMargin = base->second + std::clamp(top, -MaxPrintOffset, MaxPrintOffset);
    footer->Height = m_report.EnginePageHeight() - line5->Height;
}

QList<TReportObject *> TCertificateTemplate::BoxMemos(int box) const
{
    QList<TReportObject *> memos;
    for (int n = 1;; ++n) {
        if (isNumberMemo(box, n))
            continue;
        TReportObject *o = m_report.FindObject(BoxMemoName(box, n));
        if (!o)
            break;
        memos += o;
    }
    return memos;
}

TReportObject *TCertificateTemplate::SizeMemo(int box) const
{
    return m_report.FindObject(box == 4 ? QStringLiteral("M4_3") : BoxMemoName(box, 1));
}

QList<int> TCertificateTemplate::ApplyStoredSizes(const TReportDataSet &c, int firstBox, int lastBox)
{
    QList<int> applied;
    for (int box = firstBox; box <= lastBox; ++box) {
        const int size = PrintedBoxFontSize(c.Value(QStringLiteral("fSize%1").arg(box)));
        TReportObject *sizeMemo = SizeMemo(box);
        for (TReportObject *memo : BoxMemos(box)) {
            memo->FontSize = size;
            if (memo == sizeMemo)
                applied += size;
        }
    }
    return applied;
}

void TCertificateTemplate::FitMemo(TReportObject &memo)
{
    for (int size : kFitSizes) {
        memo.FontSize = size;
        if (m_report.CalcHeight(memo) <= memo.Height + 1e-6)
            return;
    }
}

void TCertificateTemplate::ApplyAutoSizes()
{
    for (int box : {1, 2, 3, 5})
        SetBoxSize(box, std::nullopt);
}

void TCertificateTemplate::SetBoxSize(int box, std::optional<int> points)
{
    for (TReportObject *memo : BoxMemos(box)) {
        if (points)
            memo->FontSize = *points;
        else if (autoFitBox(box) && memo == SizeMemo(box))
            FitMemo(*memo);
    }
}

void TCertificateTemplate::CheckFontSizes(const QList<int> &sizes) const
{
    for (int box = 1; box <= 13; ++box) {
        const TReportObject *memo = SizeMemo(box);
        if (!memo || box > sizes.size() || quint32(memo->FontSize) != quint32(sizes[box - 1]))
            throw EReportError(QStringLiteral("пропал размер шрифта (PrintReport)"));
    }
}

std::optional<TFontSizes> TCertificateTemplate::CurrentSizes() const
{
    TFontSizes sizes{};
    for (int box = 1; box <= 13; ++box) {
        const TReportObject *memo = SizeMemo(box);
        if (!memo)
            return std::nullopt;
        sizes[size_t(box - 1)] = memo->FontSize;
    }
    return sizes;
}
