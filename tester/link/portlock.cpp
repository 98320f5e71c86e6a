/*
 * Finds and reads the lock file the serial library makes for a port, in order to explain a refused
 * open. fileOf maps a port name to a lock path. holderOf reads that file for the locking pid and
 * for whether that process has ended. explain turns the result into a log line naming the pid, or
 * the file's owner when the process is gone.
 */
#include "portlock.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <pwd.h>
#endif

namespace
{
// The folders the serial port library looks at, in its order.
QStringList lockFolders()
{
    // The order matters: fileOf takes the first folder that qualifies.
    return { QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"), QStringLiteral("/var/spool/locks"),
        QStringLiteral("/var/spool/uucp"), QStringLiteral("/tmp"), QStringLiteral("/var/tmp"),
        QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock"),
        QStandardPaths::writableLocation(QStandardPaths::TempLocation) };
}

bool processHasEnded(qint64 pid)
{
#ifdef Q_OS_UNIX
    // Signal 0 only checks the pid. ESRCH means there is no such process, while a refusal such as
    // EPERM counts as still alive. Outside Unix, a process is never reported as ended.
    return pid > 0 && ::kill(pid_t(pid), 0) == -1 && errno == ESRCH;
#else
    Q_UNUSED(pid)
    return false;
#endif
}

QString userName(uint id)
{
#ifdef Q_OS_UNIX
    if (const passwd *entry = ::getpwuid(uid_t(id)))
        return QString::fromLocal8Bit(entry->pw_name);
#endif
    // Falls back to the numeric id when no such user is known, or outside Unix.
    return QString::number(id);
}
} // namespace

QString PortLock::fileOf(const QString &portName)
{
    QString name = portName;
    // For "/dev/ttyUSB0" the prefix is dropped, giving "LCK..ttyUSB0"; "/dev/serial/x" becomes
    // "LCK..serial_x" because slashes turn into underscores.
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const QString &folder : lockFolders()) {
        const QString path = folder + QStringLiteral("/LCK..") + name;
        const QFileInfo info(folder);
        // A folder qualifies when it is readable and either already holds this lock or is
        // writable, so the library could make one there.
        if (info.isReadable() && (QFile::exists(path) || info.isWritable()))
            return path;
    }
    return QString();
}

PortLock::Holder PortLock::holderOf(const QString &portName)
{
    Holder holder;
    const QString path = fileOf(portName);
    QFile file(path);
    // With no folder or no file, the result is an empty Holder: path empty and pid 0.
    if (path.isEmpty() || !file.exists())
        return holder;
    holder.path = path;
    holder.ownerId = QFileInfo(path).ownerId();
    // A file that cannot be read still reports its path and owner, with pid 0.
    if (!file.open(QIODevice::ReadOnly))
        return holder;
    // The library's own form is "pid\napp\nhost\n"; older programs write the
    // pid alone, padded to ten characters.
    const QList<QByteArray> lines = file.read(4096).split('\n');
    bool ok = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
    // A pid that does not parse, or is not positive, leaves pid at 0, so the lock counts as held
    // with no process named.
    if (!ok || pid <= 0)
        return holder;
    holder.pid = pid;
    const QString host = QString::fromUtf8(lines.value(2).trimmed());
    // A lock naming another host on its third line is never judged gone, since its pid means
    // nothing here; an empty host counts as this machine.
    holder.processGone = (host.isEmpty() || host == QSysInfo::machineHostName()) && processHasEnded(pid);
    return holder;
}

QString PortLock::explain(const QString &portName)
{
    const Holder holder = holderOf(portName);
    if (holder.path.isEmpty())
        return QString();
    // Not gone covers both a live process and a file that names no pid.
    if (!holder.processGone) {
        return holder.pid > 0
            ? QStringLiteral("%1 is locked by process %2 (%3)").arg(portName).arg(holder.pid).arg(holder.path)
            : QStringLiteral("%1 is locked (%2)").arg(portName, holder.path);
    }
    return QStringLiteral("%1 is locked by %2, left by process %3, which has ended; the file belongs to "
                          "user %4, so only that user or an administrator can remove it")
        .arg(portName, holder.path)
        .arg(holder.pid)
        .arg(userName(holder.ownerId));
}
