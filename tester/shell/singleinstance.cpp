#include "singleinstance.h"

#include <QDir>
#include <QStandardPaths>

SingleInstance::SingleInstance(const QString &key)
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    path = dir + QLatin1Char('/') + key + QStringLiteral(".lock");
}

bool SingleInstance::acquire()
{
    lock = std::make_unique<QLockFile>(path);
    // Never stale by age: only a dead owner frees the lock.
    lock->setStaleLockTime(0);
    return lock->tryLock(0);
}
