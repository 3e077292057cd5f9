// Measures of one goods action in the form editor on a certificate of 1,000 goods rows: "+", "x"
// and "↓" through the editor's own buttons' code, the panels placed and the current row shown
// (it must be in view afterwards), beside the same edit made on a bare goods table alone; both
// must leave the same goods rows.
#include "../BenchHarness.h"

#include "Globals/common/ProgramState.h"
#include "store/Certificates.h"
#include "store/DataDefs.h"
#include "store/LocalStore.h"
#include "store/StoreSchema.h"
#include "Globals/dataset/DataSet.h"
#include "Platform/BlobText.h"
#include "editor/EditSQLite.h"
#include "editor/GoodsPanels.h"
#include "Platform/StoreFileName.h"

#include <QCoreApplication>

#include <functional>

namespace {

constexpr int kGoodsRows = 1000;
constexpr int kCurrentRow = kGoodsRows / 2;   // the row the clerk works on, mid-way down

QVariantList goodsRow(int i)
{
    QVariantList row;
    for (const QString &c : StoreSchema::goodsColumnNames())
        row << Platform::wideToBlob(c == QLatin1String("d6") ? QString::number(i + 1) : c + QString::number(i));
    return row;
}

void fill(DataSet &goods)
{
    goods.DisableControls();
    for (int i = 0; i < kGoodsRows; ++i)
        goods.AppendRecord(goodsRow(i));
    goods.EnableControls();
    goods.SetRecNo(kCurrentRow + 1);
}

// The column of numbers in table order: what both sides must agree on.
QString numbers(DataSet &goods)
{
    QStringList out;
    const int field = goods.FieldIndex(QStringLiteral("d6"));
    for (int r = 0; r < goods.RecordCount(); ++r)
        out << Platform::blobToWide(goods.RowValue(r, field).toByteArray());
    return out.join(QLatin1Char(',')) + QStringLiteral("@") + QString::number(goods.RecNo());
}

Bench::Agreement<std::pair<QString, qint64>, QString> results;

void agree(const QString &measure, qint64 size, const QString &got)
{
    if (const QString *other = results.differs({measure, size}, got))
        throw std::runtime_error(measure.toStdString() + ": the two sides left different goods rows:\n" + got.left(200).toStdString()
                                 + "\n" + other->left(200).toStdString());
}

using EditorAction = std::function<void(TfEditSQLite &)>;
using BareAction = std::function<void(DataSet &)>;

// The editor of a new certificate, shown, its goods loaded and laid out (untimed); the action and
// the layout and scrolling it causes are timed.
double ours(Bench::Context &ctx, const QString &name, const EditorAction &action)
{
    LocalStore store(ctx.scratchDir(QStringLiteral("goods")) + QLatin1Char('/') + Platform::kStoreFileName);
    DataSet countries{CountryFields()};
    RunContext run;
    TCertificates certs(store, countries, run);
    run.EditMode = emNew;
    TfEditSQLite editor(certs);
    editor.resize(1024, 768);
    editor.show();
    fill(editor.cdsD());
    QCoreApplication::processEvents();
    const double t = Bench::time([&] {
        action(editor);
        QCoreApplication::processEvents();
    });
    agree(name, ctx.size(), numbers(editor.cdsD()));
    TGoodsPanels &panels = *editor.dbcgData;
    const QPoint top = panels.Panel(panels.CurrentPanel())->mapTo(panels.viewport(), QPoint(0, 0));
    if (!panels.viewport()->rect().contains(top))
        throw std::runtime_error(name.toStdString() + ": the current row is out of view after the action");
    return t;
}

double bare(Bench::Context &ctx, const QString &name, const BareAction &action)
{
    std::vector<FieldDef> defs;
    for (const QString &c : StoreSchema::goodsColumnNames())
        defs.push_back(FieldDef::blob(c, BlobSubtype::WideText));
    DataSet goods(defs);
    goods.CreateDataSet();
    fill(goods);
    const double t = Bench::time([&] { action(goods); });
    agree(name, ctx.size(), numbers(goods));
    return t;
}

void swapWithNext(DataSet &goods)
{
    const int from = goods.RecNo() - 1;
    QVariantList a, b;
    for (int f = 0; f < goods.FieldCount(); ++f) {
        a << goods.RowValue(from, f);
        b << goods.RowValue(from + 1, f);
    }
    for (const auto &[row, values] : {std::pair{from, b}, std::pair{from + 1, a}}) {
        goods.SetRecNo(row + 1);
        goods.Edit();
        for (int f = 0; f < values.size(); ++f)
            goods.Fields(f).SetValue(values.at(f));
        goods.Post();
    }
}

void addMeasure(const char *name, int order, const char *what, const char *baselineWhat, EditorAction action, BareAction bareAction)
{
    const QString key = QString::fromLatin1(name);
    Bench::addMeasure({key, order, QString::fromUtf8(what), QString::fromUtf8(baselineWhat),
                       [key, action](Bench::Context &ctx) { return ours(ctx, key, action); },
                       [key, bareAction](Bench::Context &ctx) { return bare(ctx, key, bareAction); }});
}

const bool registered = [] {
    addMeasure("goods_add", 72, "\"+\" in the form editor, 1,000 goods rows", "one row appended to the bare goods table",
               [](TfEditSQLite &e) { e.pAddClick(); },
               [](DataSet &g) {
                   g.Append();
                   g.Post();
               });
    addMeasure("goods_delete", 73, "\"x\" in the form editor, 1,000 goods rows", "one row deleted from the bare goods table",
               [](TfEditSQLite &e) { e.pDelClick(); }, [](DataSet &g) { g.Delete(); });
    addMeasure("goods_down", 74, "\"↓\" in the form editor, 1,000 goods rows", "two rows' values swapped in the bare goods table",
               [](TfEditSQLite &e) { e.MoveGoods(1); }, swapWithNext);
    return true;
}();

} // namespace
