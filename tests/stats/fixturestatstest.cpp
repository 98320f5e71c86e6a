// The statistics of a fixture: the chart and capability against a published
// example, the rules against sequences built to break each once, the yields
// over retests and shift boundaries, and reading them from a store.

#include "fixturestats.h"
#include "controlchart.h"
#include "resultbackend.h"
#include "resultstore.h"
#include "shiftplan.h"
#include "statscsv.h"
#include "statsjson.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <ctime>
#include <numeric>

Q_DECLARE_METATYPE(QVector<double>)
Q_DECLARE_METATYPE(QVector<ControlChart::Violation>)

namespace
{
// The template the runs below were tested with: 50 kPa, minimum 49.758 kPa
// over a 10 s hold, so the largest passing leak rate is 24.2 Pa/s.
const TestParameters kParams { 50.0, 49.758, 10, -60.0, -59.5, 5 };

qint64 localMs(const QDate &d, const QTime &t)
{
    return QDateTime(d, t, Qt::LocalTime).toMSecsSinceEpoch();
}

StatsRun run(const QString &id, qint64 ms, const QString &verdict, const QString &serial = QString(),
    double pressure = 20.0)
{
    StatsRun r;
    r.id = id;
    r.timeMs = ms;
    r.verdict = verdict;
    r.serial = serial;
    r.pressureRate = pressure;
    r.params = kParams;
    return r;
}

TestResult stored(int i, double pressurePaPerS, const TestParameters &params = kParams)
{
    TestResult r;
    r.id = QUuid::createUuid();
    r.timeUtc = QDateTime(QDate(2026, 1, 5), QTime(8, 0), Qt::UTC).addSecs(60 * i);
    r.fixtureName = QStringLiteral("Housing-A");
    r.params = params;
    r.mode = QStringLiteral("pressure");
    r.verdict = QStringLiteral("Test pass");
    r.serialNumber = QStringLiteral("SN%1").arg(i);
    r.pressureHold = { 5, 15, 50.0, 49.9, pressurePaPerS / 1000.0 };
    return r;
}

const QVector<double> kBase { 10, 12, 11, 9, 10, 12, 10, 9, 11, 12, 10, 9 };

QVector<double> around(const QVector<double> &middle)
{
    return kBase + middle + kBase;
}

QVector<ControlChart::Violation> rule(int number, const QVector<int> &indexes)
{
    QVector<ControlChart::Violation> v;
    for (int i : indexes)
        v.append({ number, i });
    return v;
}
} // namespace

namespace QTest
{
template <> char *toString(const QVector<ControlChart::Violation> &v)
{
    QByteArray text;
    for (const auto &one : v)
        text += QByteArray("rule ") + QByteArray::number(one.rule) + " at " + QByteArray::number(one.index)
            + "; ";
    return qstrdup(text.constData());
}
} // namespace QTest

class FixtureStatsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void publishedIndividualsChart_fromAStoredHistory();
    void rules_data();
    void rules();
    void json_namesTheRunOfEachViolation();
    void capability_usesOnlyTheLatestParameters();
    void capability_isNullWithAReason_data();
    void capability_isNullWithAReason();
    void vacuumLimit_usesMagnitudes();
    void yields_countPartsWhereTheyWereFirstTested();
    void yields_followTheClocksOnTheDaysTheyChange();
    void yieldTable_asCsv();
    void histogram_data();
    void histogram();
    void shifts_belongToTheDayTheyBegan_data();
    void shifts_belongToTheDayTheyBegan();
    void store_addsTheReadingIndexToAnExistingFile();
    void unknownFixture_saysSo();

private:
    // SQLite, or the harness's PostgreSQL server under scripts/with-postgres.sh.
    ResultBackend backend;
    bool remote = false;
};

void FixtureStatsTest::initTestCase()
{
    remote = ResultBackend::postgres();
    if (remote && !ResultBackend::unavailableReason().isEmpty())
        QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + ResultBackend::unavailableReason()));
    QVERIFY(backend.dir.isValid());
}

