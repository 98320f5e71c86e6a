/*
 * Drives ResultRecorder against real stores: a local SQLite file, the PostgreSQL server that
 * scripts/with-postgres.sh starts, and fake TCP servers that hang. Each test hands TestResults to
 * record() and watches the recorded, failed, forwarded, unstoredChanged and serverReachable
 * signals. Afterwards it opens the store afresh through the helpers in the anonymous namespace to
 * see where every result went: into the store, the local pending queue, the outbox, or the journal
 * file. Faults come from a second SQLite connection, SQL run on the recorder's own connection, a
 * file-size limit, or stopping and starting the server. Tests that need the server skip without
 * it.
 */
#include "resultrecorder.h"
#include "resultbackend.h"
#include "resultstore.h"

#include "resultjournal.h"
#include "resultoutbox.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <signal.h>
#include <sys/resource.h>

namespace
{
// Each call gets a fresh UUID and three samples; tests change the serial and other fields as
// needed.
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

// Opens a new store and counts every result with an empty filter; -1 on failure makes any count
// comparison fail with the warning shown.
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

// Reads up to 1000 outbox entries from the local store named by settings.local(); an empty list if
// it cannot be opened.
QList<ResultOutbox::Entry> outboxIn(const StoreSettings &settings)
{
    ResultStore store;
    if (!store.open(settings.local(), nullptr))
        return {};
    return ResultOutbox::entries(store.database(), 0, 1000);
}

// Counts results waiting in the local store to be sent on; -1 if it cannot be opened.
qint64 pendingIn(const StoreSettings &settings)
{
    ResultStore store;
    return store.open(settings.local(), nullptr) ? store.pendingCount() : -1;
}

// Decodes the journal one line at a time and skips lines that do not decode; a missing file gives
// an empty list.
QList<QUuid> journalIds(const QString &path)
{
    QList<QUuid> ids;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ids;
    while (!file.atEnd()) {
        TestResult r;
        if (ResultJournal::decode(file.readLine().trimmed(), &r))
            ids << r.id;
    }
    return ids;
}

// A second connection to an SQLite store, as another program would hold it.
class OtherProgram
{
public:
    // A unique connection name keeps this connection apart from the recorder's; a failed open
    // shows up later as exec failures and warnings.
    explicit OtherProgram(const QString &path)
        : m_name(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.open();
    }
    // Closing first ends the connection, and with it any transaction and lock it still holds,
    // before the name is released.
    ~OtherProgram()
    {
        QSqlDatabase::database(m_name).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool exec(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        if (q.exec(sql))
            return true;
        qWarning() << sql << q.lastError().text();
        return false;
    }

private:
    QString m_name;
};

// Takes TCP connections on a free loopback port and never answers: a
// database server that is up but hangs.
// With answerProbe, it answers the first request of a connection (may it
// use SSL? no) and then goes quiet: a server that hangs while the driver logs in.
class SilentServer : public QTcpServer
{
public:
    // Port 0 lets the system pick a free port, read back with serverPort().
    explicit SilentServer(bool answerProbe = false)
        : m_answerProbe(answerProbe)
    {
        listen(QHostAddress::LocalHost, 0);
    }
    int connections = 0;
    int loginsHeard = 0;

protected:
    void incomingConnection(qintptr handle) override
    {
        // Sockets are children of the server, so they stay open and silent until the server is
        // destroyed.
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        ++connections;
        if (!m_answerProbe)
            return;
        // Each connection gets its own buffer, shared by the lambda so it lives as long as the
        // connection.
        auto heard = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, heard] {
            // The first 8 bytes are the SSL question; crossing 8 writes "N" once, and the first
            // read that goes past 8 counts one login. 8 bytes then 40 more counts once, and so
            // does 48 bytes in one read.
            const int before = heard->size();
            *heard += socket->readAll();
            if (before < 8 && heard->size() >= 8)
                socket->write("N");
            if (before <= 8 && heard->size() > 8)
                ++loginsHeard;
        });
    }

private:
    bool m_answerProbe;
};

