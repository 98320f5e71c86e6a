#pragma once

#include "testresult.h"

#include <QList>
#include <QString>
#include <mutex>

// Results handed to the recorder that no store has taken yet, in memory and
// in a file beside the local database (one JSON object per line), so that a
// locked or full store, a hanging server or the end of the program loses none
// of them. The recorder stores what a journal holds at its next start.
//
// Appended to from the thread that hands results over, emptied by the
// recorder's thread: every member is safe to call from any thread. A journal
// file that cannot be written (a full disk) leaves the entries in memory.
class ResultJournal
{
public:
    // The journal file that goes with an SQLite results file.
    static QString pathFor(const QString &sqlitePath);

    ResultJournal() = default;
    ResultJournal(const ResultJournal &) = delete;
    ResultJournal &operator=(const ResultJournal &) = delete;

    // Reads the file at path (results an earlier run could not store) and
    // keeps them with any held already; those join the file.
    void setPath(const QString &path);
    QString path() const;

    // False when the result is only in memory (the file was not written).
    bool append(const TestResult &result);
    void remove(const QUuid &id);
    // Oldest first.
    QList<TestResult> entries() const;
    int count() const;

    // The file's form of one result, and back; false for a line that is not one.
    static QByteArray encode(const TestResult &result);
    static bool decode(const QByteArray &line, TestResult *result);

private:
    bool rewrite();

    mutable std::mutex m_mutex;
    QString m_path;
    QList<TestResult> m_entries;
};