// SAS Institute, SAS/QC User's Guide, MACONTROL procedure, Example "Displaying
// Individual Measurements on an EWMA Chart": the diameters of the steel belts
// of 30 tires, and the individuals and moving range limits the IRCHART
// statement gives for them (Output "Listing of the Data Set Tlimits"):
//   _LCLI_ 23.8571  _MEAN_ 24.0083  _UCLI_ 24.1596  _R_ 0.056897  _UCLR_ 0.18585
//   _STDDEV_ 0.050423
// Typed in here as leak rates in Pa/s. The published figures use
// d2 = 1.128379 and D4 = 3.26653; the chart states 1.128 and 3.267, which
// moves sigma by 1.7e-5 and the limits by 5e-5, so limits are compared to 2e-4.
void FixtureStatsTest::publishedIndividualsChart_fromAStoredHistory()
{
    const QVector<double> diameters { 24.05, 23.99, 23.95, 23.93, 23.97, 24.02, 24.06, 24.10, 23.98, 24.03,
        23.91, 24.06, 24.06, 23.96, 23.98, 24.06, 24.01, 24.00, 23.93, 23.92, 24.09, 24.11, 24.05, 23.98,
        23.98, 24.06, 24.02, 24.06, 23.97, 23.96 };
    ResultStore store;
    QString error;
    QVERIFY2(store.open(backend.fresh(remote), &error), qPrintable(error));
    QList<TestResult> history;
    // Stored newest first, with a run of another fixture between them: the
    // statistics put them back in run order and read the one fixture only.
    for (int i = diameters.size() - 1; i >= 0; --i)
        history << stored(i, diameters.at(i));
    TestResult other = stored(3, 99.0);
    other.fixtureName = QStringLiteral("Housing-B");
    history << other;
    QVERIFY2(store.addBatch(history, &error), qPrintable(error));

    FixtureStats s;
    QVERIFY2(
        FixtureStats::read(store, QStringLiteral("Housing-A"), QDate(), QDate(), ShiftPlan(), &s, &error),
        qPrintable(error));
    QCOMPARE(s.pressure.chart.n, 30);
    QVERIFY(s.vacuum.isEmpty());
    for (int i = 0; i < diameters.size(); ++i)
        QVERIFY(qAbs(s.pressure.values.at(i) - diameters.at(i)) < 1e-9);
    const ControlChart::Figures &f = s.pressure.chart;
    QVERIFY(qAbs(f.mean - 24.0083) < 5e-5);
    QVERIFY(qAbs(f.mrBar - 0.056897) < 5e-7);
    QVERIFY(qAbs(f.sigmaWithin - 0.050423) < 3e-5);
    QVERIFY(qAbs(f.lcl - 23.8571) < 2e-4);
    QVERIFY(qAbs(f.ucl - 24.1596) < 2e-4);
    QVERIFY(qAbs(f.mrUcl - 0.18585) < 1e-4);
    QVERIFY(s.pressure.violations.isEmpty());

    // Capability against the template's limit of 24.2 Pa/s. From the
    // published mean and sigma, Cpk = (24.2 - 24.0083) / (3 * 0.050423) =
    // 1.2673; the sample standard deviation of the 30 values is 0.0557138,
    // so Ppk = 1.1467, and the lower bound follows from Cpk and n = 30.
    const ControlChart::Capability &c = s.pressure.capability;
    QCOMPARE(s.pressure.capabilityN, 30);
    QVERIFY(qAbs(c.usl - 24.2) < 1e-9);
    QVERIFY2(qAbs(c.cpk - 1.2673) < 1e-3, qPrintable(QString::number(c.cpk)));
    QVERIFY(qAbs(f.sigmaOverall - 0.0557138) < 1e-6);
    QVERIFY(qAbs(c.ppk - 1.14673) < 1e-4);
    const double bound = c.cpk - 1.645 * std::sqrt(1.0 / 270 + c.cpk * c.cpk / 58);
    QVERIFY(qAbs(c.cpkLower95 - bound) < 1e-12);
    QVERIFY(qAbs(c.cpkLower95 - 0.97530) < 1e-3);
    QVERIFY(c.reason.isEmpty());
    QCOMPARE(s.reason(), QString());
}

