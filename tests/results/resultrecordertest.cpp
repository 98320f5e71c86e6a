#include "resultrecorder.h"
#include "resultbackend.h"
#include "resultstore.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

namespace
{
TestResult result(const QString &serial)
{
    TestResult r;
    r.id = QUuid::createUuid();
    r.timeUtc = QDateTime::currentDateTimeUtc();
    r.fixtureName = QStringLiteral("Valve-A");
    r.verdict = QStringLiteral("Test pass");
    r.mode = QString::fromLatin1(ResultMode::Pressure);
    r.serialNumber = serial;
    r.samples = { 50.0f, 49.99f, 49.98f };
    r.sampleCount = 3;
    return r;
}

qint64 countIn(const StoreSettings &settings)
{
    ResultStore store;
    QString error;
    if (!store.open(settings, &error)) {
        qWarning() << error;
        return -1;
    }
    return store.totals({}).count;
}

qint64 pendingIn(const StoreSettings &settings)
{
    ResultStore store;
    return store.open(settings.local(), nullptr) ? store.pendingCount() : -1;
}

bool serverCommand(const char *what)
{
    return QProcess::execute(qEnvironmentVariable("KVR_PG_SERVER"), { QString::fromLatin1(what) }) == 0;
}
} // namespace

class ResultRecorderTest : public QObject
{
    Q_OBJECT
private slots:
    void record_sqlite_writesEveryQueuedResultBeforeEnding();
    void record_storeUnwritable_reportsFailure();
    void serverDownMidShift_resultsArriveOnce();
    void serverUnreachableAtStart_sendsOnWhenPointedAtLiveOne();

private:
    void needServer();
    ResultBackend m_backend;
};

void ResultRecorderTest::needServer()
{
    if (!ResultBackend::unavailableReason().isEmpty())
        QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + ResultBackend::unavailableReason()));
    if (!qEnvironmentVariableIsSet("KVR_PG_HOST") || !qEnvironmentVariableIsSet("KVR_PG_SERVER"))
        QSKIP("needs the throwaway server of scripts/with-postgres.sh (CTest runs it so)");
}

void ResultRecorderTest::record_sqlite_writesEveryQueuedResultBeforeEnding()
{
    const StoreSettings settings = m_backend.fresh(false);
    QList<QUuid> ids;
    {
        ResultRecorder recorder(settings);
        QSignalSpy recorded(&recorder, &ResultRecorder::recorded);
        QVERIFY(recorded.isValid());
        TestResult first = result(QStringLiteral("first"));
        first.id = QUuid(); // the recorder gives it one
        recorder.record(first);
        QTRY_COMPARE(recorded.count(), 1);
        ids << recorded.at(0).at(0).toUuid();
        QVERIFY(!ids.first().isNull());
        QCOMPARE(recorded.at(0).at(1).toBool(), false);
        // Handed over and the recorder destroyed at once: all of them must land.
        for (int i = 0; i < 50; ++i) {
            const TestResult r = result(QString::number(i));
            ids << r.id;
            recorder.record(r);
        }
    }
    ResultStore store;
    QString error;
    QVERIFY2(store.open(settings, &error), qPrintable(error));
    QCOMPARE(store.totals({}).count, ids.size());
    TestResult back;
    QVERIFY(store.load(ids.first(), &back));
    QCOMPARE(back.serialNumber, QStringLiteral("first"));
    QVERIFY(store.load(ids.last(), &back));
    QCOMPARE(back.samples.size(), 3);
}

void ResultRecorderTest::record_storeUnwritable_reportsFailure()
{
    StoreSettings settings;
    settings.sqlitePath = QStringLiteral("/proc/kvr-no-such-folder/results.sqlite");
    ResultRecorder recorder(settings);
    QSignalSpy failed(&recorder, &ResultRecorder::failed);
    QSignalSpy recorded(&recorder, &ResultRecorder::recorded);
    const TestResult r = result(QStringLiteral("lost?"));
    recorder.record(r);
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toUuid(), r.id);
    QVERIFY(!failed.at(0).at(1).toString().isEmpty());
    QCOMPARE(recorded.count(), 0);
}

