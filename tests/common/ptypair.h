#pragma once

// A pseudo-terminal pair for tests: the code under test opens slaveName()
// like a serial port; the test plays the instrument on the master side.

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

class PtyPair
{
public:
    PtyPair()
    {
        int slave = -1;
        char name[64] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        termios t;
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        // Keep our own slave open so the master sees no hang-up while the client reopens.
        keepSlave = slave;
        slavePath = QString::fromLatin1(name);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPair() { close(); }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isValid() const { return master >= 0; }
    QString slaveName() const { return slavePath; }
    // A name for the slave short enough for the probe's 11 bytes whatever its
    // number (/dev/pts/100 and up are not): a link of this pair's own,
    // /tmp/kvrN, made on first use and removed with the pair.
    QString shortName()
    {
        for (int n = 0; linkPath.isEmpty() && n < 1000; ++n) {
            const QString candidate = QStringLiteral("/tmp/kvr%1").arg(n);
            if (::symlink(slavePath.toLocal8Bit().constData(), candidate.toLocal8Bit().constData()) == 0)
                linkPath = candidate;
        }
        return linkPath;
    }
    int masterFd() const { return master; }

    bool write(const QByteArray &bytes)
    {
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0) {
                pollfd p { master, POLLOUT, 0 };
                ::poll(&p, 1, 100);
                continue;
            }
            done += n;
        }
        return true;
    }

    // Reads what arrives within timeoutMs, returning as soon as at least `atLeast` bytes are in.
    QByteArray read(int timeoutMs, int atLeast = 1)
    {
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            const int left = qMax(0, timeoutMs - int(timer.elapsed()));
            pollfd p { master, POLLIN, 0 };
            if (::poll(&p, 1, left) <= 0) {
                if (left == 0)
                    break;
                continue;
            }
            char buf[4096];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0)
                out.append(buf, int(n));
            else if (left == 0)
                break;
            if (out.size() >= atLeast && atLeast > 0)
                break;
        }
        return out;
    }

    void close()
    {
        if (!linkPath.isEmpty())
            ::unlink(linkPath.toLocal8Bit().constData());
        linkPath.clear();
        if (keepSlave >= 0)
            ::close(keepSlave);
        if (master >= 0)
            ::close(master);
        keepSlave = master = -1;
    }

private:
    int master = -1;
    int keepSlave = -1;
    QString slavePath;
    QString linkPath;
};
