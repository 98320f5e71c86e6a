#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

// Lets only one copy of the program run per user. A lock file names its
// owner's process, so a copy that crashed or was killed does not lock out the
// next start (a shared-memory segment would outlive it on Linux).
class SingleInstance
{
public:
    explicit SingleInstance(const QString &key);
    // True when this process is the one copy.
    bool acquire();
    QString lockPath() const { return path; }

private:
    QString path;
    std::unique_ptr<QLockFile> lock;
};
