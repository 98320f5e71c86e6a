#pragma once

#include "resultstore.h"
#include "testresult.h"

#include <QObject>
#include <QStringList>

#include <memory>

class QThread;
class RecorderWorker;
struct RecorderShared;

// Writes finished runs to the results store from a thread of its own, so a
// slow or unreachable server never holds up the window or a run.
//
// Every result handed over goes first into a journal beside the local SQLite
// file (ResultJournal) and leaves it once a store took it. A store that fails
// (a file another program keeps locked, a full disk) is tried again every
// DefaultStoreRetryIntervalMs; unstoredChanged() counts what waits meanwhile,
// and what the program could not store before it ended is stored at its next
// start.
//
// With PostgreSQL configured, a result the server does not take is written to
// the local SQLite store and marked pending; a retry timer sends pending
// results on once the server answers again. Inserts are idempotent on the
// result id, so a result that was sent twice (a reply lost after a commit) is
// still stored once. Every server call is bounded: the server must answer a
// probe within DefaultProbeTimeoutMs before the driver connects, statements
// end on the server after 10 s, and a call still waiting after
// DefaultServerCallBoundMs is cut off.
//
// The recorder's thread ends when it is destroyed; queued results are written
// to the local store before it does (never to the server: those are sent on at
// the next start), and a store that fails leaves them in the journal.
class ResultRecorder : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultRetryIntervalMs = 30000;
    static constexpr int DefaultStoreRetryIntervalMs = 10000;
    static constexpr int DefaultProbeTimeoutMs = 3000;
    static constexpr int DefaultServerCallBoundMs = 20000;
    // How long the end of the program waits for the recorder's thread.
    static constexpr int QuitWaitMs = 3000;

    explicit ResultRecorder(const StoreSettings &settings, QObject *parent = nullptr);
    ~ResultRecorder() override;

    // Test seams: how long to wait before asking an unreachable server again,
    // before trying a failing store again, for a server's first answer, and
    // for any later server call.
    void setRetryInterval(int ms);
    void setStoreRetryInterval(int ms);
    void setProbeTimeout(int ms);
    void setServerCallBound(int ms);
    // Test seam: statements run on the local store's connection now and after
    // every reopen (a short busy timeout, a page limit that fills the file).
    void runOnLocalStore(const QStringList &statements);
    // Points the recorder at other settings (a changed config, or a test seam
    // that moves it from a dead server to a live one).
    void setSettings(const StoreSettings &settings);

    // Results handed over that no store has taken yet (in the journal).
    int unstoredCount() const { return m_unstored; }
    QString journalPath() const;

public slots:
    void record(const TestResult &result);
    // Tries the stores now instead of at the next retry.
    void retryNow();

signals:
    // remote: stored on the server; false: stored in the local store (with
    // PostgreSQL configured: pending, to be sent on).
    void recorded(const QUuid &id, bool remote);
    // A result a store did not take; it is kept and tried again.
    void failed(const QUuid &id, const QString &error);
    // How many results wait for a store that failed; 0 once all are stored.
    void unstoredChanged(int count);
    // Pending results the server took in one pass, and how many are left.
    void forwarded(int sent, int pending);
    void serverReachable(bool reachable);

    // Internal: the queued hand-overs to the recorder's thread.
    void localStatementsRequested();
    void drainRequested();
    void settingsRequested(const StoreSettings &settings);
    void retryIntervalRequested(int ms);
    void storeRetryIntervalRequested(int ms);
    void probeTimeoutRequested(int ms);
    void retryRequested();
    void quitRequested();

private:
    QThread *m_thread = nullptr;
    RecorderWorker *m_worker = nullptr;
    std::shared_ptr<RecorderShared> m_shared;
    int m_unstored = 0;
};
