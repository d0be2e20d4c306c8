// Named sets of standard descriptions, kept in the settings as the array "CalibrationStandards".
#include "core/Logging.hpp"
#include "gui/Tovalis.hpp"
#include "gui/Windows/CalibrationSettings.hpp"

#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QSettings>

namespace {

auto logger() {
    return Logging::get("Windows.CalibrationSettings");
}

namespace K = CalibrationSettingsKeys;

using Entry = std::vector<std::pair<QString, QVariant>>;

// Number of sets in the settings, 0 when the array does not exist yet. Opening the array also
// enters its group, so endArray() has to follow before another key is read or written, or that key
// would land inside the array.
int storedCount(QSettings& settings) {
    const int n = settings.beginReadArray(K::STANDARDS);
    settings.endArray();
    return n;
}

} // namespace

// Each item carries its array index as data, and "New" carries -1; the other methods go by that
// number rather than by the text. With two stored sets the data are 0, 1, -1, and "New" ends up
// selected.
void CalibrationWindow::listCalibrationStandards() {
    QSettings& settings = *app_.settings;
    cal_standard_save_selector->clear();
    const int n = settings.beginReadArray(K::STANDARDS);
    for (int i = 0; i < n; ++i) {
        settings.setArrayIndex(i);
        cal_standard_save_selector->addItem(
            settings.value(K::NAME, QStringLiteral("INVALID NAME")).toString(), i);
    }
    settings.endArray();
    cal_standard_save_selector->addItem(QStringLiteral("New"), -1);
    cal_standard_save_selector->setCurrentIndex(cal_standard_save_selector->count() - 1);
}

void CalibrationWindow::saveCalibrationStandard() {
    // Shared by overwriting and appending. It refills the selector even when the file could not be
    // written, since the set is then still in the QSettings object.
    const auto write = [this](int index, const QString& name) {
        QSettings& settings = *app_.settings;
        const int n = storedCount(settings);
        // The size is given outright so that overwriting does not shorten the array: index 1 of 3
        // sets keeps size 3, while appending at index 3 makes it 4.
        settings.beginWriteArray(K::STANDARDS, std::max(n, index + 1));
        settings.setArrayIndex(index);
        settings.setValue(K::NAME, name);
        for (const StandardParamSpec& spec : standardParams()) {
            settings.setValue(spec.key, standard_fields[static_cast<size_t>(spec.param)]->text());
        }
        settings.endArray();
        syncStandardSets(QStringLiteral("The standard set \"%1\" was not saved").arg(name));
        listCalibrationStandards();
        // By position: two sets may share a name.
        cal_standard_save_selector->setCurrentIndex(cal_standard_save_selector->findData(index));
    };

    const int index = cal_standard_save_selector->currentData().toInt();
    if (index >= 0) {
        write(index, cal_standard_save_selector->currentText());
        return;
    }
    auto* dialog = new QInputDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Calibration standard name"));
    dialog->setLabelText(QStringLiteral("Enter name to save as"));
    dialog->setTextValue(QString());
    // Runs after this method has returned, hence the copy of write in the capture. Cancelling the
    // dialog does not emit this signal, so nothing is stored then.
    connect(dialog, &QInputDialog::textValueSelected, this, [this, write](const QString& name) {
        if (name.isEmpty()) {
            return;
        }
        // Counted when the name arrives, which puts the new set one past the last one stored at
        // that moment.
        write(storedCount(*app_.settings), name);
    });
    dialog->open();
}

// Fills the standard fields from the selected set; "New" leaves them as they are. A key absent
// from the set gives that parameter's default text, not the text now in the field.
void CalibrationWindow::loadCalibrationStandard() {
    const int index = cal_standard_save_selector->currentData().toInt();
    if (index < 0) {
        return;
    }
    logger()->debug("Loading calibration no {}", index);
    QSettings& settings = *app_.settings;
    settings.beginReadArray(K::STANDARDS);
    settings.setArrayIndex(index);
    logger()->info("Loading: {}", settings.value(K::NAME).toString().toStdString());
    for (const StandardParamSpec& spec : standardParams()) {
        standard_fields[static_cast<size_t>(spec.param)]->setText(
            settings.value(spec.key, QString::fromUtf8(spec.defaultText)).toString());
    }
    settings.endArray();
}

// QSettings cannot drop one array element, so the other sets are read into memory, the array is
// removed and they are written back renumbered. Deleting index 1 of 3 moves the set at 2 to 1.
void CalibrationWindow::deleteCalibrationStandard() {
    const int index = cal_standard_save_selector->currentData().toInt();
    if (index < 0) {
        return;
    }
    logger()->debug("Deleting calibration no {}", index);
    QSettings& settings = *app_.settings;
    const int n = storedCount(settings);
    logger()->debug("Number of standards known: {}", n);
    std::vector<Entry> kept;
    if (n == 1) {
        logger()->debug("Only one standard known");
    } else {
        settings.beginReadArray(K::STANDARDS);
        for (int i = 0; i < n; ++i) {
            if (i == index) {
                continue;
            }
            settings.setArrayIndex(i);
            Entry entry;
            // Copies whatever keys the element has, so entries that standardParams() does not list
            // survive the renumbering too.
            for (const QString& key : settings.childKeys()) {
                entry.emplace_back(key, settings.value(key));
            }
            kept.push_back(std::move(entry));
        }
        settings.endArray();
    }
    // Removed whole, so no element of the old array outlives the new count.
    settings.remove(K::STANDARDS);
    // The explicit size also covers deleting the last set: kept is empty, the loop does nothing
    // and a size of 0 is stored.
    settings.beginWriteArray(K::STANDARDS, static_cast<int>(kept.size()));
    for (size_t i = 0; i < kept.size(); ++i) {
        settings.setArrayIndex(static_cast<int>(i));
        for (const auto& [key, value] : kept[i]) {
            settings.setValue(key, value);
        }
    }
    settings.endArray();
    syncStandardSets(QStringLiteral("The standard set was not deleted from the file"));
    listCalibrationStandards();
}

// setValue() and remove() change the settings in memory; sync() forces the write, and status() has
// to be read after it to learn of a failure.
bool CalibrationWindow::syncStandardSets(const QString& what) {
    QSettings& settings = *app_.settings;
    settings.sync();
    if (settings.status() == QSettings::NoError) {
        return true;
    }
    logger()->error("Unable to write the settings file {}", settings.fileName().toStdString());
    warn(QStringLiteral("Settings not written"),
         what + ": the settings file " + settings.fileName() +
             " could not be written.\n\nCheck that its folder is writable and the disk is not full.");
    return false;
}
