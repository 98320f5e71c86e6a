// The History's statistics view: what it draws and lists for a fixture's
// runs, its exports, and how the History opens it for the chosen fixture.

#include "bandstore.h"
#include "statisticsview.h"
#include "historydialog.h"
#include "resultstore.h"
#include "scriptedprompts.h"
#include "statscsv.h"

#include <QChartView>
#include <QComboBox>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QSettings>
#include <QSignalSpy>
#include <QSysInfo>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace QtCharts;

namespace
{
const TestParameters kParams { 50.0, 49.0, 10, -60.0, -59.0, 10 }; // 100 Pa/s for both phases

// Builds one passing StatsRun per rate, each a minute after the last from a fixed local start,
// with id "runN" and serial "SNN" taken from its index; for example, index 12 gets serial SN12 and
// time start + 720000 ms.
QVector<StatsRun> series(const QVector<double> &rates)
{
    QVector<StatsRun> runs;
    // A fixed date keeps the run times the same on every test run.
    const qint64 start = QDateTime(QDate(2026, 4, 7), QTime(8, 0), Qt::LocalTime).toMSecsSinceEpoch();
    for (int i = 0; i < rates.size(); ++i) {
        StatsRun r;
        r.id = QStringLiteral("run%1").arg(i);
        r.timeMs = start + i * 60000;
        r.serial = QStringLiteral("SN%1").arg(i);
        r.verdict = QStringLiteral("Test pass");
        r.pressureRate = rates.at(i);
        r.params = kParams;
        runs << r;
    }
    return runs;
}

// Looks a child up by objectName; when it is missing it logs the name and returns null, so the log
// shows which widget a later dereference failed on.
template <typename T> T *child(QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("no %s", name);
    return found;
}
} // namespace

class StatisticsViewTest : public QObject
{
    Q_OBJECT

private slots:
    void view_drawsLimitsAndMarksViolations();
    void view_exportsChartAndTable_data();
    void view_exportsChartAndTable();
    void history_opensTheChosenFixture();
    void history_learnsTheChosenFixturesBand();
};

void StatisticsViewTest::view_drawsLimitsAndMarksViolations()
{
    // Twenty-one rates stay between 9 and 12 except one 30 at index 12, and that lone outlier is
    // the only point the test expects to be marked as a violation.
    QVector<double> rates { 10, 12, 11, 9, 10, 12, 10, 9, 11, 12, 10, 9, 30, 10, 12, 11, 9, 10, 12, 10, 9 };
    const FixtureStats stats = FixtureStats::compute(QStringLiteral("Valve-7"), {}, {}, series(rates));
    ScriptedPrompts prompts;
    StatisticsView view(prompts);
    view.setStatistics(stats, QStringLiteral("local"));
    view.show();

    QChart *chart = child<QChartView>(&view, "individualsChart")->chart();
    const QList<QAbstractSeries *> all = chart->series();
    // The points, the centre line, both limits and the marked violations.
    QCOMPARE(all.size(), 5);
    // The checks rely on the chart's series order: the points come first and the upper limit
    // third.
    auto *points = qobject_cast<QLineSeries *>(all.at(0));
    QCOMPARE(points->count(), rates.size());
    auto *marked = chart->findChild<QScatterSeries *>(QStringLiteral("violations"));
    QVERIFY(marked);
    QCOMPARE(marked->count(), 1);
    // x is the zero-based run index (12) and y its rate (30).
    QCOMPARE(marked->at(0), QPointF(12, 30));
    auto *ucl = qobject_cast<QLineSeries *>(all.at(2));
    // The drawn upper limit must equal the one FixtureStats computed, read from the line's first
    // point.
    QCOMPARE(ucl->at(0).y(), stats.pressure.chart.ucl);

    auto *violations = child<QTableWidget>(&view, "violationsTable");
    QCOMPARE(violations->rowCount(), 1);
    QCOMPARE(violations->item(0, 2)->text(), QStringLiteral("SN12"));
    QCOMPARE(violations->item(0, 1)->text(), QStringLiteral("13")); // counted from 1 for people
    auto *figures = child<QTableWidget>(&view, "figuresTable");
    QVERIFY(figures->findItems(QStringLiteral("Cpk"), Qt::MatchExactly).size() == 1);
    const int cpkRow = figures->findItems(QStringLiteral("Cpk"), Qt::MatchExactly).first()->row();
    // The expected text is formatted with the view's own locale to two decimals, so the comparison
    // holds whatever the decimal separator is.
    QCOMPARE(figures->item(cpkRow, 1)->text(), view.locale().toString(stats.pressure.capability.cpk, 'f', 2));
    // No vacuum ran: the phase cannot be chosen.
    auto *phase = child<QComboBox>(&view, "phaseCombo");
    // Only the model's enabled flag is checked; the runs from series() set no vacuum data, so
    // entry 1 stays disabled.
    auto *model = qobject_cast<QStandardItemModel *>(phase->model());
    QVERIFY(!model->item(1)->isEnabled());
    // The limit of 100 Pa/s is far off values up to 30: named, not drawn.
    QChart *histogram = child<QChartView>(&view, "histogramChart")->chart();
    QCOMPARE(histogram->series().size(), 2);
    QVERIFY2(
        histogram->title().contains(view.locale().toString(100.0, 'f', 2)), qPrintable(histogram->title()));
    // Within reach of the values it is drawn: the outline, its area, the limit.
    rates.fill(90);
    rates[3] = 97;
    view.setStatistics(FixtureStats::compute(QStringLiteral("Valve-7"), {}, {}, series(rates)), "local");
    QCOMPARE(child<QChartView>(&view, "histogramChart")->chart()->series().size(), 3);
}

