// Fills a results store with a million runs (no samples) and times what the
// history asks of it: the insert rate, the totals for one fixture and one
// month, and how long a lazily fetching QSqlQueryModel takes to show its first
// rows. The baseline is the same count with the fixture index kept out of
// play, timed in the same run. Runs on SQLite in a temporary folder, and on
// PostgreSQL too when started through scripts/with-postgres.sh.
//
// usage: results_bench [rows] [runs]      (defaults 1000000 and 5)

#include "benchtiming.h"
#include "resultlistmodel.h"
#include "resultstore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
const int kFixtures = 20;
const int kBatch = 10000;

// Runs spread evenly over 2025 and 2026, 20 fixtures, mostly passes.
TestResult makeResult(int i, int rows)
{
    // Static, so the start and the span are computed once for all calls. span is two years in
    // milliseconds.
    static const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    static const qint64 span = start.msecsTo(QDateTime(QDate(2027, 1, 1), QTime(0, 0), Qt::UTC));
    // A multiplicative hash of i picks host (4 values), fixture (20) and verdict independently of
    // time order. The same i always gives the same values.
    quint32 h = quint32(i) * 2654435761u;
    TestResult r;
    r.id = QUuid::createUuid();
    // Time grows linearly with i. With 1,000,000 rows, i = 500,000 lands 365 days after start.
    r.timeUtc = start.addMSecs(qint64(double(span) * i / rows));
    r.host = QStringLiteral("bench-%1").arg(h % 4);
    r.port = QStringLiteral("/dev/ttyUSB0");
    // Zero-padded to two digits, so the names run Fixture-00 to Fixture-19.
    r.fixtureName = QStringLiteral("Fixture-%1").arg((h >> 8) % kFixtures, 2, 10, QLatin1Char('0'));
    r.unit = QStringLiteral("kPa");
    r.rate = 1.0;
    r.params = { 50.0, 48.0, 10, -60.0, -58.0, 10 };
    r.mode = QStringLiteral("combined");
    // Out of each 100 hash values: 90 pass, 5 pressure fail, 3 vacuum fail, 1 stopped, 1 timeout.
    const int v = (h >> 16) % 100;
    r.verdict = v < 90 ? QStringLiteral("Test pass")
        : v < 95       ? QStringLiteral("Pressure fail")
        : v < 98       ? QStringLiteral("Vacuum fail")
        : v < 99       ? QStringLiteral("stopped")
                       : QStringLiteral("Test timeout");
    // Eight digits with leading zeros, for example SN-00000042 for i = 42.
    r.serialNumber = QStringLiteral("SN-%1").arg(i, 8, 10, QLatin1Char('0'));
    r.operatorName = QStringLiteral("operator");
    r.sampleCount = 45;
    r.pressureHold = { 5, 15, 50.0, 49.9, 0.01 };
    r.vacuumHold = { 25, 35, -60.0, -59.9, 0.01 };
    return r;
}

// One store's results. Each field feeds one row of the table main prints.
struct Figures {
    QString name;
    double insertPerS = 0, insertS = 0;
    qint64 matched = 0;
    double countMs = 0, baselineMs = 0;
    double firstRowsMonthMs = 0, firstRowsAllMs = 0, serialMs = 0;
    double pagedMonthMs = 0, pagedAllMs = 0, pagedScrollMs = 0, fixturesMs = 0;
    qint64 modelRowsAll = 0;
};

