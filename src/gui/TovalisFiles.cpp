// The main window's Touchstone import and export (the "Files" window's buttons); the export
// writes a CSV table instead when the chosen name ends in .csv.
#include "core/Csv.hpp"
#include "core/Logging.hpp"
#include "core/Touchstone.hpp"
#include "gui/AskFile.hpp"
#include "gui/Tovalis.hpp"

#include <QFile>
#include <QFileInfo>

namespace {

auto logger() {
    return Logging::get("Tovalis");
}

const char* const TOUCHSTONE_FILTER = "Touchstone Files (*.s1p *.s2p);;All files (*.*)";

DataSnapshot snapshot(const Datapoints& points) {
    return std::make_shared<const Datapoints>(points);
}

} // namespace

bool Tovalis::exportFile(int parameter_count) {
    const auto [s11, s21] = currentData();
    if (s11->empty()) {
        showWarning(QStringLiteral("No data to save"), QStringLiteral("There is no data to save."));
        return false;
    }
    if (parameter_count > 2 && s21->empty()) {
        showWarning(QStringLiteral("No S21 data to save"), QStringLiteral("There is no S21 data to save."));
        return false;
    }
    const bool twoPort = parameter_count > 2;
    const QString filename =
        twoPort
            ? askSaveFile(*this,
                      QStringLiteral("Touchstone 2-Port Files (*.s2p);;CSV Files (*.csv);;All files (*.*)"),
                      "s2p")
            : askSaveFile(*this,
                      QStringLiteral("Touchstone 1-Port Files (*.s1p);;CSV Files (*.csv);;All files (*.*)"),
                      "s1p");
    if (filename.isEmpty()) {
        logger()->debug("No file name selected.");
        return false;
    }
    try {
        if (QFileInfo(filename).suffix().compare(QStringLiteral("csv"), Qt::CaseInsensitive) == 0) {
            Csv::save(filename, *s11, twoPort ? *s21 : Datapoints{});
        } else {
            Touchstone ts(filename);
            ts.setS11data(*s11);
            if (twoPort) {
                ts.setS21data(*s21);
                ts.fillZeros("12");
                ts.fillZeros("22");
            }
            ts.save(twoPort ? 4 : 1);
        }
    } catch (const std::exception& e) {
        Logging::logException(*logger(), e, "Error during file export: " + std::string(e.what()));
        showError("Error during file export to " + filename + ":\n\n" + QString::fromStdString(e.what()));
        return false;
    }
    return true;
}

void Tovalis::loadSweepFile() {
    const QString filename = askOpenFile(*this, TOUCHSTONE_FILTER);
    if (filename.isEmpty()) {
        return;
    }
    if (QFile file(filename); !file.open(QIODevice::ReadOnly)) {
        showError("Unable to read " + filename + ":\n\n" + file.errorString());
        return;
    }
    saveData(nullptr, nullptr, filename);
    Touchstone t(filename);
    t.load();
    if (t.s11data().empty()) {
        showWarning(QStringLiteral("No data"), filename + " holds no Touchstone data.");
    }
    saveData(snapshot(t.s11data()), snapshot(t.s21data()), filename);
    dataUpdated();
}

void Tovalis::loadReferenceFile() {
    const QString filename = askOpenFile(*this, TOUCHSTONE_FILTER);
    if (filename.isEmpty()) {
        return;
    }
    if (QFile file(filename); !file.open(QIODevice::ReadOnly)) {
        showError("Unable to read " + filename + ":\n\n" + file.errorString());
        return;
    }
    resetReference();
    Touchstone t(filename);
    t.load();
    setReference(snapshot(t.s11data()), snapshot(t.s21data()), filename);
}
