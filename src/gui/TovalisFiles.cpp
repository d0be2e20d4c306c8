// The main window's Touchstone import and export (the "Files" window's buttons); the export
// writes a CSV table instead when the chosen name ends in .csv.
#include "core/Csv.hpp"
#include "core/Formatting.hpp"
#include "core/Logging.hpp"
#include "core/Touchstone.hpp"
#include "gui/AskFile.hpp"
#include "gui/RecentFiles.hpp"
#include "gui/Tovalis.hpp"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <optional>

namespace {

auto logger() {
    return Logging::get("Tovalis");
}

const char* const TOUCHSTONE_FILTER = "Touchstone Files (*.s1p *.s2p);;All files (*.*)";

// Copies the points into a shared, immutable list, so what the window shows does not depend on the
// Touchstone object they were read from.
DataSnapshot snapshot(const Datapoints& points) {
    return std::make_shared<const Datapoints>(points);
}

} // namespace

bool Tovalis::exportFile(int parameter_count) {
    // Both lists are taken once, and the checks, the question and the export all work on this pair
    // even if the window moves on to a newer sweep.
    const auto [s11, s21] = currentData();
    if (s11->empty()) {
        showWarning(QStringLiteral("No data to save"), QStringLiteral("There is no data to save."));
        return false;
    }
    // S21 is required only for the 2-port export (4 parameters); a 1-port export (1) goes ahead
    // without it.
    if (parameter_count > 2 && s21->empty()) {
        showWarning(QStringLiteral("No S21 data to save"), QStringLiteral("There is no S21 data to save."));
        return false;
    }
    if (!shownIncomplete()) {
        return writeExport(parameter_count, s11, s21);
    }
    // The question holds the lists it asks about: a sweep that completes meanwhile is not
    // what the user agreed to save.
    auto* box = new QMessageBox(
        QMessageBox::Question, QStringLiteral("Incomplete sweep"),
        QStringLiteral("The sweep on screen was stopped before it covered the whole range: it holds %1 "
                       "points of %2 to %3 only.\n\nSave these points anyway?")
            .arg(s11->size())
            .arg(QString::fromStdString(format_frequency(static_cast<double>(s11->front().freq))),
                 QString::fromStdString(format_frequency(static_cast<double>(s11->back().freq)))),
        QMessageBox::Save | QMessageBox::Cancel, this);
    box->setDefaultButton(QMessageBox::Cancel);
    // open() returns at once, so the box has to outlive this function and deletes itself when
    // closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // Structured bindings are captured through named copies, which share ownership and keep the
    // lists alive until the answer. Passing this as context drops the connection if the window is
    // destroyed first.
    connect(box, &QMessageBox::finished, this, [this, box, parameter_count, s11 = s11, s21 = s21](int) {
        // Every way of closing the box other than its Save button writes nothing.
        if (box->standardButton(box->clickedButton()) == QMessageBox::Save) {
            writeExport(parameter_count, s11, s21);
        }
    });
    box->open();
    return false;
}

// Asks for the name and writes the lists it is given, not the sweep on screen. The result is false
// for a cancelled dialog as well as for a failed write; only the latter shows a message.
bool Tovalis::writeExport(int parameter_count, const DataSnapshot& s11, const DataSnapshot& s21) {
    const bool twoPort = parameter_count > 2;
    const QString filename =
        twoPort ? askSaveFile(
                      *this,
                      QStringLiteral("Touchstone 2-Port Files (*.s2p);;CSV Files (*.csv);;All files (*.*)"),
                      "s2p")
                : askSaveFile(
                      *this,
                      QStringLiteral("Touchstone 1-Port Files (*.s1p);;CSV Files (*.csv);;All files (*.*)"),
                      "s1p");
    if (filename.isEmpty()) {
        logger()->debug("No file name selected.");
        return false;
    }
    try {
        // The name typed decides the format, not the filter picked in the dialog: "run.2.CSV" has
        // the suffix "CSV" and becomes a table, while any other ending is written as Touchstone.
        if (QFileInfo(filename).suffix().compare(QStringLiteral("csv"), Qt::CaseInsensitive) == 0) {
            // An empty second list stands for a 1-port export, even if S21 data exists.
            Csv::save(filename, *s11, twoPort ? *s21 : Datapoints{});
        } else {
            Touchstone ts(filename);
            ts.setS11data(*s11);
            if (twoPort) {
                ts.setS21data(*s21);
                // A 2-port file holds four parameters per frequency, but only S11 and S21 are at
                // hand, so S12 and S22 are filled with zeros before the save.
                ts.fillZeros("12");
                ts.fillZeros("22");
            }
            ts.save(twoPort ? 4 : 1);
            // Added only after save() came back without an exception. CSV exports stay off the
            // list because its entries are loaded again as Touchstone files.
            recentFiles_->add(filename);
            refreshRecentMenu();
        }
    } catch (const std::exception& e) {
        Logging::logException(*logger(), e, "Error during file export: " + std::string(e.what()));
        showError("Error during file export to " + filename + ":\n\n" + QString::fromStdString(e.what()));
        return false;
    }
    return true;
}

namespace {

// A file read for the window: its lists when it holds points. A file that cannot be read or
// yields no point is reported here and gives nothing, so the caller changes nothing on screen;
// a read that stopped part-way gives the points before the bad line with a warning.
std::optional<Touchstone> readForWindow(Tovalis& app, const QString& filename) {
    Touchstone t(filename);
    t.load();
    const auto& error = t.readError();
    const QString why = error ? QString::fromStdString(error->text()) : QString();
    // Points and error are judged separately: no points ends the load with or without an error,
    // while 57 points followed by a bad line are kept and the warning below names the 57.
    if (t.s11data().empty()) {
        app.showError(error ? "Unable to load " + filename + ":\n\n" + why
                            : filename + " holds no Touchstone data points.");
        return std::nullopt;
    }
    if (error) {
        app.showWarning(QStringLiteral("File read in part"),
                        "Reading " + filename + " stopped at " + why + "\n\nOnly the " +
                            QString::number(t.s11data().size()) + " points before that line were loaded.");
    }
    return t;
}

} // namespace

void Tovalis::loadSweepFile() {
    const QString filename = askOpenFile(*this, TOUCHSTONE_FILTER);
    if (!filename.isEmpty()) {
        openSweepFile(filename);
    }
}

void Tovalis::loadReferenceFile() {
    const QString filename = askOpenFile(*this, TOUCHSTONE_FILTER);
    if (!filename.isEmpty()) {
        openReferenceFile(filename);
    }
}

bool Tovalis::openSweepFile(const QString& filename) {
    const std::optional<Touchstone> t = readForWindow(*this, filename);
    if (!t) {
        return false;
    }
    showData(snapshot(t->s11data()), snapshot(t->s21data()), filename);
    // Reached only when points were loaded, so an unreadable file does not enter the recent list;
    // one read in part does.
    recentFiles_->add(filename);
    refreshRecentMenu();
    return true;
}

bool Tovalis::openReferenceFile(const QString& filename) {
    const std::optional<Touchstone> t = readForWindow(*this, filename);
    if (!t) {
        return false;
    }
    // The old reference is dropped only once the new file has been read, so a failed load leaves
    // it on screen.
    resetReference();
    setReference(snapshot(t->s11data()), snapshot(t->s21data()), filename);
    recentFiles_->add(filename);
    refreshRecentMenu();
    return true;
}
