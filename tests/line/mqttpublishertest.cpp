/*
 * Tests the MQTT publisher against a real mosquitto broker that each test starts in its own
 * temporary folder. Each test builds a Line (temporary folder, SQLite store with an outbox,
 * broker) and starts the broker and a mosquitto_sub subscriber, then waits for a probe to come
 * back. It then creates a ResultRecorder and an MqttPublisher and wires the recorder's recorded
 * signal to drainOutbox, so each stored result is handed to the publisher. Faults come from
 * stopping, killing or pausing the broker process, or from cutting a relay between publisher and
 * broker. The checks cover order, duplicates, outbox counts, retained state and will messages, and
 * time limits.
 */
#include "mqttpublisher.h"
#include "mosquittobroker.h"
#include "resultoutbox.h"
#include "resultrecorder.h"
#include "resultstore.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <thread>

namespace
{
// Every publisher setting and subscription uses this prefix; Subscriber::messages() then tells
// topics apart only by their ending, such as "/result" or "/state".
const QString kPrefix = QStringLiteral("kvr/bench-7");

// Each call gives a distinct result with a fresh id; n only shapes the serial, so result(0) has
// serial "SN-0", which the first test checks. The end is 12 s after the start, and sampleCount
// matches the three samples.
TestResult result(int n)
{
    TestResult r;
    r.id = QUuid::createUuid();
    r.timeUtc = QDateTime::currentDateTimeUtc();
    r.endUtc = r.timeUtc.addSecs(12);
    r.host = QStringLiteral("bench-7");
    r.port = QStringLiteral("/dev/ttyUSB0");
    r.fixtureName = QStringLiteral("Valve-A");
    r.verdict = QStringLiteral("Test pass");
    r.mode = QString::fromLatin1(ResultMode::Pressure);
    r.serialNumber = QStringLiteral("SN-%1").arg(n);
    r.operatorName = QStringLiteral("line 3");
    r.samples = { 50.0f, 49.99f, 49.98f };
    r.sampleCount = 3;
    return r;
}

// Keeps the first occurrence of each id in arrival order, so [a, b, a, c] gives [a, b, c]. At QoS
// 1, a result resent after a reconnect can arrive twice, so order is compared on this list and the
// repeats are only counted.
QList<QUuid> firstOfEach(const QList<QUuid> &ids)
{
    QList<QUuid> unique;
    for (const QUuid &id : ids)
        if (!unique.contains(id))
            unique << id;
    return unique;
}

// Relays TCP connections to the broker; cut() drops them all at once, as a
// bench that lost power or its cable would.
class Relay : public QTcpServer
{
public:
    // Listens on a free loopback port; tests read serverPort() to point the publisher at the relay
    // instead of the broker.
    explicit Relay(int brokerPort)
        : m_brokerPort(brokerPort)
    {
        listen(QHostAddress::LocalHost, 0);
    }
    // Both sockets of every relayed pair are created with the relay as parent, so findChildren
    // finds them all. abort() closes at once and drops buffered data, so the broker sees its
    // connection end without a clean disconnect. deleteLater defers deletion to the event loop,
    // because signals of these sockets may still be queued.
    void cut()
    {
        const auto sockets = findChildren<QTcpSocket *>();
        for (QTcpSocket *s : sockets) {
            s->abort();
            s->deleteLater();
        }
    }

protected:
    // Pairs each accepted socket with a new connection to the broker, copies bytes both ways as
    // they arrive, and closes either side when the other closes.
    void incomingConnection(qintptr handle) override
    {
        auto *in = new QTcpSocket(this);
        in->setSocketDescriptor(handle);
        auto *out = new QTcpSocket(this);
        out->connectToHost(QHostAddress::LocalHost, quint16(m_brokerPort));
        // Passing out or in as the context object disconnects the lambda once that socket is
        // deleted, for example after cut().
        connect(in, &QTcpSocket::readyRead, out, [in, out] { out->write(in->readAll()); });
        connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
        connect(in, &QTcpSocket::disconnected, out, &QTcpSocket::disconnectFromHost);
        connect(out, &QTcpSocket::disconnected, in, &QTcpSocket::disconnectFromHost);
    }

private:
    int m_brokerPort;
};

// A bench's results store with its outbox, a broker, and what ties them.
struct Line {
    // Declared before broker, so it is built first; broker's initializer needs its path. In the
    // reverse destruction order the broker is stopped before the folder is removed.
    QTemporaryDir dir;
    StoreSettings store;
    MosquittoBroker broker { dir.filePath(QStringLiteral("broker")) };