void FixtureStatsTest::rules_data()
{
    QTest::addColumn<QVector<double>>("series");
    QTest::addColumn<QVector<ControlChart::Violation>>("expected");
    // kBase alone breaks nothing; each row sets a piece between two copies.
    QTest::newRow("nothing") << around({}) << rule(0, {});
    QTest::newRow("1: one point beyond") << around({ 30 }) << rule(1, { 12 });
    QTest::newRow("2: nine on one side") << around({ 12, 13, 13, 12, 14, 14, 12, 13, 13 }) << rule(2, { 20 });
    QTest::newRow("2: eight are not enough") << around({ 12, 13, 13, 12, 14, 14, 12, 13 }) << rule(0, {});
    QTest::newRow("2: eleven, reported at 9, 10, 11")
        << around({ 12, 13, 13, 12, 14, 14, 12, 13, 13, 12, 12 }) << rule(2, { 20, 21, 22 });
    // The mean of this series is exactly 11: the fifth point is on the line.
    QTest::newRow("2: a point on the line breaks the row")
        << around({ 12, 13, 13, 12, 11, 14, 12, 13, 13 }) << rule(0, {});
    QTest::newRow("3: six rises") << around({ 8, 9, 10, 10.5, 11, 12, 13 }) << rule(3, { 18 });
    QTest::newRow("3: six falls") << around({ 13, 12, 11, 10.5, 10, 9, 8 }) << rule(3, { 18 });
    QTest::newRow("3: five rises are not enough") << around({ 9, 10, 10.5, 11, 12, 13 }) << rule(0, {});
    QTest::newRow("3: seven rises, reported at 6 and 7")
        << around({ 7, 8, 9, 10, 10.5, 11, 12, 13 }) << rule(3, { 18, 19 });
    QTest::newRow("4: fourteen alternating")
        << around({ 10, 12, 10, 12, 10, 12, 10, 12, 10, 12, 10, 12, 10, 12, 12 }) << rule(4, { 25 });
    QTest::newRow("4: thirteen are not enough")
        << around({ 10, 12, 10, 12, 10, 12, 10, 12, 10, 12, 10, 12, 10, 10 }) << rule(0, {});
    QTest::newRow("4: sixteen, reported at 14, 15, 16")
        << around({ 10, 12, 10, 12, 10, 12, 10, 12, 10, 12, 10, 12, 10, 12, 10, 12, 12 })
        << rule(4, { 25, 26, 27 });
}

void FixtureStatsTest::rules()
{
    QFETCH(QVector<double>, series);
    QFETCH(QVector<ControlChart::Violation>, expected);
    const ControlChart::Figures f = ControlChart::figures(series);
    QCOMPARE(ControlChart::violations(series, f), expected);
}

// index counts the charted points; resultId names the run, past the runs
// that are not charted.
void FixtureStatsTest::json_namesTheRunOfEachViolation()
{
    const QDate day(2026, 1, 5);
    QVector<StatsRun> runs;
    runs << run("timeout", localMs(day, QTime(7, 0)), "Test timeout", "X", qQNaN());
    runs << run("no rate", localMs(day, QTime(7, 1)), "Test pass", "Y", qQNaN());
    const QVector<double> series = around({ 30 });
    for (int i = 0; i < series.size(); ++i)
        runs << run(
            QStringLiteral("run%1").arg(i), localMs(day, QTime(8, i)), "Test pass", QString(), series.at(i));
    const FixtureStats s = FixtureStats::compute(QStringLiteral("F"), day, day, runs);
    QCOMPARE(s.excluded.timeout, 1);
    QCOMPARE(s.excluded.noLeakRate, 1);
    const QJsonArray violations
        = StatsJson::toJson(s, "local").value("pressure").toObject().value("violations").toArray();
    QCOMPARE(violations.size(), 1);
    const QJsonObject v = violations.at(0).toObject();
    QCOMPARE(v.value("rule").toInt(), 1);
    QCOMPARE(v.value("index").toInt(), 12);
    QCOMPARE(v.value("resultId").toString(), QStringLiteral("run12"));
}

