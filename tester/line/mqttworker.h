#pragma once

#include "mqttsettings.h"
#include "resultstore.h"

#include <QHash>
#include <QObject>
#include <QUuid>

#include <condition_variable>
#include <mutex>
#include <set>

struct mosquitto;
class QTimer;

// The part of MqttPublisher that talks to libmosquitto and reads the outbox.
// It lives in a thread of its own, since libmosquitto's connect resolves the
// broker's name and the outbox is an SQLite file that another connection may
// hold locked: neither may hold up the window. libmosquitto's network loop
// runs in the library's own thread; its callbacks only post to this object.
class MqttWorker : public QObject
{
    Q_OBJECT
public:
    // Results handed to libmosquitto and not yet acknowledged, at most.
    static constexpr int InFlightWindow = 100;
    // Rows another program on this machine added (a `tester --run`) are
    // found this often while connected.
    static constexpr int OutboxPollMs = 10000;

    MqttWorker(const MqttSettings &settings, const StoreSettings &store);
    ~MqttWorker() override;

public slots:
    void start();
    void setState(const QString &state, const QString &fixture);
    void publishSample(const QUuid &resultId, double second, double kPa);
    // Hands the outbox's rows that are not in flight yet to the broker, oldest
    // first, while connected.
    void drain();
    // Publishes "offline", waits up to waitMs for the broker to take it, then
    // disconnects and ends libmosquitto's thread.
    void stop(int waitMs);

signals:
    void connectionChanged(bool connected, const QString &detail);
    // The broker acknowledged the result; its outbox row is gone.
    void delivered(const QUuid &resultId);

    // Internal: libmosquitto's callbacks, queued from its network thread.
    void connackArrived(int rc);
    void connectionDropped(int rc);
    void acknowledged(int mid);

private:
    struct InFlight {
        qint64 seq = 0;
        QUuid resultId;
    };

    // libmosquitto's callbacks, in its network thread.
    static void onConnect(mosquitto *mosq, void *self, int rc);
    static void onDisconnect(mosquitto *mosq, void *self, int rc);
    static void onPublish(mosquitto *mosq, void *self, int mid);

    void connected(int rc);
    void disconnected(int rc);
    void published(int mid);
    QByteArray statePayload(const QString &state) const;
    void publishState();
    void updateWill();
    void report(bool connected, const QString &detail);
    QString where() const;

    MqttSettings m_settings;
    StoreSettings m_store;
    ResultStore m_outbox;
    mosquitto *m_mosq = nullptr;
    QTimer *m_poll = nullptr;
    bool m_loopRunning = false;
    bool m_connected = false;
    bool m_reported = false;
    QString m_detail;
    QString m_state;
    QString m_fixture;
    QString m_since;
    QHash<int, InFlight> m_inFlight;
    qint64 m_lastQueued = 0;

    // The will for the next connect, made here and set in the network thread
    // (which reads it when it connects again).
    const QByteArray m_stateTopic;
    std::mutex m_willLock;
    QByteArray m_will;

    // The acknowledgement stop() waits for arrives in the network thread.
    std::mutex m_ackLock;
    std::condition_variable m_ackCondition;
    bool m_stopping = false;
    std::set<int> m_ackedWhileStopping;
};