    Line()
    {
        store.sqlitePath = dir.filePath(QStringLiteral("results.sqlite"));
        store.outbox = true;
    }
    // A port of 0 means the broker's own port, and the relay test passes the relay's port instead.
    // Each call makes a new random client id. With the minimum and maximum reconnect delays both
    // at 1 s, retries come about once a second, which the credentials test's 2.5 s wait relies on.
    MqttSettings mqtt(int port = 0) const
    {
        MqttSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = port ? port : broker.port();
        s.topicPrefix = kPrefix;
        s.clientId = QStringLiteral("kvr-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        s.keepAliveSeconds = 5;
        s.reconnectMinSeconds = 1;
        s.reconnectMaxSeconds = 1;
        return s;
    }
    // Opens a second ResultStore on the same SQLite file just to count, so the count never goes
    // through the recorder or publisher; -1 means the store would not open.
    qint64 outboxCount() const
    {
        ResultStore local;
        return local.open(store, nullptr) ? ResultOutbox::count(local.database()) : -1;
    }
    // Waits until the subscriber's subscription is in place (a probe it gets).
    bool subscribed(Subscriber &sub) const
    {
        return sub.subscribed(broker.port(), kPrefix + QStringLiteral("/probe"));
    }
};

QString stateOf(const Subscriber::Message &m)
{
    return m.payload.value(QStringLiteral("state")).toString();
}
} // namespace

class MqttPublisherTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void results_oncePerRun_withStateAndPressure();
    void brokerGone_resultsArriveInOrderOnceBack_data();
    void brokerGone_resultsArriveInOrderOnceBack();
    void publisherRestarted_sendsWhatTheOutboxHeld();
    void state_retained_willOnCutConnection_offlineOnClose();
    void stalledBroker_neverDelaysRecording();
    void close_resultsAcknowledgedMeanwhile_leaveTheOutbox();
    void refusedCredentials_reportedOnce_passwordFileConnects();
};

// Every test needs the mosquitto, mosquitto_sub, mosquitto_pub and mosquitto_passwd programs, so
// the whole case is skipped without the broker.
void MqttPublisherTest::initTestCase()
{
    if (!MosquittoBroker::available())
        QSKIP("needs Debian's mosquitto broker and clients");
}

