#include "ptyport.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

PtyPort::~PtyPort()
{
    close();
    dropAlias();
}

void PtyPort::dropAlias()
{
    if (!alias_.isEmpty())
        ::unlink(QFile::encodeName(alias_).constData());
    alias_.clear();
}

namespace
{
// Where a stable link points while its simulator is unplugged: it exists (so
// no other simulator takes the link for a stale one and reuses the name) and
// does not open as a terminal.
const char *const ParkedTarget = "/dev/null";
} // namespace

void PtyPort::repointAlias(const QString &target)
{
    if (alias_.isEmpty())
        return;
    const QByteArray next = QFile::encodeName(alias_ + QStringLiteral(".%1").arg(::getpid()));
    ::unlink(next.constData());
    if (::symlink(QFile::encodeName(target).constData(), next.constData()) != 0
        || ::rename(next.constData(), QFile::encodeName(alias_).constData()) != 0)
        ::unlink(next.constData());
}

void PtyPort::makeAlias()
{
    constexpr int probePayload = 11;
    if ((!stable_ && path_.toUtf8().size() <= probePayload) || !alias_.isEmpty())
        return;
    const QByteArray target = QFile::encodeName(path_);
    for (int n = 0; n < 1000; ++n) {
        const QString candidate = QStringLiteral("/tmp/kvr%1").arg(n);
        const QByteArray path = QFile::encodeName(candidate);
        // A link left by a simulator that was killed points at a terminal that is gone.
        struct stat st;
        if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(path.constData(), &st) != 0)
            ::unlink(path.constData());
        if (::symlink(target.constData(), path.constData()) == 0) {
            alias_ = candidate;
            return;
        }
    }
}

bool PtyPort::openPair(Pair *pair, QString *error)
{
    char name[128] = {};
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        if (error)
            *error = QStringLiteral("openpty failed: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    termios tio;
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    pair->master = master;
    pair->slave = slave;
    pair->path = QString::fromLocal8Bit(name);
    return true;
}

void PtyPort::closePair(Pair *pair)
{
    if (pair->slave >= 0)
        ::close(pair->slave);
    if (pair->master >= 0)
        ::close(pair->master);
    pair->slave = pair->master = -1;
}

void PtyPort::adopt(const Pair &pair)
{
    master_ = pair.master;
    slave_ = pair.slave;
    path_ = pair.path;
    index_ = indexOf(path_);
}

bool PtyPort::open(QString *error)
{
    close();
    dropAlias();
    Pair pair;
    if (!openPair(&pair, error))
        return false;
    adopt(pair);
    makeAlias();
    return true;
}

bool PtyPort::reopen(int index, QString *error)
{
    close();
    if (stable_) {
        // Any terminal will do: the link takes the name back to it.
        Pair pair;
        if (!openPair(&pair, error))
            return false;
        adopt(pair);
        repointAlias(path_);
        return true;
    }
    QList<Pair> held;
    bool found = false;
    // Bounded: each pass takes one more free index below ours.
    for (int attempt = 0; attempt <= index + 1 && attempt < 512; ++attempt) {
        Pair pair;
        if (!openPair(&pair, error))
            break;
        const int got = indexOf(pair.path);
        if (got == index) {
            adopt(pair);
            found = true;
            break;
        }
        held.append(pair);
        if (got > index || got < 0)
            break; // ours is still taken
    }
    for (Pair &pair : held)
        closePair(&pair);
    if (!found && error && error->isEmpty())
        *error = QStringLiteral("/dev/pts/%1 is still in use").arg(index);
    return found;
}

bool PtyPort::holdLine()
{
    // The output of the slave we hold stops for every client of that terminal.
    return slave_ >= 0 && ::tcflow(slave_, TCOOFF) == 0;
}

void PtyPort::close()
{
    if (stable_ && master_ >= 0)
        repointAlias(QString::fromLatin1(ParkedTarget));
    Pair pair { master_, slave_, path_ };
    closePair(&pair);
    master_ = slave_ = -1;
}

int PtyPort::indexOf(const QString &path)
{
    static const QString prefix = QStringLiteral("/dev/pts/");
    if (!path.startsWith(prefix))
        return -1;
    bool ok = false;
    const int n = path.mid(prefix.size()).toInt(&ok);
    return ok ? n : -1;
}
