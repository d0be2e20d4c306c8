// Touchstone export and import through the main window's file operations.
#include "MainWindowFixture.hpp"
#include "core/Csv.hpp"
#include "core/NumberText.hpp"
#include "core/Touchstone.hpp"
#include "gui/Windows/Files.hpp"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QLocale>
#include <QTextStream>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <functional>

namespace {

// Makes n points from 1 MHz in steps of 10 kHz, all with the same value: n = 3 gives 1000000,
// 1010000 and 1020000 Hz. Calls with equal arguments give equal points, so a test can build its
// expected data afresh.
DataSnapshot sweepOf(size_t n, double re, double im) {
    Datapoints d;
    for (size_t i = 0; i < n; ++i) {
        d.push_back({static_cast<int64_t>(1'000'000 + 10'000 * i), re, im});
    }
    return std::make_shared<const Datapoints>(std::move(d));
}

// Leaves out option lines (#), comments (!) and blank lines, so one returned line stands for one
// frequency. A file that does not open is reported here as a failure.
QStringList dataLines(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList lines;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (!line.startsWith('#') && !line.startsWith('!') && !line.trimmed().isEmpty()) {
            lines << line;
        }
    }
    return lines;
}

class FileWindowTest : public MainWindowTest {
protected:
    // Answers every save dialog with `answer` and records what it was asked.
    void answerSave(Tovalis& w, const QString& answer) {
        // The answer is captured by value because the callback outlives this call. An empty answer
        // stands for a cancelled dialog.
        w.fileDialogs.save = [this, answer](QWidget*, const QString& filter, const QString& suffix) {
            askedFilter = filter;
            askedSuffix = suffix;
            ++saveDialogs;
            return answer;
        };
    }
    void answerOpen(Tovalis& w, const QString& answer) {
        w.fileDialogs.open = [answer](QWidget*, const QString&) { return answer; };
    }

    QString askedFilter;
    QString askedSuffix;
    // Staying at 0 proves that an export was refused before the user was asked for a name.
    int saveDialogs = 0;
};

} // namespace

TEST_F(FileWindowTest, ExportWithoutDataWarnsAndAsksNothing) {
    auto w = makeWindow();
    answerSave(*w, dir.filePath("x.s1p"));
    // The argument counts the S-parameters to write: 1 for S11 alone, 4 for a two-port file. The
    // missing data has to be noticed before the dialog opens.
    EXPECT_FALSE(w->exportFile(1));
    QMessageBox* box = findBox(*w, "No data to save");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "There is no data to save.");
    EXPECT_EQ(saveDialogs, 0);
    EXPECT_FALSE(QFile::exists(dir.filePath("x.s1p")));
}

TEST_F(FileWindowTest, TwoPortNeedsS21WhileOnePortSucceeds) {
    auto w = makeWindow();
    // S21 is an empty list here, not a null pointer.
    w->showData(sweepOf(11, 0.5, -0.25), std::make_shared<const Datapoints>());
    const QString s2p = dir.filePath("x.s2p");
    answerSave(*w, s2p);
    EXPECT_FALSE(w->exportFile(4));
    QMessageBox* box = findBox(*w, "No S21 data to save");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "There is no S21 data to save.");
    EXPECT_FALSE(QFile::exists(s2p));
    EXPECT_EQ(saveDialogs, 0);

    const QString s1p = dir.filePath("x.s1p");
    answerSave(*w, s1p);
    // The same data is enough for one port, so the refusal above came from the missing S21 alone.
    EXPECT_TRUE(w->exportFile(1));
    EXPECT_EQ(askedSuffix, "s1p");
    EXPECT_EQ(askedFilter, "Touchstone 1-Port Files (*.s1p);;CSV Files (*.csv);;All files (*.*)");
    const QStringList lines = dataLines(s1p);
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines[0], "1000000 0.5 -0.25");
}

TEST_F(FileWindowTest, TwoPortFileHoldsZeroS12AndS22) {
    auto w = makeWindow();
    w->showData(sweepOf(101, 0.5, -0.25), sweepOf(101, 0.125, 0.75));
    const QString s2p = dir.filePath("two.s2p");
    answerSave(*w, s2p);
    EXPECT_TRUE(w->exportFile(4));
    EXPECT_EQ(askedSuffix, "s2p");
    EXPECT_EQ(askedFilter, "Touchstone 2-Port Files (*.s2p);;CSV Files (*.csv);;All files (*.*)");
    const QStringList lines = dataLines(s2p);
    ASSERT_EQ(lines.size(), 101);
    for (const QString& line : lines) {
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        // Nine fields: the frequency and four pairs of real and imaginary parts, in the order S11,
        // S21, S12, S22. Only the first two pairs come from the window's data.
        ASSERT_EQ(f.size(), 9) << line.toStdString();
        EXPECT_EQ(f.mid(1, 4), (QStringList{"0.5", "-0.25", "0.125", "0.75"}));
        EXPECT_EQ(f.mid(5), (QStringList{"0", "0", "0", "0"}));
    }
}