void MqttPublisherTest::results_oncePerRun_withStateAndPressure()
{
    Line line;
    QVERIFY(line.broker.start());
    // A persistent session per client id; each test uses its own id.
    Subscriber sub(line.broker.port(), kPrefix + "/#", "plant-1");
    QVERIFY(sub.started());
    QVERIFY(line.subscribed(sub));

    ResultRecorder recorder(line.store);
    MqttPublisher publisher(line.mqtt(), line.store);
    QSignalSpy changed(&publisher, &MqttPublisher::connectionChanged);
    QSignalSpy delivered(&publisher, &MqttPublisher::resultDelivered);
    QVERIFY(changed.isValid() && delivered.isValid());
    // Each recorded result triggers a drain at once; without this, results would wait in the
    // outbox.
    connect(&recorder, &ResultRecorder::recorded, &publisher, &MqttPublisher::drainOutbox);
    // Set before the connection exists; the single "/state" message checked below shows it is
    // published once connected.
    publisher.setState("ready", "Valve-A");
    QTRY_VERIFY(publisher.isConnected());
    QVERIFY(publisher.connectionDetail().contains(QString::number(line.broker.port())));
    QCOMPARE(changed.last().at(0).toBool(), true);

    QTRY_COMPARE(sub.messages("/state").size(), 1);
    const QJsonObject state = sub.messages("/state").first().payload;
    QCOMPARE(state.value("state").toString(), QStringLiteral("ready"));
    QCOMPARE(state.value("fixture").toString(), QStringLiteral("Valve-A"));
    const QDateTime since = QDateTime::fromString(state.value("since").toString(), Qt::ISODateWithMs);
    QVERIFY(since.isValid());
    QCOMPARE(since.timeSpec(), Qt::UTC);
    QVERIFY(qAbs(since.secsTo(QDateTime::currentDateTimeUtc())) < 60);

    publisher.setState("busy", "Valve-A");
    QList<QUuid> ids;
    for (int i = 0; i < 5; ++i) {
        const TestResult r = result(i);
        ids << r.id;
        // Sent before the result is recorded; the first "/pressure" payload must carry the first
        // result's id.
        publisher.publishSample(r.id, 1.0, 49.5);
        recorder.record(r);
    }
    QTRY_COMPARE(sub.resultIds().size(), 5);
    // Arrival order must equal recording order.
    QCOMPARE(sub.resultIds(), ids);
    QTRY_COMPARE(delivered.count(), 5);
    // All five acknowledged, so none is left in the outbox.
    QCOMPARE(line.outboxCount(), 0);

    const QJsonObject first = sub.messages("/result").first().payload;
    QCOMPARE(first.value("serial").toString(), QStringLiteral("SN-0"));
    QCOMPARE(first.value("verdict").toString(), QStringLiteral("Test pass"));
    QCOMPARE(first.value("mode").toString(), QStringLiteral("pressure"));
    QCOMPARE(first.value("bench").toString(), QStringLiteral("bench-7"));
    QCOMPARE(first.value("port").toString(), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(first.value("operator").toString(), QStringLiteral("line 3"));
    QCOMPARE(first.value("fixture").toString(), QStringLiteral("Valve-A"));
    QCOMPARE(first.value("samples").toArray().size(), 3);
    QVERIFY(first.value("parameters").isObject());
    for (const char *key : { "pressureLeakRate", "vacuumLeakRate", "startedAt", "endedAt" })
        QVERIFY2(first.contains(key), key);

    QTRY_COMPARE(sub.messages("/pressure").size(), 5);
    const QJsonObject sample = sub.messages("/pressure").first().payload;
    QCOMPARE(QUuid(sample.value("resultId").toString()), ids.first());
    QCOMPARE(sample.value("t").toDouble(), 1.0);
    QCOMPARE(sample.value("kPa").toDouble(), 49.5);
    // Two state messages: "ready" from before the connection, then "busy".
    QTRY_COMPARE(sub.messages("/state").size(), 2);
    QCOMPARE(stateOf(sub.messages("/state").last()), QStringLiteral("busy"));

    // Nothing is sent twice, nor again by a drain with nothing new.
    publisher.drainOutbox();
    QTest::qWait(300);
    QCOMPARE(sub.resultIds().size(), 5);
}

void MqttPublisherTest::brokerGone_resultsArriveInOrderOnceBack_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("broker stopped") << false;
    QTest::newRow("broker killed") << true;
}

void MqttPublisherTest::brokerGone_resultsArriveInOrderOnceBack()
{
    QFETCH(bool, killed);
    // Results recorded while the broker is down; all of them must wait in the outbox.
    const int whileDown = 50;
    Line line;
    QVERIFY(line.broker.start());
    Subscriber sub(line.broker.port(), kPrefix + "/#", "plant-2");
    QVERIFY(sub.started());
    QVERIFY(line.subscribed(sub));

    ResultRecorder recorder(line.store);
    MqttPublisher publisher(line.mqtt(), line.store);
    QSignalSpy changed(&publisher, &MqttPublisher::connectionChanged);
    QSignalSpy recorded(&recorder, &ResultRecorder::recorded);
    connect(&recorder, &ResultRecorder::recorded, &publisher, &MqttPublisher::drainOutbox);
    QTRY_VERIFY(publisher.isConnected());
    QList<QUuid> ids;
    for (int i = 0; i < 3; ++i) {
        const TestResult r = result(i);
        ids << r.id;
        recorder.record(r);
    }
    QTRY_COMPARE(sub.resultIds(), ids);
    // A broker killed outright knows only the sessions of its last autosave
    // (every second, saved at the first check after more than a second).
    if (killed)
        QTest::qWait(3000);

    if (killed)
        line.broker.kill();
    else
        line.broker.stop();
    QTRY_VERIFY(!publisher.isConnected());
    // The reason given with the last connectionChanged signal must mention that the connection was
    // lost.
    QVERIFY2(changed.last().at(1).toString().contains("lost"), qPrintable(changed.last().at(1).toString()));
    for (int i = 0; i < whileDown; ++i) {
        const TestResult r = result(100 + i);
        ids << r.id;
        recorder.record(r);
    }
    QTRY_COMPARE(recorded.count(), ids.size());
    // Exactly the 50 results recorded while down are held; the first three were already
    // acknowledged.
    QCOMPARE(line.outboxCount(), qint64(whileDown));

    // Measures from the restart, so the logged time covers reconnecting and sending the whole
    // backlog.
    QElapsedTimer back;
    back.start();
    QVERIFY(line.broker.start());
    // The subscriber reconnects by itself, and only unique ids are counted, since repeats may come
    // with QoS 1. 20 s allows for 50 results after a restart.
    QTRY_COMPARE_WITH_TIMEOUT(firstOfEach(sub.resultIds()).size(), ids.size(), 20000);
    qInfo().noquote() << QStringLiteral(
        "%1 results held while the broker was %2 delivered %3 ms after its restart")
                             .arg(whileDown)
                             .arg(killed ? "killed" : "stopped")
                             .arg(back.elapsed());
    QCOMPARE(firstOfEach(sub.resultIds()), ids);
    QTRY_COMPARE(line.outboxCount(), 0);
    QVERIFY(publisher.isConnected());
    // Total received minus unique ids gives the number of repeats, logged but not checked.
    qInfo().noquote() << QStringLiteral("copies received twice: %1").arg(sub.resultIds().size() - ids.size());
}