void StatisticsViewTest::view_exportsChartAndTable_data()
{
    // Each row names the button to press, the file the save prompt answers with, and the bytes
    // that file must start with for its format.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("head");
    QTest::newRow("png") << "exportChartButton"
                         << "chart.png" << QByteArray("\x89PNG");
    QTest::newRow("pdf") << "exportChartButton"
                         << "chart.pdf" << QByteArray("%PDF");
    QTest::newRow("csv") << "exportTableButton"
                         << "table.csv" << QByteArray("\xEF\xBB\xBFphase");
}

void StatisticsViewTest::view_exportsChartAndTable()
{
    QFETCH(QString, button);
    QFETCH(QString, file);
    QFETCH(QByteArray, head);
    QTemporaryDir dir;
    const FixtureStats stats
        = FixtureStats::compute(QStringLiteral("Valve-7"), {}, {}, series({ 10, 12, 11, 13 }));
    ScriptedPrompts prompts;
    // The scripted prompt hands this path back as the answer to the view's save request, so no
    // dialog appears.
    prompts.saveAnswers << dir.filePath(file);
    StatisticsView view(prompts);
    view.setStatistics(stats, QStringLiteral("local"));
    view.show();
    QTest::mouseClick(child<QPushButton>(&view, qPrintable(button)), Qt::LeftButton);
    // An export should raise no message box; if one appears, its text becomes the failure message.
    QVERIFY2(prompts.boxes.isEmpty(), prompts.boxes.isEmpty() ? "" : qPrintable(prompts.boxes.first().text));
    QFile written(dir.filePath(file));
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray content = written.readAll();
    QVERIFY(content.startsWith(head));
    if (file.endsWith(QLatin1String(".csv")))
        QCOMPARE(content, StatsCsv::table(stats));
}

void StatisticsViewTest::history_opensTheChosenFixture()
{
    QTemporaryDir dir;
    StoreSettings settings;
    settings.sqlitePath = dir.filePath(QStringLiteral("results.sqlite"));
    {
        ResultStore store;
        QString error;
        QVERIFY2(store.open(settings, &error), qPrintable(error));
        QList<TestResult> runs;
        // Six runs: indices 0 to 3 belong to Valve-7 and 4 to 5 to Valve-8, and run 2 fails.
        for (int i = 0; i < 6; ++i) {
            TestResult r;
            r.id = QUuid::createUuid();
            // Runs lie one minute apart, starting ten minutes before now.
            r.timeUtc = QDateTime::currentDateTimeUtc().addSecs(-600 + 60 * i);
            r.fixtureName = i < 4 ? QStringLiteral("Valve-7") : QStringLiteral("Valve-8");
            r.params = kParams;
            r.verdict = i == 2 ? QStringLiteral("Test fail") : QStringLiteral("Test pass");
            r.pressureHold = { 5, 15, 50.0, 49.9, 0.010 + i * 0.001 };
            runs << r;
        }
        QVERIFY(store.addBatch(runs, &error));
    }
    QSettings appSettings(dir.filePath(QStringLiteral("app.ini")), QSettings::IniFormat);
    ScriptedPrompts prompts;
    HistoryDialog history(settings, appSettings, prompts);
    history.show();
    auto *statistics = child<QPushButton>(&history, "statisticsButton");
    QVERIFY(statistics);
    // All fixtures: nothing to chart, and the operator is told why.
    QTest::mouseClick(statistics, Qt::LeftButton);
    // With no fixture chosen, pressing Statistics shows exactly one message box and creates no
    // view.
    QCOMPARE(prompts.boxes.size(), 1);
    QVERIFY(!history.findChild<StatisticsView *>());

    auto *fixtures = child<QComboBox>(&history, "fixtureCombo");
    // QTRY_VERIFY retries until the combo lists Valve-7, which may happen only after the dialog
    // has read the store.
    QTRY_VERIFY(fixtures->findText(QStringLiteral("Valve-7")) >= 0);
    fixtures->setCurrentIndex(fixtures->findText(QStringLiteral("Valve-7")));
    // The verdict filter does not apply to the statistics.
    auto *verdicts = child<QComboBox>(&history, "verdictCombo");
    // The verdict filter is set to "Test pass", yet the checks below still count all four Valve-7
    // runs, including failed run 2.
    verdicts->setCurrentIndex(verdicts->findText(QStringLiteral("Test pass")));
    QTest::mouseClick(statistics, Qt::LeftButton);
    auto *view = history.findChild<StatisticsView *>(QStringLiteral("statisticsView"));
    QVERIFY(view);
    QCOMPARE(view->statistics().fixture, QStringLiteral("Valve-7"));
    QCOMPARE(view->statistics().pressure.chart.n, 4);
    // Valve-8's two runs are excluded, leaving 4 points and 4 parts.
    QCOMPARE(view->statistics().parts, 4);
}

