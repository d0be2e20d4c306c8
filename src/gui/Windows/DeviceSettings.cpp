/*
 * Shows the state of the connected instrument and lets the user change validation, reconnection,
 * data points and bandwidth, or take a screenshot. updateFields() runs whenever the window is
 * shown or refreshed and copies the device's values and features into the widgets. In the other
 * direction, the widgets' slots pass a choice on to the device, the session or the settings. Data
 * points, bandwidth and screenshots are refused while a sweep runs, and a refused list choice is
 * put back to the device's value. Programmatic list changes block signals, as they would otherwise
 * look like choices of the user. Results and refusals share one message label.
 */
#include "gui/Windows/DeviceSettings.hpp"

#include "core/Hardware/VNA.hpp"
#include "core/Logging.hpp"
#include "gui/Controls/SweepControl.hpp"
#include "gui/Tovalis.hpp"
#include "gui/UiSupport.hpp"
#include "gui/Windows/RemoteControlSettings.hpp"
#include "gui/Windows/Screenshot.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

namespace {

auto logger() {
    return Logging::get("Windows.DeviceSettings");
}

const QString NOT_CONNECTED = QStringLiteral("Not connected.");
const QString NO_DEVICE_CALIBRATION = QStringLiteral("None on the instrument");

} // namespace

