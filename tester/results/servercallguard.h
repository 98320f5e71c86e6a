#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

// A bound on a blocking call to the results server, kept from outside the
// calling thread. Qt's PostgreSQL driver waits for a server's answer without a
// limit of its own; a server that is up but no longer answers (stopped,
// swapped out, behind a dead link whose peer still acknowledges) would hold the
// recorder's thread for good. When an armed call outlasts the bound, or on
// abort(), the guard shuts the connection's socket down, so the call returns
// with an error at once.
class ServerCallGuard
{
public:
    explicit ServerCallGuard(int boundMs);
    ~ServerCallGuard();
    ServerCallGuard(const ServerCallGuard &) = delete;
    ServerCallGuard &operator=(const ServerCallGuard &) = delete;

    void setBound(int ms);
    // Around each call on the connection whose socket is fd (-1: nothing to
    // guard). After abort() a call is cut off as soon as it is armed.
    void arm(int fd);
    void disarm();
    // Cuts off the call under way and every later one (the program is ending).
    void abort();
    bool aborted() const;

private:
    void watch();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_boundMs;
    int m_fd = -1;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_aborted = false;
    bool m_ending = false;
    std::thread m_thread;
};
