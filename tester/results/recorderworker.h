#pragma once

#include "resultstore.h"
#include "testresult.h"

#include <QObject>

class QTimer;

// The part of ResultRecorder that lives in its thread: owns the database
// connections, which may only be used from the thread that opened them.
class RecorderWorker : public QObject
{
    Q_OBJECT
public:
    RecorderWorker(const StoreSettings &settings, int retryIntervalMs);
    ~RecorderWorker() override;

public slots:
    void start();
    void record(TestResult result);
    void setSettings(const StoreSettings &settings);
    void setRetryInterval(int ms);
    void retry();

signals:
    void recorded(const QUuid &id, bool remote);
    void failed(const QUuid &id, const QString &error);
    void forwarded(int sent, int pending);
    void serverReachable(bool reachable);

private:
    bool openRemote();
    void serverLost(const QString &why);
    void forwardPending();

    StoreSettings m_settings;
    ResultStore m_local;
    ResultStore m_remote;
    QTimer *m_retryTimer = nullptr;
    bool m_reachable = false;
};
