// SPDX-License-Identifier: Apache-2.0
#include "single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>

#include <unistd.h>

namespace ivr::window {

namespace {
// Lets one copy per folder listen on a local socket and answer requests from later copies. The
// constructor must hold the folder's lock before it removes an old socket and listens;
// OnConnection then handles one line per connection through the handler. Ask is the other end: it
// derives the same server name and spends one deadline across connecting, writing and reading.
constexpr int kMaxRequest = 4096; // bytes of one request line
constexpr int kRetryMs = 50;
} // namespace

QString SingleInstance::ServerName(const std::string& programFolder) {
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(programFolder), QCryptographicHash::Sha256)
            .toHex();
    // The user ID keeps users apart; 16 hex digits of the hash keep the name short and free of
    // path characters. The folder is hashed as spelled, so both copies must pass the identical
    // string.
    return QStringLiteral("ivrdesk-%1-%2").arg(getuid()).arg(QString::fromLatin1(hash.left(16)));
}

SingleInstance::SingleInstance(const std::string& programFolder, QObject* parent)
    : QObject(parent), name_(ServerName(programFolder)), lock_(std::make_unique<ConsoleLock>(programFolder)) {
    if (!lock_->Acquired())
        return;
    // The lock says no other copy runs: a socket left by a crashed one goes.
    QLocalServer::removeServer(name_);
    auto* server = new QLocalServer(this);
    // Has to be set before listen, which creates the socket with these access rights.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name_)) {
        delete server;
        return;
    }
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
}

SingleInstance::~SingleInstance() {
    if (server_)
        server_->close();
}

void SingleInstance::OnConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // The server owns its sockets, so without this each finished one would stay until the
        // server goes.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A request may arrive in pieces: it stays buffered until its newline comes, and a
            // peer that sends more than kMaxRequest bytes without one is cut off.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxRequest)
                    socket->abort();
                return;
            }
            const QString request = QString::fromUtf8(socket->readLine(kMaxRequest)).trimmed();
            const QString answer = handler_ ? handler_(request) : QStringLiteral("error: not ready");
            socket->write(answer.toUtf8() + '\n');
            // Closes only after the pending answer has been written.
            socket->disconnectFromServer();
        });
    }
}

std::optional<QString> SingleInstance::Ask(const std::string& programFolder, const QString& request,
                                           int timeoutMs) {
    // The first copy may hold the lock and not listen yet: try until the deadline.
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(ServerName(programFolder));
        // The lower bound keeps out a negative time, which Qt takes as waiting without limit.
        if (socket.waitForConnected(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0))))
            break;
        if (deadline.hasExpired())
            return std::nullopt;
        // A refused connection returns at once; the pause keeps the loop from spinning.
        QThread::msleep(kRetryMs);
    }
    socket.write(request.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1))))
        return std::nullopt;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1))))
            return std::nullopt;
    return QString::fromUtf8(socket.readLine(kMaxRequest)).trimmed();
}

} // namespace ivr::window