void FixtureStatsTest::capability_usesOnlyTheLatestParameters()
{
    const QDate day(2026, 1, 5);
    QVector<StatsRun> runs;
    TestParameters older = kParams;
    older.pressureMin = 49.5; // 50 Pa/s allowed
    for (int i = 0; i < 4; ++i) {
        runs << run(QStringLiteral("old%1").arg(i), localMs(day, QTime(8, i)), QStringLiteral("Test pass"),
            QString(), 40.0 + i);
        runs.last().params = older;
    }
    const QVector<double> current { 20, 22, 21, 23, 20 };
    for (int i = 0; i < current.size(); ++i) {
        runs << run(QStringLiteral("new%1").arg(i), localMs(day, QTime(9, i)), QStringLiteral("Test pass"),
            QString(), current.at(i));
        runs.last().vacuumRate = 30.0 + i;
    }
    // A vacuum value changed for the last run: it counts for the pressure,
    // and only it for the vacuum, whose limit is now (60 - 59) kPa / 5 s.
    runs.last().params.vacuumMin = -59.0;
    const FixtureStats s = FixtureStats::compute(QStringLiteral("F"), QDate(), QDate(), runs);
    QCOMPARE(s.pressure.chart.n, 9); // the chart shows every judged run
    QCOMPARE(s.pressure.capabilityN, 5);
    QCOMPARE(s.pressure.leftOut, 4);
    QCOMPARE(s.vacuum.chart.n, 5);
    QCOMPARE(s.vacuum.capabilityN, 1);
    QCOMPARE(s.vacuum.capability.usl, 200.0);
    QVERIFY(s.reason().contains(QLatin1String("vacuum capability")));
    // A run left out of either phase's capability counts once.
    QCOMPARE(s.excluded.otherParameters, 8);
    const ControlChart::Figures own = ControlChart::figures(current);
    QCOMPARE(s.pressure.capability.figures.mean, own.mean);
    QCOMPARE(s.pressure.capability.figures.mrBar, own.mrBar);
    QVERIFY(qAbs(s.pressure.capability.usl - 24.2) < 1e-9);
    QVERIFY(qAbs(s.pressure.capability.cpk - (24.2 - 21.2) / (3 * own.sigmaWithin)) < 1e-9);
    QVERIFY(qAbs(s.pressure.capability.ppk - (24.2 - 21.2) / (3 * own.sigmaOverall)) < 1e-9);
}

void FixtureStatsTest::capability_isNullWithAReason_data()
{
    QTest::addColumn<QVector<double>>("rates");
    QTest::addColumn<int>("holdTime");
    QTest::addColumn<QString>("reasonPart");
    QTest::newRow("one run") << QVector<double> { 20 } << 10 << "fewer than 2 judged runs";
    QTest::newRow("sigma 0") << QVector<double> { 20, 20, 20 } << 10 << "sigma = 0";
    QTest::newRow("no hold time") << QVector<double> { 20, 21, 22 } << 0 << "no upper limit";
}

void FixtureStatsTest::capability_isNullWithAReason()
{
    QFETCH(QVector<double>, rates);
    QFETCH(int, holdTime);
    QFETCH(QString, reasonPart);
    QVector<StatsRun> runs;
    for (int i = 0; i < rates.size(); ++i) {
        runs << run(QString::number(i), localMs(QDate(2026, 1, 5), QTime(8, i)), QStringLiteral("Test pass"),
            QString(), rates.at(i));
        runs.last().params.pressureHoldTime = holdTime;
    }
    const FixtureStats s = FixtureStats::compute(QStringLiteral("F"), QDate(), QDate(), runs);
    const ControlChart::Capability &c = s.pressure.capability;
    QVERIFY(!qIsFinite(c.cpk));
    QVERIFY(!qIsFinite(c.ppk));
    QVERIFY(!qIsFinite(c.cpkLower95));
    QVERIFY2(s.reason().contains(reasonPart), qPrintable(s.reason()));
}

void FixtureStatsTest::vacuumLimit_usesMagnitudes()
{
    TestParameters p = kParams; // -60 kPa, minimum -59.5 kPa over 5 s
    QCOMPARE(LeakLimit::vacuum(p), 100.0);
    p.vacuumMin = -60.5; // a minimum beyond the target lets nothing pass
    QVERIFY(!qIsFinite(LeakLimit::vacuum(p)));
    QVERIFY(qAbs(LeakLimit::pressure(kParams) - 24.2) < 1e-9);
}

