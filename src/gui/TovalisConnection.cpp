// The window's side of the connection: opening the port the user chose or typed through the
// session, the range of the first sweep, and what the window shows as the connection changes
// (whoever changed it: the user, a script, a pulled cable).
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

// One button serves connect, disconnect and reconnect, so the click acts on the session's state at
// that moment and not on the button's label.
void Tovalis::serialButtonClick() {
    switch (session_->state()) {
    case ConnectionState::Open:
        disconnect_device();
        return;
    case ConnectionState::Lost:
    case ConnectionState::Reopening:
        // Another port chosen meanwhile is connected instead of the lost one.
        if (serialPortInput->currentText().trimmed() != QString::fromStdString(session_->portName())) {
            connect_device();
            return;
        }
        {
            // The inner block bounds the wait cursor to this attempt. Only a reopen() that returns
            // false is reported here; what the window shows of the connection is set by
            // onConnectionChanged().
            WaitCursor waiting;
            if (!session_->reopen()) {
                showError("The instrument did not answer on " + QString::fromStdString(session_->portName()) +
                          ".\n\nCheck its cable and that it is switched on, then press \"Reconnect\" again.");
            }
        }
        return;
    case ConnectionState::Closed:
        connect_device();
        return;
    }
}

std::vector<std::string> Tovalis::listedPorts() const {
    std::vector<std::string> out;
    for (int i = 0; i < serialPortInput->count(); ++i) {
        // Entries that carry no interface are skipped, but an interface without a port name still
        // adds an empty string, so the result can hold blanks.
        if (const auto iface = serialPortInput->itemData(i).value<std::shared_ptr<Interface>>()) {
            out.push_back(iface->port().value_or(""));
        }
    }
    return out;
}

void Tovalis::connect_device() {
    const QString typed = serialPortInput->currentText().trimmed();
    std::string port = typed.toStdString();
    std::string comment;
    const int index = serialPortInput->currentIndex();
    // Editing the text of the box leaves currentIndex() on the entry chosen before, so the entry's
    // interface counts only while the text still equals its label. With "COM3 (H4)" selected and
    // then overtyped with "COM7", the index is unchanged but the texts differ, and port stays
    // "COM7".
    if (index >= 0 && serialPortInput->itemText(index) == serialPortInput->currentText()) {
        if (const auto iface = serialPortInput->itemData(index).value<std::shared_ptr<Interface>>()) {
            port = iface->port().value_or("");
            comment = iface->comment();
        }
    }
    // Reached by a blank box and also by a listed entry whose interface names no port.
    if (port.empty()) {
        showError(QStringLiteral("No serial port selected.\n\nConnect the instrument and press \"Rescan\", "
                                 "then choose it from the list, or type the path of its port."));
        return;
    }
    // A path the scan did not list is tried as typed: a Bluetooth serial port, a pseudo-terminal
    // or a network bridge reach these instruments too.
    WaitCursor waiting;
    btnSerialToggle->setText(QStringLiteral("Connecting ..."));
    // setText() only schedules a paint, and the event loop does not run again until open() has
    // returned, so the new label has to be painted now to be seen.
    btnSerialToggle->repaint();
    try {
        session_->open(port, comment);
    } catch (const std::exception& e) {
        // A failed open() leaves "Connecting ..." on the button; applying the session's current
        // state again puts back the label that fits it.
        onConnectionChanged(session_->state());
        showError(text(e.what()) +
                  "\n\nCheck that the instrument is connected and switched on, and that no other program "
                  "uses its port.");
        return;
    }
    // The fields have to hold a range for this instrument before sweep_start(), which sweeps from
    // them.
    fitSweepToInstrument();
    logger()->debug("Starting initial sweep");
    sweep_start();
}

