// What the sheet forms of the page-layout editor take from the certificate print template:
// object rectangles in screen pixels, the ruling and captions of a band, and font fitting.
#pragma once
#include <QFont>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

class QPainter;
class QPaintDevice;
class QWidget;
class TReport;

// A caption the form itself gives (not the template's text): drawn in the rectangle of the
// template memos named (their union when several), its left edge `leftInset` pixels further
// right, clipped to it as a field of the blank is; `flags` are Qt alignment and text flags.
struct TSheetCaption
{
    QStringList memos;
    QString text;
    int flags = 0;
    int leftInset = 0;
    bool whole = false; // drawn smaller when it would not fit the rectangle whole
};

class TSheetTemplate
{
public:
    TSheetTemplate(const TReport &report, const QPaintDevice &device);

    // The template objects the header and footer forms lay out and paint; a template lacking any
    // of them cannot be shown in the page-layout editor.
    static QStringList MissingObjects(const TReport &report);
    // True when the template holds them all; otherwise the user is told which are missing.
    static bool CheckObjects(const TReport &report);

    // Tenths of a millimetre to pixels of the device (truncated).
    int TenthsToX(int tenths) const;
    int TenthsToY(int tenths) const;
    // An object's rectangle relative to its band, in pixels; empty when the object is missing.
    QRect Rect(const QString &name) const;
    // The band's visible lines (cut at the band's foot) and its captions (memos named "k…"), the
    // band's top left corner at `origin`.
    void PaintBand(QPainter &painter, const QString &band, const QPoint &origin) const;
    // The band's visible lines only.
    void PaintLines(QPainter &painter, const QString &band, const QPoint &origin) const;
    // Captions of the form's own, in the painter's font or, for a caption to be shown whole that
    // would not fit its rectangle, in the largest smaller size at which it does.
    void PaintCaptions(QPainter &painter, const QList<TSheetCaption> &captions, const QPoint &origin) const;
    // Where a caption's text goes as PaintCaptions draws it with `font`; `fitted` gets the font
    // it is drawn in. Empty when the caption has no rectangle.
    QRect CaptionTextRect(const QFont &font, const TSheetCaption &caption, const QPoint &origin, QFont *fitted = nullptr) const;

private:
    int px(double mm, int dpi) const;
    const TReport &m_report;
    int m_dpiX, m_dpiY;
};

// The largest font size from 10 down to 6 points at which the control's text fits it (a memo
// by its wrapped height, a one-line edit by its width); 6 when it fits at none. The control's
// font is left at that size.
int FitControlFont(QWidget *control);

// A sheet form: named, white.
void MakeSheetForm(QWidget *form, const QString &name);

// A disabled box keeps black text on white, as the blank shows it.
void ShowDisabledAsPrinted(QWidget *control);

// Font size of a control in whole points.
int ControlFontSize(const QWidget *control);
void SetControlFontSize(QWidget *control, int points);
