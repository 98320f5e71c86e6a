#pragma once

#include <QFile>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

// Lets only one copy of the program run per user. A lock file names its
// owner's process, so a copy that crashed or was killed does not lock out the
// next start (a shared-memory segment would outlive it on Linux).
//
// The copy that holds the lock also listens on a local socket beside it, so a
// second start (a record double-clicked in the file manager) can hand its file
// over instead of only being refused, or bring the running window to the front.
//
// Both live only in a folder that is the user's own and closed to everyone
// else: in a shared one another user could hold the lock (and keep this user's
// program from starting) or listen on the socket (and get their record paths).
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString &key, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the one copy; it then listens for hand-overs.
    // Also true, without lock or hand-over, when there is no private folder.
    bool acquire();
    QString folder() const { return dir; }
    QString lockPath() const { return path; }
    QString socketPath() const { return socket; }
    bool isListening() const;

    enum class Answer { Accepted, Busy, NoAnswer };
    // From a second copy: gives `filePath` to the running one and waits for it
    // to answer: Busy while it has a dialog open (try again later), NoAnswer
    // when no copy answered within `timeoutMs`. An empty path only asks the
    // running copy to bring its window to the front.
    Answer handOver(const QString &filePath, int timeoutMs = 5000) const;

    // Whether the running copy takes a file now; a refused one is answered Busy.
    void setAcceptCheck(const std::function<bool()> &check) { acceptCheck = check; }

    // A connection that has not sent its line within this time is closed, and
    // no more than MaxPeers are served at once, so a stuck or hostile client
    // cannot use up the descriptors (at the limit the server would stop for good).
    static constexpr int PeerTimeoutMs = 2000;
    static constexpr int MaxPeers = 8;

    // What decides whether a folder may hold the lock and the socket: a folder,
    // owned by `userId`, that nobody else may enter, read or write.
    struct FolderFacts {
        bool isDir = false;
        uint ownerId = uint(-2);
        QFile::Permissions permissions;
    };
    static bool isPrivateFolder(const FolderFacts &facts, uint userId);
    static FolderFacts factsOf(const QString &folder);

signals:
    // A second start handed over this file (an absolute path).
    void fileReceived(const QString &filePath);
    // A second start without a file: the operator is looking for the window.
    void raiseRequested();

private:
    static QString choosePrivateFolder();
    void listen();
    void acceptPeers();
    void readHandOver(QLocalSocket *peer);

    QString dir;
    QString path;
    QString socket;
    std::unique_ptr<QLockFile> lock;
    QLocalServer *server = nullptr;
    int peers = 0;
    std::function<bool()> acceptCheck;
};