void MqttPublisherTest::publisherRestarted_sendsWhatTheOutboxHeld()
{
    Line line;
    ResultRecorder recorder(line.store);
    QSignalSpy recorded(&recorder, &ResultRecorder::recorded);
    QList<QUuid> ids;
    {
        // The broker is not there: results wait in the outbox, and the end
        // of the program does not wait for it.
        MqttPublisher publisher(line.mqtt(), line.store);
        QSignalSpy changed(&publisher, &MqttPublisher::connectionChanged);
        connect(&recorder, &ResultRecorder::recorded, &publisher, &MqttPublisher::drainOutbox);
        publisher.setState("ready", "Valve-A");
        for (int i = 0; i < 5; ++i) {
            const TestResult r = result(i);
            ids << r.id;
            recorder.record(r);
        }
        QTRY_COMPARE(recorded.count(), 5);
        // Waits for at least one connectionChanged signal, the failed attempt to reach the absent
        // broker.
        QTRY_VERIFY(!changed.isEmpty());
        QVERIFY(!publisher.isConnected());
        QElapsedTimer closing;
        closing.start();
        publisher.close();
        // close() must return within 1 s even with five results undelivered.
        QVERIFY2(closing.elapsed() < 1000, qPrintable(QString::number(closing.elapsed())));
    }
    QCOMPARE(line.outboxCount(), 5);

    QVERIFY(line.broker.start());
    Subscriber sub(line.broker.port(), kPrefix + "/#", "plant-3");
    QVERIFY(sub.started());
    QVERIFY(line.subscribed(sub));
    // Nothing calls drainOutbox here: the new publisher sends what the outbox held on its own, in
    // the original order.
    MqttPublisher again(line.mqtt(), line.store);
    QTRY_COMPARE(sub.resultIds(), ids);
    QTRY_COMPARE(line.outboxCount(), 0);
}

