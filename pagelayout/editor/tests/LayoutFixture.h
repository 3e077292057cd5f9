// The page-layout editor over a real store and the shipped print template, as its tests open it.
#pragma once
#include "pagelayout/editor/WysiwyngEditor.h"
#include "editor/EditSQLite.h"

#include "store/Certificates.h"
#include "store/ParamQuery.h"
#include "Globals/common/CommonQZ7.h"
#include "pagelayout/forms/CommonFooter.h"
#include "pagelayout/forms/SheetForms.h"
#include "pagelayout/tests/GoodsTexts.h"
#include "Platform/Dialogs.h"
#include "tests/support/RegisterFixture.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

namespace LayoutTestSupport {

using namespace RegisterTest;

// Builds the page-layout editor and the form editor over one store and one run context, with
// scripted dialogs and a fixed date, so that a test sees the same state each time. The openers set
// the edit mode and fill the edit buffer through certs first, then show the editor and call
// settle(), which turns the event loop 400 times without waiting. The sheets' boxes are looked up
// only after that, once the queued work has had its turns.
inline void settle()
{
    for (int i = 0; i < 400; ++i)
        QCoreApplication::processEvents();
}

struct Layout : Store
{
    Platform::ScriptedDialogs dialogs;
    TCertificates certs{store, countries, run};
    std::unique_ptr<TfEditSQLite> form;
    // Members are destroyed in reverse order, so the editor goes before certs, to which it holds a
    // reference.
    std::unique_ptr<TfWysiwyngEditor> ed;
    int listShown = 0;

    Layout()
    {
        certs.SessionGuid = kGuid;
        certs.Today = [] { return kToday; };
        form = std::make_unique<TfEditSQLite>(certs);
        form->Today = [] { return kToday; };
        form->Hooks.showInRegister = [](qint64) { return true; };
        ed = std::make_unique<TfWysiwyngEditor>(certs);
        ed->Today = [] { return kToday; };
        ed->TemplatePath = [] { return QStringLiteral(QZ7_TEMPLATE); };
        ed->Hooks.showInRegister = [](qint64) { return true; };
        ed->Hooks.registerCurrent = [] { return std::optional<qint64>(1); };
        ed->Hooks.showList = [this] { ++listShown; };
        ed->resize(1024, 768);
    }

    // A certificate of `rows` goods rows, each long enough that they need two sheets.
    void insertLong(qint64 id, int rows)
    {
        Cert c;
        c.id = id;
        c.goods = false;
        insert(c);
        for (int r = 0; r < rows; ++r) {
            Platform::Sql::Statement g(db(), QStringLiteral(
                "INSERT INTO dcod (idM, d6, d71, d72, d8, d9, d101, d102, d11) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
            // Odd r gets "5" in d71 and even r a null string, so both kinds of column 1 occur:
            // with three rows, d6 runs 1, 2, 3 and only row 2 has a "5" before its "ящиков".
            g.bindInt64(0, id).bindWide(1, QString::number(r + 1)).bindWide(2, r % 2 ? QStringLiteral("5") : QString())
                .bindWide(3, QStringLiteral("ящиков")).bindWide(4, words(20, QStringLiteral("товар")) + QStringLiteral("\r\nконец"))
                .bindWide(5, QStringLiteral("П")).bindWide(6, QStringLiteral("10 кг")).bindWide(7, QStringLiteral("9 кг"))
                .bindWide(8, QStringLiteral("счёт 1"))
                .exec();
        }
    }
    void openLayout(qint64 id)
    {
        run.EditMode = emEdit;
        // A failed ASSERT leaves only this function; the calling test goes on, with the editor not
        // shown.
        ASSERT_TRUE(certs.SetEditFields(id).done);
        run.EditId = int(id);
        ed->show();
        settle();
    }
    // The goods rows of a certificate, every stored column.
    QStringList allGoods(qint64 id)
    {
        // The result has one entry per column, not per row: for two rows numbered 1 and 2 the
        // first entry is "1|2".
        QStringList r;
        for (const char *c : {"d6", "d71", "d72", "d8", "d9", "d101", "d102", "d11"})
            r << goods(id, c).join(QLatin1Char('|'));
        return r;
    }
    // A new certificate with every box but 14 filled, on blank `blank`.
    void openNew(int blank)
    {
        run.EditMode = emNew;
        ASSERT_TRUE(certs.NewCertificate().done);
        ed->show();
        settle();
        TfMainHeader *header = FirstHeader(ed->Tree());
        ASSERT_NE(header, nullptr);
        header->MemoExporter->setPlainText(QStringLiteral("ООО «Ромашка»"));
        header->MemoImporter->setPlainText(QStringLiteral("ОАО «Минск»"));
        header->EditShowCountru->setText(QStringLiteral("Беларусь"));
        header->EditCC->setText(QStringLiteral("BY"));
        header->EditNumberPaper->setText(QString::number(blank));
        FirstFooter(ed->Tree())->EditPeople13->setText(QStringLiteral("Петров"));
    }
    QString lastMessage() const
    {
        return dialogs.messages().isEmpty() ? QString() : dialogs.messages().last().text;
    }
};

} // namespace LayoutTestSupport