// Runs the program named by KVR_PG_SERVER with "stop" or "start"; true only on exit status 0.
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
    void storeFailing_resultsKeptRetriedAndStored_data();
    void storeFailing_resultsKeptRetriedAndStored();
    void programEndsWhileStoreLocked_storedAtNextStart();
    void journal_writeCutShort_keepsEveryEntryReadable();
    void hangingServer_keptLocally_closeDoesNotWait();
    void serverCallStuck_isCutOff_resultKeptLocally();
    void serverHangsDuringLogin_endWaitsAtMostItsBound();
    void serverDownMidShift_resultsArriveOnce();
    void serverUnreachableAtStart_sendsOnWhenPointedAtLiveOne();
    void outbox_rowBesideEachResult_inOrder_data();
    void outbox_rowBesideEachResult_inOrder();
    void outboxRefused_resultKeptUntilQueued_data();
    void outboxRefused_resultKeptUntilQueued();

private:
    void needServer();
    // One backend serves every test; each fresh() call gives a new SQLite file in the same
    // temporary folder.
    ResultBackend m_backend;
};

void ResultRecorderTest::needServer()
{
    // The script sets this reason when it could not start a server; without it, the test needs
    // both the host and the control program.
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
        // The second argument of recorded is false for this local store; in the server tests it is
        // true when the result reached the server.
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
    // 51 = the first result plus the fifty.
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
    // No folder can be created under /proc, so opening the store fails.
    settings.sqlitePath = QStringLiteral("/proc/kvr-no-such-folder/results.sqlite");
    ResultRecorder recorder(settings);
    QSignalSpy failed(&recorder, &ResultRecorder::failed);
    QSignalSpy recorded(&recorder, &ResultRecorder::recorded);
    const TestResult r = result(QStringLiteral("lost?"));
    recorder.record(r);
    // Exactly one failure, carrying the result's id and a non-empty message, and nothing reported
    // as recorded.
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toUuid(), r.id);
    QVERIFY(!failed.at(0).at(1).toString().isEmpty());
    QCOMPARE(recorded.count(), 0);
}

void ResultRecorderTest::storeFailing_resultsKeptRetriedAndStored_data()
{
    QTest::addColumn<QString>("fault"); // run by another connection, or on the recorder's own
    QTest::addColumn<QString>("mend");
    QTest::addColumn<bool>("ownConnection");
    // BEGIN IMMEDIATE on the other connection holds the write lock until ROLLBACK.
    QTest::newRow("file locked by another program") << "BEGIN IMMEDIATE"
                                                    << "ROLLBACK" << false;
    // SQLite's "database or disk is full", as a full disk gives it.
    QTest::newRow("disk full") << "PRAGMA max_page_count = 1"
                               << "PRAGMA max_page_count = 1000000" << true;
}

