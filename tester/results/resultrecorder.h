#pragma once

#include "resultstore.h"
#include "testresult.h"

#include <QObject>

class QThread;
class RecorderWorker;

// Writes finished runs to the results store from a thread of its own, so a
// slow or unreachable server never holds up the window or a run.
//
// With PostgreSQL configured, a result the server does not take is written to
// the local SQLite store and marked pending; a retry timer sends pending
// results on once the server answers again. Inserts are idempotent on the
// result id, so a result that was sent twice (a reply lost after a commit) is
// still stored once.
//
// The recorder's thread ends when it is destroyed; queued results are written
// before it does.
class ResultRecorder : public QObject
{
    Q_OBJECT
public:
    static const int DefaultRetryIntervalMs = 30000;

    explicit ResultRecorder(const StoreSettings &settings, QObject *parent = nullptr);
    ~ResultRecorder() override;

    // Test seam: how long to wait before asking an unreachable server again.
    void setRetryInterval(int ms);
    // Points the recorder at other settings (a changed config, or a test seam
    // that moves it from a dead server to a live one).
    void setSettings(const StoreSettings &settings);

public slots:
    void record(const TestResult &result);
    // Tries the server and sends pending results now instead of at the next retry.
    void retryNow();

signals:
    // remote: stored on the server; false: stored in the local store (with
    // PostgreSQL configured: pending, to be sent on).
    void recorded(const QUuid &id, bool remote);
    void failed(const QUuid &id, const QString &error);
    // Pending results the server took in one pass, and how many are left.
    void forwarded(int sent, int pending);
    void serverReachable(bool reachable);

    // Internal: the queued hand-overs to the recorder's thread.
    void recordRequested(const TestResult &result);
    void settingsRequested(const StoreSettings &settings);
    void retryIntervalRequested(int ms);
    void retryRequested();
    void quitRequested();

private:
    QThread *m_thread = nullptr;
    RecorderWorker *m_worker = nullptr;
};
