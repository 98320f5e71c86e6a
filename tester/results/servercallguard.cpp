/*
 * Bounds blocking calls on a server socket from a watcher thread that the constructor starts.
 * arm() records the socket and a deadline under the mutex and wakes the watcher, which waits until
 * that deadline and shuts the socket down if the same arm is still in force. disarm() clears the
 * socket so that a finished call is left alone. abort() sets a flag that stays set and cuts off
 * the current armed socket and every later one. The destructor sets m_ending and joins the thread.
 */
#include "servercallguard.h"

#include <QDebug>

#include <sys/socket.h>

ServerCallGuard::ServerCallGuard(int boundMs)
    : m_boundMs(boundMs)
    , m_thread([this] { watch(); })
{
}

ServerCallGuard::~ServerCallGuard()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void ServerCallGuard::setBound(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_boundMs = ms;
}

void ServerCallGuard::arm(int fd)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fd = fd;
        // The bound is read when the call is armed, so setBound() only affects calls armed after
        // it.
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_boundMs);
        if (m_aborted && fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
    }
    m_wake.notify_all();
}

void ServerCallGuard::disarm()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fd = -1;
}

void ServerCallGuard::abort()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_aborted = true;
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
    }
    m_wake.notify_all();
}

bool ServerCallGuard::aborted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_aborted;
}

void ServerCallGuard::watch()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_ending) {
        if (m_fd < 0) {
            m_wake.wait(lock);
            continue;
        }
        const int fd = m_fd;
        const auto deadline = m_deadline;
        // Comparing fd and deadline separates a real time-out from a stale one: if the call was
        // disarmed or armed again during the wait, nothing is cut and the loop starts over with
        // the new state.
        if (m_wake.wait_until(lock, deadline) == std::cv_status::timeout && m_fd == fd
            && m_deadline == deadline) {
            // The socket stays open (the driver closes it); shut down, it wakes the waiting call.
            qWarning() << "results: the server did not answer within" << m_boundMs << "ms; call cut off";
            ::shutdown(fd, SHUT_RDWR);
            m_fd = -1;
        }
    }
}