void ResultRecorderTest::storeFailing_resultsKeptRetriedAndStored()
{
    QFETCH(QString, fault);
    QFETCH(QString, mend);
    QFETCH(bool, ownConnection);
    const StoreSettings settings = m_backend.fresh(false);
    ResultRecorder recorder(settings);
    // With an hour between retries, only retryNow() below drives them.
    recorder.setStoreRetryInterval(3600 * 1000); // retried below
    // Locked writes give up after 200 ms instead of waiting long.
    recorder.runOnLocalStore({ QStringLiteral("PRAGMA busy_timeout = 200") });
    QSignalSpy recorded(&recorder, &ResultRecorder::recorded);
    QSignalSpy failed(&recorder, &ResultRecorder::failed);
    QSignalSpy unstored(&recorder, &ResultRecorder::unstoredChanged);
    recorder.record(result(QStringLiteral("before")));
    QTRY_COMPARE(recorded.count(), 1);
    // No journal file exists while nothing is unstored.
    QVERIFY(!QFile::exists(recorder.journalPath()));

    OtherProgram other(settings.sqlitePath);
    if (ownConnection)
        recorder.runOnLocalStore({ fault });
    else
        QVERIFY(other.exec(fault));
    TestResult big = result(QStringLiteral("big"));
    // The extra samples need more than one page, so with max_page_count 1 the insert fails.
    for (int i = 0; i < 4000; ++i)
        big.samples << float(i); // more than a page can take
    const TestResult small = result(QStringLiteral("small"));
    recorder.record(big);
    recorder.record(small);
    // Both are refused and kept in the journal in the order they were handed over.
    QTRY_COMPARE(failed.count(), 2);
    QVERIFY(!failed.at(0).at(1).toString().isEmpty());
    QCOMPARE(unstored.last().at(0).toInt(), 2);
    QCOMPARE(recorder.unstoredCount(), 2);
    QCOMPARE(recorded.count(), 1);
    QCOMPARE(journalIds(recorder.journalPath()), (QList<QUuid> { big.id, small.id }));

    // Tried again while the fault lasts: still kept, not reported twice.
    recorder.retryNow();
    // Waits longer than the 200 ms busy timeout so the retry has finished failing before the
    // counts are read.
    QTest::qWait(600);
    QCOMPARE(failed.count(), 2);
    QCOMPARE(recorder.unstoredCount(), 2);

    if (ownConnection)
        recorder.runOnLocalStore({ mend });
    else
        QVERIFY(other.exec(mend));
    recorder.retryNow();
    // 3 = "before" plus big and small, stored once the fault is mended.
    QTRY_COMPARE(recorded.count(), 3);
    QTRY_COMPARE(recorder.unstoredCount(), 0);
    QCOMPARE(unstored.last().at(0).toInt(), 0);
    // The journal file is removed once it is empty.
    QVERIFY(!QFile::exists(recorder.journalPath()));
    ResultStore store;
    QVERIFY(store.open(settings, nullptr));
    TestResult back;
    QVERIFY(store.load(big.id, &back));
    QCOMPARE(back.samples, big.samples);
    QVERIFY(store.load(small.id, &back));
    QCOMPARE(store.totals({}).count, 3);
}

void ResultRecorderTest::programEndsWhileStoreLocked_storedAtNextStart()
{
    const StoreSettings settings = m_backend.fresh(false);
    const TestResult first = result(QStringLiteral("first"));
    TestResult second = result(QStringLiteral("second"));
    // A band note shows that every field goes through the journal and back.
    second.bandNote = QStringLiteral("outside the learned band at 4 s, 2 samples");
    QString journal;
    {
        OtherProgram other(settings.sqlitePath);
        QElapsedTimer closing;
        {
            ResultRecorder recorder(settings);
            recorder.runOnLocalStore({ QStringLiteral("PRAGMA busy_timeout = 300") });
            QSignalSpy recorded(&recorder, &ResultRecorder::recorded);
            QSignalSpy failed(&recorder, &ResultRecorder::failed);
            recorder.record(result(QStringLiteral("stored")));
            QTRY_COMPARE(recorded.count(), 1);
            // The lock is taken after the first result is stored, so the next write fails.
            QVERIFY(other.exec(QStringLiteral("BEGIN IMMEDIATE")));
            recorder.record(first);
            QTRY_COMPARE(failed.count(), 1);
            // Handed over as the program ends: kept, and the end does not wait on the lock.
            recorder.record(second);
            journal = recorder.journalPath();
            closing.start();
        }
        // Even with the lock held, closing takes under a second, and both results are in the
        // journal in hand-over order.
        QVERIFY2(closing.elapsed() < 1000, qPrintable(QString::number(closing.elapsed())));
        QCOMPARE(journalIds(journal), (QList<QUuid> { first.id, second.id }));
        // The lock is let go before the next recorder starts.
        QVERIFY(other.exec(QStringLiteral("ROLLBACK")));
    }
    // A new recorder on the same settings stores what the journal holds, first result first.
    ResultRecorder next(settings);
    QSignalSpy recorded(&next, &ResultRecorder::recorded);
    QTRY_COMPARE(recorded.count(), 2);
    QCOMPARE(recorded.at(0).at(0).toUuid(), first.id);
    QCOMPARE(next.unstoredCount(), 0);
    QVERIFY(!QFile::exists(journal));
    // 3 = "stored" plus first and second.
    QCOMPARE(countIn(settings), 3);
    // Every field came through the journal, the curve's note too.
    ResultStore store;
    QString error;
    QVERIFY2(store.open(settings, &error), qPrintable(error));
    TestResult back;
    QVERIFY2(store.load(second.id, &back, &error), qPrintable(error));
    QCOMPARE(back.bandNote, second.bandNote);
}

