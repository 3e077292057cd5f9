// The header and footer forms put on the sheets of the page-layout editor's sheet tree: the first
// sheet gets the live header and footer, every further sheet the continuation header and a copy
// of the first sheet's footer; the sheets' band heights come from the print template.
#pragma once
#include <QDate>
#include <QString>
#include <functional>

class ParamQuery;
class TbnRtfTree;
class TfCommonFooter;
class TfMainHeader;
class TReport;
struct TSheetPicks;

struct TSheetFormsContext
{
    const TReport *report = nullptr;
    ParamQuery *buffer = nullptr;
    QDate today;
    TSheetPicks *picks = nullptr;
    std::function<void()> changed;   // every change of a box on the first sheet
    int tppNumber = 0;               // the chamber's number (box 1's region) and address (box 12)
    QString addressTpp;
};

// Sets the tree's hooks for new sheets. The template must hold every object the forms use
// (TSheetTemplate::CheckObjects).
void AttachSheetForms(TbnRtfTree &tree, const TSheetFormsContext &context);

// The first sheet's forms; nullptr until that sheet is built.
TfMainHeader *FirstHeader(const TbnRtfTree &tree);
TfCommonFooter *FirstFooter(const TbnRtfTree &tree);