// A desktop session in German: the C library's and Qt's default locales write decimal commas.
class GermanSession {
public:
    // setlocale with nullptr only asks for the current locale. Its result may be overwritten by
    // the next call, so the text is copied into a string before the locale changes.
    GermanSession()
        : savedC_(std::setlocale(LC_ALL, nullptr)) {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // A failed call leaves the C locale as it was. The test goes on with Qt's half of the
        // session instead of failing on a system without German.
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
            std::fprintf(stderr, "de_DE.UTF-8 is not installed; only Qt's default locale is German\n");
        }
    }
    ~GermanSession() {
        std::setlocale(LC_ALL, savedC_.c_str());
        QLocale::setDefault(QLocale::c());
    }
    // A copy would restore the locale a second time, at the wrong moment.
    GermanSession(const GermanSession&) = delete;
    GermanSession& operator=(const GermanSession&) = delete;

private:
    std::string savedC_;
};

TEST_F(FileWindowTest, CsvNameWritesATableOfTheExportedPorts) {
    // Declared before the window, so German is in force for as long as the window lives.
    const GermanSession german;
    // Checks the premise: without a decimal comma here the rest would prove nothing about locales.
    ASSERT_EQ(QLocale().toString(0.25), "0,25");
    auto w = makeWindow();
    w->showData(sweepOf(7, 0.5, -0.25), sweepOf(7, 0.125, 0.75));
    const struct {
        int count;
        const char* name;
        // Eight columns for one port, twelve with S21. The upper-case suffix in the second name
        // must choose the CSV format as well.
        size_t columns;
    } cases[] = {{1, "one.csv", 8}, {4, "two.CSV", 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        answerSave(*w, path);
        ASSERT_TRUE(w->exportFile(c.count));
        EXPECT_EQ(visibleBoxes(*w), 0);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList rows = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        // One header row and the seven points.
        ASSERT_EQ(rows.size(), 8);
        EXPECT_EQ(rows[0].toStdString(), Csv::header(c.columns == 12));
        for (const QString& row : rows.mid(1)) {
            const QStringList cells = row.split(',');
            // A decimal comma would show up here, since "0,5" splits into two cells and raises the
            // count.
            ASSERT_EQ(static_cast<size_t>(cells.size()), c.columns) << row.toStdString();
            EXPECT_EQ(cells.mid(1, 2), (QStringList{"0.5", "-0.25"}));
            if (c.columns == 12) {
                // The S21 columns follow the eight of the one-port table, so they begin at index
                // 8.
                EXPECT_EQ(cells.mid(8, 2), (QStringList{"0.125", "0.75"}));
            }
            // Covers the remaining columns too, whose values are not spelled out above: each must
            // be a number with a decimal point.
            for (const QString& cell : cells) {
                EXPECT_TRUE(parse_double(cell.toStdString()).has_value()) << cell.toStdString();
            }
        }
    }
}

// The real save dialog: choosing its CSV filter gives a name typed without suffix ".csv".
TEST_F(FileWindowTest, CsvFilterOfTheSaveDialogNamesTheFile) {
    auto w = makeWindow();
    w->showData(sweepOf(3, 0.5, -0.25), sweepOf(3, 0.125, 0.75));
    bool answered = false;
    int attempts = 0;
    QString filters;
    // exportFile() does not return while its dialog is open, so the answer is queued beforehand
    // and runs inside the dialog's event loop. The function captures itself by reference in order
    // to queue itself again.
    std::function<void()> answer = [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // These are the object names in Qt's own file dialog; a native dialog has no such
        // children.
        auto* types = dialog ? dialog->findChild<QComboBox*>("fileTypeCombo") : nullptr;
        auto* name = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
        if (types == nullptr || name == nullptr) {
            // With 50 ms between tries, 600 tries give the dialog about 30 seconds to appear.
            if (++attempts < 600) {
                QTimer::singleShot(50, answer); // not shown yet
            } else if (dialog != nullptr) {
                dialog->close(); // a dialog without the expected parts: fail, do not hang
            }
            return;
        }
        filters = dialog->nameFilters().join(";;");
        dialog->setDirectory(dir.path());
        const int csv = types->findText("CSV Files (*.csv)");
        // What the combo box sends when the user picks an entry.
        types->setCurrentIndex(csv);
        // Setting the index from code does not send activated(), which stands for a choice by the
        // user, so both signals are sent by hand.
        emit types->activated(csv);
        emit types->textActivated(types->itemText(csv));
        name->setText("table");
        // Set before Return, because that key closes the dialog and lets exportFile() go on.
        answered = true;
        QTest::keyClick(name, Qt::Key_Return);
    };
    QTimer::singleShot(0, answer);
    EXPECT_TRUE(w->exportFile(4));
    ASSERT_TRUE(answered);
    EXPECT_EQ(filters, "Touchstone 2-Port Files (*.s2p);;CSV Files (*.csv);;All files (*.*)");
    QFile f(dir.filePath("table.csv"));
    // On failure, lists the files that were written instead, which shows the name the dialog
    // really gave.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly))
        << QDir(dir.path()).entryList(QDir::Files).join(' ').toStdString();
    EXPECT_EQ(f.readLine().trimmed().toStdString(), Csv::header(true));
    EXPECT_FALSE(QFile::exists(dir.filePath("table.s2p")));
}

TEST_F(FileWindowTest, UnwritablePlaceOrCancelledDialog) {
    auto w = makeWindow();
    w->showData(sweepOf(5, 0.5, 0), sweepOf(5, 0.5, 0));
    // The folder does not exist, so the file cannot be created there, whatever rights the user
    // has.
    const QString bad = dir.filePath("missing-folder/x.s1p");
    answerSave(*w, bad);
    EXPECT_FALSE(w->exportFile(1));
    QMessageBox* box = findBox(*w, "Error");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().startsWith("Error during file export to " + bad)) << box->text().toStdString();
    // Closed so that the count after the cancelled export sees only boxes opened by that export.
    box->close();

    answerSave(*w, QString());
    // Cancelling also gives false, but without a message.
    EXPECT_FALSE(w->exportFile(1));
    EXPECT_EQ(visibleBoxes(*w), 0);
}