void MqttPublisherTest::state_retained_willOnCutConnection_offlineOnClose()
{
    Line line;
    QVERIFY(line.broker.start());
    Relay relay(line.broker.port());
    // Only the publisher goes through the relay, so cut() drops its connection while the
    // subscribers stay connected directly.
    MqttPublisher publisher(line.mqtt(relay.serverPort()), line.store);
    publisher.setState("busy", "Valve-A");
    QTRY_VERIFY(publisher.isConnected());

    // Retained: a subscriber that comes later still learns the state.
    QTest::qWait(200);
    auto late = std::make_unique<Subscriber>(line.broker.port(), kPrefix + "/state", "plant-4");
    QVERIFY(late->started());
    QTRY_COMPARE(late->messages("/state").size(), 1);
    QCOMPARE(stateOf(late->messages("/state").first()), QStringLiteral("busy"));

    // The bench's connection dies without a word: the broker says offline.
    relay.cut();
    // The second state message is the will, sent by the broker after the cut.
    QTRY_COMPARE(late->messages("/state").size(), 2);
    QCOMPARE(stateOf(late->messages("/state").at(1)), QStringLiteral("offline"));
    // Back, it says its state again; the will now names the fixture.
    QTRY_COMPARE_WITH_TIMEOUT(late->messages("/state").size(), 3, 10000);
    QCOMPARE(stateOf(late->messages("/state").at(2)), QStringLiteral("busy"));
    relay.cut();
    QTRY_COMPARE(late->messages("/state").size(), 4);
    QCOMPARE(stateOf(late->messages("/state").at(3)), QStringLiteral("offline"));
    QCOMPARE(late->messages("/state").at(3).payload.value("fixture").toString(), QStringLiteral("Valve-A"));
    // Fifth message: the state said again after the second reconnect.
    QTRY_COMPARE_WITH_TIMEOUT(late->messages("/state").size(), 5, 10000);

    // A clean end says offline itself, and that is what stays. (The relay
    // runs in this thread, so it forwards the broker's acknowledgement only
    // after close() gave up waiting for it.)
    publisher.close();
    // Sixth message: the "offline" that close() publishes itself.
    QTRY_COMPARE(late->messages("/state").size(), 6);
    const Subscriber::Message last = late->messages("/state").last();
    QCOMPARE(stateOf(last), QStringLiteral("offline"));
    QCOMPARE(last.payload.value("fixture").toString(), QStringLiteral("Valve-A"));
    // A new subscriber gets only the retained message, and it must be "offline".
    Subscriber later(line.broker.port(), kPrefix + "/state", "plant-5");
    QTRY_COMPARE(later.messages("/state").size(), 1);
    QCOMPARE(stateOf(later.messages("/state").first()), QStringLiteral("offline"));
}

void MqttPublisherTest::stalledBroker_neverDelaysRecording()
{
    Line line;
    QVERIFY(line.broker.start());
    Subscriber sub(line.broker.port(), kPrefix + "/#", "plant-6");
    QVERIFY(sub.started());
    QVERIFY(line.subscribed(sub));
    ResultRecorder recorder(line.store);
    MqttPublisher publisher(line.mqtt(), line.store);
    QSignalSpy recorded(&recorder, &ResultRecorder::recorded);
    connect(&recorder, &ResultRecorder::recorded, &publisher, &MqttPublisher::drainOutbox);
    QTRY_VERIFY(publisher.isConnected());

    // Time from hand-over to stored, with the broker answering and stalled.
    auto timeRecord = [&](int n, QList<QUuid> *ids) {
        const TestResult r = result(n);
        *ids << r.id;
        QElapsedTimer t;
        t.start();
        recorder.record(r);
        // Alternates busy and done so that each call publishes a new state.
        publisher.setState(n % 2 ? "busy" : "done", "Valve-A");
        publisher.publishSample(r.id, 1.0, 49.5);
        while (recorded.count() < ids->size() && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return t.elapsed();
    };
    QList<QUuid> ids;
    qint64 answering = 0, stalled = 0;
    for (int i = 0; i < 5; ++i)
        answering = qMax(answering, timeRecord(i, &ids));
    QTRY_COMPARE(sub.resultIds().size(), 5);

    // SIGSTOP keeps the sockets open, so the publisher still sees a connection and keeps sending.
    line.broker.pause();
    for (int i = 5; i < 10; ++i)
        stalled = qMax(stalled, timeRecord(i, &ids));
    qInfo().noquote() << QStringLiteral("longest hand-over to stored: broker answering %1 ms, stalled %2 ms")
                             .arg(answering)
                             .arg(stalled);
    QCOMPARE(recorded.count(), 10);
    QVERIFY2(stalled < 1000, qPrintable(QString::number(stalled)));
    // Handed to the connection, but not acknowledged: still in the outbox.
    QTest::qWait(300);
    // The five results sent to the paused broker.
    QCOMPARE(line.outboxCount(), 5);

    line.broker.resume();
    // After resuming, all ten arrive in order, repeats aside.
    QTRY_COMPARE_WITH_TIMEOUT(firstOfEach(sub.resultIds()), ids, 10000);
    QTRY_COMPARE(line.outboxCount(), 0);

    // Stalled at the end of the program: the end waits for "offline" a
    // bounded time, not for the broker.
    line.broker.pause();
    QElapsedTimer closing;
    closing.start();
    publisher.close();
    qInfo().noquote() << QStringLiteral("close with the broker stalled: %1 ms").arg(closing.elapsed());
    // close() may wait for the "offline" acknowledgement up to OfflineWaitMs; one second more
    // allows for the rest of the shutdown.
    QVERIFY2(closing.elapsed() < MqttPublisher::OfflineWaitMs + 1000,
        qPrintable(QString::number(closing.elapsed())));
}

// The broker takes results while the program ends: those it acknowledged
// leave the outbox, and the next start does not send them again.
void MqttPublisherTest::close_resultsAcknowledgedMeanwhile_leaveTheOutbox()
{
    Line line;
    QVERIFY(line.broker.start());
    ResultRecorder recorder(line.store);
    QSignalSpy recorded(&recorder, &ResultRecorder::recorded);
    MqttPublisher publisher(line.mqtt(), line.store);
    connect(&recorder, &ResultRecorder::recorded, &publisher, &MqttPublisher::drainOutbox);
    publisher.setState("ready", "Valve-A");
    QTRY_VERIFY(publisher.isConnected());
    // Handed to a stalled broker: on the wire, not acknowledged.
    line.broker.pause();
    for (int i = 0; i < 5; ++i)
        recorder.record(result(i));
    QTRY_COMPARE(recorded.count(), 5);
    QTest::qWait(300);
    QCOMPARE(line.outboxCount(), 5);
    // It answers while close() waits for "offline": the results' PUBACKs come first.
    const pid_t broker = pid_t(line.broker.pid());
    // Wakes the broker 200 ms into close(), while it waits for the acknowledgement of "offline".
    std::thread wake([broker] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::kill(broker, SIGCONT);
    });
    publisher.close();
    wake.join();
    // Clears the helper's paused flag; a SIGCONT to a process that is already running has no
    // effect.
    line.broker.resume();
    // Checked at once, with no waiting: the acknowledgements that came during close() have already
    // emptied the outbox.
    QCOMPARE(line.outboxCount(), 0);
}