void FixtureStatsTest::yields_countPartsWhereTheyWereFirstTested()
{
    const QDate d5(2026, 1, 5), d6(2026, 1, 6);
    const QString pass = QStringLiteral("Test pass");
    const QVector<StatsRun> runs {
        run("1", localMs(d5, QTime(21, 50)), pass, "A"),
        run("2", localMs(d5, QTime(22, 10)), "Pressure fail", "B"),
        run("3", localMs(d6, QTime(1, 30)), pass, "B"), // retest in the night shift of the 5th
        run("4", localMs(d6, QTime(5, 59)), "Test timeout"), // no serial: a part of its own
        run("5", localMs(d6, QTime(6, 0)), pass),
        run("6", localMs(d6, QTime(7, 0)), "Test timeout", "C"),
        run("7", localMs(d6, QTime(8, 0)), pass, "C"),
        run("8", localMs(d6, QTime(9, 0)), "stopped", "D"), // not a test of the part
        run("9", localMs(d6, QTime(10, 0)), pass, "D"),
    };
    const FixtureStats s = FixtureStats::compute(QStringLiteral("F"), d5, d6, runs);
    QCOMPARE(s.parts, 6);
    QCOMPARE(s.firstPassYield(), 0.5); // A, the second unnamed part, D
    QCOMPARE(s.finalYield(), 5.0 / 6.0); // all but the timed-out unnamed part
    QCOMPARE(s.excluded.timeout, 2);
    QCOMPARE(s.excluded.stopped, 1);

    QCOMPARE(s.byDay.size(), 2);
    QCOMPARE(s.byDay.at(0).date, d5);
    QCOMPARE(s.byDay.at(0).runs, 2);
    QCOMPARE(s.byDay.at(0).passes, 1);
    QCOMPARE(s.byDay.at(0).firstPassYield(), 0.5);
    QCOMPARE(s.byDay.at(1).runs, 6);
    QCOMPARE(s.byDay.at(1).passes, 4);
    QCOMPARE(s.byDay.at(1).parts, 4); // B was counted on the 5th
    QCOMPARE(s.byDay.at(1).firstPassYield(), 0.5);

    struct Expected {
        QDate date;
        QString shift;
        int runs, passes;
        double fpy;
    };
    const QVector<Expected> shifts {
        { d5, "14:00", 1, 1, 1.0 },
        { d5, "22:00", 3, 1, 0.0 }, // B failed first; the 05:59 time-out is still the 5th's night
        { d6, "06:00", 4, 3, 2.0 / 3.0 },
    };
    QCOMPARE(s.byShift.size(), shifts.size());
    for (int i = 0; i < shifts.size(); ++i) {
        QCOMPARE(s.byShift.at(i).date, shifts.at(i).date);
        QCOMPARE(s.byShift.at(i).shift, shifts.at(i).shift);
        QCOMPARE(s.byShift.at(i).runs, shifts.at(i).runs);
        QCOMPARE(s.byShift.at(i).passes, shifts.at(i).passes);
        QCOMPARE(s.byShift.at(i).firstPassYield(), shifts.at(i).fpy);
    }
}

