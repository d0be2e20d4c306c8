// The main window's Touchstone import and export (the "Files" window's buttons).
#include "core/Logging.hpp"
#include "core/Touchstone.hpp"
#include "gui/Tovalis.hpp"

#include <QFileDialog>
#include <QFileInfo>
#include <optional>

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
        twoPort ? askSave(*this, QStringLiteral("Touchstone 2-Port Files (*.s2p);;All files (*.*)"), "s2p")
                : askSave(*this, QStringLiteral("Touchstone 1-Port Files (*.s1p);;All files (*.*)"), "s1p");
    if (filename.isEmpty()) {
        logger()->debug("No file name selected.");
        return false;
    }
    Touchstone ts(filename);
    ts.setS11data(*s11);
    if (twoPort) {
        ts.setS21data(*s21);
        ts.fillZeros("12");
        ts.fillZeros("22");
    }
    try {
        ts.save(twoPort ? 4 : 1);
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
    const QString filename = askOpen(*this, TOUCHSTONE_FILTER);
    if (filename.isEmpty()) {
        return;
    }
    const std::optional<Touchstone> t = readForWindow(*this, filename);
    if (!t) {
        return;
    }
    saveData(snapshot(t->s11data()), snapshot(t->s21data()), filename);
    dataUpdated();
}

void Tovalis::loadReferenceFile() {
    const QString filename = askOpen(*this, TOUCHSTONE_FILTER);
    if (filename.isEmpty()) {
        return;
    }
    const std::optional<Touchstone> t = readForWindow(*this, filename);
    if (!t) {
        return;
    }
    resetReference();
    setReference(snapshot(t->s11data()), snapshot(t->s21data()), filename);
}
