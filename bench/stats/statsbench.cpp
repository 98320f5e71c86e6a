// Times the statistics of one fixture over 100,000 runs (goal < 300 ms): one
// query through the statistics index, then the chart, rules, capability and
// yields. The store holds as many runs of other fixtures beside them, each
// with 60 samples as a real run has, so reading the rows themselves would
// cost what it costs on a bench. Prints the same read with the index kept out
// of play for comparison. SQLite in a temporary folder, and PostgreSQL too
// when started through scripts/with-postgres.sh.
//
// usage: stats_bench [runs of the fixture] [repeats]      (defaults 100000 and 5)

#include "benchtiming.h"
#include "fixturestats.h"
#include "resultstore.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

namespace
{
const int kBatch = 10000;

TestResult makeResult(int i, int perFixture)
{
    static const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    const quint32 h = quint32(i) * 2654435761u;
    TestResult r;
    r.id = QUuid::createUuid();
    // Both fixtures over a year, alternating.
    r.timeUtc = start.addSecs(qint64(i / 2) * (365LL * 86400 / perFixture));
    r.host = QStringLiteral("bench-1");
    r.port = QStringLiteral("/dev/ttyUSB0");
    r.fixtureName = i % 2 == 0 ? QStringLiteral("Housing-A") : QStringLiteral("Housing-B");
    r.unit = QStringLiteral("kPa");
    r.rate = 1.0;
    r.params = { 50.0, 48.0, 10, -60.0, -58.0, 10 };
    r.mode = QStringLiteral("combined");
    const int v = (h >> 16) % 100;
    r.verdict = v < 92 ? QStringLiteral("Test pass")
        : v < 96       ? QStringLiteral("Pressure fail")
        : v < 98       ? QStringLiteral("Vacuum fail")
        : v < 99       ? QStringLiteral("stopped")
                       : QStringLiteral("Test timeout");
    // Some parts come back for a retest.
    r.serialNumber = QStringLiteral("SN-%1").arg(i / 2 - int(h % 7 == 0), 8, 10, QLatin1Char('0'));
    r.operatorName = QStringLiteral("operator");
    for (int s = 0; s < 60; ++s)
        r.samples << float(50.0 - s * 0.01);
    r.sampleCount = r.samples.size();
    if (v < 98) {
        // A stable process: normal leak rates around 10 and 12 Pa/s.
        static std::mt19937 random(7);
        static std::normal_distribution<double> spread(0.0, 0.5);
        r.pressureHold = { 5, 15, 50.0, 49.9, (10.0 + spread(random)) / 1000.0 };
        r.vacuumHold = { 25, 35, -60.0, -59.9, (12.0 + spread(random)) / 1000.0 };
    }
    return r;
}

bool measure(const QString &name, const StoreSettings &settings, int perFixture, int repeats)
{
    ResultStore store;
    QString error;
    if (!store.open(settings, &error)) {
        std::printf("%s: %s\n", qPrintable(name), qPrintable(error));
        return false;
    }
    const int rows = 2 * perFixture;
    QElapsedTimer clock;
    clock.start();
    for (int first = 0; first < rows; first += kBatch) {
        QList<TestResult> batch;
        for (int i = first; i < qMin(rows, first + kBatch); ++i)
            batch << makeResult(i, perFixture);
        if (!store.addBatch(batch, &error)) {
            std::printf("%s: insert failed: %s\n", qPrintable(name), qPrintable(error));
            return false;
        }
    }
    const double insertS = clock.nsecsElapsed() / 1e9;
    QSqlQuery(store.database())
        .exec(settings.isRemote() ? QStringLiteral("ANALYZE results") : QStringLiteral("ANALYZE"));

    const QString fixture = QStringLiteral("Housing-A");
    FixtureStats stats;
    QVector<StatsRun> runs;
    const double allMs = timeRunsMs(repeats, [&] {
        if (!FixtureStats::read(store, fixture, QDate(), QDate(), ShiftPlan(), &stats, &error))
            std::printf("%s: %s\n", qPrintable(name), qPrintable(error));
    });
    runs = stats.runs;
    const double computeMs = timeRunsMs(
        repeats, [&] { stats = FixtureStats::compute(fixture, QDate(), QDate(), runs, ShiftPlan()); });

    // The same query with the statistics index out of play.
    ResultFilter filter;
    filter.fixture = fixture;
    ResultSelect select = store.statisticsSelect(filter);
    select.sql.replace(QStringLiteral("fixture = ?"), QStringLiteral("fixture || '' = ?"));
    int baselineRows = 0;
    const double baselineMs = timeRunsMs(repeats, [&] {
        QSqlQuery q(store.database());
        q.setForwardOnly(true);
        q.prepare(select.sql);
        for (const QVariant &v : select.binds)
            q.addBindValue(v);
        q.exec();
        baselineRows = 0;
        while (q.next()) {
            for (int c = 0; c < ResultStore::StatisticsColumnCount; ++c)
                q.value(c);
            ++baselineRows;
        }
    });

    std::printf("%s: %d rows stored (%d of the fixture) in %.1f s\n", qPrintable(name), rows,
        stats.runs.size(), insertS);
    std::printf("  statistics of one fixture, read and computed: %8.1f ms (goal < 300)\n", allMs);
    std::printf("    of which computing (chart, rules, capability, yields): %8.1f ms\n", computeMs);
    std::printf(
        "  the same read without the statistics index: %8.1f ms (%d rows)\n", baselineMs, baselineRows);
    std::printf("  charted: pressure %d, vacuum %d; violations %d; parts %d; first-pass yield %.3f\n",
        stats.pressure.chart.n, stats.vacuum.chart.n, stats.pressure.violations.size(), stats.parts,
        stats.firstPassYield());
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int perFixture = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 100000;
    const int repeats = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 5;
    std::printf("fixture statistics: %d runs of one fixture, medians of %d\n", perFixture, repeats);

    QTemporaryDir dir;
    StoreSettings sqlite;
    sqlite.sqlitePath = dir.filePath(QStringLiteral("bench.sqlite"));
    measure(QStringLiteral("SQLite"), sqlite, perFixture, repeats);
    if (qEnvironmentVariableIsSet("KVR_PG_HOST")) {
        StoreSettings pg;
        pg.driver = QStringLiteral("QPSQL");
        pg.host = qEnvironmentVariable("KVR_PG_HOST");
        pg.port = qEnvironmentVariableIntValue("KVR_PG_PORT");
        pg.database = qEnvironmentVariable("KVR_PG_DATABASE");
        pg.user = qEnvironmentVariable("KVR_PG_USER");
        measure(QStringLiteral("PostgreSQL"), pg, perFixture, repeats);
    } else {
        std::printf("PostgreSQL: not measured (run through scripts/with-postgres.sh)\n");
    }
    return 0;
}
