// tester --stats without a window: its arguments, its JSON and its exit codes,
// on databases named in a config.ini as the window reads it.

#include "statscommand.h"
#include "commandoutcome.h"
#include "commandrun.h"
#include "resultbackend.h"
#include "resultstore.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace
{
using Outcome = CommandOutcome;

// Builds one stored run on a fixed day, at minute offsets after 09:00 local time, so every run of
// fillStore lands on the same local date and inside the shift starting 06:00. A negative
// pressurePaPerS leaves pressureHold at its default, as for the timeout and stopped runs.
TestResult result(int minute, const QString &verdict, double pressurePaPerS, const QString &serial)
{
    TestResult r;
    r.id = QUuid::createUuid();
    r.timeUtc = QDateTime(QDate(2026, 2, 3), QTime(9, 0), Qt::LocalTime).toUTC().addSecs(60 * minute);
    r.fixtureName = QStringLiteral("Valve-7");
    // All runs share these values, so none is excluded for otherParameters; the upper limit of 100
    // checked later comes from them, as 1 kPa over 10 s.
    r.params = { 50.0, 49.0, 10, 0.0, 0.0, 1 };
    r.mode = QStringLiteral("pressure");
    r.verdict = verdict;
    r.serialNumber = serial;
    if (pressurePaPerS >= 0)
        r.pressureHold = { 5, 15, 50.0, 49.9, pressurePaPerS / 1000.0 };
    return r;
}
} // namespace

// All tests share one temporary directory holding config.ini and results.sqlite; init resets both
// before every test function so one test's runs never reach the next.
class StatsCommandTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void json_hasEveryKey();
    void unknownFixture_givesNullsAndAReason();
    void unopenableDatabase_exits3_data();
    void unopenableDatabase_exits3();
    void unreachableServer_readsTheLocalResults();
    void server_isTheSource();
    void wrongArguments_exit64_data();
    void wrongArguments_exit64();

private:
    // Runs StatsCommand through the same option sets the program registers, prefixed with the
    // program name and --stats, with the server wait capped at 500 ms so the unreachable-server
    // case ends quickly.
    Outcome run(const QStringList &arguments);
    void writeConfig(const QString &results);
    void fillStore(const StoreSettings &settings);
    void fillStore();

    QTemporaryDir dir;
    QString config;
    QString database;
};

void StatsCommandTest::init()
{
    config = dir.filePath(QStringLiteral("config.ini"));
    database = dir.filePath(QStringLiteral("results.sqlite"));
    // The directory outlives each test, so the database must be deleted here; the "no file" row of
    // unopenableDatabase_exits3 depends on there being no file at all.
    QFile::remove(database);
    // A bare file name: the command finds dir/results.sqlite from it, so it resolves file= against
    // the config's directory.
    writeConfig(QStringLiteral("file=results.sqlite"));
}

void StatsCommandTest::writeConfig(const QString &results)
{
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Shift starts 06:00 and 18:00 put every 09:00 run into the 06:00 shift that byShift reports.
    file.write("[results]\n" + results.toUtf8() + "\n[shifts]\nstarts=06:00,18:00\n");
}

void StatsCommandTest::fillStore()
{
    StoreSettings settings;
    settings.sqlitePath = database;
    fillStore(settings);
}

void StatsCommandTest::fillStore(const StoreSettings &settings)
{
    ResultStore store;
    QString error;
    QVERIFY2(store.open(settings, &error), qPrintable(error));
    // Four runs carry a leak rate (40, 150, 42, 41), one times out and one is stopped, giving n =
    // 4, timeout = 1 and stopped = 1; part B fails and then passes, and the last run has an empty
    // serial.
    const QList<TestResult> runs {
        result(0, "Test pass", 40, "A"),
        result(1, "Pressure fail", 150, "B"),
        result(2, "Test pass", 42, "B"),
        result(3, "Test timeout", -1, "C"),
        result(4, "stopped", -1, "D"),
        result(5, "Test pass", 41, ""),
    };
    QVERIFY2(store.addBatch(runs, &error), qPrintable(error));
}

Outcome StatsCommandTest::run(const QStringList &arguments)
{
    QCommandLineParser parser;
    CommandRun::addOptions(parser);
    StatsCommand::addOptions(parser);
    return Outcome::of<StatsCommand>(parser,
        QStringList { QStringLiteral("tester"), QStringLiteral("--stats") } + arguments,
        [&](StatsCommand &command) { command.setServerWaitMs(500);
            return command.exec(config); });
}

