#include "singleinstance.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace
{
// One line, the path in percent-encoded UTF-8; the running copy answers "ok"
// or, while it cannot take a file, "busy".
constexpr int MaxPathBytes = 64 * 1024;
const QByteArray Acknowledgement("ok\n");
const QByteArray BusyAnswer("busy\n");

uint currentUserId()
{
#ifdef Q_OS_UNIX
    return uint(::geteuid());
#else
    return 0;
#endif
}
} // namespace

SingleInstance::SingleInstance(const QString &key, QObject *parent)
    : QObject(parent)
{
    dir = choosePrivateFolder();
    if (dir.isEmpty()) {
        qWarning() << "no private runtime folder: running without the single-instance lock and"
                      " without hand-over of files opened from the desktop";
        return;
    }
    path = dir + QLatin1Char('/') + key + QStringLiteral(".lock");
    socket = dir + QLatin1Char('/') + key + QStringLiteral(".socket");
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::isPrivateFolder(const FolderFacts &facts, uint userId)
{
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    return facts.isDir && facts.ownerId == userId && (facts.permissions & others) == 0
        && (facts.permissions & owner) == owner;
}

SingleInstance::FolderFacts SingleInstance::factsOf(const QString &folder)
{
    FolderFacts facts;
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.exists())
        return facts;
    facts.isDir = info.isDir();
    facts.ownerId = info.ownerId();
    facts.permissions = info.permissions();
    return facts;
}

QString SingleInstance::choosePrivateFolder()
{
    const uint me = currentUserId();
    // The session's runtime folder; without one (no XDG_RUNTIME_DIR), a folder of
    // our own in the user's cache, made closed to others. Never a shared folder.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (isPrivateFolder(factsOf(runtime), me))
        return runtime;
    if (!runtime.isEmpty())
        qWarning().noquote() << "runtime folder" << runtime << "is not private to this user: not used";
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        return QString();
    const QString own = cache + QStringLiteral("/kvr-tester");
    if (!QFileInfo::exists(own) && QDir().mkpath(own))
        QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (isPrivateFolder(factsOf(own), me))
        return own;
    qWarning().noquote() << "folder" << own << "is not private to this user: not used";
    return QString();
}

bool SingleInstance::acquire()
{
    if (dir.isEmpty())
        return true; // nothing safe to lock: run, alone or not
    lock = std::make_unique<QLockFile>(path);
    // Never stale by age: only a dead owner frees the lock.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return false;
    listen();
    return true;
}

bool SingleInstance::isListening() const
{
    return server && server->isListening();
}

void SingleInstance::listen()
{
    // We hold the lock, so a socket file left there belongs to a copy that died.
    QLocalServer::removeServer(socket);
    if (!server) {
        server = new QLocalServer(this);
        server->setSocketOptions(QLocalServer::UserAccessOption);
        server->setMaxPendingConnections(MaxPeers);
        connect(server, &QLocalServer::newConnection, this, &SingleInstance::acceptPeers);
    }
    if (!server->listen(socket)) {
        qWarning().noquote() << "cannot listen on" << socket << server->errorString()
                             << "- files opened from the desktop will not reach this copy";
    }
}

void SingleInstance::acceptPeers()
{
    while (QLocalSocket *peer = server->nextPendingConnection()) {
        if (peers >= MaxPeers) {
            qDebug() << "hand-over refused: too many connections at once";
            peer->abort();
            peer->deleteLater();
            continue;
        }
        ++peers;
        connect(peer, &QObject::destroyed, this, [this] {
            --peers;
            // A failed accept (no descriptor left) closes the server; open it again.
            if (server && !server->isListening())
                listen();
        });
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        auto *deadline = new QTimer(peer);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, peer, [peer] {
            qDebug() << "hand-over connection closed: no message in time";
            peer->abort();
            peer->deleteLater();
        });
        deadline->start(PeerTimeoutMs);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] { readHandOver(peer); });
        if (peer->bytesAvailable() > 0)
            readHandOver(peer);
    }
}

void SingleInstance::readHandOver(QLocalSocket *peer)
{
    if (!peer->canReadLine()) {
        // A peer that sends no line end within the bound is not one of ours.
        if (peer->bytesAvailable() > MaxPathBytes) {
            peer->abort();
            peer->deleteLater();
        }
        return;
    }
    for (QTimer *deadline : peer->findChildren<QTimer *>())
        deadline->stop();
    const QString file
        = QString::fromUtf8(QByteArray::fromPercentEncoding(peer->readLine(MaxPathBytes).trimmed()));
    // Bringing the window up is always safe; a file is not while a dialog is
    // open (it would change what that dialog works on).
    const bool take = file.isEmpty() || !acceptCheck || acceptCheck();
    peer->write(take ? Acknowledgement : BusyAnswer);
    peer->flush();
    peer->disconnectFromServer();
    if (!take) {
        qDebug().noquote() << "hand-over of" << file << "refused: a dialog is open";
        return;
    }
    if (file.isEmpty())
        emit raiseRequested();
    else
        emit fileReceived(file);
}

SingleInstance::Answer SingleInstance::handOver(const QString &filePath, int timeoutMs) const
{
    if (socket.isEmpty())
        return Answer::NoAnswer;
    QLocalSocket peer;
    peer.connectToServer(socket);
    if (!peer.waitForConnected(timeoutMs))
        return Answer::NoAnswer;
    // Percent-encoded, so that no character of a file name can end the line early.
    const QByteArray line = filePath.isEmpty()
        ? QByteArray()
        : QFileInfo(filePath).absoluteFilePath().toUtf8().toPercentEncoding("/");
    peer.write(line + '\n');
    if (!peer.waitForBytesWritten(timeoutMs))
        return Answer::NoAnswer;
    QByteArray answer;
    while (!answer.contains('\n') && peer.waitForReadyRead(timeoutMs))
        answer += peer.readAll();
    if (answer == Acknowledgement)
        return Answer::Accepted;
    return answer == BusyAnswer ? Answer::Busy : Answer::NoAnswer;
}
