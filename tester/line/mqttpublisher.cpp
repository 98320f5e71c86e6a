/*
 * Runs an MqttWorker on a thread of its own and turns each public call into a queued signal to it,
 * so the caller's thread never waits on the broker. The worker's connection changes are copied
 * into m_connected and m_detail before being passed on, which lets isConnected() answer without
 * crossing threads. close() queues a stop and then waits for the thread to end.
 */
#include "mqttpublisher.h"

#include "mqttworker.h"

#include <QDebug>
#include <QThread>

#include <mosquitto.h>

#include <mutex>

MqttPublisher::MqttPublisher(const MqttSettings &settings, const StoreSettings &store, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_thread(new QThread)
{
    // Not thread-safe, and needed once per process; never undone, as another
    // publisher may be made later.
    static std::once_flag libraryReady;
    std::call_once(libraryReady, [] { mosquitto_lib_init(); });

    // The worker has no parent, so it can be moved to the thread; the thread's finished signal
    // schedules its deletion.
    m_worker = new MqttWorker(settings, store);
    m_thread->setObjectName(QStringLiteral("MqttPublisher"));
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::started, m_worker, &MqttWorker::start);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &MqttWorker::connectionChanged, this, [this](bool connected, const QString &detail) {
        m_connected = connected;
        m_detail = detail;
        emit connectionChanged(connected, detail);
    });
    connect(m_worker, &MqttWorker::delivered, this, &MqttPublisher::resultDelivered);
    connect(this, &MqttPublisher::stateRequested, m_worker, &MqttWorker::setState);
    connect(this, &MqttPublisher::sampleRequested, m_worker, &MqttWorker::publishSample);
    connect(this, &MqttPublisher::drainRequested, m_worker, &MqttWorker::drain);
    connect(this, &MqttPublisher::stopRequested, m_worker, &MqttWorker::stop);
    QThread *thread = m_thread;
    // Connected after stop, so in the worker's thread stop runs first and quit follows; the lambda
    // captures the thread pointer, not this.
    connect(this, &MqttPublisher::stopRequested, m_worker, [thread] { thread->quit(); });
    m_thread->start();
}

MqttPublisher::~MqttPublisher()
{
    close();
}

void MqttPublisher::close()
{
    if (!m_thread)
        return;
    // Queued behind what was handed over before, so a last state goes first.
    emit stopRequested(OfflineWaitMs);
    // The wait is QuitWaitMs, longer than the OfflineWaitMs handed to the worker's stop.
    if (!m_thread->wait(QuitWaitMs)) {
        // A connect still resolving the broker's name; the program ends without it.
        qWarning() << "mqtt: the publisher did not end within" << QuitWaitMs << "ms";
        // The thread is left running and never deleted; cutting the worker's signals keeps them
        // from reaching this object, and the null m_thread makes a later close() return at once.
        disconnect(m_worker, nullptr, this, nullptr);
        m_thread = nullptr;
        return;
    }
    delete m_thread;
    m_thread = nullptr;
    if (m_connected) {
        m_connected = false;
        m_detail = QStringLiteral("closed");
        emit connectionChanged(false, m_detail);
    }
}

void MqttPublisher::setState(const QString &state, const QString &fixture)
{
    emit stateRequested(state, fixture);
}

void MqttPublisher::publishSample(const QUuid &resultId, double second, double kPa)
{
    emit sampleRequested(resultId, second, kPa);
}

void MqttPublisher::drainOutbox()
{
    emit drainRequested();
}