void StatsCommandTest::json_hasEveryKey()
{
    fillStore();
    const Outcome o = run({ "--fixture", "Valve-7", "--from", "2026-02-03", "--to", "2026-02-03", "--json" });
    QCOMPARE(o.code, 0);
    const QJsonObject j = o.json();
    QStringList keys = j.keys();
    keys.sort();
    QCOMPARE(keys,
        QStringList({ "byDay", "byShift", "excluded", "finalYield", "firstPassYield", "fixture", "from",
            "pressure", "reason", "source", "to", "vacuum" }));
    QCOMPARE(j.value("fixture").toString(), QStringLiteral("Valve-7"));
    QCOMPARE(j.value("from").toString(), QStringLiteral("2026-02-03"));
    QCOMPARE(j.value("source").toString(), QStringLiteral("local"));
    QVERIFY(j.value("vacuum").isNull());
    QVERIFY2(j.value("reason").isNull(), o.out.constData());
    const QJsonObject excluded = j.value("excluded").toObject();
    QCOMPARE(excluded.value("timeout").toInt(), 1);
    QCOMPARE(excluded.value("stopped").toInt(), 1);
    QCOMPARE(excluded.value("linkLost").toInt(), 0);
    QCOMPARE(excluded.value("noLeakRate").toInt(), 0);
    QCOMPARE(excluded.value("otherParameters").toInt(), 0);
    const QJsonObject pressure = j.value("pressure").toObject();
    keys = pressure.keys();
    keys.sort();
    QCOMPARE(keys,
        QStringList({ "capabilityN", "cpk", "cpkLower95", "lcl", "mean", "mrBar", "mrUcl", "n", "ppk",
            "sigmaOverall", "sigmaWithin", "ucl", "usl", "violations" }));
    QCOMPARE(pressure.value("n").toInt(), 4);
    // 273 / 4 = 68.25, the figure the text table below must print as 68.250.
    QCOMPARE(pressure.value("mean").toDouble(), (40.0 + 150 + 42 + 41) / 4);
    QCOMPARE(pressure.value("usl").toDouble(), 100.0); // 1 kPa over 10 s
    // Parts A, B, C and the unnamed one: A and the unnamed passed first; B passed at its retest.
    QCOMPARE(j.value("firstPassYield").toDouble(), 0.5);
    // Three of those four parts end on a pass; C's only run timed out, and D, whose only run was
    // stopped, is not counted among the parts.
    QCOMPARE(j.value("finalYield").toDouble(), 0.75);
    const QJsonObject day = j.value("byDay").toArray().at(0).toObject();
    QCOMPARE(day.value("date").toString(), QStringLiteral("2026-02-03"));
    // Six runs are stored but the day counts five; the three passes are the runs at minutes 0, 2
    // and 5.
    QCOMPARE(day.value("runs").toInt(), 5);
    QCOMPARE(day.value("passes").toInt(), 3);
    const QJsonObject shift = j.value("byShift").toArray().at(0).toObject();
    // A shift is named by its start time.
    QCOMPARE(shift.value("shift").toString(), QStringLiteral("06:00"));
    QCOMPARE(shift.value("date").toString(), QStringLiteral("2026-02-03"));

    // Without --json: a table for people, with the same figures.
    const Outcome text = run({ "--fixture", "Valve-7" });
    QCOMPARE(text.code, 0);
    QVERIFY2(text.out.contains("pressure") && text.out.contains("68.250"), text.out.constData());
}

void StatsCommandTest::unknownFixture_givesNullsAndAReason()
{
    fillStore();
    // A fixture with no runs still exits 0; the reason names it, every figure that needs data is
    // null, and n stays a count of 0.
    const Outcome o = run({ "--fixture", "Nobody", "--json" });
    QCOMPARE(o.code, 0);
    const QJsonObject j = o.json();
    QVERIFY2(j.value("reason").toString().contains("Nobody"), o.out.constData());
    QVERIFY(j.value("from").isNull());
    QVERIFY(j.value("firstPassYield").isNull());
    QCOMPARE(j.value("pressure").toObject().value("n").toInt(), 0);
    QVERIFY(j.value("pressure").toObject().value("mean").isNull());
    QVERIFY(j.value("pressure").toObject().value("cpk").isNull());
}

