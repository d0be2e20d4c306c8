// The main window's connection to the instrument: opening the port, detecting the device,
// reading its range for the first sweep, and closing again.
#include "core/Hardware/Hardware.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/Logging.hpp"
#include "gui/Controls/SweepControl.hpp"
#include "gui/Tovalis.hpp"
#include "gui/UiSupport.hpp"
#include "gui/Windows/SweepSettings.hpp"

#include <QComboBox>
#include <QPushButton>

namespace {

auto logger() {
    return Logging::get("Tovalis");
}

} // namespace

void Tovalis::serialButtonClick() {
    if (!vna()->connected()) {
        connect_device();
    } else {
        disconnect_device();
    }
}

void Tovalis::connect_device() {
    const QString typed = serialPortInput->currentText();
    std::shared_ptr<Interface> iface;
    const int index = serialPortInput->currentIndex();
    if (index >= 0 && serialPortInput->itemText(index) == typed) {
        iface = serialPortInput->itemData(index).value<std::shared_ptr<Interface>>();
    }
    if (!iface) {
        logger()->error("Tried to open {} and failed: {}", typed.toStdString(),
                        "no port from the scan selected");
        showError(typed.isEmpty()
                      ? QStringLiteral("No serial port selected.\n\nConnect the instrument and press "
                                       "\"Rescan\", then choose it from the list.")
                      : "\"" + typed +
                            "\" is not a port found by the scan.\n\nPress \"Rescan\" and choose "
                            "the instrument from the list.");
        return;
    }
    interface_ = iface;
    logger()->info("Connection {}", iface->toString());

    WaitCursor waiting;
    btnSerialToggle->setText(QStringLiteral("Connecting ..."));
    btnSerialToggle->repaint();
    const auto restoreButton = [this] {
        btnSerialToggle->setText(vna()->connected() ? QStringLiteral("Disconnect")
                                                    : QStringLiteral("Connect to device"));
    };
    try {
        QMutexLocker lock(&iface->lock);
        iface->open();
        iface->setTimeout(0.05);
    } catch (const std::exception& e) {
        logger()->error("Tried to open {} and failed: {}", iface->toString(), e.what());
        restoreButton();
        showError("Could not open " + text(iface->toString()) + ":\n\n" + text(e.what()));
        return;
    }
    if (!iface->isOpen()) {
        logger()->error("Unable to open port {}", iface->toString());
        restoreButton();
        showError("Unable to open port " + text(iface->toString()) + ".");
        return;
    }
    sleep_seconds(0.1);
    try {
        vna_.store(get_VNA(iface));
    } catch (const std::exception& e) {
        logger()->error("Unable to connect to VNA: {}", e.what());
        // The port is of no use without a device object that speaks to it.
        {
            QMutexLocker lock(&iface->lock);
            iface->close();
        }
        restoreButton();
        showError("Unable to connect to VNA on " + text(iface->toString()) + ":\n\n" + text(e.what()));
        return;
    }
    connectionWanted_ = true;
    const std::shared_ptr<VNA> device = vna();
    device->validateInput = settings->value("SerialInputValidation", true).toBool();
    btnSerialToggle->setText(QStringLiteral("Disconnect"));
    showDeviceLimits();

    std::vector<int64_t> frequencies;
    try {
        frequencies = device->readFrequencies();
    } catch (const std::exception& e) {
        logger()->error("Unable to read the device's frequencies: {}", e.what());
        showError("Connected to " + text(device->name) + ", but reading its frequencies failed:\n\n" +
                  text(e.what()) + "\n\nEnter a range and press \"Sweep\".");
        return;
    }
    if (frequencies.empty()) {
        logger()->warn("No frequencies read");
        return;
    }
    const int64_t first = frequencies.front();
    const int64_t last = frequencies.back();
    logger()->info("Read starting frequency {} and end frequency {}", first, last);
    sweep_control->set_start(first);
    if (first < last) {
        sweep_control->set_end(last);
    } else {
        sweep_control->set_end(first + int64_t{device->datapoints.load()} * sweep_control->get_segments());
    }
    sweep_control->set_segments(1);
    sweep_control->update_center_span();
    sweep_control->update_step_size();
    logger()->debug("Starting initial sweep");
    sweep_start();
}

void Tovalis::disconnect_device() {
    connectionWanted_ = false;
    if (acquisition_->isRunning()) {
        // The run ends at its next check; the port closes when it has, rather than under it.
        acquisition_->stop("disconnect");
        disconnectPending_ = true;
        btnSerialToggle->setText(QStringLiteral("Disconnecting ..."));
        btnSerialToggle->setDisabled(true);
        return;
    }
    closePort();
}

void Tovalis::closePort() {
    disconnectPending_ = false;
    {
        QMutexLocker lock(&interface_->lock);
        logger()->info("Closing connection to {}", interface_->toString());
        interface_->close();
    }
    btnSerialToggle->setDisabled(false);
    btnSerialToggle->setText(QStringLiteral("Connect to device"));
    showDeviceLimits();
}

void Tovalis::showDeviceLimits() {
    sweep_control->show_limits();
    if (windows.isBuilt("sweep_settings")) {
        if (auto* sweepSettings = qobject_cast<SweepSettingsWindow*>(windows.get("sweep_settings"))) {
            sweepSettings->update_limits();
        }
    }
}