// Run times become local dates and shifts through an offset asked once a day;
// on the days the clocks change each run is asked alone. A run every 7
// minutes across both changes of a year in a zone with summer time, counted
// against each run's own local time.
void FixtureStatsTest::yields_followTheClocksOnTheDaysTheyChange()
{
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QVector<StatsRun> runs;
    QMap<QDate, int> days;
    QMap<QPair<QDate, QString>, int> shifts;
    const ShiftPlan plan;
    for (const QDate &first : { QDate(2026, 3, 28), QDate(2026, 10, 24) }) {
        const qint64 start = QDateTime(first, QTime(0, 3), Qt::UTC).toMSecsSinceEpoch();
        for (qint64 ms = start; ms < start + 3 * 86400000LL; ms += 7 * 60000) {
            runs << run(QString::number(ms), ms, QStringLiteral("Test pass"));
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
            ++days[local.date()];
            const ShiftPlan::Shift shift = plan.shiftOf(local);
            ++shifts[qMakePair(shift.date, shift.name())];
        }
    }
    const FixtureStats s = FixtureStats::compute(QStringLiteral("F"), QDate(), QDate(), runs, plan);
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
    QCOMPARE(s.byDay.size(), days.size());
    for (const YieldRow &row : s.byDay)
        QCOMPARE(row.runs, days.value(row.date));
    QCOMPARE(s.byShift.size(), shifts.size());
    for (const YieldRow &row : s.byShift)
        QCOMPARE(row.runs, shifts.value(qMakePair(row.date, row.shift)));
    // The night the clocks go forward has a 7-hour 22:00 shift: 60 runs.
    const auto night = std::find_if(s.byShift.cbegin(), s.byShift.cend(),
        [](const YieldRow &r) { return r.date == QDate(2026, 3, 28) && r.shift == QLatin1String("22:00"); });
    QVERIFY(night != s.byShift.cend());
    QCOMPARE(night->runs, 60);
}

void FixtureStatsTest::yieldTable_asCsv()
{
    const QDate d5(2026, 1, 5);
    const QVector<StatsRun> runs {
        run("1", localMs(d5, QTime(21, 50)), "Test pass", "A", 20.0),
        run("2", localMs(d5, QTime(22, 10)), "Pressure fail", "B", 30.0),
    };
    const FixtureStats s = FixtureStats::compute(QStringLiteral("F"), d5, d5, runs);
    CsvFormat german;
    german.separator = ';';
    german.decimalPoint = QStringLiteral(",");
    const QList<QByteArray> lines = StatsCsv::table(s, german).split('\n');
    QVERIFY(lines.at(0).startsWith("\xEF\xBB\xBFphase;n;mean (Pa/s);"));
    QVERIFY2(lines.at(1).startsWith("pressure;2;25;10;"), lines.at(1).constData());
    QCOMPARE(lines.at(3), QByteArray("date;shift;runs;passes;parts;first-pass yield\r"));
    QCOMPARE(lines.at(4), QByteArray("2026-01-05;;2;1;2;0,5\r"));
    QCOMPARE(lines.at(5), QByteArray("2026-01-05;14:00;1;1;1;1\r"));
    QCOMPARE(lines.at(6), QByteArray("2026-01-05;22:00;1;0;1;0\r"));
}

void FixtureStatsTest::histogram_data()
{
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<double>("usl");
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("last"); // end of the last bin
    QTest::addColumn<int>("bins");
    QVector<double> hundred;
    for (int i = 1; i <= 100; ++i)
        hundred << i;
    QTest::newRow("limit within reach") << hundred << 120.0 << 1.0 << 120.0 << 10;
    QTest::newRow("limit far off") << hundred << 1000.0 << 1.0 << 100.0 << 10;
    QTest::newRow("no limit") << QVector<double> { 1, 2, 3 } << qQNaN() << 1.0 << 3.0 << 5;
    QTest::newRow("all equal") << QVector<double> { 4, 4, 4 } << qQNaN() << 3.5 << 4.5 << 1;
}

void FixtureStatsTest::histogram()
{
    QFETCH(QVector<double>, values);
    QFETCH(double, usl);
    QFETCH(double, first);
    QFETCH(double, last);
    QFETCH(int, bins);
    const ControlChart::Histogram h = ControlChart::histogram(values, usl);
    QCOMPARE(h.counts.size(), bins);
    QVERIFY(qAbs(h.first - first) < 1e-9);
    QVERIFY(qAbs(h.first + h.width * bins - last) < 1e-9);
    QCOMPARE(std::accumulate(h.counts.cbegin(), h.counts.cend(), 0), values.size());
}

