// Where a row of wrapped texts breaks at the bottom of a page: one rule for the printout's body
// bands and the page-layout editor's goods sheets, so that the sheets a clerk counts are the
// pages that print. Lengths are millimetres; texts wrap as the report draws them.
#pragma once
#include <QFont>
#include <QString>
#include <QStringList>

#include <vector>

// The lines of a text as the report wraps it: paragraphs end at CR, LF or CR LF, each is broken
// at word boundaries (inside a word that is wider than the line). Positions are those of the
// text given.
struct TTextLines
{
    std::vector<int> Starts;   // first character of each line
    std::vector<int> Lengths;  // characters of each line, its paragraph end left out
    double LineHeight = 0;     // of every line
    int Length = 0;            // of the whole text

    int Count() const { return int(Starts.size()); }
    // The line holding `position` (the last line starting at or before it); 0 for none.
    int LineAt(int position) const;
    // The first character of `line`; the text's length after the last line.
    int StartOf(int line) const { return line < Count() ? Starts[std::size_t(line)] : Length; }
    // The lines' texts from `first` to before `end`, blanks at their ends trimmed.
    QStringList Texts(const QString &text, int first, int end) const;
};

TTextLines WrapLines(const QString &text, const QFont &font, double widthMm);

// One text of a row from its line `FirstLine` on, inset in its cell by PadTop and PadBottom.
struct TRowCell
{
    const TTextLines *Lines = nullptr; // none: the cell shows nothing
    int FirstLine = 0;
    double PadTop = 0;
    double PadBottom = 0;

    int Remaining() const { return Lines ? std::max(0, Lines->Count() - FirstLine) : 0; }
};

struct TRowFit
{
    bool Overflow = false;   // the row goes on after this page
    bool PartFits = false;   // it is split: some texts show their first lines here
    bool Forced = false;     // nothing fitted an empty page: one line of each text is shown
    std::vector<int> NextLine; // per cell: the first line of the next page, -1 when it ends here
    double Height = 0;       // what the row takes on this page
};

// The height of the cells' lines from their first lines with their insets, at least minHeight.
double RowHeight(const std::vector<TRowCell> &cells, double minHeight);

// How the row fits `room`. It fits whole, or, when it does not: with `allowSplit` (or on an
// empty page) every text keeps the lines that fit and the rest goes on; when no text has room
// for one line the row moves whole to the next page, and on an empty page, where moving would
// never end, one line of each text is shown (Forced).
TRowFit FitRow(const std::vector<TRowCell> &cells, double minHeight, double room, bool allowSplit, bool pageEmpty);
