/*
 * Turns SIGINT, SIGTERM and SIGHUP into Qt signals through a socket pair. The handler only writes
 * the signal number as one byte to the write end. A QSocketNotifier on the read end calls drain(),
 * which emits received() once per byte in the object's thread. The descriptors and saved handlers
 * live at file scope, so a second object while one is installed does nothing.
 */
#include "stopsignals.h"

#include <QDebug>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
constexpr int Handled[] = { SIGINT, SIGTERM, SIGHUP };
int fds[2] = { -1, -1 };
volatile sig_atomic_t writeEnd = -1;
struct sigaction previous[3];

void onStopSignal(int number)
{
    // write() may change errno, and the interrupted code must find its own value again.
    const int saved = errno;
    if (writeEnd >= 0) {
        const char byte = char(number);
        [[maybe_unused]] const ssize_t n = ::write(writeEnd, &byte, 1);
    }
    errno = saved;
}
} // namespace

StopSignals::StopSignals(QObject *parent)
    : QObject(parent)
{
    if (writeEnd >= 0) {
        qWarning("StopSignals: already installed");
        return;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) {
        qWarning("socketpair failed: stop signals end the program at once");
        return;
    }
    writeEnd = fds[1];
    notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &StopSignals::drain);
    struct sigaction sa = {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        sigaction(Handled[i], &sa, &previous[i]);
    active = true;
}

StopSignals::~StopSignals()
{
    if (!active)
        return;
    for (int i = 0; i < 3; ++i)
        sigaction(Handled[i], &previous[i], nullptr);
    // Cleared before the descriptors close, so a late signal makes the handler skip the write
    // instead of writing to a closed descriptor.
    writeEnd = -1;
    delete notifier;
    ::close(fds[0]);
    ::close(fds[1]);
    fds[0] = fds[1] = -1;
}

void StopSignals::drain()
{
    char numbers[16];
    const ssize_t n = ::read(fds[0], numbers, sizeof numbers);
    for (ssize_t i = 0; i < n; ++i)
        emit received(int(numbers[i]));
}

#else

StopSignals::StopSignals(QObject *parent)
    : QObject(parent)
{
}

StopSignals::~StopSignals() = default;

void StopSignals::drain() { }

#endif