// "Learn band" learns the chosen fixture's band on this bench and hands it on.
void StatisticsViewTest::history_learnsTheChosenFixturesBand()
{
    QTemporaryDir dir;
    StoreSettings settings;
    settings.sqlitePath = dir.filePath(QStringLiteral("results.sqlite"));
    {
        ResultStore store;
        QString error;
        QVERIFY2(store.open(settings, &error), qPrintable(error));
        QList<TestResult> runs;
        // Twelve passing Valve-7 runs, 30 s apart and all recorded under this machine's host name,
        // so the band is learned for this bench.
        for (int i = 0; i < 12; ++i) {
            TestResult r;
            r.id = QUuid::createUuid();
            r.timeUtc = QDateTime::currentDateTimeUtc().addSecs(-600 + 30 * i);
            r.fixtureName = QStringLiteral("Valve-7");
            r.host = QSysInfo::machineHostName();
            r.params = kParams;
            r.verdict = QStringLiteral("Test pass");
            // Only the second sample varies, cycling through 25.0, 25.1 and 25.2 with i % 3.
            r.samples = { 0.0f, 25.0f + 0.1f * (i % 3), 50.0f, 49.9f, 49.8f };
            runs << r;
        }
        QVERIFY(store.addBatch(runs, &error));
    }
    QSettings appSettings(dir.filePath(QStringLiteral("app.ini")), QSettings::IniFormat);
    ScriptedPrompts prompts;
    HistoryDialog history(settings, appSettings, prompts);
    history.show();
    // QSignalSpy can only store the CurveBand argument once the type is registered with the
    // meta-object system.
    qRegisterMetaType<CurveBand>();
    QSignalSpy learned(&history, &HistoryDialog::bandLearned);
    QVERIFY(learned.isValid());
    auto *learn = child<QPushButton>(&history, "learnBandButton");
    QVERIFY(learn);
    // With no fixture chosen, a message box appears and bandLearned is not emitted.
    QTest::mouseClick(learn, Qt::LeftButton); // all fixtures: told to choose one
    QCOMPARE(prompts.boxes.size(), 1);
    QCOMPARE(learned.count(), 0);

    auto *fixtures = child<QComboBox>(&history, "fixtureCombo");
    QTRY_VERIFY(fixtures->findText(QStringLiteral("Valve-7")) >= 0);
    fixtures->setCurrentIndex(fixtures->findText(QStringLiteral("Valve-7")));
    QTest::mouseClick(learn, Qt::LeftButton);
    // A successful learn also shows one message, bringing the count to two, and emits the signal
    // exactly once.
    QCOMPARE(prompts.boxes.size(), 2);
    QCOMPARE(learned.count(), 1);
    const CurveBand band = learned.at(0).at(0).value<CurveBand>();
    QCOMPARE(band.runs, 12);
    QCOMPARE(band.seconds(), 5);
    QCOMPARE(band.bench, QSysInfo::machineHostName());
    // The store is reopened to confirm the band was saved under the fixture, bench and parameters,
    // not only emitted.
    ResultStore store;
    QVERIFY(store.open(settings, nullptr));
    CurveBand kept;
    QVERIFY(BandStore::load(store.database(), QStringLiteral("Valve-7"), band.bench, kParams, &kept));
    QCOMPARE(kept.mean, band.mean);
}

// QTEST_MAIN supplies main(), which creates the application and runs each private slot as a test.
QTEST_MAIN(StatisticsViewTest)
#include "statisticsviewtest.moc"