// The journal's file may not grow past a limit (as on a disk that fills):
// neither a rewrite nor an append that is cut short loses what it held.
void ResultRecorderTest::journal_writeCutShort_keepsEveryEntryReadable()
{
    const QString path = m_backend.dir.filePath(QStringLiteral("cut.unstored"));
    TestResult first = result(QStringLiteral("first")), second = result(QStringLiteral("second")),
               third = result(QStringLiteral("third"));
    // The larger samples make the later entries big enough that half the file cuts into them.
    for (int i = 0; i < 100; ++i) {
        second.samples << float(i) / 7.0f;
        third.samples << float(i) / 3.0f;
    }
    // The original limit is kept so it can be restored exactly.
    rlimit before {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto limitTo = [&](qint64 bytes) {
        rlimit limit = before;
        limit.rlim_cur = rlim_t(bytes);
        return setrlimit(RLIMIT_FSIZE, &limit) == 0;
    };
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; ignored, the
    // write just fails.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    {
        ResultJournal journal;
        journal.setPath(path);
        for (const TestResult &r : { first, second, third })
            QVERIFY(journal.append(r));
        const qint64 full = QFileInfo(path).size();
        // Half the file's size: the rewrite without the first entry cannot finish.
        QVERIFY(limitTo(full / 2));
        journal.remove(first.id); // the rest is rewritten, and cut short
        // Room for only 50 more bytes, so the appended entry is cut off part way.
        QVERIFY(limitTo(full + 50));
        const bool appended = journal.append(result(QStringLiteral("late"))); // cut after 50 bytes
        // The limit is restored before any checks so the test's own output is not cut.
        setrlimit(RLIMIT_FSIZE, &before);
        QVERIFY(!appended);
        QCOMPARE(journal.count(), 3); // in memory all the same
        // The file is back to its full size: neither the cut rewrite nor the 50 appended bytes are
        // left in it.
        QCOMPARE(QFileInfo(path).size(), full);
    }
    signal(SIGXFSZ, oldHandler);
    ResultJournal again;
    again.setPath(path);
    QList<QUuid> held;
    for (const TestResult &r : again.entries())
        held << r.id;
    // A fresh journal reads all three original entries, and the third one's samples match value
    // for value.
    QCOMPARE(held, (QList<QUuid> { first.id, second.id, third.id }));
    QCOMPARE(again.entries().at(2).samples, third.samples);
}

void ResultRecorderTest::hangingServer_keptLocally_closeDoesNotWait()
{
    SilentServer server;
    QVERIFY(server.isListening());
    StoreSettings settings = m_backend.fresh(false);
    // The PostgreSQL driver points at the silent port.
    settings.driver = QStringLiteral("QPSQL");
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = server.serverPort();
    settings.database = QStringLiteral("results");
    const TestResult r1 = result(QStringLiteral("r1")), r2 = result(QStringLiteral("r2"));
    QElapsedTimer clock;
    {
        ResultRecorder recorder(settings);
        // A one-second probe lets the recorder give up on the server and keep the result locally.
        recorder.setProbeTimeout(1000);
        QSignalSpy recorded(&recorder, &ResultRecorder::recorded);
        QSignalSpy reachable(&recorder, &ResultRecorder::serverReachable);
        clock.start();
        recorder.record(r1);
        QTRY_COMPARE_WITH_TIMEOUT(recorded.count(), 1, 10000);
        QCOMPARE(recorded.at(0).at(1).toBool(), false);
        QVERIFY2(clock.elapsed() < 6000, qPrintable(QString::number(clock.elapsed())));
        // Kept locally in the pending queue, waiting to be sent on.
        QCOMPARE(pendingIn(settings), 1);
        QVERIFY(server.connections >= 1);

        // Closing while the recorder waits for the server's answer.
        recorder.setProbeTimeout(600 * 1000);
        const int before = server.connections;
        recorder.retryNow();
        // A new connection shows the retry is under way.
        QTRY_VERIFY(server.connections > before);
        recorder.record(r2);
        clock.restart();
    }
    // The destructor returns within a second despite the long probe, and r2 is pending as well.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(pendingIn(settings), 2);
}

