#pragma once

#include "resultjournal.h"
#include "resultstore.h"
#include "servercallguard.h"
#include "testresult.h"

#include <QObject>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

class QTimer;

// What the recorder and its worker share across the thread boundary: the
// journal of results not stored yet, the bound on server calls, and the flag
// that says the program is ending (no server is asked then).
struct RecorderShared {
    explicit RecorderShared(int callBoundMs)
        : guard(callBoundMs)
    {
    }
    ResultJournal journal;
    ServerCallGuard guard;
    std::atomic_bool quitting { false };
    // Statements handed to the worker for its local store (a test seam). They
    // cross under this lock, so the list is never shared between the threads.
    std::mutex statementsLock;
    QStringList statementsToRun;
};

// The part of ResultRecorder that lives in its thread: owns the database
// connections, which may only be used from the thread that opened them.
class RecorderWorker : public QObject
{
    Q_OBJECT
public:
    RecorderWorker(const StoreSettings &settings, std::shared_ptr<RecorderShared> shared, int retryIntervalMs,
        int storeRetryIntervalMs, int probeTimeoutMs);
    ~RecorderWorker() override;

public slots:
    void start();
    // Stores what the journal holds, oldest first; while the store is known to
    // fail, only counts the new ones and leaves them to the retry timer.
    void drain();
    void setSettings(const StoreSettings &settings);
    void setRetryInterval(int ms);
    void setStoreRetryInterval(int ms);
    void setProbeTimeout(int ms);
    void retry();
    void retryStore();
    // Runs the statements handed over in the shared state.
    void runOnLocalStore();

signals:
    void recorded(const QUuid &id, bool remote);
    void failed(const QUuid &id, const QString &error);
    void forwarded(int sent, int pending);
    void serverReachable(bool reachable);
    void unstoredChanged(int count);

private:
    void store();
    bool storeOne(const TestResult &result, bool *remote, QString *error);
    bool openLocal(QString *error);
    bool openRemote();
    void serverLost(const QString &why);
    void forwardPending();
    void reportUnstored(const QString &error);

    StoreSettings m_settings;
    std::shared_ptr<RecorderShared> m_shared;
    ResultStore m_local;
    ResultStore m_remote;
    QTimer *m_retryTimer = nullptr;
    QTimer *m_storeRetryTimer = nullptr;
    int m_probeTimeoutMs;
    bool m_reachable = false;
    bool m_storeFailing = false;
    QString m_lastError;
    QSet<QUuid> m_reported;
    int m_shownUnstored = 0;
    QStringList m_localStatements;
};