void StatsCommandTest::unopenableDatabase_exits3_data()
{
    QTest::addColumn<QString>("results");
    QTest::addColumn<QByteArray>("content"); // of results.sqlite; empty: no file
    QTest::newRow("no file") << "file=results.sqlite" << QByteArray();
    // A file that exists but is not SQLite, so a failed open is told apart from a missing file.
    QTest::newRow("not a database") << "file=results.sqlite" << QByteArray(8192, 'x');
}

void StatsCommandTest::unopenableDatabase_exits3()
{
    QFETCH(QString, results);
    QFETCH(QByteArray, content);
    writeConfig(results);
    // Empty content means no file, since init deleted it.
    if (!content.isEmpty()) {
        QFile file(database);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const Outcome o = run({ "--fixture", "Valve-7", "--json" });
    // Exit code 3 for a database that cannot be opened, with JSON still on stdout and a message on
    // stderr.
    QCOMPARE(o.code, 3);
    QVERIFY2(o.json().value("reason").toString().contains("cannot be opened"), o.out.constData());
    QVERIFY(!o.err.isEmpty());
    // Reading made no database where there was none.
    QCOMPARE(QFileInfo(database).size(), qint64(content.size()));
}

void StatsCommandTest::unreachableServer_readsTheLocalResults()
{
    fillStore();
    // Listening and then closing yields a localhost port with nothing listening, so the server
    // connection fails without any outside network.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    // The config names a server on that dead port but keeps file=, so the command falls back to
    // the local SQLite file and says why in reason.
    writeConfig(QStringLiteral("driver=postgresql\nhost=127.0.0.1\nport=%1\ndatabase=kvr\nuser=kvr\n"
                               "file=results.sqlite")
                    .arg(port));
    const Outcome o = run({ "--fixture", "Valve-7", "--json" });
    QCOMPARE(o.code, 0);
    const QJsonObject j = o.json();
    QCOMPARE(j.value("source").toString(), QStringLiteral("local"));
    QCOMPARE(j.value("pressure").toObject().value("n").toInt(), 4);
    QVERIFY2(j.value("reason").toString().contains("server"), o.out.constData());
}

// Under scripts/with-postgres.sh: the server's results, said to be so.
void StatsCommandTest::server_isTheSource()
{
    if (!ResultBackend::postgres() || !ResultBackend::unavailableReason().isEmpty())
        QSKIP("needs the PostgreSQL server of scripts/with-postgres.sh");
    // Emptying the server first makes n count only the runs fillStore writes next.
    ResultBackend::wipeServer();
    const StoreSettings server = ResultBackend::server();
    // The same six runs go to the server this time, not to the local file, so source and n can
    // only come from the server.
    fillStore(server);
    writeConfig(
        QStringLiteral("driver=postgresql\nhost=%1\nport=%2\ndatabase=%3\nuser=%4\nfile=results.sqlite")
            .arg(server.host)
            .arg(server.port)
            .arg(server.database, server.user));
    const Outcome o = run({ "--fixture", "Valve-7", "--json" });
    QCOMPARE(o.code, 0);
    const QJsonObject j = o.json();
    QCOMPARE(j.value("source").toString(), QStringLiteral("server"));
    QVERIFY2(j.value("reason").isNull(), o.out.constData());
    QCOMPARE(j.value("pressure").toObject().value("n").toInt(), 4);
}

void StatsCommandTest::wrongArguments_exit64_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says");
    // Each row pairs a bad argument list with text that stderr must contain.
    QTest::newRow("no fixture") << QStringList { "--json" } << "--fixture";
    QTest::newRow("month 13") << QStringList { "--fixture", "F", "--from", "2026-13-01" } << "--from";
    QTest::newRow("not ISO") << QStringList { "--fixture", "F", "--to", "03.02.2026" } << "--to";
    QTest::newRow("from after to") << QStringList { "--fixture", "F", "--from", "2026-02-04", "--to",
        "2026-02-03" } << "after";
    // --serial is known to the parser through CommandRun::addOptions, yet --stats must still
    // reject it.
    QTest::newRow("a run's option") << QStringList { "--fixture", "F", "--serial", "X" } << "--serial";
}

void StatsCommandTest::wrongArguments_exit64()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    // The store is filled so that any failure comes from the arguments and not from a missing
    // database.
    fillStore();
    const Outcome o = run(arguments);
    QCOMPARE(o.code, 64);
    QVERIFY2(o.err.contains(says.toUtf8()), o.err.constData());
    // Nothing on stdout, so a caller never parses JSON from a rejected call.
    QVERIFY(o.out.isEmpty());
}

QTEST_GUILESS_MAIN(StatsCommandTest)
#include "statscommandtest.moc"