// The driver's login cannot be cut off from outside; the end of the program
// waits for it no longer than its bound, and the result is kept meanwhile.
void ResultRecorderTest::serverHangsDuringLogin_endWaitsAtMostItsBound()
{
    // This server answers the SSL question, so the driver moves on to logging in and then hangs.
    SilentServer server(true);
    QVERIFY(server.isListening());
    StoreSettings settings = m_backend.fresh(false);
    settings.driver = QStringLiteral("QPSQL");
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = server.serverPort();
    settings.database = QStringLiteral("results");
    const TestResult r = result(QStringLiteral("during login"));
    QString journal;
    QElapsedTimer closing;
    {
        ResultRecorder recorder(settings);
        // The login is under way before the result is handed over.
        QTRY_COMPARE(server.loginsHeard, 1);
        recorder.record(r);
        journal = recorder.journalPath();
        closing.start();
    }
    // The 500 ms is a margin above the recorder's own bound on waiting at the end.
    QVERIFY2(
        closing.elapsed() < ResultRecorder::QuitWaitMs + 500, qPrintable(QString::number(closing.elapsed())));
    QVERIFY(journalIds(journal).contains(r.id));
    // The recorder's thread, left to its login, still keeps the result locally once that fails.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(journal), 10000);
    QTRY_COMPARE(pendingIn(settings), 1);
}

void ResultRecorderTest::serverCallStuck_isCutOff_resultKeptLocally()
{
    needServer();
    const StoreSettings settings = m_backend.fresh(true);
    ResultRecorder recorder(settings);
    // Retries are held back so only the cut-off path is seen.
    recorder.setRetryInterval(3600 * 1000);
    // A server call is given 500 ms before it is cut off.
    recorder.setServerCallBound(500);
    QSignalSpy recorded(&recorder, &ResultRecorder::recorded);
    recorder.record(result(QStringLiteral("r0")));
    QTRY_COMPARE(recorded.count(), 1);
    QCOMPARE(recorded.at(0).at(1).toBool(), true);

    // Another client keeps the table locked: the server answers, but not this insert.
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(settings.host);
        db.setPort(settings.port);
        db.setDatabaseName(settings.database);
        db.setUserName(settings.user);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("BEGIN")));
        // The exclusive lock makes inserts into results wait while the server stays responsive.
        QVERIFY(q.exec(QStringLiteral("LOCK TABLE results IN ACCESS EXCLUSIVE MODE")));
        QElapsedTimer clock;
        clock.start();
        const TestResult stuck = result(QStringLiteral("stuck"));
        recorder.record(stuck);
        // The insert is cut off and the result reported as not on the server.
        QTRY_COMPARE_WITH_TIMEOUT(recorded.count(), 2, 8000);
        QCOMPARE(recorded.at(1).at(1).toBool(), false);
        // Well before the server's own statement time-out.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(pendingIn(settings), 1);
        QVERIFY(q.exec(QStringLiteral("ROLLBACK")));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    QSignalSpy forwarded(&recorder, &ResultRecorder::forwarded);
    // A short interval lets the pending row be forwarded now that the lock is gone.
    recorder.setRetryInterval(100);
    QTRY_VERIFY(!forwarded.isEmpty());
    QCOMPARE(pendingIn(settings), 0);
    // 2 = r0 plus stuck, each on the server once.
    QCOMPARE(countIn(settings), 2);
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

    // Stops the server between results.
    QVERIFY(serverCommand("stop"));
    const TestResult r2 = result(QStringLiteral("r2")), r3 = result(QStringLiteral("r3")),
                     r4 = result(QStringLiteral("r4"));
    recorder.record(r2);
    recorder.record(r3);
    recorder.record(r4);
    QTRY_COMPARE(recorded.count(), 4);
    for (int i = 1; i < 4; ++i)
        QCOMPARE(recorded.at(i).at(1).toBool(), false);
    // All three wait in the local pending queue.
    QCOMPARE(pendingIn(settings), 3);
    QVERIFY(!reachable.isEmpty());
    QCOMPARE(reachable.last().at(0).toBool(), false);

    QVERIFY(serverCommand("start"));
    // r3 reached the server once already, but its confirmation was lost.
    {
        ResultStore direct;
        QString error;
        QVERIFY2(direct.open(settings, &error), qPrintable(error));
        // r3 is added directly, as if it had arrived before; forwarding must not add it twice.
        QVERIFY2(direct.add(r3, &error), qPrintable(error));
    }
    recorder.setRetryInterval(100);
    QTRY_VERIFY(!forwarded.isEmpty());
    // The second argument is 0 here, with the pending queue empty.
    QCOMPARE(forwarded.last().at(1).toInt(), 0);
    QCOMPARE(reachable.last().at(0).toBool(), true);
    QCOMPARE(pendingIn(settings), 0);
    // Four rows, not five: r3 is there once.
    QCOMPARE(countIn(settings), 4);

    // Back to writing straight to the server; nothing is sent a second time.
    const TestResult r5 = result(QStringLiteral("r5"));
    recorder.record(r5);
    QTRY_COMPARE(recorded.count(), 5);
    QCOMPARE(recorded.at(4).at(1).toBool(), true);
    // A retry after r5 went straight to the server has nothing to send, so the count stays 5.
    recorder.retryNow();
    QTest::qWait(200);
    QCOMPARE(countIn(settings), 5);
    ResultStore check;
    QVERIFY(check.open(settings, nullptr));
    for (const TestResult &r : { r1, r2, r3, r4, r5 }) {
        TestResult back;
        QVERIFY(check.load(r.id, &back));
        QCOMPARE(back.serialNumber, r.serialNumber);
        // Filtering the totals by each serial finds exactly one row, so none was duplicated.
        QCOMPARE(check.totals({ {}, {}, {}, {}, r.serialNumber, 0 }).count, 1);
    }
}