// Asks the instrument nothing: the labels start as not connected and the two lists hold one known
// value each until updateFields() runs.
DeviceSettingsWindow::DeviceSettingsWindow(Tovalis& app, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , app_(app) {
    setWindowTitle(QStringLiteral("Device settings"));
    setWindowIcon(app.icon);

    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout();
    auto* right = new QVBoxLayout();
    top->addLayout(left);
    top->addLayout(right);

    auto* statusBox = new QGroupBox(QStringLiteral("Status"));
    auto* statusLayout = new QFormLayout(statusBox);
    statusLabel = new QLabel(NOT_CONNECTED);
    firmwareLabel = new QLabel(NOT_CONNECTED);
    calibrationLabel = new QLabel(NOT_CONNECTED);
    // Plain text, so that characters such as "<" in a device's reply are shown and not taken for
    // markup.
    for (QLabel* label : {statusLabel, firmwareLabel, calibrationLabel}) {
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    calibrationLabel->setWordWrap(true);
    statusLayout->addRow(QStringLiteral("Status:"), statusLabel);
    statusLayout->addRow(QStringLiteral("Firmware:"), firmwareLabel);
    statusLayout->addRow(QStringLiteral("Calibration:"), calibrationLabel);
    statusLayout->addRow(new QLabel(QStringLiteral("Features:")));
    featureList = new QListWidget();
    statusLayout->addRow(featureList);
    left->addWidget(statusBox);

    auto* buttons = new QHBoxLayout();
    btnRefresh = new QPushButton(QStringLiteral("Refresh"));
    connect(btnRefresh, &QPushButton::clicked, this, &DeviceSettingsWindow::updateFields);
    btnCaptureScreenshot = new QPushButton(QStringLiteral("Screenshot"));
    // Stays off until updateFields() finds the "Screenshots" feature.
    btnCaptureScreenshot->setEnabled(false);
    connect(btnCaptureScreenshot, &QPushButton::clicked, this, &DeviceSettingsWindow::captureScreenshot);
    buttons->addWidget(btnRefresh);
    buttons->addWidget(btnCaptureScreenshot);
    left->addLayout(buttons);

    auto* settingsBox = new QGroupBox(QStringLiteral("Settings"));
    auto* settingsLayout = new QFormLayout(settingsBox);
    // Checked before the signal is connected, so restoring the stored state does not run
    // updateValidation() and write it back. The setting holds 2 or 0, which toBool() reads as on
    // or off.
    chkValidateInputData = new QCheckBox(QStringLiteral("Validate received data"));
    chkValidateInputData->setChecked(app.settings
                                         ->value(DeviceSettingsKeys::SerialInputValidation,
                                                 DeviceSettingsKeys::SerialInputValidationDefault)
                                         .toBool());
    connect(chkValidateInputData, &QCheckBox::stateChanged, this, &DeviceSettingsWindow::updateValidation);
    settingsLayout->addRow(QStringLiteral("Validation"), chkValidateInputData);
    chkReconnect = new QCheckBox(QStringLiteral("Reconnect automatically"));
    chkReconnect->setToolTip(QStringLiteral("When the instrument is lost (a pulled cable), connect to it again "
                                            "as soon as its port is back."));
    chkReconnect->setChecked(app.session().reconnectAutomatically());
    // The session gets the new value along with the settings, so the choice holds for the current
    // connection too.
    connect(chkReconnect, &QCheckBox::toggled, this, [this](bool on) {
        app_.settings->setValue(DeviceSettingsKeys::ReconnectAutomatically, on);
        app_.session().setReconnectAutomatically(on);
    });
    settingsLayout->addRow(QStringLiteral("Connection"), chkReconnect);

    // device() has to return an object even with no instrument attached, since it is used here
    // without a check; connected() tells the two cases apart.
    const std::shared_ptr<VNA> device = app.session().device();
    datapoints = new QComboBox();
    // Added before the connect below: the first item of an empty combo box becomes current and
    // emits currentIndexChanged, which would run updateNrDatapoints() during construction. The
    // bandwidth list keeps the same order.
    datapoints->addItem(QString::number(device->datapoints.load()));
    connect(datapoints, &QComboBox::currentIndexChanged, this, &DeviceSettingsWindow::updateNrDatapoints);
    settingsLayout->addRow(QStringLiteral("Datapoints"), datapoints);
    bandwidth = new QComboBox();
    bandwidth->addItem(QString::number(device->bandwidth.load()));
    connect(bandwidth, &QComboBox::currentIndexChanged, this, &DeviceSettingsWindow::updateBandwidth);
    // The list holds bare numbers (the firmware's values); the unit stands in the caption.
    settingsLayout->addRow(QStringLiteral("Bandwidth (Hz)"), bandwidth);
    right->addWidget(settingsBox);
    right->addWidget(new RemoteControlSettings(app));

    messageLabel = new QLabel();
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setWordWrap(true);
    messageLabel->setMaximumWidth(260);
    messageLabel->hide();
    right->addWidget(messageLabel);
    right->addStretch(1);

    screenshotWindow = new ScreenshotWindow(this);
    screenshotWindow->setWindowIcon(app.icon);
    // The main window's file dialogs decide when set (tests answer there), else the viewer's own.
    screenshotWindow->askFileName = [this, ownDialog = screenshotWindow->askFileName](QWidget* parent) {
        // Looked up at each call, so a dialog function set after this window was built is used as
        // well. ownDialog is a copy of the viewer's function taken before the assignment replaces
        // it; calling askFileName here would make the lambda call itself.
        if (app_.fileDialogs.save) {
            return app_.fileDialogs.save(parent, QStringLiteral("PNG (*.png);;All files (*.*)"),
                                         QStringLiteral("png"));
        }
        return ownDialog(parent);
    };
}

bool DeviceSettingsWindow::sweepRunning() const {
    return app_.session().acquisition().isRunning();
}

QString DeviceSettingsWindow::message() const {
    return messageLabel->text();
}

// An empty text hides the label, which is how showMessage({}) clears an earlier message. A new
// message replaces the one before it.
void DeviceSettingsWindow::showMessage(const QString& message) {
    messageLabel->setText(message);
    messageLabel->setVisible(!message.isEmpty());
}

// Replaces the list's entries and selects current. For {1024, 101, 101} and current 101 the list
// becomes 101, 1024 with index 0 selected. A current value that is not among the values gives
// index -1, so nothing is selected.
void DeviceSettingsWindow::fillList(QComboBox* list, std::vector<int> values, int current) {
    // clear(), addItem() and setCurrentIndex() each can emit currentIndexChanged; without the
    // blocker, refilling a list would set the data points or bandwidth as if the user had chosen
    // them.
    const QSignalBlocker blocker(list);
    std::sort(values.begin(), values.end());
    // unique() drops only neighbouring duplicates, so the sort has to come first.
    values.erase(std::unique(values.begin(), values.end()), values.end());
    list->clear();
    for (int value : values) {
        list->addItem(QString::number(value));
    }
    list->setCurrentIndex(list->findText(QString::number(current)));
}

// Puts a list back to the device's value after a refused or failed choice. Signals are blocked so
// that this does not start the change slot again.
void DeviceSettingsWindow::selectValue(QComboBox* list, int current) {
    const QSignalBlocker blocker(list);
    list->setCurrentIndex(list->findText(QString::number(current)));
}

// The message is cleared first because the reads below may set a new one. A failed read is caught
// on the spot, so the remaining fields are still filled; if both the calibration and the
// bandwidths fail, the bandwidth message is the one left showing.
void DeviceSettingsWindow::updateFields() {
    const std::shared_ptr<VNA> device = app_.session().device();
    showMessage({});
    // Returns before anything is asked of the device. The two lists keep their entries but cannot
    // be used.
    if (!device->connected()) {
        statusLabel->setText(NOT_CONNECTED);
        firmwareLabel->setText(NOT_CONNECTED);
        calibrationLabel->setText(NOT_CONNECTED);
        featureList->clear();
        btnCaptureScreenshot->setEnabled(false);
        // Nothing to configure without a device.
        datapoints->setEnabled(false);
        bandwidth->setEnabled(false);
        return;
    }
    statusLabel->setText("Connected to " + text(device->name) + ".");
    firmwareLabel->setText(text(device->name) + " v" + text(device->version.toString()));
    // The calibration is not requested during a sweep; the label says why it is missing.
    if (sweepRunning()) {
        calibrationLabel->setText(QStringLiteral("(Sweep running)"));
    } else {
        try {
            const QString flags = text(device->getCalibration()).trimmed();
            // The firmware answers an empty line while its own calibration is off.
            calibrationLabel->setText(flags.isEmpty() ? NO_DEVICE_CALIBRATION : flags);
        } catch (const std::exception& e) {
            Logging::logException(*logger(), e, "Unable to read the calibration");
            calibrationLabel->setText(QStringLiteral("Unknown (the device did not answer)"));
            showMessage("Reading the calibration failed: " + text(e.what()));
        }
    }
    const std::set<std::string>& features = device->getFeatures();
    featureList->clear();
    for (const std::string& feature : features) {
        featureList->addItem(text(feature));
    }
    btnCaptureScreenshot->setEnabled(features.count("Screenshots") > 0);

    // Without this feature the list keeps its present entry, visible but disabled.
    if (features.count("Customizable data points")) {
        fillList(datapoints, device->valid_datapoints, device->datapoints.load());
        datapoints->setEnabled(true);
    } else {
        datapoints->setEnabled(false);
    }
    if (features.count("Bandwidth")) {
        try {
            fillList(bandwidth, device->get_bandwidths(), device->bandwidth.load());
            bandwidth->setEnabled(true);
        } catch (const std::exception& e) {
            Logging::logException(*logger(), e, "Unable to read the bandwidths");
            // Falls back to the one bandwidth already known, so the list shows the value in force
            // but offers no choice.
            fillList(bandwidth, {device->bandwidth.load()}, device->bandwidth.load());
            bandwidth->setEnabled(false);
            showMessage("Reading the bandwidths failed: " + text(e.what()));
        }
    } else {
        bandwidth->setEnabled(false);
    }
}

// The state goes to three places: the session, the device object in use now, and the settings. A
// Qt check state is 0 for unchecked and 2 for checked, and those same numbers are stored.
void DeviceSettingsWindow::updateValidation(int state) {
    app_.session().setValidateInput(state != 0);
    app_.session().device()->validateInput = state != 0;
    app_.settings->setValue(DeviceSettingsKeys::SerialInputValidation, state != 0 ? 2 : 0);
}

void DeviceSettingsWindow::captureScreenshot() {
    if (sweepRunning()) {
        showMessage(QStringLiteral("Screenshots are taken only while no sweep runs. Stop the sweep first."));
        return;
    }
    const std::shared_ptr<VNA> device = app_.session().device();
    QImage image;
    {
        // The inner block ends the wait cursor's life before a message or the viewer appears.
        WaitCursor waiting;
        image = device->getScreenshot();
    }
    if (image.isNull()) {
        // The viewer keeps its last picture: an empty window would tell the user nothing.
        showMessage("The " + text(device->name) +
                    " did not send a whole screen image; no screenshot was taken. See the log for details.");
        return;
    }
    showMessage({});
    screenshotWindow->setScreenshot(image);
    screenshotWindow->show();
    // show() does nothing for a viewer that is already open, perhaps behind other windows; these
    // two calls bring it to the front.
    screenshotWindow->raise();
    screenshotWindow->activateWindow();
}

// Takes the chosen number into the device object and the session's sweep, then lets the sweep
// control work out its step size again. Index -1 means that no entry is selected and is ignored.
void DeviceSettingsWindow::updateNrDatapoints(int index) {
    if (index < 0) {
        return;
    }
    const std::shared_ptr<VNA> device = app_.session().device();
    if (sweepRunning()) {
        // The combo box has already switched to the new entry when this slot runs, so a refusal
        // has to switch it back.
        selectValue(datapoints, device->datapoints.load());
        showMessage(QStringLiteral("The number of data points cannot be changed while a sweep runs."));
        return;
    }
    const QString entry = datapoints->itemText(index);
    logger()->debug("DP: {}", entry.toStdString());
    bool ok = false;
    const int points = entry.toInt(&ok);
    // toInt() clears ok for text that is not a number; zero and negative counts are turned away as
    // well.
    if (!ok || points < 1) {
        selectValue(datapoints, device->datapoints.load());
        return;
    }
    // Set before the sweep is edited, and left at the new value when editSweep() throws.
    device->datapoints = points;
    try {
        app_.session().editSweep([points](Sweep& sweep) { sweep.points = points; });
    } catch (const std::exception& e) {
        // Too few points for the span: the sweep control marks the fields.
        logger()->debug("Points per segment not put in force: {}", e.what());
    }
    // Also reached after a rejected edit, so the sweep control is updated either way.
    app_.sweep_control->update_step_size();
    showMessage({});
}

// Differs from updateNrDatapoints() in that the device itself can refuse: set_bandwidth() may
// throw, and the list then returns to the value the device object holds.
void DeviceSettingsWindow::updateBandwidth(int index) {
    if (index < 0) {
        return;
    }
    const std::shared_ptr<VNA> device = app_.session().device();
    if (sweepRunning()) {
        selectValue(bandwidth, device->bandwidth.load());
        showMessage(QStringLiteral("The bandwidth cannot be changed while a sweep runs."));
        return;
    }
    const QString entry = bandwidth->itemText(index);
    logger()->debug("Bandwidth: {}", entry.toStdString());
    bool ok = false;
    const int hz = entry.toInt(&ok);
    // Only text that is not a number is stopped here; there is no range check before
    // set_bandwidth().
    if (!ok) {
        selectValue(bandwidth, device->bandwidth.load());
        return;
    }
    try {
        device->set_bandwidth(hz);
        showMessage({});
    } catch (const std::exception& e) {
        Logging::logException(*logger(), e, "Unable to set the bandwidth");
        // Example: with 1000 in force and 4000 chosen, an exception puts the list back to 1000,
        // and the message names 1000 Hz as the bandwidth kept.
        selectValue(bandwidth, device->bandwidth.load());
        showMessage("The device kept its bandwidth of " + QString::number(device->bandwidth.load()) +
                    " Hz: " + text(e.what()));
    }
}

// Refreshing at each show keeps a reopened window from presenting the state of an earlier
// connection.
void DeviceSettingsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateFields();
}

// Escape hides the window without destroying it, so its widgets and the screenshot viewer remain
// for the next show. Other keys go to the base class.
void DeviceSettingsWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
