/*
 * Runs an MQTT client that sends stored test results from the outbox database to the broker, and
 * also publishes the bench's state and live pressure samples. start() opens the outbox, builds the
 * libmosquitto client and starts its network thread. The static callbacks run in that thread and
 * either post signals back to this object through queued connections or, while stop() waits,
 * record acknowledgements under m_ackLock. A result travels drain() → mosquitto_publish →
 * onPublish → published(), which removes its outbox row and drains again, keeping at most
 * InFlightWindow results unacknowledged. The retained state message and the will are both built by
 * statePayload().
 */
#include "mqttworker.h"

#include "resultjson.h"
#include "resultoutbox.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTimer>

#include <mosquitto.h>

#include <cerrno>
#include <chrono>
#include <cstring>

Q_LOGGING_CATEGORY(lcMqtt, "kvr.line.mqtt")

namespace
{
// libmosquitto allows this many QoS 1 messages unacknowledged on the wire; the
// rest of the window waits in its queue, in order.
const unsigned kWireInFlight = 20;

// MOSQ_ERR_ERRNO means the failure is described by errno rather than by the libmosquitto code, so
// the system text is taken instead.
QString errorText(int rc)
{
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(rc));
}
} // namespace

MqttWorker::MqttWorker(const MqttSettings &settings, const StoreSettings &store)
    : m_settings(settings)
    , m_store(store)
    , m_poll(new QTimer(this))
    , m_stateTopic(settings.stateTopic().toUtf8())
{
    // Polling picks up outbox rows that were written while no acknowledgement arrived to trigger
    // drain().
    m_poll->setInterval(OutboxPollMs);
    connect(m_poll, &QTimer::timeout, this, &MqttWorker::drain);
    // These signals are emitted from libmosquitto's network thread; queuing them makes the slots
    // run in this object's thread, where m_inFlight, m_connected and the outbox are touched.
    connect(this, &MqttWorker::connackArrived, this, &MqttWorker::connected, Qt::QueuedConnection);
    connect(this, &MqttWorker::connectionDropped, this, &MqttWorker::disconnected, Qt::QueuedConnection);
    connect(this, &MqttWorker::acknowledged, this, &MqttWorker::published, Qt::QueuedConnection);
}

MqttWorker::~MqttWorker()
{
    stop(0);
}

QString MqttWorker::where() const
{
    return QStringLiteral("%1:%2").arg(m_settings.host).arg(m_settings.port);
}

void MqttWorker::report(bool connected, const QString &detail)
{
    // Repeated identical reports are dropped, so each backoff retry that fails the same way logs
    // and signals only once.
    if (m_reported && connected == m_connected && detail == m_detail)
        return;
    m_reported = true;
    m_connected = connected;
    m_detail = detail;
    qCInfo(lcMqtt).noquote() << "broker" << (connected ? "connected:" : "not connected:") << detail;
    emit connectionChanged(connected, detail);
}

