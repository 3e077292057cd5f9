// Tests of the folder chooser: the chosen folder comes back, a cancel or a batch run leaves none.
#include "Globals/controls/SelectDirDialog.h"
#include "Platform/Dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs TSelectDirDialog against a scripted QFileDialog instead of a real one. The fixture makes a
// temporary root holding one Cyrillic-named folder and sets the caption and flags; answer() then
// registers what the modal handler will pick and press, so it has to be called before Execute().
// The tests check both the result of Execute() and the path left in Directory().
class SelectDir : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Batch mode is set through a global function, so it is put back here and in TearDown() to
        // keep one test from affecting the next.
        Platform::setBatchMode(false);
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("Архив 2024")));
        chooser.setCaption(QStringLiteral("Выберите папку для сохранения архива"));
        chooser.setUlFlags(sBROWSEFORCOMPUTER | sRETURNFSANCESTORS | sRETURNONLYFSDIRS | sSTATUSTEXT);
    }
    void TearDown() override { Platform::setBatchMode(false); }

    // The person picks `folder` in the chooser and presses the accept or the cancel button.
    void answer(const QString &folder, bool accept)
    {
        script.onModal([this, folder, accept](QDialog &dialog) {
            EXPECT_EQ(dialog.windowTitle(), chooser.Caption());
            auto *files = qobject_cast<QFileDialog *>(&dialog);
            // Another kind of dialog is rejected, which makes Execute() fail the test instead of
            // using a null pointer.
            if (!files)
                return int(QDialog::Rejected);
            EXPECT_TRUE(files->testOption(QFileDialog::ShowDirsOnly));
            files->setDirectory(folder);
            files->selectFile(folder);
            return int(accept ? QDialog::Accepted : QDialog::Rejected);
        });
    }

    QTemporaryDir root;
    Platform::ScriptedDialogs script;
    TSelectDirDialog chooser;
};

TEST_F(SelectDir, ChosenFolderIsReturnedAndACancelClearsIt)
{
    const QString folder = root.filePath(QStringLiteral("Архив 2024"));
    answer(folder, true);
    ASSERT_TRUE(chooser.Execute());
    EXPECT_EQ(QDir(chooser.Directory()), QDir(folder));
    EXPECT_EQ(QDir::cleanPath(chooser.Directory()), QDir::cleanPath(folder));

    // The same chooser runs again, so a path left over from the accepted run would show up here.
    answer(folder, false);
    EXPECT_FALSE(chooser.Execute());
    EXPECT_TRUE(chooser.Directory().isEmpty());
}

TEST_F(SelectDir, OnlyExistingFoldersCountWhenAskedForFileSystemFolders)
{
    // The folder is not created under root, so even an accepted choice has to count as no choice.
    answer(root.filePath(QStringLiteral("нет такой")), true);
    EXPECT_FALSE(chooser.Execute());
    EXPECT_TRUE(chooser.Directory().isEmpty());
}

TEST_F(SelectDir, BatchRunCancelsTheChooser)
{
    answer(root.path(), true);
    ASSERT_TRUE(chooser.Execute());
    Platform::setDialogResponder(nullptr);
    Platform::setBatchMode(true);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(chooser.Execute());
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(chooser.Directory().isEmpty());
}

} // namespace
