#pragma once
// One client's connection: LF-terminated lines in, replies out, bounded both ways.
//
// Input is read only while commands can run: while *WAI or *OPC? waits, the bytes stay in the
// socket and TCP holds the client back. A line over MAX_LINE_BYTES is dropped whole as it
// streams by. Replies queue in the socket while fewer than MAX_QUEUED_OUTPUT bytes wait
// unread; a query beyond that is dropped unanswered and raises the query error, so a client
// that stops reading costs neither memory nor time of anyone else.
#include "ScpiExecutor.hpp"
#include "ScpiParser.hpp"

#include <QObject>
#include <deque>
#include <string>

class QTcpSocket;
class RemoteBackend;

class RemoteSession : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 MAX_QUEUED_OUTPUT = qint64(16) << 20;

    // Takes over the socket (it becomes a child of this session).
    RemoteSession(QTcpSocket* socket, RemoteBackend& backend, QObject* parent = nullptr);

    QString peer() const { return peer_; }
    // Drops the connection at once, without waiting for queued replies.
    void abort();

signals:
    // The client went away or the connection was aborted; the session deletes itself later.
    void closed();

private:
    void pump();
    // Runs queued commands until one must wait; false when it must.
    bool runQueue();
    // Hands bytes to the current line; false when the buffer held no line end.
    bool takeLine();
    void endLine();
    void reply(std::string text);
    void onDisconnected();

    QTcpSocket* socket_;
    ScpiExecutor executor_;
    QString peer_;
    std::string input_;      // read from the socket, not yet split into lines
    size_t inputOffset_ = 0; // where the unsplit part of input_ begins
    std::string line_;
    bool lineTooLong_ = false;
    std::deque<Scpi::ParsedCommand> queue_;
    bool pumping_ = false;
    bool closed_ = false;
};
