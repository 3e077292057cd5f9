// Building the header and footer forms of each new sheet of the tree.
#include "SheetForms.h"
#include "CommonFooter.h"
#include "MainHeader.h"
#include "pagelayout/RtfTree.h"
#include "pagelayout/TemplateSheets.h"

// Installs three hooks on the tree, which then builds the forms as sheets are added: one gives the
// band heights, the others create header and footer. Sheet 0 gets the live forms, and later sheets
// look these up through FirstHeader and FirstFooter. The context is copied into the hooks, but the
// report, buffer and picks it points to must outlive them.
void AttachSheetForms(TbnRtfTree &tree, const TSheetFormsContext &context)
{
    TbnRtfTree *t = &tree;
    const std::optional<TemplateSheets> sheets = SheetsFromTemplate(*context.report);
    // Heights fall back to 0 when the template yields no sheets.
    const int first = sheets ? sheets->FirstHeader : 0, next = sheets ? sheets->NextHeader : 0;
    const int footer = sheets ? sheets->Footer : 0;
    tree.OnNewPage = [first, next, footer](int sheet, int &header, int &foot) {
        header = sheet == 0 ? first : next;
        foot = footer;
    };
    tree.OnPageCreateHeader = [t, context](TbnPageDocument *page) -> QWidget * {
        if (t->IndexOf(page) == 0) {
            auto *h = new TfMainHeader(*context.report, *context.buffer, context.today, context.tppNumber, page);
            h->Picks = context.picks;
            // The form is also the connection's context, so the link ends when the form is
            // destroyed.
            if (context.changed)
                QObject::connect(h, &TfMainHeader::Changed, h, context.changed);
            h->SetLeftMargin(0);
            h->SetTopMargin(0);
            return h;
        }
        // The first header is looked up at each call, not kept, so no pointer to a replaced form
        // is left behind.
        auto *c = new TfContinueHeader(*context.report, [t] {
            const TfMainHeader *h = FirstHeader(*t);
            return h ? h->GetRefNumText() : QString();
        }, page);
        return c;
    };
    tree.OnPageCreateFooter = [t, context](TbnPageDocument *page) -> QWidget * {
        auto *f = new TfCommonFooter(*context.report, *context.buffer, context.today, context.addressTpp,
                                     t->IndexOf(page) == 0 ? nullptr : FirstFooter(*t), page);
        f->Picks = context.picks;
        if (context.changed && f->IsFirst())
            QObject::connect(f, &TfCommonFooter::Changed, f, context.changed);
        f->SetLeftMargin(0);
        return f;
    };
}

TfMainHeader *FirstHeader(const TbnRtfTree &tree)
{
    // A missing page or a header of another type gives nullptr.
    TbnPageDocument *page = tree.Page(0);
    return page ? qobject_cast<TfMainHeader *>(page->Header) : nullptr;
}

TfCommonFooter *FirstFooter(const TbnRtfTree &tree)
{
    TbnPageDocument *page = tree.Page(0);
    return page ? qobject_cast<TfCommonFooter *>(page->Footer) : nullptr;
}
