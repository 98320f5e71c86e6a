// Times drawing the statistics view's control charts for 10,000 runs (goal
// < 200 ms): handing the figures to the view and one full paint of it, the
// individuals and moving-range charts and the histogram together. Needs no
// display: run with QT_QPA_PLATFORM=offscreen.
//
// usage: stats_chartbench [points] [repeats] [picture.png]      (defaults 10000 and 5)

#include "benchtiming.h"
#include "fixturestats.h"
#include "scriptedprompts.h"
#include "statisticsview.h"

#include <QApplication>
#include <QPixmap>

#include <cstdio>
#include <random>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int points = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 10000;
    const int repeats = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 5;

    std::mt19937 random(11);
    std::normal_distribution<double> spread(10.0, 0.5);
    QVector<StatsRun> runs;
    const qint64 start = QDateTime(QDate(2026, 1, 1), QTime(6, 0), Qt::UTC).toMSecsSinceEpoch();
    for (int i = 0; i < points; ++i) {
        StatsRun r;
        r.id = QString::number(i);
        r.timeMs = start + qint64(i) * 300000;
        r.serial = QStringLiteral("SN%1").arg(i);
        r.verdict = QStringLiteral("Test pass");
        r.pressureRate = spread(random);
        r.vacuumRate = spread(random);
        r.params = { 50.0, 49.8, 10, -60.0, -59.8, 10 };
        runs << r;
    }
    const FixtureStats stats = FixtureStats::compute(QStringLiteral("F"), {}, {}, runs);

    ScriptedPrompts prompts;
    StatisticsView view(prompts);
    view.resize(1280, 800);
    view.show();
    QApplication::processEvents();
    const double ms = timeRunsMs(repeats, [&] {
        view.setStatistics(stats, QStringLiteral("local"));
        // The charts lay their series out on posted events.
        QApplication::processEvents();
        const QPixmap picture = view.grab();
        if (picture.isNull())
            std::printf("nothing drawn\n");
    });
    if (argc > 3)
        view.grab().save(QString::fromLocal8Bit(argv[3]));
    std::printf(
        "statistics view: %d points, %d violations; set and drawn in %.1f ms (median of %d, goal < 200)\n",
        points, stats.pressure.violations.size(), ms, repeats);
    return 0;
}
