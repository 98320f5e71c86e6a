#pragma once

// The instrument's end of a pseudo-terminal. The client opens slavePath() like a
// serial port; we serve the master side.

#include <QList>
#include <QString>

class PtyPort
{
public:
    PtyPort() = default;
    ~PtyPort();
    PtyPort(const PtyPort &) = delete;
    PtyPort &operator=(const PtyPort &) = delete;

    // With a stable link the port is always offered under a short link of its
    // own (/tmp/kvrN, unique among simulators, at most 11 bytes) that outlives
    // the terminal: closed, the link points at nothing that opens as a
    // terminal; reopened, it points at whichever terminal the kernel hands
    // out, so a return never waits for the old number. Set before open().
    void setStableLink(bool stable) { stable_ = stable; }
    bool open(QString *error);
    // One attempt to get the pseudo-terminal with this index back. The kernel hands out
    // the lowest free index and frees ours only once the client has closed it too, so
    // lower free ones are held while looking and released after. Returns false while
    // the index is still taken; the caller tries again later.
    bool reopen(int index, QString *error);
    void close();
    // Stops the line from the client's side: its writes are held until the pair closes.
    bool holdLine();

    bool isOpen() const { return master_ >= 0; }
    int masterFd() const { return master_; }
    QString slavePath() const { return path_; }
    // The name clients should use: the slave path, or a short link to it when
    // the path is too long for the probe frame's 11 bytes (/dev/pts/100 and up)
    // or a stable link was asked for.
    QString portName() const { return alias_.isEmpty() ? path_ : alias_; }
    int index() const { return index_; }

    static int indexOf(const QString &path); // "/dev/pts/7" -> 7, -1 if not such a name

private:
    struct Pair {
        int master = -1;
        int slave = -1;
        QString path;
    };
    static bool openPair(Pair *pair, QString *error);
    static void closePair(Pair *pair);
    // Takes the pair's ends and name as this port's own.
    void adopt(const Pair &pair);

    int master_ = -1;
    int slave_ = -1; // held open so the master sees no hang-up while the client reopens
    QString path_;
    QString alias_; // kept across close()/reopen(), removed with the port
    int index_ = -1;
    bool stable_ = false;

    void makeAlias();
    void dropAlias();
    // Points the link at target in one step, so a client never finds it missing.
    void repointAlias(const QString &target);
};
