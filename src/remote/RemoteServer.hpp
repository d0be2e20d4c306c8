#pragma once
// The SCPI server: listens on one TCP port and serves one client at a time, as LibreVNA does.
// A new connection takes over: the client before it is disconnected, its unsent replies
// dropped. Each client starts with a clear event status register.
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

class RemoteBackend;
class RemoteSession;

class RemoteServer : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 DEFAULT_PORT = 19542;

    explicit RemoteServer(RemoteBackend& backend, QObject* parent = nullptr);
    ~RemoteServer() override;

    // Starts listening (port 0 picks a free one); IoError when the address or port cannot be
    // used. An address other than loopback is logged as a warning: anyone who reaches it can
    // drive the instrument.
    void listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = DEFAULT_PORT);
    // Stops listening and drops the client. Listening again is allowed.
    void close();

    bool isListening() const { return server_.isListening(); }
    quint16 port() const { return server_.serverPort(); }
    bool hasClient() const { return !session_.isNull(); }

signals:
    // For the window's status: a client connected, or the last one went away.
    void clientChanged();

private:
    void acceptConnections();

    RemoteBackend& backend_;
    QTcpServer server_;
    QPointer<RemoteSession> session_;
};
