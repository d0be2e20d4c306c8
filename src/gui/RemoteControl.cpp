#include "gui/RemoteControl.hpp"

#include "core/Calibration.hpp"
#include "core/Errors.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/Logging.hpp"
#include "gui/Controls/SweepControl.hpp"
#include "gui/Marker/Widget.hpp"
#include "gui/Tovalis.hpp"
#include "remote/RemoteServer.hpp"

#include <QComboBox>
#include <QHostAddress>

namespace {

std::shared_ptr<Interface> interfaceAt(const QComboBox& list, int index) {
    return list.itemData(index).value<std::shared_ptr<Interface>>();
}

int indexOfPort(const QComboBox& list, const std::string& port) {
    for (int i = 0; i < list.count(); ++i) {
        const auto iface = interfaceAt(list, i);
        if (iface && iface->port().value_or("") == port) {
            return i;
        }
    }
    return -1;
}

} // namespace

RemoteControl::RemoteControl(Tovalis& app)
    : QObject(&app)
    , app_(app) {}

RemoteControl::~RemoteControl() {
    stop();
}

QString RemoteControl::apply() {
    const QSettings& settings = *app_.settings;
    const bool enabled = settings.value(RemoteControlKeys::Enabled, false).toBool();
    const int port = settings.value(RemoteControlKeys::Port, RemoteServer::DEFAULT_PORT).toInt();
    const QString address =
        settings.value(RemoteControlKeys::Address, QString::fromLatin1(RemoteControlKeys::DefaultAddress))
            .toString()
            .trimmed();
    stop();
    error_.clear();
    if (!enabled) {
        emit statusChanged();
        return {};
    }
    QHostAddress host;
    if (port < 0 || port > 65535) {
        error_ = QStringLiteral("Port %1 is not a TCP port.").arg(port);
    } else if (!host.setAddress(address)) {
        error_ = "\"" + address + "\" is not an IP address.";
    }
    if (error_.isEmpty()) {
        backend_ = std::make_unique<AcquisitionBackend>(*this, app_.acquisition());
        // The charts' limit lines as they stand at each query.
        backend_->setLimitSource([this] {
            return RemoteBackend::LimitSetup{app_.limitSets(), ReadoutOptions{Marker::returnLossPositive()}};
        });
        server_ = std::make_unique<RemoteServer>(*backend_);
        connect(server_.get(), &RemoteServer::clientChanged, this, &RemoteControl::statusChanged);
        try {
            server_->listen(host, static_cast<quint16>(port));
            address_ = address;
        } catch (const std::exception& e) {
            error_ = QString::fromStdString(e.what());
            stop();
        }
    }
    if (!error_.isEmpty()) {
        Logging::get("Remote")->error("Remote control not started: {}", error_.toStdString());
    }
    emit statusChanged();
    return error_;
}

void RemoteControl::stop() {
    server_.reset();
    backend_.reset();
}

bool RemoteControl::listening() const {
    return server_ && server_->isListening();
}

quint16 RemoteControl::port() const {
    return listening() ? server_->port() : 0;
}

QString RemoteControl::status() const {
    if (!error_.isEmpty()) {
        return error_;
    }
    if (!listening()) {
        return QStringLiteral("Off");
    }
    return QStringLiteral("Listening on %1 port %2%3")
        .arg(address_)
        .arg(server_->port())
        .arg(server_->hasClient() ? QStringLiteral(", a client connected") : QString());
}

std::vector<std::string> RemoteControl::ports() {
    std::vector<std::string> out;
    for (int i = 0; i < app_.serialPortInput->count(); ++i) {
        if (const auto iface = interfaceAt(*app_.serialPortInput, i)) {
            out.push_back(iface->port().value_or(""));
        }
    }
    return out;
}

void RemoteControl::openDevice(const std::string& port) {
    if (app_.vna()->connected()) {
        app_.disconnect_device();
    }
    int index = indexOfPort(*app_.serialPortInput, port);
    if (index < 0) {
        app_.rescanSerialPort();
        index = indexOfPort(*app_.serialPortInput, port);
    }
    if (index < 0) {
        throw IoError("no instrument on " + port);
    }
    app_.serialPortInput->setCurrentIndex(index);
    // As the connect button does; a failure is also shown in the window.
    app_.connect_device();
    if (!app_.vna()->connected()) {
        throw IoError("cannot connect to the instrument on " + port);
    }
}

void RemoteControl::closeDevice() {
    if (app_.vna()->connected()) {
        app_.disconnect_device();
    }
}

std::shared_ptr<VNA> RemoteControl::device() const {
    return app_.vna();
}

std::string RemoteControl::devicePort() const {
    const auto iface = app_.currentInterface();
    return iface ? iface->port().value_or("") : std::string();
}

Sweep& RemoteControl::sweepRecord() {
    return app_.sweep();
}

void RemoteControl::sweepRecordChanged() {
    SweepControl& control = *app_.sweep_control;
    const Sweep settings = app_.sweep().lockedCopy();
    control.set_start(settings.start);
    control.set_end(settings.end);
    control.set_segments(settings.segments);
    control.update_center_span();
    control.update_step_size();
    // The fields write the record as they change; it keeps what the script put in force.
    QMutexLocker lock(&app_.sweep().lock);
    app_.sweep().start = settings.start;
    app_.sweep().end = settings.end;
    app_.sweep().points = settings.points;
    app_.sweep().segments = settings.segments;
}

double RemoteControl::attenuation() const {
    return app_.s21att();
}

std::shared_ptr<Calibration> RemoteControl::calibration() const {
    return app_.calibration();
}

void RemoteControl::loadCalibration(const std::string& path) {
    // Read into one of its own: the active calibration stays unless the file's is complete.
    auto loaded = std::make_shared<Calibration>();
    loaded->load(QString::fromStdString(path));
    if (!loaded->isValid1Port()) {
        throw ValueError(path + " holds no complete calibration");
    }
    loaded->calc_corrections();
    app_.setCalibration(loaded);
}

void RemoteControl::saveCalibration(const std::string& path) {
    const auto cal = app_.calibration();
    if (!cal || !cal->isValid1Port()) {
        throw ValueError("no calibration to save");
    }
    cal->save(QString::fromStdString(path));
}

void RemoteControl::resetCalibration() {
    app_.setCalibration(std::make_shared<Calibration>());
}
