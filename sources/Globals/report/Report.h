// The report engine: templates of our own XML format (pages, bands, named memos and lines with
// millimetre geometry), expressions in memo texts that call registered functions, preparation
// into finished pages, and the page list / copies / collation of a print run.
//
// Template format (UTF-8 XML; lengths in millimetres, font sizes in points):
//   <Report name="…">
//     <Page name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="…" TopMargin="…"
//           RightMargin="…" BottomMargin="…">
//       <Band name="…" type="Title|PageHeader|MasterData|Child|PageFooter" Height="…"
//             DataSet="…" PrintOnFirstPage="1" AllowSplit="0">
//         <Memo name="…" Left="…" Top="…" Width="…" Height="…" Font="Arial" Size="10"
//               Bold="0" Italic="0" HAlign="Left|Center|Right" VAlign="Top|Center|Bottom"
//               Stretch="0" Frame="0" Visible="1">text with [expressions]</Memo>
//         <Line name="…" Left="…" Top="…" Width="…" Height="…" Weight="0.3" Visible="1"/>
//       </Band>
//     </Page>
//   </Report>
// A Title band opens the first page, a PageHeader band every page (the first one only with
// PrintOnFirstPage), a PageFooter band closes every page at its bottom; MasterData and Child
// bands follow one another in template order, a MasterData band once per row of its data set
// (a band without a data set once). A stretching memo grows with its text; a band that no
// longer fits moves to the next page (with AllowSplit it is split there when a line of a text
// fits, RowBreaks.h), and a stretching text taller than a page is split between pages line by line.
//
// Expressions: every "[…]" of a memo's text is evaluated when the report is prepared:
//   Name(arg, …)      a registered function (names compare without regard to case),
//   DataSet."field"   the field of the data set's current row,
//   123, 'text'       literals; a trailing ";" is allowed.
// A failing expression fails the preparation (its exception reaches the caller).
#pragma once

#include <QFont>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class QPainter;

class EReportError : public std::runtime_error
{
public:
    explicit EReportError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// A table the report reads: named fields, rows of values, a current row the engine moves.
class TReportDataSet
{
public:
    TReportDataSet(const QString &name, const QStringList &fields) : m_name(name), m_fields(fields) {}
    const QString &Name() const { return m_name; }
    const QStringList &Fields() const { return m_fields; }
    void Append(const QVariantList &row) { m_rows.append(row); }
    int RecordCount() const { return int(m_rows.size()); }
    int RecNo() const { return m_current; }
    void SetRecNo(int row) { m_current = row; }
    // The field of the current row (names without regard to case); raises for an unknown
    // field or when there is no current row.
    QVariant Value(const QString &field) const;

private:
    QString m_name;
    QStringList m_fields;
    QList<QVariantList> m_rows;
    int m_current = 0;
};

// The inner margin between a memo's frame and its text, millimetres.
inline constexpr double kMemoGapX = 0.5;
inline constexpr double kMemoGapY = 0.25;

enum class TObjectKind { Memo, Line };
enum class TBandKind { Title, PageHeader, MasterData, Child, PageFooter };

struct TReportObject
{
    TObjectKind Kind = TObjectKind::Memo;
    QString Name;
    double Left = 0, Top = 0, Width = 0, Height = 0;   // millimetres, relative to the band
    bool Visible = true;
    // Memo
    QString Text;
    QString FontName = QStringLiteral("Arial");
    int FontSize = 10;
    bool Bold = false, Italic = false;
    Qt::Alignment HAlign = Qt::AlignLeft;
    Qt::Alignment VAlign = Qt::AlignTop;
    bool Stretch = false;
    bool Frame = false;
    // Line
    double Weight = 0.3;   // millimetres
};

struct TReportBand
{
    TBandKind Kind = TBandKind::Child;
    QString Name;
    double Height = 0;
    QString DataSet;
    bool PrintOnFirstPage = true;
    // A row that does not fit the rest of the page is split there (each stretching text keeps
    // the lines that fit) instead of moving whole to the next page.
    bool AllowSplit = false;
    std::vector<std::unique_ptr<TReportObject>> Objects;
};

struct TReportPage
{
    QString Name;
    double PaperWidth = 210, PaperHeight = 297;
    double LeftMargin = 0, TopMargin = 0, RightMargin = 0, BottomMargin = 0;
    std::vector<std::unique_ptr<TReportBand>> Bands;
};

// One finished page: what to draw, in millimetres from the paper's top left corner.
struct TPreparedItem
{
    TObjectKind Kind = TObjectKind::Memo;
    QRectF Rect;
    QStringList Lines;        // memo lines after word wrapping
    QFont Font;               // family, bold, italic; size in FontSize
    int FontSize = 10;
    Qt::Alignment Align = Qt::AlignLeft | Qt::AlignTop;
    bool Frame = false;
    double Weight = 0.3;
};

struct TPreparedPage
{
    double PaperWidth = 210, PaperHeight = 297;
    std::vector<TPreparedItem> Items;
};

using TPreparedPages = std::vector<TPreparedPage>;

class TReport;
// A function scripts may call: gets the report being prepared (its data sets' current rows)
// and its evaluated arguments.
using TReportFunction = std::function<QVariant(const TReport &report, const QVariantList &args)>;

struct TReportFunctionInfo
{
    QString Name;
    QString Declaration;
    QString Category;
    QString Description;
    TReportFunction Call;
};

class TReport
{
public:
    TReport();
    ~TReport();

