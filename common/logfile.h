#pragma once

#include <QString>
#include <QtGlobal>

// Copies every qDebug/qInfo/qWarning line of the program, with a timestamp, into
// a log file an operator can send in, besides standard error as before. The file
// is rotated: when the next line would take it past maxBytes it becomes
// "<name>.log.1" (the older ones move up, the oldest goes), so the log never
// holds more than files × maxBytes. A folder that cannot be written leaves the
// program logging to standard error alone.
namespace LogFile
{
constexpr qint64 DefaultMaxBytes = 1024 * 1024;
constexpr int DefaultFiles = 2;

// The user's local data folder of the program, subfolder "log".
QString defaultDir();

// Starts copying to <dir>/<name>.log. False when the file cannot be opened;
// the reason then goes to standard error and logging stays on standard error.
bool install(
    const QString &dir, const QString &name, qint64 maxBytes = DefaultMaxBytes, int files = DefaultFiles);
// Puts a line into the log file only (say, what a program printed on standard
// output for its operator). Nothing happens without a log file.
void note(const QString &line);
// Back to standard error alone; closes the file.
void uninstall();
// The file being written, empty when there is none.
QString filePath();
} // namespace LogFile
