#include "singleinstance.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace
{
// One line, the path in percent-encoded UTF-8; the running copy answers "ok".
constexpr int MaxPathBytes = 64 * 1024;
const QByteArray Acknowledgement("ok\n");
} // namespace

SingleInstance::SingleInstance(const QString &key, QObject *parent)
    : QObject(parent)
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    path = dir + QLatin1Char('/') + key + QStringLiteral(".lock");
    socket = dir + QLatin1Char('/') + key + QStringLiteral(".socket");
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::acquire()
{
    lock = std::make_unique<QLockFile>(path);
    // Never stale by age: only a dead owner frees the lock.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return false;
    listen();
    return true;
}

void SingleInstance::listen()
{
    // We hold the lock, so a socket file left there belongs to a copy that died.
    QLocalServer::removeServer(socket);
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socket)) {
        qWarning().noquote() << "cannot listen on" << socket << server->errorString()
                             << "- files opened from the desktop will not reach this copy";
        return;
    }
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::readHandOver);
}

void SingleInstance::readHandOver()
{
    while (QLocalSocket *peer = server->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
            if (!peer->canReadLine()) {
                // A peer that sends no line end within the bound is not one of ours.
                if (peer->bytesAvailable() > MaxPathBytes)
                    peer->abort();
                return;
            }
            const QString file
                = QString::fromUtf8(QByteArray::fromPercentEncoding(peer->readLine(MaxPathBytes).trimmed()));
            peer->write(Acknowledgement);
            peer->flush();
            peer->disconnectFromServer();
            if (!file.isEmpty())
                emit fileReceived(file);
        });
    }
}

bool SingleInstance::handOver(const QString &filePath, int timeoutMs) const
{
    QLocalSocket peer;
    peer.connectToServer(socket);
    if (!peer.waitForConnected(timeoutMs))
        return false;
    // Percent-encoded, so that no character of a file name can end the line early.
    peer.write(QFileInfo(filePath).absoluteFilePath().toUtf8().toPercentEncoding("/") + '\n');
    if (!peer.waitForBytesWritten(timeoutMs))
        return false;
    QByteArray answer;
    while (!answer.contains('\n') && peer.waitForReadyRead(timeoutMs))
        answer += peer.readAll();
    return answer == Acknowledgement;
}