void MqttPublisherTest::refusedCredentials_reportedOnce_passwordFileConnects()
{
    Line line;
    // Writes the password file and rewrites the config with anonymous access off; both must happen
    // before start().
    QVERIFY(line.broker.requirePassword("bench-7", "s3cret pass"));
    QVERIFY(line.broker.start());
    QFile secret(line.dir.filePath("mqtt.secret"));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("wrong\n");
    secret.close();
    MqttSettings settings = line.mqtt();
    settings.username = QStringLiteral("bench-7");
    // The password is read from this file, which first holds a wrong one.
    settings.passwordFile = secret.fileName();
    {
        ResultRecorder recorder(line.store);
        QSignalSpy recorded(&recorder, &ResultRecorder::recorded);
        MqttPublisher publisher(settings, line.store);
        QSignalSpy changed(&publisher, &MqttPublisher::connectionChanged);
        connect(&recorder, &ResultRecorder::recorded, &publisher, &MqttPublisher::drainOutbox);
        // The broker refuses the wrong password; the reason must say "refused" and, on the next
        // line, "authori", which matches both spellings of authorised.
        QTRY_VERIFY(!changed.isEmpty() && changed.last().at(1).toString().contains("refused"));
        QVERIFY2(
            changed.last().at(1).toString().contains("authori"), qPrintable(changed.last().at(1).toString()));
        recorder.record(result(1));
        // Recording must not depend on the connection: the result is stored while the publisher
        // keeps being refused.
        QTRY_COMPARE(recorded.count(), 1);
        // Refused again at every retry: said once, not once a second.
        const int said = changed.count();
        QTest::qWait(2500);
        // With a retry about every second, 2.5 s holds at least two refusals, yet no further
        // signal was sent.
        QCOMPARE(changed.count(), said);
        QVERIFY(!publisher.isConnected());
        QCOMPARE(line.outboxCount(), 1);
    }

    // Truncate, so the correct password replaces the wrong one instead of being appended.
    QVERIFY(secret.open(QIODevice::WriteOnly | QIODevice::Truncate));
    secret.write("s3cret pass\n");
    secret.close();
    // A new publisher with the same settings reads the corrected file, connects, and sends the one
    // result that was held.
    MqttPublisher publisher(settings, line.store);
    QTRY_VERIFY(publisher.isConnected());
    QTRY_COMPARE(line.outboxCount(), 0);
}

// Runs without a GUI application; the moc include is needed because the Q_OBJECT class is declared
// in this .cpp file.
QTEST_GUILESS_MAIN(MqttPublisherTest)
#include "mqttpublishertest.moc"
