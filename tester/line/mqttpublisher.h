#pragma once

#include "mqttsettings.h"
#include "resultstore.h"

#include <QObject>
#include <QString>
#include <QUuid>

class MqttWorker;
class QThread;

// Sends the bench's state, its results and its live pressure to the plant's
// MQTT broker (topics under MqttSettings::topicPrefix):
//
//   <prefix>/state     QoS 1, retained   {state, fixture, since}; the last
//                                        will and a clean end say "offline"
//   <prefix>/result    QoS 1             one per finished run, from the outbox
//   <prefix>/pressure  QoS 0             {resultId, t, kPa} per sample
//
// Results are taken from the outbox of the local results store (the
// recorder writes a row there with each result) and leave it only when the
// broker acknowledged them, oldest first, also those an earlier run of the
// program left. Nothing here waits for the broker: libmosquitto and the
// outbox are handled in a thread of their own, and a broker that is down,
// refuses or stalls only delays the sending. The connection is tried again
// with backoff; every change of it is logged and signalled.
class MqttPublisher : public QObject
{
    Q_OBJECT
public:
    // How long a clean end waits for the broker to take "offline".
    static constexpr int OfflineWaitMs = 1000;
    // How long the end of the program waits for the publisher's thread.
    static constexpr int QuitWaitMs = 3000;

    MqttPublisher(const MqttSettings &settings, const StoreSettings &store, QObject *parent = nullptr);
    // Closes (see close()).
    ~MqttPublisher() override;

    const MqttSettings &settings() const { return m_settings; }
    bool isConnected() const { return m_connected; }
    QString connectionDetail() const { return m_detail; }

    // Publishes "offline", disconnects and ends the thread; waits at most
    // about OfflineWaitMs for a broker that stalls. Nothing is sent after it.
    void close();

public slots:
    // The bench's state: "ready", "busy", "done", "no-instrument"; published
    // retained whenever it or the fixture changes, and again on every connect.
    void setState(const QString &state, const QString &fixture);
    // A sample of the run under way (BenchSession::sampleTaken); dropped while
    // the broker is away.
    void publishSample(const QUuid &resultId, double second, double kPa);
    // Sends what the outbox holds (connect a recorder's `recorded` to it).
    void drainOutbox();

signals:
    void connectionChanged(bool connected, const QString &detail);
    // The broker acknowledged a result; it has left the outbox.
    void resultDelivered(const QUuid &resultId);

    // Internal: the queued hand-overs to the publisher's thread.
    void stateRequested(const QString &state, const QString &fixture);
    void sampleRequested(const QUuid &resultId, double second, double kPa);
    void drainRequested();
    void stopRequested(int waitMs);

private:
    MqttSettings m_settings;
    QThread *m_thread = nullptr;
    MqttWorker *m_worker = nullptr;
    bool m_connected = false;
    QString m_detail;
};