    QString ReportName;

    // Loads a template; a missing file or one that is not a template raises EReportError and
    // leaves the report empty.
    void LoadFromFile(const QString &path);
    void LoadFromXml(const QByteArray &xml);
    void Clear();

    // The object of that name (memo, line, band or page) without regard to case; nullptr.
    TReportObject *FindObject(const QString &name) const;
    TReportBand *FindBand(const QString &name) const;
    TReportPage *FindPage(const QString &name) const;
    TReportPage *FirstPage() const;

    // The functions this report's scripts may call, entered by the module that owns them; a
    // second entry of a name replaces the first.
    void RegisterFunction(const TReportFunctionInfo &info);
    // The entered function of that name (any letter case); nullptr when none.
    const TReportFunctionInfo *FindFunction(const QString &name) const;

    // Data sets by name; the report keeps them until replaced or cleared.
    void SetDataSet(std::shared_ptr<TReportDataSet> dataSet);
    TReportDataSet *DataSet(const QString &name) const;
    void ClearDataSets() { m_dataSets.clear(); }

    // Prepares the pages: clearLast drops the pages prepared before, otherwise the new pages
    // are appended. False when the template holds no page; failures of expressions raise.
    bool PrepareReport(bool clearLast = true);
    const TPreparedPages &PreparedPages() const { return m_prepared; }
    // The printable height of the first page: paper minus the top and bottom margins (mm).
    double EnginePageHeight() const;

    // The text height a memo needs for its text (evaluated) at its current font and width (mm).
    double CalcHeight(const TReportObject &memo) const;
    // Evaluates the expressions of a text against the current rows.
    QString EvaluateText(const QString &text) const;

private:
    void prepareOnePage(const TReportPage &page);

    std::vector<std::unique_ptr<TReportPage>> m_pages;
    QHash<QString, std::shared_ptr<TReportDataSet>> m_dataSets;   // upper-cased names
    QHash<QString, TReportFunctionInfo> m_functions;              // upper-cased names
    TPreparedPages m_prepared;
};

// --- layout helpers shared by the preparation and the preview ----------------------------------

// The font of a memo at its size, for measuring and drawing in millimetre units (see Report.cpp).
QFont MemoFont(const QString &family, int points, bool bold, bool italic);
// Word-wraps a text into lines no wider than widthMm in that font; paragraphs end at CR, LF or CR LF.
QStringList WrapText(const QString &text, const QFont &font, double widthMm);
// Height of one line of that font (mm).
double LineHeightMm(const QFont &font);

// --- printing ---------------------------------------------------------------------------------

// A page list as print dialogs take it ("1,5", "3-8", "2, 4-6"): the 0-based page indexes in
// order; an empty text gives every page. A number outside 1..pageCount is left out; a text
// that is no page list raises EReportError.
QList<int> ParsePageList(const QString &text, int pageCount);

struct TPrintOptions
{
    QString PageNumbers;   // empty: every page
    int Copies = 1;
    bool Collate = true;
};

// The pages a print run sends, in order: copies of the listed pages, collated (1 2 1 2) or not
// (1 1 2 2).
QList<int> PrintSequence(const TPrintOptions &options, int pageCount);

// Draws one prepared page on an active painter whose device shows the whole paper.
void RenderPage(QPainter &painter, const TPreparedPage &page);