TEST_F(FileWindowTest, LoadAsSweepAndAsReference) {
    const QString path = dir.filePath("in.s1p");
    {
        Touchstone t(path);
        // Written by the program's own Touchstone class, so the test covers the way out and back.
        // The values 0.25 and 0.5 are exact in binary, which allows an exact comparison.
        t.setS11data(*sweepOf(21, 0.25, 0.5));
        t.save(1);
    }
    auto w = makeWindow();
    answerOpen(*w, path);
    w->loadSweepFile();
    // Compares the points themselves, as the loaded snapshot is a different object from the
    // expected one.
    EXPECT_EQ(*w->data11(), *sweepOf(21, 0.25, 0.5));
    EXPECT_EQ(w->windowTitle(), "Tovalis 0.3.7 (Sweep: " + path + " @ 21 points)");

    w->loadReferenceFile();
    EXPECT_EQ(*w->referenceS11data(), *sweepOf(21, 0.25, 0.5));
    // The reference is added to the title after the sweep instead of replacing it.
    EXPECT_EQ(w->windowTitle(),
              "Tovalis 0.3.7 (Sweep: " + path + " @ 21 points, Reference: " + path + " @ 21 points)");

    // An unreadable file is reported and changes nothing.
    answerOpen(*w, dir.filePath("nope.s1p"));
    w->loadSweepFile();
    ASSERT_NE(findBox(*w, "Error"), nullptr);
    EXPECT_EQ(w->data11()->size(), 21u);
}

