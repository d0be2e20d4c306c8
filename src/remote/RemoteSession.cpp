#include "RemoteSession.hpp"

#include "RemoteBackend.hpp"

#include <QTcpSocket>
#include <algorithm>
#include <iterator>

namespace {

constexpr qint64 READ_CHUNK = qint64(64) << 10;
// What Qt may hold for us beyond READ_CHUNK while we do not read; the kernel and TCP hold the rest.
constexpr qint64 SOCKET_READ_BUFFER = qint64(256) << 10;

} // namespace

RemoteSession::RemoteSession(QTcpSocket* socket, RemoteBackend& backend, QObject* parent)
    : QObject(parent)
    , socket_(socket)
    , executor_(backend)
    , peer_(socket->peerAddress().toString() + ":" + QString::number(socket->peerPort())) {
    socket_->setParent(this);
    socket_->setReadBufferSize(SOCKET_READ_BUFFER);
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket_, &QTcpSocket::readyRead, this, &RemoteSession::pump);
    connect(socket_, &QTcpSocket::disconnected, this, &RemoteSession::onDisconnected);
    connect(&backend, &RemoteBackend::acquisitionChanged, this, [this] {
        executor_.acquisitionChanged();
        pump();
    });
    connect(&backend, &RemoteBackend::deviceLost, this, [this](const QString& reason) {
        executor_.deviceLost(reason.toStdString());
        pump();
    });
    // Bytes may have arrived before the connections above.
    QMetaObject::invokeMethod(this, &RemoteSession::pump, Qt::QueuedConnection);
}

void RemoteSession::abort() {
    if (closed_) {
        return;
    }
    socket_->abort();
    onDisconnected();
}

void RemoteSession::onDisconnected() {
    if (closed_) {
        return;
    }
    closed_ = true;
    queue_.clear();
    emit closed();
    deleteLater();
}

void RemoteSession::pump() {
    // A backend call made from here may signal acquisitionChanged at once, which pumps again.
    if (pumping_ || closed_) {
        return;
    }
    pumping_ = true;
    while (!closed_ && runQueue()) {
        if (inputOffset_ == input_.size()) {
            input_.resize(READ_CHUNK);
            const qint64 n = socket_->read(input_.data(), READ_CHUNK);
            input_.resize(n > 0 ? static_cast<size_t>(n) : 0);
            inputOffset_ = 0;
            if (n <= 0) {
                break;
            }
        }
        if (takeLine()) {
            endLine();
        }
    }
    pumping_ = false;
}

bool RemoteSession::runQueue() {
    while (!queue_.empty() && !closed_) {
        if (executor_.mustWait(queue_.front())) {
            return false;
        }
        Scpi::ParsedCommand command = std::move(queue_.front());
        queue_.pop_front();
        // A query whose reply could not be queued is not carried out either: *ESR? keeps the
        // register for a client that reads again, and a flood of queries costs no formatting.
        if (command.spec != nullptr && command.spec->query && socket_->bytesToWrite() > MAX_QUEUED_OUTPUT) {
            executor_.replyLost(command);
            continue;
        }
        if (auto text = executor_.execute(command)) {
            reply(std::move(*text));
        }
    }
    return !closed_;
}

bool RemoteSession::takeLine() {
    const std::string_view rest = std::string_view(input_).substr(inputOffset_);
    const size_t lf = rest.find('\n');
    const std::string_view piece = rest.substr(0, lf);
    inputOffset_ += lf == std::string_view::npos ? rest.size() : lf + 1;
    if (!lineTooLong_) {
        // One byte of room for the CR that ends a line written with CR LF: the cap counts the
        // line without its line end.
        if (line_.size() + piece.size() > Scpi::MAX_LINE_BYTES + 1) {
            lineTooLong_ = true;
            std::string().swap(line_);
        } else {
            line_.append(piece);
        }
    }
    return lf != std::string_view::npos;
}

void RemoteSession::endLine() {
    if (lineTooLong_) {
        lineTooLong_ = false;
        executor_.lineTooLong();
        return;
    }
    std::string_view line = line_;
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    if (line.size() > Scpi::MAX_LINE_BYTES) {
        line_.clear();
        executor_.lineTooLong();
        return;
    }
    std::ranges::move(Scpi::parseLine(line), std::back_inserter(queue_));
    line_.clear();
    if (line_.capacity() > size_t(READ_CHUNK)) {
        std::string().swap(line_);
    }
}

void RemoteSession::reply(std::string text) {
    text += '\n';
    socket_->write(text.data(), static_cast<qint64>(text.size()));
    // Hands what the kernel takes to it now, instead of at the next turn of the event loop.
    socket_->flush();
}
