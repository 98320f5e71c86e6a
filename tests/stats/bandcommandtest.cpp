// tester --learn-band without a window: its arguments, what it keeps and its
// exit codes, on a database named in a config.ini as the window reads it.
#include "bandcommand.h"
#include "bandstore.h"
#include "commandoutcome.h"
#include "commandrun.h"
#include "resultstore.h"
#include "statscommand.h"

#include <QCommandLineParser>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace
{
using Outcome = CommandOutcome;

// The parameters every run is stored with unless a test passes others. BandStore::load below must
// be given these same values to find the band.
const TestParameters Values { 50.0, 49.0, 10, 0.0, 0.0, 1 };

// A pass-or-fail run at 09:00 UTC plus the given minute, on bench-1. Its 20 samples rise by 10 a
// second to 50 at second 5 and then hold. minute % 3 adds 0, 0.05 or 0.10, so the runs differ and
// sigma is not zero; for example, minute 4 gives 30.05 at second 3.
TestResult result(int minute, const QString &verdict, const TestParameters &params = Values)
{
    TestResult r;
    r.id = QUuid::createUuid();
    r.timeUtc = QDateTime(QDate(2026, 2, 3), QTime(9, 0), Qt::UTC).addSecs(60 * minute);
    r.fixtureName = QStringLiteral("Valve-7");
    r.host = QStringLiteral("bench-1");
    r.params = params;
    r.mode = QStringLiteral("pressure");
    r.verdict = verdict;
    for (int s = 0; s < 20; ++s)
        r.samples << float(qMin(s, 5) * 10.0 + (minute % 3) * 0.05);
    return r;
}
} // namespace

class BandCommandTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void learns_fromLatestPassesWithLatestValues();
    void tooFewRuns_exit1WithReason();
    void unopenableDatabase_exits3();
    void wrongArguments_exit64_data();
    void wrongArguments_exit64();

private:
    Outcome run(const QStringList &arguments);
    void fill(const QList<TestResult> &runs);
    QTemporaryDir dir;
    QString config;
    QString database;
    QString templates;
};

// Runs before each test. It rewrites the config and removes any database, so each test starts with
// none. k and minWidth in the config are the 3 and 0.25 that later tests find in the learned band.
void BandCommandTest::init()
{
    config = dir.filePath(QStringLiteral("config.ini"));
    database = dir.filePath(QStringLiteral("results.sqlite"));
    templates = dir.filePath(QStringLiteral("templates")); // empty: no template names the fixture
    QDir().mkpath(templates);
    QFile::remove(database);
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[results]\nfile=results.sqlite\n[band]\nk=3\nminWidth=0.25\n");
}

// Writes the runs into the database named in the config, creating the file.
void BandCommandTest::fill(const QList<TestResult> &runs)
{
    StoreSettings settings;
    settings.sqlitePath = database;
    ResultStore store;
    QString error;
    QVERIFY2(store.open(settings, &error), qPrintable(error));
    QVERIFY2(store.addBatch(runs, &error), qPrintable(error));
}

// Registers the option sets of CommandRun, StatsCommand and BandCommand on one parser, then runs
// "tester --learn-band" with the given arguments through Outcome::of. The tests read the exit code
// and the captured stdout and stderr from the result.
Outcome BandCommandTest::run(const QStringList &arguments)
{
    QCommandLineParser parser;
    CommandRun::addOptions(parser);
    StatsCommand::addOptions(parser);
    BandCommand::addOptions(parser);
    return Outcome::of<BandCommand>(parser,
        QStringList { QStringLiteral("tester"), QStringLiteral("--learn-band") } + arguments,
        [&](BandCommand &command) { return command.exec(config, templates); });
}

// Twelve older passes at target 40, ten passes at the current values, and a newer fail. Only the
// ten passes with the latest values are learned from: the output names 10 runs, 20 s (the sample
// count) and k 3. Loading with the older values finds nothing stored for them.
void BandCommandTest::learns_fromLatestPassesWithLatestValues()
{
    QList<TestResult> runs;
    TestParameters older = Values;
    older.pressureTarget = 40.0;
    for (int i = 0; i < 12; ++i)
        runs << result(i, QStringLiteral("Test pass"), older);
    for (int i = 0; i < 10; ++i)
        runs << result(100 + i, QStringLiteral("Test pass"));
    runs << result(200, QStringLiteral("Pressure fail"));
    fill(runs);
    const Outcome o = run({ "--fixture", "Valve-7", "--bench", "bench-1" });
    QCOMPARE(o.code, int(BandCommand::Learned));
    QVERIFY2(o.out.contains("from 10 passing runs: 20 s, k 3"), o.out.constData());

    StoreSettings settings;
    settings.sqlitePath = database;
    ResultStore store;
    QVERIFY(store.open(settings, nullptr));
    CurveBand band;
    QVERIFY(BandStore::load(store.database(), "Valve-7", "bench-1", Values, &band));
    QCOMPARE(band.runs, 10);
    QCOMPARE(band.k, 3.0);
    QCOMPARE(band.minWidth, 0.25);
    QVERIFY(BandStore::load(store.database(), "Valve-7", "bench-1", older, &band));
    QVERIFY(band.isEmpty());
}

// Nine passes are too few; the error names the count.
void BandCommandTest::tooFewRuns_exit1WithReason()
{
    QList<TestResult> runs;
    for (int i = 0; i < 9; ++i)
        runs << result(i, QStringLiteral("Test pass"));
    fill(runs);
    Outcome o = run({ "--fixture", "Valve-7", "--bench", "bench-1" });
    QCOMPARE(o.code, int(BandCommand::NotLearned));
    QVERIFY2(o.err.contains("9 passing runs"), o.err.constData());
    // A bench that never ran it.
    o = run({ "--fixture", "Valve-7", "--bench", "bench-2" });
    QCOMPARE(o.code, int(BandCommand::NotLearned));
    QVERIFY2(o.err.contains("no runs on bench bench-2"), o.err.constData());
}

// init removed the database. The command reports NoDatabase and must not create the file.
void BandCommandTest::unopenableDatabase_exits3()
{
    // No database at the configured file: none is created.
    const Outcome o = run({ "--fixture", "Valve-7" });
    QCOMPARE(o.code, int(BandCommand::NoDatabase));
    QVERIFY(!QFile::exists(database));
}

// Each row's error must name the offending argument. A count of 9 for --runs is refused, --serial
// does not belong to this command, and a record file is not accepted as an argument.
void BandCommandTest::wrongArguments_exit64_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");
    QTest::newRow("no fixture") << QStringList {} << "--fixture";
    QTest::newRow("too few runs asked for") << QStringList { "--fixture", "F", "--runs", "9" } << "--runs";
    QTest::newRow("runs not a number") << QStringList { "--fixture", "F", "--runs", "x" } << "--runs";
    QTest::newRow("with --serial") << QStringList { "--fixture", "F", "--serial", "A" } << "--serial";
    QTest::newRow("a record") << QStringList { "--fixture", "F", "r.kvr" } << "r.kvr";
}

void BandCommandTest::wrongArguments_exit64()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    const Outcome o = run(arguments);
    QCOMPARE(o.code, int(BandCommand::Usage));
    QVERIFY2(o.err.contains(named.toUtf8()), o.err.constData());
}

// Runs without a GUI, as the command does.
QTEST_GUILESS_MAIN(BandCommandTest)
#include "bandcommandtest.moc"
