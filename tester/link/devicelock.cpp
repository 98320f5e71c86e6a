#include "devicelock.h"

#include <QDebug>
#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

DeviceLock::~DeviceLock()
{
    release();
}

QString DeviceLock::systemLocation(const QString &portName)
{
    if (portName.startsWith(QLatin1Char('/')) || portName.startsWith(QLatin1String("./"))
        || portName.startsWith(QLatin1String("../")))
        return portName;
    return QStringLiteral("/dev/") + portName;
}

DeviceLock::State DeviceLock::take(const QString &portName)
{
    release();
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(systemLocation(portName));
    // Opened as the port will be, so that the answers match: EBUSY is a
    // terminal in another program's exclusive mode. Non-blocking, so that a
    // modem line without carrier does not hold the open up; close-on-exec, so
    // that a program started meanwhile does not inherit the lock.
    const int descriptor = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        switch (errno) {
        case EBUSY:
            return Busy;
        case EACCES:
        case EPERM:
            return NoPermission;
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return Missing;
        default:
            qDebug().noquote() << "cannot open" << portName << ::strerror(errno);
            return Failed;
        }
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        ::close(descriptor);
        if (why == EWOULDBLOCK)
            return Busy;
        qDebug().noquote() << "cannot lock" << portName << ::strerror(why);
        return Failed;
    }
    fd = descriptor;
    return Held;
#else
    Q_UNUSED(portName)
    return Held; // the system's own open is exclusive there
#endif
}

void DeviceLock::release()
{
#ifdef Q_OS_UNIX
    if (fd < 0)
        return;
    ::flock(fd, LOCK_UN);
    ::close(fd);
    fd = -1;
#endif
}