void FixtureStatsTest::shifts_belongToTheDayTheyBegan_data()
{
    QTest::addColumn<QStringList>("starts");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<int>("dayOffset");
    QTest::addColumn<QString>("shift");
    const QStringList two { "19:30", "7:30" };
    QTest::newRow("just after midnight") << two << QTime(0, 10) << -1 << "19:30";
    QTest::newRow("last minute of the night") << two << QTime(7, 29, 59) << -1 << "19:30";
    QTest::newRow("the day shift's first second") << two << QTime(7, 30) << 0 << "07:30";
    QTest::newRow("evening") << two << QTime(23, 59) << 0 << "19:30";
    QTest::newRow("one shift from midnight") << QStringList { "00:00" } << QTime(0, 0) << 0 << "00:00";
}

void FixtureStatsTest::shifts_belongToTheDayTheyBegan()
{
    QFETCH(QStringList, starts);
    QFETCH(QTime, time);
    QFETCH(int, dayOffset);
    QFETCH(QString, shift);
    ShiftPlan plan;
    QVERIFY(plan.setStarts(starts));
    const QDate day(2026, 3, 10);
    const ShiftPlan::Shift found = plan.shiftOf(QDateTime(day, time, Qt::LocalTime));
    QCOMPARE(found.date, day.addDays(dayOffset));
    QCOMPARE(found.name(), shift);

    QString error;
    QVERIFY(!plan.setStarts({ "06:00", "25:00" }, &error));
    QVERIFY(error.contains("25:00"));
}

// A store made before the statistics existed gets their index on its next
// open, keeps its schema version, and the statistics read the index alone.
void FixtureStatsTest::store_addsTheReadingIndexToAnExistingFile()
{
    const StoreSettings settings = backend.fresh(remote);
    QString error;
    int version = 0;
    {
        ResultStore store;
        QVERIFY2(store.open(settings, &error), qPrintable(error));
        QVERIFY(store.add(stored(0, 20.0), &error));
        version = store.schemaVersion();
        QSqlQuery q(store.database());
        QVERIFY(q.exec(QStringLiteral("DROP INDEX results_statistics")));
    }
    ResultStore store;
    QVERIFY2(store.open(settings, &error), qPrintable(error));
    QCOMPARE(store.schemaVersion(), version);
    if (remote) {
        // The server's planner picks by table size; that the index is there is what counts.
        QSqlQuery q(store.database());
        QVERIFY(q.exec(QStringLiteral("SELECT 1 FROM pg_indexes WHERE indexname = 'results_statistics'")));
        QVERIFY(q.next());
        return;
    }
    ResultFilter filter;
    filter.fixture = QStringLiteral("Housing-A");
    filter.from = QDate(2026, 1, 1);
    filter.to = QDate(2026, 1, 31);
    const ResultSelect select = store.statisticsSelect(filter);
    QSqlQuery q(store.database());
    QVERIFY(q.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + select.sql));
    for (const QVariant &v : select.binds)
        q.addBindValue(v);
    QVERIFY(q.exec());
    QString plan;
    while (q.next())
        plan += q.value(3).toString() + QLatin1Char('\n');
    QVERIFY2(plan.contains(QLatin1String("COVERING INDEX results_statistics")), qPrintable(plan));
    QVERIFY2(!plan.contains(QLatin1String("TEMP B-TREE")), qPrintable(plan));
}

void FixtureStatsTest::unknownFixture_saysSo()
{
    ResultStore store;
    QString error;
    QVERIFY2(store.open(backend.fresh(remote), &error), qPrintable(error));
    QVERIFY(store.add(stored(0, 20.0), &error));
    FixtureStats s;
    QVERIFY(FixtureStats::read(store, QStringLiteral("Nobody"), QDate(), QDate(), ShiftPlan(), &s, &error));
    QVERIFY2(s.reason().contains(QLatin1String("no runs of a fixture named Nobody")), qPrintable(s.reason()));
    QVERIFY(!qIsFinite(s.pressure.chart.mean));
    QVERIFY(!qIsFinite(s.firstPassYield()));
    // A known fixture outside the range is not unknown.
    QVERIFY(FixtureStats::read(
        store, QStringLiteral("Housing-A"), QDate(2020, 1, 1), QDate(2020, 1, 2), ShiftPlan(), &s, &error));
    QVERIFY2(s.reason().contains(QLatin1String("in the range")), qPrintable(s.reason()));
}

QTEST_GUILESS_MAIN(FixtureStatsTest)
#include "fixturestatstest.moc"
