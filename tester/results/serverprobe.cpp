/*
 * Checks whether a PostgreSQL server answers at a host and port within a time limit, without
 * logging in. It connects a non-blocking socket, sends the SSL request and accepts a one-byte
 * reply of 'S', 'N' or 'E' as a PostgreSQL answer. An empty host, or one starting with '/', names
 * a Unix socket folder; any other host is resolved with getaddrinfo, and each address is tried in
 * turn. Every wait polls in short steps, so setting the abort flag ends it within one step. A
 * single clock covers all attempts, so timeoutMs bounds the whole probe rather than each address.
 */
#include "serverprobe.h"

#include <QElapsedTimer>
#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
const int kStepMs = 50;

// Closes fd when it goes out of scope, so every early return releases the socket.
struct Socket {
    int fd = -1;
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// Waits for events on fd in short steps; false on time-out or abort.
bool waitFor(int fd, short events, const QElapsedTimer &clock, int timeoutMs, const std::atomic_bool &abort)
{
    while (!abort.load() && clock.elapsed() < timeoutMs) {
        pollfd p { fd, events, 0 };
        // Each poll waits for at most one step or the time that is left. For example, with 1000 ms
        // allowed and 980 ms elapsed, it waits 20 ms. A zero result, or EINTR, goes round the loop
        // again.
        const int n = ::poll(&p, 1, int(qMin<qint64>(kStepMs, timeoutMs - clock.elapsed())));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
    return false;
}

bool ask(int fd, const sockaddr *address, socklen_t length, const QElapsedTimer &clock, int timeoutMs,
    const std::atomic_bool &abort, QString *error)
{
    // A non-blocking connect normally reports EINPROGRESS, or EAGAIN on a Unix socket whose
    // backlog is full. The socket becomes writable when the connect completes, and SO_ERROR then
    // tells whether it succeeded.
    if (::connect(fd, address, length) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN)
            return fail(error, QString::fromLocal8Bit(std::strerror(errno)));
        if (!waitFor(fd, POLLOUT, clock, timeoutMs, abort))
            return fail(error, QStringLiteral("no connection within %1 ms").arg(timeoutMs));
        int soError = 0;
        socklen_t size = sizeof soError;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &size);
        if (soError != 0)
            return fail(error, QString::fromLocal8Bit(std::strerror(soError)));
    }
    // The SSL request: length 8, code 1234.5679.
    uchar request[8];
    qToBigEndian<quint32>(8, request);
    qToBigEndian<quint32>(80877103, request + 4);
    // MSG_NOSIGNAL stops a peer that has already closed from raising SIGPIPE. A partial send
    // counts as a failure.
    if (::send(fd, request, sizeof request, MSG_NOSIGNAL) != sizeof request)
        return fail(error, QString::fromLocal8Bit(std::strerror(errno)));
    if (!waitFor(fd, POLLIN, clock, timeoutMs, abort))
        return fail(error,
            QStringLiteral("the server took the connection but did not answer within %1 ms").arg(timeoutMs));
    char reply = 0;
    if (::recv(fd, &reply, 1, 0) != 1)
        return fail(error, QStringLiteral("the server closed the connection without an answer"));
    if (reply != 'S' && reply != 'N' && reply != 'E')
        return fail(error, QStringLiteral("the server's answer is not PostgreSQL's"));
    return true;
}
} // namespace

namespace ServerProbe
{
bool answers(const QString &host, int port, int timeoutMs, const std::atomic_bool &abort, QString *error)
{
    QElapsedTimer clock;
    clock.start();
    if (host.isEmpty() || host.startsWith(QLatin1Char('/'))) {
        // With no host, the default folder is used. Port 5432 gives the path
        // <folder>/.s.PGSQL.5432.
        const QByteArray path = (host.isEmpty() ? QStringLiteral("/var/run/postgresql") : host).toLocal8Bit()
            + "/.s.PGSQL." + QByteArray::number(port);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The comparison uses >= so that one byte is left for the terminating zero, which the
        // zero-initialised address already holds.
        if (size_t(path.size()) >= sizeof address.sun_path)
            return fail(error, QStringLiteral("socket path too long"));
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        Socket s;
        s.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        return s.fd >= 0
            && ask(s.fd, reinterpret_cast<const sockaddr *>(&address), sizeof address, clock, timeoutMs,
                abort, error);
    }
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int status
        = ::getaddrinfo(host.toLocal8Bit().constData(), QByteArray::number(port).constData(), &hints, &found);
    if (status != 0)
        return fail(error, QString::fromLocal8Bit(::gai_strerror(status)));
    bool ok = false;
    // The loop stops at the first address that answers. If none answers, error keeps the message
    // from the last attempt that set one.
    for (addrinfo *a = found; a && !ok && !abort.load(); a = a->ai_next) {
        Socket s;
        s.fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        ok = s.fd >= 0 && ask(s.fd, a->ai_addr, a->ai_addrlen, clock, timeoutMs, abort, error);
    }
    ::freeaddrinfo(found);
    return ok;
}
} // namespace ServerProbe