void ResultRecorderTest::serverUnreachableAtStart_sendsOnWhenPointedAtLiveOne()
{
    needServer();
    const StoreSettings live = m_backend.fresh(true);
    StoreSettings dead = live;
    // A host that no server answers on.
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

    // Pointing the recorder at the live server sends on the one pending result.
    recorder.setSettings(live);
    QTRY_COMPARE(forwarded.count(), 1);
    QCOMPARE(forwarded.at(0).at(0).toInt(), 1);
    QCOMPARE(forwarded.at(0).at(1).toInt(), 0);
    QCOMPARE(countIn(live), 1);
}

void ResultRecorderTest::outbox_rowBesideEachResult_inOrder_data()
{
    QTest::addColumn<bool>("remote");
    QTest::addColumn<bool>("serverAway");
    QTest::addColumn<int>("localRows");
    // Outbox rows are always written locally; only the result rows move, going to the server when
    // it is reachable.
    QTest::newRow("local store") << false << false << 3;
    // The server path stays as it was: rows go to the server only.
    QTest::newRow("server") << true << false << 0;
    QTest::newRow("server away") << true << true << 3;
}

void ResultRecorderTest::outbox_rowBesideEachResult_inOrder()
{
    QFETCH(bool, remote);
    QFETCH(bool, serverAway);
    QFETCH(int, localRows);
    if (remote)
        needServer();
    StoreSettings settings = m_backend.fresh(remote);
    {
        // A local store written before results were queued for a broker.
        ResultStore older;
        QString error;
        QVERIFY2(older.open(settings.local(), &error), qPrintable(error));
    }
    if (serverAway)
        settings.host = m_backend.dir.filePath(QStringLiteral("no-server-here"));
    settings.outbox = true;
    ResultRecorder recorder(settings);
    recorder.setRetryInterval(3600 * 1000);
    QSignalSpy recorded(&recorder, &ResultRecorder::recorded);
    QList<TestResult> handed;
    for (int i = 0; i < 3; ++i) {
        TestResult r = result(QStringLiteral("S-%1").arg(i));
        r.host = QStringLiteral("bench-7");
        handed << r;
        recorder.record(r);
    }
    QTRY_COMPARE(recorded.count(), 3);

    // Three outbox rows in every case, one per result.
    const QList<ResultOutbox::Entry> rows = outboxIn(settings);
    QCOMPARE(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(rows.at(i).resultId, handed.at(i).id);
        if (i > 0)
            QVERIFY(rows.at(i).seq > rows.at(i - 1).seq);
        QJsonParseError parseError;
        const QJsonObject o = QJsonDocument::fromJson(rows.at(i).payload, &parseError).object();
        QCOMPARE(parseError.error, QJsonParseError::NoError);
        // The payload's id is the result's UUID without braces.
        QCOMPARE(o.value("resultId").toString(), handed.at(i).id.toString(QUuid::WithoutBraces));
        QCOMPARE(o.value("serial").toString(), handed.at(i).serialNumber);
        QCOMPARE(o.value("bench").toString(), QStringLiteral("bench-7"));
        QCOMPARE(o.value("verdict").toString(), QStringLiteral("Test pass"));
        QCOMPARE(o.value("samples").toArray().size(), 3);
    }
    QCOMPARE(countIn(settings.local()), localRows);
    if (remote && !serverAway)
        QCOMPARE(countIn(settings), 3);
    ResultStore local;
    QVERIFY(local.open(settings.local(), nullptr));
    // The existing store ends at the current schema version.
    QCOMPARE(local.schemaVersion(), ResultStore::SchemaVersion);
}

