/*
 * A single process-wide log state behind a mutex backs a message handler that echoes each Qt
 * message to standard error and, while a file is open, appends a timestamped line to
 * <dir>/<name>.log. install sets the bounds, opens the file and installs the handler; writeLine,
 * used by both the handler and note, rotates the numbered files before a line would take the
 * current one past its bound.
 */
#include "logfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>

#include <cstdio>

namespace
{

struct LogState {
    QMutex mutex;
    QFile file;
    qint64 size = 0; // of the open file, kept here rather than asked for on every line
    QString dir;
    QString name;
    qint64 maxBytes = LogFile::DefaultMaxBytes;
    int files = LogFile::DefaultFiles;
    bool active = false;
};

LogState &state()
{
    static LogState s;
    return s;
}

// A message raised while a line is being written (say, by QFile) must not come
// back into the handler on the same thread.
thread_local bool writing = false;

void toStderr(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

// For dir "/x" and name "tester", n 0 gives "/x/tester.log" and n 2 gives "/x/tester.log.2".
QString numbered(const LogState &s, int n)
{
    const QString base = s.dir + QLatin1Char('/') + s.name + QStringLiteral(".log");
    return n == 0 ? base : base + QLatin1Char('.') + QString::number(n);
}

bool openCurrent(LogState &s)
{
    s.file.setFileName(numbered(s, 0));
    // Unbuffered: every line is on disk before the next one, so a crash keeps its lead-up.
    if (!s.file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    // The file is opened for appending, possibly onto one left by an earlier run, so the count
    // starts from its current size rather than from zero.
    s.size = s.file.size();
    return true;
}

// Called with the mutex held.
void rotate(LogState &s)
{
    // With files 3, ".log.2" is removed, ".log.1" becomes ".log.2" and ".log" becomes ".log.1",
    // then a fresh ".log" opens; with files 1 the loop does nothing and the current file itself is
    // removed and reopened empty.
    s.file.close();
    QFile::remove(numbered(s, s.files - 1));
    for (int n = s.files - 2; n >= 0; --n)
        QFile::rename(numbered(s, n), numbered(s, n + 1));
    if (!openCurrent(s)) {
        s.active = false;
        toStderr("log file: cannot reopen " + QFile::encodeName(numbered(s, 0))
            + ", logging to standard error only\n");
    }
}

char typeLetter(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return 'D';
    case QtInfoMsg:
        return 'I';
    case QtWarningMsg:
        return 'W';
    case QtCriticalMsg:
        return 'C';
    case QtFatalMsg:
        return 'F';
    }
    return '?';
}

void writeLine(char type, const QByteArray &category, const QString &message)
{
    if (writing)
        return;
    LogState &s = state();
    writing = true;
    {
        QMutexLocker locker(&s.mutex);
        if (s.active) {
            QByteArray line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + ' ' + type
                + ' ' + category + ": " + message.toUtf8() + '\n';
            // One line alone never takes a file past its bound.
            if (line.size() > s.maxBytes)
                line = line.left(int(s.maxBytes - 1)) + '\n';
            if (s.size + line.size() > s.maxBytes)
                rotate(s);
            s.size += line.size();
            // active is checked again because rotate clears it when the new file cannot be opened.
            if (s.active && s.file.write(line) != line.size()) {
                s.active = false;
                s.file.close();
                toStderr("log file: write failed, logging to standard error only\n");
            }
        }
    }
    writing = false;
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Standard error gets every message, file or not, in Qt's format; the file line carries only
    // the time, type letter, category and text.
    toStderr(qFormatLogMessage(type, context, message).toLocal8Bit() + '\n');
    writeLine(typeLetter(type), QByteArray(context.category ? context.category : ""), message);
}

} // namespace

QString LogFile::defaultDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/log");
}

bool LogFile::install(const QString &dir, const QString &name, qint64 maxBytes, int files)
{
    LogState &s = state();
    // While the lock is held, a message raised on this thread would otherwise reach writeLine
    // through an earlier handler and try to lock the same non-recursive mutex again.
    writing = true;
    {
        QMutexLocker locker(&s.mutex);
        s.file.close();
        s.active = false;
        s.dir = dir;
        s.name = name;
        // At least 64 bytes and one file, so the truncation in writeLine keeps a positive length
        // and rotate always has a file to reopen.
        s.maxBytes = qMax<qint64>(maxBytes, 64);
        s.files = qMax(files, 1);
        if (dir.isEmpty() || !QDir().mkpath(dir) || !openCurrent(s)) {
            toStderr("log file: cannot write " + QFile::encodeName(numbered(s, 0))
                + ", logging to standard error only\n");
        } else {
            s.active = true;
        }
    }
    writing = false;
    // Installed even when no file opened, so messages still reach standard error through the same
    // handler.
    qInstallMessageHandler(handler);
    return s.active;
}

void LogFile::note(const QString &line)
{
    // Goes to the file only, under category "output" with letter I, and never to standard error.
    writeLine('I', QByteArrayLiteral("output"), line);
}

void LogFile::uninstall()
{
    qInstallMessageHandler(nullptr);
    LogState &s = state();
    QMutexLocker locker(&s.mutex);
    s.active = false;
    s.file.close();
}

QString LogFile::filePath()
{
    LogState &s = state();
    QMutexLocker locker(&s.mutex);
    return s.active ? s.file.fileName() : QString();
}