TEST_F(FileWindowTest, LoadsThatFailOrFindNoPointsChangeNothing) {
    const QString good = dir.filePath("good.s1p");
    {
        Touchstone t(good);
        t.setS11data(*sweepOf(21, 0.25, 0.5));
        t.save(1);
    }
    // Takes a string with its length, not a C string, because one of the files contains zero
    // bytes. Returns the full path for the table below.
    const auto write = [&](const char* name, const std::string& text) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), static_cast<qint64>(text.size()));
        return dir.filePath(name);
    };
    struct Case {
        QString file;
        QString why;
    };
    // Each case pairs a file with part of the message it must cause. The length 16 for the picture
    // is needed because a string built without it would end at the first zero byte.
    const Case cases[] = {
        {write("notes.s1p", "shopping list\nmilk\n"), "line 1: Not an option line: shopping list"},
        {write("picture.s2p", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)),
         "line 1: Not an option line"},
        {write("hybrid.s2p", "# MHz H RI R 50\n1 0 0 0 0 0 0 0 0\n"), "(H) parameters cannot be read"},
        {write("header.s1p", "# Hz S RI R 50\n"), "holds no Touchstone data points"},
        {write("four.ts", "[Version] 2.0\n# MHz S RI R 50\n[Number of Ports] 4\n"),
         "line 3: Only 1-port and 2-port files can be read, not 4 ports"},
        {dir.filePath("missing.s1p"), "Unable to load"},
    };
    auto w = makeWindow();
    answerOpen(*w, good);
    w->loadSweepFile();
    w->loadReferenceFile();
    // Holds on to the snapshots themselves. The comparisons in the loop are between pointers, so a
    // failed load must leave the same objects in place, not just equal points.
    const DataSnapshot sweep = w->data11();
    const DataSnapshot reference = w->referenceS11data();
    const QString title = w->windowTitle();
    for (const Case& c : cases) {
        // Every file goes through both ways of loading, and neither may touch the sweep or the
        // reference.
        for (const bool asReference : {false, true}) {
            SCOPED_TRACE(c.file.toStdString() + (asReference ? " as reference" : " as sweep"));
            answerOpen(*w, c.file);
            if (asReference) {
                w->loadReferenceFile();
            } else {
                w->loadSweepFile();
            }
            QMessageBox* box = findBox(*w, "Error");
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->text().contains(c.file)) << box->text().toStdString();
            EXPECT_TRUE(box->text().contains(c.why)) << box->text().toStdString();
            // Each round has to find its own message, not one left over from the round before.
            box->close();
            EXPECT_EQ(w->data11(), sweep);
            EXPECT_EQ(w->referenceS11data(), reference);
            EXPECT_EQ(w->windowTitle(), title);
            // The reference loaded at the start is still there, so it must still be possible to
            // reset it.
            EXPECT_TRUE(w->btnResetReference->isEnabled());
        }
    }
}

TEST_F(FileWindowTest, LoadsVersion2TwoPortFiles) {
    const QString path = dir.filePath("amp.ts");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // S12 before S21 on each line.
    f.write("[Version] 2.0\n# MHz S RI R 50\n[Number of Ports] 2\n[Two-Port Data Order] 12_21\n"
            "[Number of Frequencies] 2\n[Network Data]\n1 0.1 0.2 0.01 0 2 -1 0.3 0\n2 0.1 0.3 0.01 0 2 -2 "
            "0.3 0\n"
            "[End]\n");
    // Flushes the text to disk before the window reads the file.
    f.close();
    auto w = makeWindow();
    answerOpen(*w, path);
    w->loadSweepFile();
    EXPECT_EQ(visibleBoxes(*w), 0);
    EXPECT_EQ(*w->data11(), (Datapoints{{1000000, 0.1, 0.2}, {2000000, 0.1, 0.3}}));
    // In the first line, S12 is "0.01 0" and S21 is "2 -1". Reading them in the usual order would
    // put 0.01 here.
    EXPECT_EQ(*w->data21(), (Datapoints{{1000000, 2, -1}, {2000000, 2, -2}}));
}

TEST_F(FileWindowTest, FileReadInPartLoadsItsPointsWithAWarning) {
    const QString path = dir.filePath("part.s1p");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("# MHz S RI R 50\n1 0.5 0\n2 0.25 0\n3 0.1 O.2\n4 0.1 0.2\n");
    f.close();
    auto w = makeWindow();
    answerOpen(*w, path);
    w->loadSweepFile();
    // Reading ends at the bad line, so the good point at 4 MHz after it is left out as well.
    EXPECT_EQ(*w->data11(), (Datapoints{{1000000, 0.5, 0}, {2000000, 0.25, 0}}));
    QMessageBox* box = findBox(*w, "File read in part");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains("stopped at line 4: Not a number: O.2")) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains("Only the 2 points before that line were loaded."))
        << box->text().toStdString();
}

TEST_F(FileWindowTest, WindowButtonsReachTheOperations) {
    auto w = makeWindow();
    auto* files = qobject_cast<FileWindow*>(w->window("file"));
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->windowTitle(), "Files");
    // With S21 empty, the two-port button must end in the S21 message, which shows that it asks
    // for the two-port export.
    w->showData(sweepOf(3, 0.5, 0), std::make_shared<const Datapoints>());
    answerSave(*w, dir.filePath("b.s2p"));
    files->btnExportFile2->click();
    EXPECT_NE(findBox(*w, "No S21 data to save"), nullptr);

    w->display_window("file");
    EXPECT_TRUE(files->isVisible());
    // Escape hides the window, and the pointer remains usable for the check that follows.
    QTest::keyClick(files, Qt::Key_Escape);
    EXPECT_FALSE(files->isVisible());
}
