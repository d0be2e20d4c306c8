// The program's file dialogs open in the folder of the file chosen last, in any of them and
// after a restart.
#include "MainWindowFixture.hpp"

#include <QDir>
#include <QFileDialog>
#include <QTimer>

namespace {

class FileFolderTest : public MainWindowTest {
protected:
    // Runs open() (which shows a real file dialog) and gives the folder the dialog showed
    // first; the dialog is cancelled.
    static QString folderShownBy(Tovalis& w, const std::function<void()>& open) {
        QString shown = QStringLiteral("(no dialog)");
        QTimer::singleShot(0, &w, [&w, &shown] {
            for (QFileDialog* dialog : w.findChildren<QFileDialog*>()) {
                if (dialog->isVisible()) {
                    shown = dialog->directory().absolutePath();
                    dialog->reject();
                }
            }
        });
        open();
        return shown;
    }
};

TEST_F(FileFolderTest, DialogsOpenWhereTheLastFileWasChosen) {
    const QString folder = dir.filePath("antennas");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + "/dipole.s1p";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("# Hz S RI R 50\n1000000 0.1 0\n2000000 0.2 0\n");
    }
    {
        auto w = makeWindow();
        w->fileDialogs.open = [&file](QWidget*, const QString&) { return file; };
        w->loadSweepFile();
        ASSERT_EQ(w->data11()->size(), 2u);
        w->fileDialogs.open = nullptr;
        EXPECT_EQ(folderShownBy(*w, [&w] { w->loadReferenceFile(); }), folder);
        EXPECT_EQ(folderShownBy(*w, [&w] { w->exportFile(1); }), folder);
    }
    // Remembered across a restart; a folder that has gone is not offered.
    {
        auto w = makeWindow();
        EXPECT_EQ(folderShownBy(*w, [&w] { w->loadSweepFile(); }), folder);
    }
    ASSERT_TRUE(QDir(folder).removeRecursively());
    {
        auto w = makeWindow();
        const QString shown = folderShownBy(*w, [&w] { w->loadSweepFile(); });
        EXPECT_NE(shown, folder);
        EXPECT_NE(shown, "(no dialog)");
    }
}

} // namespace
