// A certificate project an applicant laid out in Word like the printed form: table 1 holds
// boxes 1 to 5, table 2 one goods row per row after its heading, table 3 box 13. The whole
// project is read before anything is handed over, so that a damaged file changes nothing. It is
// read once, as a stream, in time linear in the file: no more text is kept of a cell than its
// box can hold, and no more goods rows than a certificate can.
#pragma once
#include "Globals/office/OoxmlPackage.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

struct WordProject
{
    // Header boxes, cleaned (line breaks and tabs inside stay).
    QString exporter;     // table 1, cell 2,1
    QString importer;     // table 1, cell 4,1
    QString transport;    // table 1, cell 6,1 (box 3)
    QString marks;        // table 1, cell 6,2 (box 5)
    QString presentedIn;  // table 1, cell 4,2 (box 4)
    QString country;      // table 3, cell 2,2
    QString date;         // table 3, cell 4,2
    QString applicant;    // table 3, cell 3,2
    // The header boxes above in this order, by their places in the struct.
    static const std::array<QString WordProject::*, 8> HeaderBoxes;

    // Goods rows as table 2 gives them: the Word form's own six cells a row, boxes 6 to 11 one
    // cell each; which goods values they fill is for whoever fills a certificate to say.
    static constexpr int GoodsCells = 6;
    QList<QStringList> goods;

    // A text that ran past what its box holds and was cut there: a header box (goodsRow 0, box
    // its index in HeaderBoxes) or a goods box (goodsRow from 1, box its cell's index in the row).
    struct Cut
    {
        int goodsRow;
        int box;
        bool operator==(const Cut &) const = default;
    };
    QList<Cut> cut;
};

// How much of a project is kept: the characters of each header box (in the order of
// HeaderBoxes) and of each goods column, counted as the store counts them (a line break is kept
// as two), the goods rows, and the characters of all goods cells together. Whoever fills a certificate gives the limits of its boxes; the
// defaults only keep a reading bounded.
struct WordProjectBounds
{
    static constexpr int AnyCell = 65536;
    // How deep the main part's elements may nest, counted from its root: what the reading holds
    // of the elements it is inside grows with the depth, and Word nests no document's elements
    // more than a few hundred deep. A project nested deeper is refused.
    static constexpr int Depth = 10000;
    std::array<int, 8> header{AnyCell, AnyCell, AnyCell, AnyCell, AnyCell, AnyCell, AnyCell, AnyCell};
    std::array<int, WordProject::GoodsCells> goods{AnyCell, AnyCell, AnyCell, AnyCell, AnyCell, AnyCell};
    int rows = 100000;
    int goodsText = 64 << 20;
};

// Asked now and then while a project is read or converted: true gives the reading up (it raises
// EOfficeError), so that a program that ends need not wait for it.
using ReadingAbandoned = std::function<bool()>;

// Reads a .docx, or a .doc/.rtf through LibreOffice when it is installed. Raises EOfficeError
// with a message for the user: a missing table, row or cell, more goods rows than the bounds
// admit, elements nested deeper than they may, a damaged file, no LibreOffice.
WordProject ReadWordProject(const QString &path, const WordProjectBounds &bounds = {},
                            const ReadingAbandoned &abandoned = {});
// The same from the bytes of a .docx; `what` names it in the messages.
WordProject ReadWordProject(const QByteArray &docx, const QString &what, const WordProjectBounds &bounds = {});

// The program that turns .doc files into .docx; empty when none is installed.
QString OfficeConverter();