void MqttWorker::start()
{
    QString error;
    // A failed open is only logged: the client still connects and publishes state, and drain()
    // does nothing while the outbox is not open.
    if (!m_outbox.open(m_store.local(), &error) || !ResultOutbox::create(m_outbox.database(), &error))
        qCWarning(lcMqtt).noquote() << "the outbox cannot be read:" << error;

    // Passing this as user data is what the static callbacks cast back to MqttWorker.
    m_mosq = mosquitto_new(m_settings.clientId.toUtf8().constData(), true, this);
    if (!m_mosq) {
        report(false, QStringLiteral("the MQTT client could not be made: %1").arg(errorText(MOSQ_ERR_ERRNO)));
        return;
    }
    mosquitto_connect_callback_set(m_mosq, &MqttWorker::onConnect);
    mosquitto_disconnect_callback_set(m_mosq, &MqttWorker::onDisconnect);
    mosquitto_publish_callback_set(m_mosq, &MqttWorker::onPublish);
    // Delays are clamped so the minimum is at least 1 s and the maximum is never below the
    // minimum. For example, min 10 and max 5 give a fixed 10 s, and min 0 and max 30 give 1 to 30
    // s, with exponential backoff.
    mosquitto_reconnect_delay_set(m_mosq, unsigned(qMax(1, m_settings.reconnectMinSeconds)),
        unsigned(qMax(m_settings.reconnectMinSeconds, m_settings.reconnectMaxSeconds)), true);
    mosquitto_max_inflight_messages_set(m_mosq, kWireInFlight);

    QString passwordError;
    const QString password = m_settings.password(&passwordError);
    if (!passwordError.isEmpty())
        qCWarning(lcMqtt).noquote() << "password file" << m_settings.passwordFile
                                    << "not read:" << passwordError;
    // Credentials are set only when a username or a password exists; an empty username is passed
    // as nullptr and a null password (none read) as nullptr.
    if (!m_settings.username.isEmpty() || !password.isNull()) {
        const QByteArray user = m_settings.username.toUtf8(), pass = password.toUtf8();
        mosquitto_username_pw_set(m_mosq, user.isEmpty() ? nullptr : user.constData(),
            password.isNull() ? nullptr : pass.constData());
    }
    if (!m_settings.caFile.isEmpty()) {
        const int rc = mosquitto_tls_set(
            m_mosq, m_settings.caFile.toLocal8Bit().constData(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            report(false, QStringLiteral("TLS not set up with %1: %2").arg(m_settings.caFile, errorText(rc)));
            return;
        }
    }
    // The will must be in place before the first connect; after that, onDisconnect re-applies it
    // for reconnects.
    updateWill();
    mosquitto_will_set(m_mosq, m_stateTopic.constData(), m_will.size(), m_will.constData(), 1, true);

    report(false, QStringLiteral("connecting to %1").arg(where()));
    // The network thread started below retries with backoff even when this first attempt fails, so
    // a failure here is reported but does not end start().
    const int rc = mosquitto_connect_async(
        m_mosq, m_settings.host.toUtf8().constData(), m_settings.port, m_settings.keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS)
        report(false, QStringLiteral("%1 not reachable: %2").arg(where(), errorText(rc)));
    // The network thread connects again with backoff, also after a first
    // attempt that failed.
    const int loop = mosquitto_loop_start(m_mosq);
    m_loopRunning = loop == MOSQ_ERR_SUCCESS;
    if (!m_loopRunning)
        report(false, QStringLiteral("the MQTT network thread did not start: %1").arg(errorText(loop)));
    m_poll->start();
}

void MqttWorker::stop(int waitMs)
{
    m_poll->stop();
    if (!m_mosq)
        return;
    // "offline" is sent only if there is a state to replace and a connection to carry it. Setting
    // m_stopping first makes onPublish record the acknowledgement for the wait below instead of
    // posting it to this thread, which is blocked.
    if (m_connected && !m_state.isEmpty()) {
        // Said by the program itself: a clean end is not a lost bench, and a
        // DISCONNECT makes the broker drop the will.
        {
            std::lock_guard<std::mutex> lock(m_ackLock);
            m_stopping = true;
        }
        const QByteArray payload = statePayload(QStringLiteral("offline"));
        int mid = -1;
        const QByteArray topic = m_settings.stateTopic().toUtf8();
        if (mosquitto_publish(m_mosq, &mid, topic.constData(), payload.size(), payload.constData(), 1, true)
            == MOSQ_ERR_SUCCESS) {
            std::unique_lock<std::mutex> lock(m_ackLock);
            // With waitMs 0, as the destructor passes, the predicate is checked once and the wait
            // ends at once.
            if (!m_ackCondition.wait_for(lock, std::chrono::milliseconds(waitMs),
                    [&] { return m_ackedWhileStopping.count(mid) > 0; }))
                qCWarning(lcMqtt) << "the broker did not acknowledge \"offline\" within" << waitMs << "ms";
        }
    }
    // Disconnect comes before loop_stop so the network thread's loop ends; with force false,
    // loop_stop waits for that thread to finish.
    mosquitto_disconnect(m_mosq);
    if (m_loopRunning)
        mosquitto_loop_stop(m_mosq, false);
    m_loopRunning = false;
    mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
    // Results the broker acknowledged while this ran (their hand-over still
    // queued, or taken here while stopping) leave the outbox now, before it
    // closes, or the next start would send them again. With m_mosq gone,
    // nothing else in the queue sends.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // Acknowledgements caught while stopping did not go through the queued signal, so they are
    // handled here directly. published() ignores ids it does not know, such as the "offline"
    // message.
    std::set<int> acked;
    {
        std::lock_guard<std::mutex> lock(m_ackLock);
        acked.swap(m_ackedWhileStopping);
    }
    for (int mid : acked)
        published(mid);
    m_outbox.close();
    if (m_connected)
        qCInfo(lcMqtt).noquote() << "broker disconnected:" << where();
    m_connected = false;
}

void MqttWorker::onConnect(mosquitto *, void *self, int rc)
{
    // Called in the network thread; only the signal crosses to this object's thread.
    emit static_cast<MqttWorker *>(self)->connackArrived(rc);
}

void MqttWorker::onDisconnect(mosquitto *mosq, void *self, int rc)
{
    auto *worker = static_cast<MqttWorker *>(self);
    {
        // Here, in the thread that connects again, the will can change
        // without racing that connect.
        std::lock_guard<std::mutex> lock(worker->m_willLock);
        mosquitto_will_set(mosq, worker->m_stateTopic.constData(), worker->m_will.size(),
            worker->m_will.constData(), 1, true);
    }
    emit worker->connectionDropped(rc);
}

void MqttWorker::onPublish(mosquitto *, void *self, int mid)
{
    auto *worker = static_cast<MqttWorker *>(self);
    {
        std::lock_guard<std::mutex> lock(worker->m_ackLock);
        // While stop() waits, its thread cannot run queued slots, so the id is collected and the
        // waiter is woken instead.
        if (worker->m_stopping) {
            worker->m_ackedWhileStopping.insert(mid);
            worker->m_ackCondition.notify_all();
            return;
        }
    }
    emit worker->acknowledged(mid);
}

void MqttWorker::connected(int rc)
{
    if (!m_mosq)
        return;
    // A non-zero rc is the broker's CONNACK refusal code, which mosquitto_connack_string turns
    // into text.
    if (rc != 0) {
        // The broker answered and said no (credentials, a client id it
        // refuses); the network thread asks again with backoff.
        report(false,
            QStringLiteral("%1 refused the connection: %2")
                .arg(where(), QString::fromUtf8(mosquitto_connack_string(rc))));
        return;
    }
    report(true, QStringLiteral("connected to %1").arg(where()));
    // The retained state goes first on every connect; drain() then resumes the outbox from
    // m_lastQueued.
    publishState();
    drain();
}

void MqttWorker::disconnected(int rc)
{
    // This only reports a drop from a connected state; a failed reconnect attempt while already
    // down stays quiet.
    if (!m_mosq || !m_connected)
        return;
    report(false, QStringLiteral("connection to %1 lost: %2").arg(where(), errorText(rc)));
}

void MqttWorker::published(int mid)
{
    const auto it = m_inFlight.find(mid);
    // Ids not in m_inFlight are skipped: state publishes pass no mid pointer, so their
    // acknowledgements land here unmatched.
    if (it == m_inFlight.end())
        return;
    const InFlight done = it.value();
    m_inFlight.erase(it);
    QString error;
    if (!ResultOutbox::remove(m_outbox.database(), done.seq, &error))
        // Sent once more at the next start; consumers keep the first copy.
        qCWarning(lcMqtt).noquote() << "delivered result still in the outbox:" << error;
    emit delivered(done.resultId);
    drain();
}

void MqttWorker::drain()
{
    if (!m_mosq || !m_connected || !m_outbox.isOpen())
        return;
    // The window caps unacknowledged results. For example, with 37 in flight, room is 100 − 37 =
    // 63, so at most 63 rows after m_lastQueued are read.
    const int room = InFlightWindow - m_inFlight.size();
    if (room <= 0)
        return;
    QString error;
    const QList<ResultOutbox::Entry> rows
        = ResultOutbox::entries(m_outbox.database(), m_lastQueued, room, &error);
    if (!error.isEmpty())
        qCWarning(lcMqtt).noquote() << "the outbox cannot be read:" << error;
    const QByteArray topic = m_settings.resultTopic().toUtf8();
    for (const ResultOutbox::Entry &row : rows) {
        int mid = 0;
        const int rc = mosquitto_publish(
            m_mosq, &mid, topic.constData(), row.payload.size(), row.payload.constData(), 1, false);
        if (rc != MOSQ_ERR_SUCCESS) {
            // The connection went; what is left goes once it is back.
            qCDebug(lcMqtt).noquote() << "result not handed to the broker:" << errorText(rc);
            // m_lastQueued stays at the last row handed over, so the next drain starts with the
            // row that failed.
            break;
        }
        m_inFlight.insert(mid, { row.seq, row.resultId });
        m_lastQueued = row.seq;
    }
}

QByteArray MqttWorker::statePayload(const QString &state) const
{
    QJsonObject o;
    o.insert(QStringLiteral("state"), state);
    o.insert(QStringLiteral("fixture"), m_fixture);
    o.insert(QStringLiteral("since"),
        state == m_state ? QJsonValue(m_since) : ResultJson::utc(QDateTime::currentDateTimeUtc()));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void MqttWorker::updateWill()
{
    // The broker sends it unchanged when the connection dies: its fixture and
    // "since" are those of the last state before the connection was made.
    const QByteArray payload = statePayload(QStringLiteral("offline"));
    std::lock_guard<std::mutex> lock(m_willLock);
    m_will = payload;
}

void MqttWorker::publishState()
{
    // The state is retained and uses QoS 1, so a subscriber that connects later still sees it; no
    // mid is kept because nothing waits for this acknowledgement.
    if (!m_mosq || !m_connected || m_state.isEmpty())
        return;
    const QByteArray payload = statePayload(m_state);
    const int rc = mosquitto_publish(m_mosq, nullptr, m_settings.stateTopic().toUtf8().constData(),
        payload.size(), payload.constData(), 1, true);
    if (rc != MOSQ_ERR_SUCCESS)
        qCDebug(lcMqtt).noquote() << "state not handed to the broker:" << errorText(rc);
}

void MqttWorker::setState(const QString &state, const QString &fixture)
{
    if (state == m_state && fixture == m_fixture)
        return;
    // Changing only the fixture keeps "since". For example, "testing" on fixture A followed by
    // "testing" on fixture B republishes with the original time.
    if (state != m_state)
        m_since = ResultJson::utc(QDateTime::currentDateTimeUtc()).toString();
    m_state = state;
    m_fixture = fixture;
    updateWill();
    publishState();
}

void MqttWorker::publishSample(const QUuid &resultId, double second, double kPa)
{
    // Samples use QoS 0 and are not retained, and they are dropped while disconnected: only live
    // pressure is wanted, not a backlog.
    if (!m_mosq || !m_connected)
        return;
    QJsonObject o;
    o.insert(QStringLiteral("resultId"), resultId.toString(QUuid::WithoutBraces));
    o.insert(QStringLiteral("t"), second);
    o.insert(QStringLiteral("kPa"), kPa);
    const QByteArray payload = QJsonDocument(o).toJson(QJsonDocument::Compact);
    mosquitto_publish(m_mosq, nullptr, m_settings.pressureTopic().toUtf8().constData(), payload.size(),
        payload.constData(), 0, false);
}
