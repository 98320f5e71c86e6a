#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

// Lets only one copy of the program run per user. A lock file names its
// owner's process, so a copy that crashed or was killed does not lock out the
// next start (a shared-memory segment would outlive it on Linux).
//
// The copy that holds the lock also listens on a local socket beside it, so a
// second start (a record double-clicked in the file manager) can hand its file
// over instead of only being refused.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString &key, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the one copy; it then listens for hand-overs.
    bool acquire();
    QString lockPath() const { return path; }
    QString socketPath() const { return socket; }

    // From a second copy: gives `filePath` to the running one and waits for it
    // to confirm. False when no copy answered within `timeoutMs`.
    bool handOver(const QString &filePath, int timeoutMs = 5000) const;

signals:
    // A second start handed over this file (an absolute path).
    void fileReceived(const QString &filePath);

private:
    void listen();
    void readHandOver();

    QString path;
    QString socket;
    std::unique_ptr<QLockFile> lock;
    QLocalServer *server = nullptr;
};
