// Tests of the blank-paper confirmation: its texts, accessible buttons and the results it gives.
#include "register/FormDlgPaper.h"
#include "Globals/common/ProgramState.h"

#include "register/CertificateDialogs.h"

#include "Platform/Dialogs.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

struct PaperCase
{
    const char *name;
    const char *button;   // pressed by the script; nullptr: closed without a button
    // The 0 of the last row is QDialog::Rejected, the result of a dialog that no button has
    // finished.
    int expected;
};

const PaperCase kCases[] = {
    {"yes confirms", "ButtonYes", TFormDlgPaper::mrYes},
    {"no refuses", "ButtonNo", TFormDlgPaper::mrNo},
    {"closing refuses", nullptr, 0},
};

TEST(FormDlgPaper, ShowsTheBlankAndReturnsTheButtonPressed)
{
    for (const PaperCase &c : kCases) {
        SCOPED_TRACE(c.name);
        Platform::ScriptedDialogs dialogs;
        QString panel1, panel2, title;
        // Runs in place of a user while the dialog is up. The texts are copied out before the
        // click, so the checks after the call need no live dialog.
        dialogs.onModal([&](QDialog &dialog) {
            title = dialog.windowTitle();
            panel1 = dialog.findChild<QLabel *>(QStringLiteral("TntPanel1"))->text();
            panel2 = dialog.findChild<QLabel *>(QStringLiteral("TntPanel2"))->text();
            // Without a click the result keeps its initial 0, which stands for closing the window.
            if (c.button)
                dialog.findChild<QPushButton *>(QLatin1String(c.button))->click();
            return dialog.result();
        });
        // The caller supplies the question mark with the number; the second panel must show the
        // text unchanged.
        EXPECT_EQ(ShowFormDlgPaper(QStringLiteral("№0000123?")), c.expected);
        EXPECT_EQ(title, QStringLiteral("Внимание!"));
        EXPECT_EQ(panel1, QStringLiteral("Вы приготовили для печати бланк"));
        EXPECT_EQ(panel2, QStringLiteral("№0000123?"));
        EXPECT_EQ(dialogs.modalsShown(), QList<QString>{QStringLiteral("FormDlgPaper")});
    }
}

TEST(FormDlgPaper, ButtonsAreNamedAndNoIsTheSafeDefault)
{
    // Built directly and never shown, since names, default button and font are set by
    // construction.
    TFormDlgPaper form;
    EXPECT_EQ(form.ButtonYes->accessibleName(), QStringLiteral("Да"));
    EXPECT_EQ(form.ButtonNo->accessibleName(), QStringLiteral("Нет"));
    // Enter presses the default button, so a stray Enter refuses the blank instead of confirming
    // it.
    EXPECT_TRUE(form.ButtonNo->isDefault());
    EXPECT_FALSE(form.ButtonYes->isDefault());
    // QFont gives -1 here when a size was set in points, so this also holds the font to a pixel
    // size.
    EXPECT_EQ(form.TntPanel1->font().pixelSize(), 32);
}

TEST(FormDlgPaper, BatchRunAnswersNo)
{
    // Batch mode outlasts this test unless switched off, so the result is kept in a variable and
    // the mode reset before the check. No dialog is scripted: the No must come without one.
    Platform::setBatchMode(true);
    const int result = ShowFormDlgPaper(QStringLiteral("№0000001?"));
    Platform::setBatchMode(false);
    EXPECT_EQ(result, TFormDlgPaper::mrNo);
}

TEST(FormDlgPaper, IsTheConfirmationOfAnIssue)
{
    RunContext run;
    // Takes the question from the set built for a run instead of calling the dialog directly,
    // which shows that blankReady leads to this form.
    const TStatusQuestions ask = StatusQuestions(run);
    Platform::ScriptedDialogs dialogs;
    QString shown;
    dialogs.onModal([&](QDialog &dialog) {
        shown = dialog.findChild<QLabel *>(QStringLiteral("TntPanel2"))->text();
        dialog.findChild<QPushButton *>(QStringLiteral("ButtonYes"))->click();
        return dialog.result();
    });
    // Stops the test here if no question is set, before the next line calls it.
    ASSERT_TRUE(ask.blankReady);
    // The caller gets a yes or no, not a button code: ButtonYes has to arrive as true.
    EXPECT_TRUE(ask.blankReady(QStringLiteral("№0004711?")));
    EXPECT_EQ(shown, QStringLiteral("№0004711?"));
}

} // namespace
