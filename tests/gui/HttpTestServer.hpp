#pragma once
// A small HTTP server on 127.0.0.1 for the update check. Each test says how it answers:
// a status and a body, never, or with an answer that does not end.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <memory>

class HttpTestServer : public QObject {
public:
    enum class Mode { Answer, NeverAnswer, Endless };

    HttpTestServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, &HttpTestServer::accept);
    }
    bool listening() const { return server_.isListening(); }
    QUrl url(const QString& path = QStringLiteral("/VERSION.txt")) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }

    void answer(int status, const QByteArray& body, const QByteArray& reason = "OK") {
        mode_ = Mode::Answer;
        status_ = status;
        body_ = body;
        reason_ = reason;
    }
    void neverAnswer() { mode_ = Mode::NeverAnswer; }
    // Headers without a length, then data for as long as the client reads.
    void endless() { mode_ = Mode::Endless; }

    // The User-Agent of every request received.
    QList<QByteArray> userAgents;
    // Bytes sent by the endless answer before the client went away.
    qint64 endlessBytesSent = 0;
    // The endless answer's connection has closed: nothing more is sent on it.
    bool endlessEnded = false;

    // A location where nothing listens: connections to it are refused.
    static QUrl refusingUrl() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return QUrl(QStringLiteral("http://127.0.0.1:%1/VERSION.txt").arg(port));
    }

private:
    void accept() {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            auto request = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
                *request += socket->readAll();
                const qsizetype end = request->indexOf("\r\n\r\n");
                if (end < 0) {
                    return;
                }
                for (const QByteArray& line : request->left(end).split('\n')) {
                    if (line.toLower().startsWith("user-agent:")) {
                        userAgents.append(line.mid(11).trimmed());
                    }
                }
                request->clear();
                respond(socket);
            });
        }
    }

    void respond(QTcpSocket* socket) {
        switch (mode_) {
        case Mode::NeverAnswer:
            return;
        case Mode::Answer:
            socket->write("HTTP/1.1 " + QByteArray::number(status_) + " " + reason_ +
                          "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                          QByteArray::number(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_);
            socket->disconnectFromHost();
            return;
        case Mode::Endless: {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
            connect(socket, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
                endlessEnded = endlessEnded || state == QAbstractSocket::UnconnectedState;
            });
            auto* timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [this, socket] {
                // Bounded even if the client never gave up, so a broken check cannot fill memory.
                if (socket->state() != QAbstractSocket::ConnectedState ||
                    endlessBytesSent > 64 * 1024 * 1024) {
                    socket->abort();
                    return;
                }
                if (socket->bytesToWrite() < 256 * 1024) {
                    const QByteArray line = "VERSION = '9.9.9' and more of the same, again and again\n";
                    const QByteArray chunk = line.repeated(256);
                    socket->write(chunk);
                    endlessBytesSent += chunk.size();
                }
            });
            timer->start(2);
            return;
        }
        }
    }

    QTcpServer server_;
    Mode mode_ = Mode::Answer;
    int status_ = 200;
    QByteArray body_;
    QByteArray reason_ = "OK";
};
