/*
 * Accepts TCP clients for the SCPI backend and keeps at most one session current. Each pending
 * connection becomes a RemoteSession child of the server, and the session held before it is
 * aborted first. Sessions report their own end through closed, whose handler clears session_ and
 * emits clientChanged, so close() only has to abort.
 */
#include "RemoteServer.hpp"

#include "RemoteSession.hpp"
#include "core/Errors.hpp"
#include "core/Logging.hpp"

#include <QTcpSocket>

namespace {

spdlog::logger& log() {
    static const auto logger = Logging::get("Remote");
    return *logger;
}

} // namespace

RemoteServer::RemoteServer(RemoteBackend& backend, QObject* parent)
    : QObject(parent)
    , backend_(backend) {
    connect(&server_, &QTcpServer::newConnection, this, &RemoteServer::acceptConnections);
}

RemoteServer::~RemoteServer() {
    close();
}

// Closes first, so a second call moves the server to the new address, dropping the current client
// even when the new listen then fails.
void RemoteServer::listen(const QHostAddress& address, quint16 port) {
    close();
    if (!server_.listen(address, port)) {
        throw IoError("Cannot listen on " + address.toString().toStdString() + " port " +
                      std::to_string(port) + ": " + server_.errorString().toStdString());
    }
    log().info("Listening on port {}", server_.serverPort());
    if (!address.isLoopback()) {
        log().warn("Remote control listens on {}: anyone who can reach this address can drive the instrument",
                   address.toString().toStdString());
    }
}

void RemoteServer::close() {
    const bool wasListening = server_.isListening();
    server_.close();
    if (session_) {
        session_->abort();
    }
    if (wasListening) {
        log().info("Remote control stopped");
    }
}

void RemoteServer::acceptConnections() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        auto* session = new RemoteSession(socket, backend_, this);
        if (session_) {
            log().info("Remote client {} replaced by {}", session_->peer().toStdString(),
                       session->peer().toStdString());
            // abort() emits closed synchronously, so the old session's handler has already cleared
            // session_ and emitted clientChanged before the new session is stored below.
            session_->abort();
        } else {
            log().info("Remote client {} connected", session->peer().toStdString());
        }
        session_ = session;
        connect(session, &RemoteSession::closed, this, [this, session] {
            if (session_ == session) {
                log().info("Remote client {} disconnected", session->peer().toStdString());
                session_ = nullptr;
            }
            emit clientChanged();
        });
        emit clientChanged();
    }
}
