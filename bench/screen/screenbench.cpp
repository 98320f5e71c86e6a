// Times how a stored record reaches the test screen: the one-step replay of a
// 100,000-sample record next to a single replace() of the same points on a
// bare series in the same run, and 600 live samples (a ten-minute run)
// plotted one by one. Prints medians.
//
// usage: screen_bench [runs]      (default 5); run with QT_QPA_PLATFORM=offscreen

#include "cfixture.h"
#include "ctesterctrlwidget.h"
#include "pagehost.h"
#include "prompts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
class BenchHost : public PageHost
{
public:
    CFixture *fixtureObject() const override { return const_cast<CFixture *>(&fixture); }
    QSettings &settingsStore() override { return settings; }
    void switchPage(int) override { }
    void updateDevice() override { }
    void setUpTest() override { }
    void showRecord(const QString &) override { }
    void clearShownRun() override { }
    bool screenRunning() const override { return false; }
    Prompts &prompts() override { return dialogs; }

    CFixture fixture;
    QSettings settings { QStringLiteral("kvr-bench"), QStringLiteral("screen") };
    Prompts dialogs;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QList<float> curve(int count)
{
    QList<float> samples;
    samples.reserve(count);
    for (int i = 0; i < count; ++i)
        samples.append(float(45.0 * std::sin(i / 300.0) + 0.05 * std::sin(i * 1.7)));
    return samples;
}
} // namespace

int main(int argc, char **argv)
{
    // Only the figures: the widgets' debug lines and the off-screen plugin's notes would bury them.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type >= QtCriticalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(msg));
    });
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    BenchHost host;
    host.fixture.unitSetting = UnitSetting::kPa();
    host.fixture.fixtureName = QStringLiteral("Bench fixture");
    const QList<float> record = curve(100000);

    std::vector<double> replayTimes, replaceTimes, liveTimes;
    for (int run = 0; run < runs; ++run) {
        {
            CTesterCtrlWidget screen(&host);
            screen.resize(1280, 660);
            screen.show();
            app.processEvents();
            screen.initChart();
            QElapsedTimer t;
            t.start();
            screen.replay(record);
            screen.setIdleState();
            app.processEvents(); // the one re-layout and paint
            replayTimes.push_back(t.nsecsElapsed() / 1e9);
        }
        {
            // The floor: one replace() of the same points on a bare chart of the same size.
            auto *chart = new QtCharts::QChart;
            auto *series = new QtCharts::QLineSeries;
            chart->addSeries(series);
            chart->createDefaultAxes();
            QtCharts::QChartView view(chart);
            view.resize(1280, 600);
            view.show();
            app.processEvents();
            QVector<QPointF> points;
            points.reserve(record.size());
            for (int i = 0; i < record.size(); ++i)
                points.append(QPointF(i, record[i]));
            QElapsedTimer t;
            t.start();
            series->replace(points);
            app.processEvents();
            replaceTimes.push_back(t.nsecsElapsed() / 1e9);
        }
        {
            CTesterCtrlWidget screen(&host);
            screen.resize(1280, 660);
            screen.show();
            app.processEvents();
            screen.initChart();
            screen.setRunningState();
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < 600; ++i) {
                QVariant v(record[i]);
                screen.showData(v);
                app.processEvents();
            }
            liveTimes.push_back(t.nsecsElapsed() / 1e9);
        }
    }
    const double replay = median(replayTimes), replace = median(replaceTimes), live = median(liveTimes);
    std::printf("replay of 100000 samples:  %.3f s (median of %d)\n", replay, runs);
    std::printf("one replace() of the same: %.3f s\n", replace);
    std::printf("ratio replay / replace:    %.2f (target <= 3, and replay <= 0.5 s)\n", replay / replace);
    std::printf("600 live showData calls:   %.3f s, %.2f ms each\n", live, live / 600 * 1000);
    return 0;
}