// Settles the sweep fields after a connect. Valid fields within the instrument's limits stay;
// otherwise the first and last frequency the device reports replace them. When reading fails or
// gives nothing, the fields stay as they were.
void Tovalis::fitSweepToInstrument() {
    const std::shared_ptr<VNA> device = session_->device();
    const FrequencyLimits limits = device->limits();
    const int64_t start = sweep_control->get_start();
    const int64_t end = sweep_control->get_end();
    // The user's range stays wherever the instrument can sweep it: a calibration made for it
    // goes on applying.
    if (sweep_control->inputProblems().empty() && start >= limits.minHz && end <= limits.maxHz) {
        logger()->info("Keeping the sweep {} to {} Hz in {} segments", start, end,
                       sweep_control->get_segments());
        sweep_control->update_sweep();
        return;
    }
    std::vector<int64_t> frequencies;
    try {
        frequencies = device->readFrequencies();
    } catch (const std::exception& e) {
        logger()->error("Unable to read the device's frequencies: {}", e.what());
        // The exception goes to the session as well, since it owns the connection on which the
        // exchange failed; the message box only informs the user.
        session_->exchangeFailed(e);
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
    // Equal or descending ends give no usable span, so the end is set 1 Hz per point above the
    // start. With first = last = 1,000,000 Hz, 101 points and 3 segments, the end becomes
    // 1,000,000 + 101 * 3 = 1,000,303 Hz. The cast makes the product 64-bit.
    if (first < last) {
        sweep_control->set_end(last);
    } else {
        sweep_control->set_end(first + int64_t{device->datapoints.load()} * sweep_control->get_segments());
    }
    // Centre, span and step size follow from both ends, so they are refreshed only after start and
    // end are in place.
    sweep_control->update_center_span();
    sweep_control->update_step_size();
}

void Tovalis::disconnect_device() {
    // A run under way ends at its next check; the session closes the port once it has.
    session_->close();
}

// Brings the button, port box, status line and sweep actions in line with the given state.
// connect_device() also calls it directly after a failed open, so it has to work for a state that
// was already shown.
void Tovalis::onConnectionChanged(ConnectionState state) {
    const QString port = QString::fromStdString(session_->portName());
    // While the session is closing, the state can still be Open; disabling the button keeps a
    // second click from asking for another disconnect.
    btnSerialToggle->setDisabled(session_->closing());
    switch (state) {
    case ConnectionState::Open:
        btnSerialToggle->setText(session_->closing() ? QStringLiteral("Disconnecting ...")
                                                     : QStringLiteral("Disconnect"));
        if (serialPortInput->currentText() != port) {
            // A listed label may go on after the port name, hence the match on its beginning. A
            // port that matches no entry is put in the box as plain text.
            const int index = serialPortInput->findText(port, Qt::MatchStartsWith);
            if (index >= 0) {
                serialPortInput->setCurrentIndex(index);
            } else {
                serialPortInput->setEditText(port);
            }
        }
        if (resumeAfterLoss_) {
            // Cleared before the run starts, so that a further Open notification does not start
            // another one.
            resumeAfterLoss_ = false;
            setSweepStatus("Instrument back on " + port + ".");
            // Sweeping continuously when the cable went, it sweeps on.
            startSweepRun();
        }
        break;
    case ConnectionState::Lost:
        btnSerialToggle->setText(QStringLiteral("Reconnect"));
        // The flag is set here but not cleared, so a reconnect attempt that falls back from
        // Reopening to Lost keeps the wish to resume. Open uses it up and Closed drops it.
        if (lastRunContinuous_) {
            resumeAfterLoss_ = true;
        }
        setSweepStatus("Instrument lost: " + QString::fromStdString(session_->lostReason()) +
                       (session_->reconnectAutomatically()
                            ? QStringLiteral(" Reconnecting as soon as it is back.")
                            : QString()));
        break;
    case ConnectionState::Reopening:
        btnSerialToggle->setText(QStringLiteral("Reconnecting ..."));
        break;
    case ConnectionState::Closed:
        // A closed connection ends the wait for the lost instrument; without this, a later connect
        // would resume the old run besides the sweep that connect_device() starts.
        resumeAfterLoss_ = false;
        btnSerialToggle->setText(QStringLiteral("Connect to device"));
        break;
    }
    updateSweepActions();
    showDeviceLimits();
}

void Tovalis::showDeviceLimits() {
    sweep_control->show_limits();
    // A settings window that has not been built yet is left alone; only an existing one needs its
    // limits refreshed.
    if (windows.isBuilt("sweep_settings")) {
        if (auto* sweepSettings = qobject_cast<SweepSettingsWindow*>(windows.get("sweep_settings"))) {
            sweepSettings->update_limits();
        }
    }
}