bool measure(const QString &name, const StoreSettings &settings, int rows, int runs, Figures *f)
{
    f->name = name;
    ResultStore store;
    QString error;
    // On failure the reason is printed and main leaves this store out of the table.
    if (!store.open(settings, &error)) {
        std::printf("%s: %s\n", qPrintable(name), qPrintable(error));
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    // Batches of 10,000 rows: 25,000 rows go in as 10,000, 10,000 and 5,000. The insert time also
    // covers building the results.
    for (int first = 0; first < rows; first += kBatch) {
        QList<TestResult> batch;
        for (int i = first; i < qMin(rows, first + kBatch); ++i)
            batch << makeResult(i, rows);
        if (!store.addBatch(batch, &error)) {
            std::printf("%s: insert failed: %s\n", qPrintable(name), qPrintable(error));
            return false;
        }
    }
    f->insertS = clock.nsecsElapsed() / 1e9;
    f->insertPerS = rows / f->insertS;
    {
        // Fresh statistics, as a store that has been in use would have.
        QSqlQuery q(store.database());
        // On SQLite the whole database is analyzed; on the remote store only the results table.
        q.exec(settings.isRemote() ? QStringLiteral("ANALYZE results") : QStringLiteral("ANALYZE"));
    }

    // One month for one fixture. The first three fields are from, to and fixture, as the baseline
    // query reads them back.
    const ResultFilter month { QDate(2026, 3, 1), QDate(2026, 3, 31), QStringLiteral("Fixture-07"), {}, {},
        0 };
    // matched keeps the count for the table. It is the same on every run.
    f->countMs = timeRunsMs(runs, [&] { f->matched = store.totals(month).count; });

    // Baseline: the same count with "fixture || ''" so no index on fixture helps.
    f->baselineMs = timeRunsMs(runs, [&] {
        QSqlQuery q(store.database());
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM results WHERE fixture || '' = ? AND time_utc >= ? AND "
                                 "time_utc < ?"));
        q.addBindValue(month.fixture);
        // The range is half-open, from local midnight of the first day to local midnight after the
        // last day, in milliseconds since the epoch.
        q.addBindValue(QDateTime(month.from, QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch());
        q.addBindValue(QDateTime(month.to.addDays(1), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch());
        q.exec();
        q.next();
    });

    // Times building a QSqlQueryModel and reading row 0's serial cell. rowCount then gives the
    // rows the model holds at that point, not the full number of matches.
    auto firstRows = [&](const ResultFilter &filter, qint64 *rowCount) {
        return timeRunsMs(runs, [&] {
            QSqlQueryModel model;
            model.setQuery(store.listQuery(filter));
            const QVariant first = model.data(model.index(0, ResultStore::ColSerial));
            if (first.isNull() || model.rowCount() == 0)
                std::printf("%s: no rows\n", qPrintable(name));
            if (rowCount)
                *rowCount = model.rowCount();
        });
    };
    f->firstRowsMonthMs = firstRows(month, nullptr);
    f->firstRowsAllMs = firstRows(ResultFilter(), &f->modelRowsAll);
    // The same check through ResultListModel, which gets its rows through setFilter.
    auto pagedFirstRows = [&](const ResultFilter &filter) {
        return timeRunsMs(runs, [&] {
            ResultListModel model;
            model.setFilter(&store, filter);
            if (model.rowCount() == 0 || model.data(model.index(0, ResultStore::ColSerial)).isNull())
                std::printf("%s: no rows\n", qPrintable(name));
        });
    };
    f->pagedMonthMs = pagedFirstRows(month);
    f->pagedAllMs = pagedFirstRows(ResultFilter());
    // Scrolling down 10,000 rows, as a view asks for them.
    f->pagedScrollMs = timeRunsMs(runs, [&] {
        ResultListModel model;
        model.setFilter(&store, ResultFilter());
        // Stops at 10,000 rows or as soon as the model says there is nothing more to fetch.
        while (model.rowCount() < 10000 && model.canFetchMore())
            model.fetchMore();
    });
    f->fixturesMs = timeRunsMs(runs, [&] {
        // Exactly kFixtures names are expected, since makeResult spreads rows over that many
        // fixtures.
        if (store.fixtures().size() != kFixtures)
            std::printf("%s: fixture list incomplete\n", qPrintable(name));
    });
    // Only the fifth filter field is set, to "00424". The printed table labels this the
    // serial-number part count (scan).
    f->serialMs = timeRunsMs(runs, [&] { store.totals({ {}, {}, {}, {}, QStringLiteral("00424"), 0 }); });
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A non-numeric argument gives 0.
    const int rows = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 1000000;
    const int runs = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 5;
    std::printf("results store: %d runs without samples, medians of %d\n", rows, runs);

    std::vector<Figures> all;
    QTemporaryDir dir;
    StoreSettings sqlite;
    sqlite.sqlitePath = dir.filePath(QStringLiteral("bench.sqlite"));
    Figures f;
    if (measure(QStringLiteral("SQLite"), sqlite, rows, runs, &f))
        all.push_back(f);

    // The PostgreSQL run happens only when KVR_PG_HOST is set. Port, database and user also come
    // from the environment.
    if (qEnvironmentVariableIsSet("KVR_PG_HOST")) {
        StoreSettings pg;
        pg.driver = QStringLiteral("QPSQL");
        pg.host = qEnvironmentVariable("KVR_PG_HOST");
        pg.port = qEnvironmentVariableIntValue("KVR_PG_PORT");
        pg.database = qEnvironmentVariable("KVR_PG_DATABASE");
        pg.user = qEnvironmentVariable("KVR_PG_USER");
        Figures p;
        if (measure(QStringLiteral("PostgreSQL"), pg, rows, runs, &p))
            all.push_back(p);
    } else {
        std::printf("PostgreSQL: not measured (run through scripts/with-postgres.sh)\n");
    }

    std::printf("\n%-46s", "");
    for (const Figures &x : all)
        std::printf("%14s", qPrintable(x.name));
    // The lambdas in the table capture nothing, so they convert to plain function pointers. Each
    // row carries its own printf format.
    struct Line {
        const char *label;
        double (*get)(const Figures &);
        const char *format;
    };
    const Line lines[] = {
        { "insert, rows/s", [](const Figures &x) { return x.insertPerS; }, "%14.0f" },
        { "insert, s", [](const Figures &x) { return x.insertS; }, "%14.1f" },
        { "rows for one fixture, one month", [](const Figures &x) { return double(x.matched); }, "%14.0f" },
        { "filtered count, ms (target < 50)", [](const Figures &x) { return x.countMs; }, "%14.2f" },
        { "  same count without the index, ms", [](const Figures &x) { return x.baselineMs; }, "%14.2f" },
        { "  ratio baseline / indexed", [](const Figures &x) { return x.baselineMs / x.countMs; }, "%14.1f" },
        { "QSqlQueryModel first rows, fixture+month, ms", [](const Figures &x) { return x.firstRowsMonthMs; },
            "%14.2f" },
        { "QSqlQueryModel first rows, no filter, ms", [](const Figures &x) { return x.firstRowsAllMs; },
            "%14.2f" },
        { "  rows QSqlQueryModel holds after that", [](const Figures &x) { return double(x.modelRowsAll); },
            "%14.0f" },
        { "ResultListModel first rows, fixture+month, ms", [](const Figures &x) { return x.pagedMonthMs; },
            "%14.2f" },
        { "ResultListModel first rows, no filter, ms", [](const Figures &x) { return x.pagedAllMs; },
            "%14.2f" },
        { "ResultListModel, 10,000 rows fetched, ms", [](const Figures &x) { return x.pagedScrollMs; },
            "%14.2f" },
        { "fixture list (20 names), ms", [](const Figures &x) { return x.fixturesMs; }, "%14.2f" },
        { "serial-number part count (scan), ms", [](const Figures &x) { return x.serialMs; }, "%14.2f" },
    };
    for (const Line &l : lines) {
        std::printf("\n%-46s", l.label);
        for (const Figures &x : all)
            std::printf(l.format, l.get(x));
    }
    std::printf("\n");
    // Exits with 1 when no store could be measured.
    return all.empty() ? 1 : 0;
}