void ResultRecorderTest::serverDownMidShift_resultsArriveOnce()
{
    needServer();
    const StoreSettings settings = m_backend.fresh(true);
    ResultRecorder recorder(settings);
    // Retries are driven below; a long interval keeps them from running early.
    recorder.setRetryInterval(3600 * 1000);
    QSignalSpy recorded(&recorder, &ResultRecorder::recorded);
    QSignalSpy forwarded(&recorder, &ResultRecorder::forwarded);
    QSignalSpy reachable(&recorder, &ResultRecorder::serverReachable);

    const TestResult r1 = result(QStringLiteral("r1"));
    recorder.record(r1);
    QTRY_COMPARE(recorded.count(), 1);
    QCOMPARE(recorded.at(0).at(1).toBool(), true);

    QVERIFY(serverCommand("stop"));
    const TestResult r2 = result(QStringLiteral("r2")), r3 = result(QStringLiteral("r3")),
                     r4 = result(QStringLiteral("r4"));
    recorder.record(r2);
    recorder.record(r3);
    recorder.record(r4);
    QTRY_COMPARE(recorded.count(), 4);
    for (int i = 1; i < 4; ++i)
        QCOMPARE(recorded.at(i).at(1).toBool(), false);
    QCOMPARE(pendingIn(settings), 3);
    QVERIFY(!reachable.isEmpty());
    QCOMPARE(reachable.last().at(0).toBool(), false);

    QVERIFY(serverCommand("start"));
    // r3 reached the server once already, but its confirmation was lost.
    {
        ResultStore direct;
        QString error;
        QVERIFY2(direct.open(settings, &error), qPrintable(error));
        QVERIFY2(direct.add(r3, &error), qPrintable(error));
    }
    recorder.setRetryInterval(100);
    QTRY_VERIFY(!forwarded.isEmpty());
    QCOMPARE(forwarded.last().at(1).toInt(), 0);
    QCOMPARE(reachable.last().at(0).toBool(), true);
    QCOMPARE(pendingIn(settings), 0);
    QCOMPARE(countIn(settings), 4);

    // Back to writing straight to the server; nothing is sent a second time.
    const TestResult r5 = result(QStringLiteral("r5"));
    recorder.record(r5);
    QTRY_COMPARE(recorded.count(), 5);
    QCOMPARE(recorded.at(4).at(1).toBool(), true);
    recorder.retryNow();
    QTest::qWait(200);
    QCOMPARE(countIn(settings), 5);
    ResultStore check;
    QVERIFY(check.open(settings, nullptr));
    for (const TestResult &r : { r1, r2, r3, r4, r5 }) {
        TestResult back;
        QVERIFY(check.load(r.id, &back));
        QCOMPARE(back.serialNumber, r.serialNumber);
        QCOMPARE(check.totals({ {}, {}, {}, {}, r.serialNumber, 0 }).count, 1);
    }
}

void ResultRecorderTest::serverUnreachableAtStart_sendsOnWhenPointedAtLiveOne()
{
    needServer();
    const StoreSettings live = m_backend.fresh(true);
    StoreSettings dead = live;
    dead.host = m_backend.dir.filePath(QStringLiteral("no-server-here"));

    ResultRecorder recorder(dead);
    recorder.setRetryInterval(3600 * 1000);
    QSignalSpy recorded(&recorder, &ResultRecorder::recorded);
    QSignalSpy forwarded(&recorder, &ResultRecorder::forwarded);
    const TestResult r = result(QStringLiteral("queued"));
    recorder.record(r);
    QTRY_COMPARE(recorded.count(), 1);
    QCOMPARE(recorded.at(0).at(1).toBool(), false);
    QCOMPARE(countIn(live), 0);

    recorder.setSettings(live);
    QTRY_COMPARE(forwarded.count(), 1);
    QCOMPARE(forwarded.at(0).at(0).toInt(), 1);
    QCOMPARE(forwarded.at(0).at(1).toInt(), 0);
    QCOMPARE(countIn(live), 1);
}

QTEST_GUILESS_MAIN(ResultRecorderTest)
#include "resultrecordertest.moc"
