// The certificate print template "QZ7.fr3" as the preview and the print page use it: its named
// objects (the ruling Line<n>, the captions k<n>, the box memos M<box>_<n>, the numbers M4_1,
// M4_2, M4_5), the print modes, the certificate's numbers, the blank's offsets and the per-box
// font sizes with their automatic fitting.
#pragma once
#include "store/FontSizeStore.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class TReport;
class TReportDataSet;
struct TReportObject;

// Print modes: 0 copy on plain paper, 1 certificate on the official blank, 2 number imprint.
enum TPrintMode : quint8 { pmCopy = 0, pmBlank = 1, pmImprint = 2 };

inline constexpr int MaxPrintOffset = 40;   // millimetres either way

class TCertificateTemplate
{
public:
    explicit TCertificateTemplate(TReport &report) : m_report(report) {}

    // AppRoot/data/QZ7.fr3.
    static QString TemplatePath();
    // The objects the program needs that the loaded template lacks (empty: usable).
    QStringList MissingObjects() const;

    // Visibility of the ruling, captions, box memos and numbers for the mode.
    void SetPrintMode(quint8 mode);
    // The registration number into M4_1 and M4_5, the blank number into M4_2, d112 and d123
    // into M12_4 and M13_4, from the current row of the certificate data set.
    void FillCertificateData(const TReportDataSet &certificate);
    // Page1's margins := base + offsets (each held to -40..40); PageFooter1's height := the page
    // height minus Line5's height. The base margins are those of the first call (`base`).
    void ApplySpace(std::optional<std::pair<double, double>> &base, int left, int top);

    // The memos of a box in template order (box 4: M4_3 and M4_4 only).
    QList<TReportObject *> BoxMemos(int box) const;
    // The memo whose size stands for the box (M1_1 … M13_1, M4_3 for box 4).
    TReportObject *SizeMemo(int box) const;

    // The stored sizes (fSize1..fSize13; below 6 or above 12 counts as 12) onto the box memos
    // of boxes firstBox..lastBox; returns the sizes applied, one per size memo found.
    QList<int> ApplyStoredSizes(const TReportDataSet &certificate, int firstBox = 1, int lastBox = 13);
    // Boxes 1, 2, 3 and 5 fitted: the largest of 10..6 points at which the text fits the memo.
    void ApplyAutoSizes();
    // A size from the font menu: a whole number of points for every memo of the box, or
    // (points empty) the automatic fit of boxes 1, 2, 3 and 5 (other boxes keep their size).
    void SetBoxSize(int box, std::optional<int> points);
    // The fit of one memo: 10, 9, 8, 7, 6 until its text fits; 6 when none does.
    void FitMemo(TReportObject &memo);
    // Raises "пропал размер шрифта (PrintReport)" when a size memo's size differs from `sizes`.
    void CheckFontSizes(const QList<int> &sizes) const;
    // The sizes of the thirteen size memos; nothing when one is missing.
    std::optional<TFontSizes> CurrentSizes() const;

private:
    TReport &m_report;
};

// Memo of a numbered run: "M" + box + "_" + n.
QString BoxMemoName(int box, int n);
