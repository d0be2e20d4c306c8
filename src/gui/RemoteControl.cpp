/*
 * Runs the remote server over the window's own session as the settings say. apply() first takes
 * down what is running, checks port and address, then builds a backend on the session and a server
 * on that backend. A failure is kept in error_, which apply() returns and status() shows until the
 * next apply().
 */
#include "gui/RemoteControl.hpp"

#include "core/Logging.hpp"
#include "gui/Marker/Widget.hpp"
#include "gui/Tovalis.hpp"
#include "remote/RemoteServer.hpp"

#include <QHostAddress>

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
        backend_ = std::make_unique<SessionBackend>(app_.session());
        // Both callbacks ask the window at the time of a query, so nothing has to be pushed to the
        // backend when ports or limits change.
        backend_->setPortLister([this] { return app_.listedPorts(); });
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
            // The text is kept before stop() drops the half-started pair; stop() leaves error_
            // alone.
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
    // The server was built on a reference to the backend, so it goes first.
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
    // Tested first, because a failed start leaves no server and would otherwise read as "Off".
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