void ResultRecorderTest::outboxRefused_resultKeptUntilQueued_data()
{
    QTest::addColumn<bool>("remote");
    QTest::newRow("local store") << false;
    QTest::newRow("server") << true;
}

// A result whose outbox row cannot be written is not taken: in the local
// store the row and its outbox entry go together or not at all; with a
// server, the result stays in the journal until the broker's copy is queued.
void ResultRecorderTest::outboxRefused_resultKeptUntilQueued()
{
    QFETCH(bool, remote);
    if (remote)
        needServer();
    StoreSettings settings = m_backend.fresh(remote);
    settings.outbox = true;
    {
        ResultStore local;
        QString error;
        QVERIFY2(local.open(settings.local(), &error), qPrintable(error));
        // The outbox table exists beforehand so the trigger has a table to attach to.
        QVERIFY2(ResultOutbox::create(local.database(), &error), qPrintable(error));
    }
    OtherProgram other(settings.local().sqlitePath);
    // The trigger aborts every insert into the outbox.
    QVERIFY(other.exec("CREATE TRIGGER outbox_refuses BEFORE INSERT ON outbox"
                       " BEGIN SELECT RAISE(ABORT, 'outbox refused'); END"));

    ResultRecorder recorder(settings);
    recorder.setStoreRetryInterval(3600 * 1000); // retried below
    QSignalSpy recorded(&recorder, &ResultRecorder::recorded);
    QSignalSpy failed(&recorder, &ResultRecorder::failed);
    const TestResult r = result(QStringLiteral("queued?"));
    recorder.record(r);
    QTRY_COMPARE(failed.count(), 1);
    // The trigger's message reaches the failure; nothing is recorded, the result is only in the
    // journal, and no result row was written locally.
    QVERIFY2(
        failed.at(0).at(1).toString().contains("outbox refused"), qPrintable(failed.at(0).at(1).toString()));
    QCOMPARE(recorded.count(), 0);
    QCOMPARE(journalIds(recorder.journalPath()), QList<QUuid>({ r.id }));
    QCOMPARE(countIn(settings.local()), 0);

    // With the trigger dropped, the retry stores the result and queues its outbox row.
    QVERIFY(other.exec("DROP TRIGGER outbox_refuses"));
    recorder.retryNow();
    QTRY_COMPARE(recorded.count(), 1);
    QCOMPARE(outboxIn(settings).size(), 1);
    QCOMPARE(countIn(settings), 1);
    QVERIFY(!QFile::exists(recorder.journalPath()));
}

// Runs the tests without a GUI application object; signals and timers still need the event loop
// this provides.
QTEST_GUILESS_MAIN(ResultRecorderTest)
#include "resultrecordertest.moc"
