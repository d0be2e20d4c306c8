// The main window's Touchstone import and export (the "Files" window's buttons); the export
// writes a CSV table instead when the chosen name ends in .csv.
#include "core/Csv.hpp"
#include "core/Logging.hpp"
#include "core/Touchstone.hpp"
#include "gui/Tovalis.hpp"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace {

auto logger() {
    return Logging::get("Tovalis");
}

const char* const TOUCHSTONE_FILTER = "Touchstone Files (*.s1p *.s2p);;All files (*.*)";

QString askOpen(Tovalis& app, const QString& filter) {
    if (app.fileDialogs.open) {
        return app.fileDialogs.open(&app, filter);
    }
    return QFileDialog::getOpenFileName(&app, QString(), QString(), filter);
}

// Empty when the dialog was cancelled; a dialog accepted without a name gives an empty name too.
QString askSave(Tovalis& app, const QString& filter, const QString& suffix) {
    if (app.fileDialogs.save) {
        return app.fileDialogs.save(&app, filter, suffix);
    }
    QFileDialog dialog(&app);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    dialog.setNameFilter(filter);
    // A name typed without suffix gets the one of the chosen form.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, suffix](const QString& chosen) {
                         dialog.setDefaultSuffix(
                             chosen.contains(QStringLiteral("*.csv")) ? QStringLiteral("csv") : suffix);
                     });
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    const QStringList names = dialog.selectedFiles();
    return names.isEmpty() ? QString() : names.first();
}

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
            ? askSave(*this,
                      QStringLiteral("Touchstone 2-Port Files (*.s2p);;CSV Files (*.csv);;All files (*.*)"),
                      "s2p")
            : askSave(*this,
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
    const QString filename = askOpen(*this, TOUCHSTONE_FILTER);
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
    const QString filename = askOpen(*this, TOUCHSTONE_FILTER);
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
