#pragma once

// Ways to make a save fail on purpose: a folder that refuses new files, and a
// file-size limit that makes writes fail part-way as on a full disk.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <unistd.h>

// Makes `dir` read-only for this thread. Under root, permission bits alone do not
// stop writes, so the thread's file-system identity is dropped to "nobody" too.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &dir)
        : m_dir(dir)
        , m_parent(QFileInfo(dir).absolutePath())
        , m_dirPerms(QFile::permissions(dir))
        , m_parentPerms(QFile::permissions(m_parent))
    {
        const auto readable = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::ExeOther;
        QFile::setPermissions(m_parent, m_parentPerms | readable);
        QFile::setPermissions(m_dir, readable);
        if (geteuid() == 0)
            setfsuid(65534);
    }
    ~ReadOnlyFolder()
    {
        if (geteuid() == 0)
            setfsuid(0);
        QFile::setPermissions(m_dir, m_dirPerms);
        QFile::setPermissions(m_parent, m_parentPerms);
    }
    // False where the platform ignores both (then the test has nothing to show).
    bool effective() const
    {
        QFile probe(QDir(m_dir).filePath(QStringLiteral(".probe")));
        if (!probe.open(QIODevice::WriteOnly))
            return true;
        probe.remove();
        return false;
    }

private:
    QString m_dir;
    QString m_parent;
    QFile::Permissions m_dirPerms;
    QFile::Permissions m_parentPerms;
};

// Limits the size of any file this process writes; writes beyond it fail with EFBIG.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool effective() const { return m_ok; }

private:
    rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

// Every entry of a folder, hidden ones included: a failed save must leave no stray temporary file.
inline QStringList folderEntries(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}
