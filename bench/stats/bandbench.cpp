// Times learning a curve band from a fixture's last 30 passing runs in an
// SQLite results store of 2,000 runs (goal < 50 ms): finding the runs, reading
// their samples, the per-second figures and saving the band. Runs are 300 s.
//
// usage: stats_bandbench [runs in the store] [seconds a run] [repeats]   (defaults 2000, 300, 5)

#include "bandstore.h"
#include "benchtiming.h"
#include "resultstore.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A missing argument takes the default; one that is not a number becomes 0 through toInt, and
    // no lower bound is applied.
    const int stored = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 2000;
    const int seconds = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 300;
    const int repeats = argc > 3 ? QString::fromLatin1(argv[3]).toInt() : 5;

    QTemporaryDir dir;
    StoreSettings settings;
    settings.sqlitePath = dir.filePath(QStringLiteral("results.sqlite"));
    ResultStore store;
    QString error;
    if (!store.open(settings, &error)) {
        std::printf("cannot open the store: %s\n", qPrintable(error));
        return 1;
    }
    // Fixed seed, so each invocation stores the same noise values; only the run ids from
    // createUuid differ.
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 0.05);
    const TestParameters params { 50.0, 49.0, 120, 0.0, 0.0, 1 };
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1780000000000, Qt::UTC);
    QList<TestResult> results;
    for (int i = 0; i < stored; ++i) {
        TestResult r;
        r.id = QUuid::createUuid();
        // Runs are two minutes apart: run 3 is stamped 360 s after t0.
        r.timeUtc = t0.addSecs(qint64(i) * 120);
        // Odd runs belong to F and even ones to G, so a store of 2,000 runs holds 1,000 of F.
        r.fixtureName = i % 2 ? QStringLiteral("F") : QStringLiteral("G");
        r.host = QStringLiteral("bench-1");
        r.params = params;
        // Every seventh run (0, 7, 14, ...) fails, so F's passing runs skip indexes such as 7 and
        // 21.
        r.verdict = i % 7 ? QStringLiteral("Test pass") : QStringLiteral("Test fail");
        for (int s = 0; s < seconds; ++s)
            r.samples << float(qMin(s, 60) * 50.0 / 60.0 - s * 0.001 + noise(random));
        results << r;
    }
    // Stored before timing starts, so only the learning is measured.
    if (!store.addBatch(results, &error)) {
        std::printf("cannot store the runs: %s\n", qPrintable(error));
        return 1;
    }
    CurveBand band;
    QString reason;
    bool ok = true;
    const double ms = timeRunsMs(repeats, [&] {
        // ok is and-ed across repeats, so one failed repeat fails the bench even when later ones
        // succeed; band keeps the last repeat's result.
        ok = BandStore::learn(store, QStringLiteral("F"), QStringLiteral("bench-1"), params,
                 CurveBand::DefaultRuns, CurveBand::DefaultK, CurveBand::DefaultMinWidth, &band, &reason)
            && ok;
    });
    if (!ok || band.isEmpty()) {
        std::printf("nothing learned: %s\n", qPrintable(reason));
        return 1;
    }
    std::printf(
        "curve band: learned from %d runs of %d s (store of %d runs) in %.2f ms (median of %d, goal < 50)\n",
        band.runs, band.seconds(), stored, ms, repeats);
    return 0;
}
