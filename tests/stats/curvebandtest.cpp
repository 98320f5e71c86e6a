/*
 * Tests CurveBand, which learns a per-second mean and sigma from passing runs and turns them into
 * a band of mean ± max(k·sigma, minimum width). It also tests BandCheck, which finds the first
 * second and the number of samples outside that band, and BandStore, which saves and loads one
 * band per fixture and bench and learns one from stored runs. The helpers build synthetic
 * fill-and-hold curves with a known spread, so every expected figure can be worked out by hand.
 * The store tests use a fresh ResultBackend store, SQLite or PostgreSQL, and skip when PostgreSQL
 * is asked for but cannot be reached.
 */
#include "curveband.h"
#include "bandstore.h"
#include "resultbackend.h"

#include <QtTest>

namespace
{
// A fill to 10 kPa over five seconds and a hold, with a run's own offset.
QList<float> curve(int seconds, double offset)
{
    // For example, curve(12, 0.1) gives 0.1, 2.1, 4.1, 6.1, 8.1 and then 10.1 for seconds 5 to 11.
    QList<float> s;
    for (int i = 0; i < seconds; ++i)
        s << float(qMin(i, 5) * 2.0 + offset);
    return s;
}

QVector<QList<float>> runs(int count, int seconds = 12)
{
    QVector<QList<float>> r;
    // Even indexes get -0.1 and odd ones +0.1. With an even count the mean lies exactly on the
    // curve.
    for (int i = 0; i < count; ++i)
        r << curve(seconds, (i % 2 ? 0.1 : -0.1));
    return r;
}

// The minimum is 1 kPa below the target with a 6 s hold; the other fields keep their defaults.
TestParameters params(double target = 10.0)
{
    TestParameters p;
    p.pressureTarget = target;
    p.pressureMin = target - 1.0;
    p.pressureHoldTime = 6;
    return p;
}
} // namespace

class CurveBandTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void learn_meanAndSigmaPerSecond();
    void learn_tooFewRuns_isEmptyWithReason();
    void learn_coversSecondsHalfTheRunsReached();
    void check_data();
    void check();
    void store_bandIsKeptPerFixtureBenchAndParameters();
    void store_learnsFromLastPassingRunsWithTheParameters();

private:
    ResultBackend backend;
    bool remote = false;
};

void CurveBandTest::initTestCase()
{
    // Every store test below uses the backend chosen here.
    remote = ResultBackend::postgres();
    if (remote && !ResultBackend::unavailableReason().isEmpty())
        QSKIP(qPrintable(ResultBackend::unavailableReason()));
    QVERIFY(backend.dir.isValid());
}

void CurveBandTest::learn_meanAndSigmaPerSecond()
{
    // Ten runs, half at +0.1 and half at -0.1: mean on the curve, sigma the
    // sample standard deviation sqrt(10 * 0.01 / 9).
    const CurveBand band = CurveBand::learn(runs(10), 4.0, 0.1);
    QCOMPARE(band.runs, 10);
    QCOMPARE(band.seconds(), 12);
    // About 0.1054. With k = 4 the half width is about 0.42, which is above the 0.1 minimum, so
    // k·sigma applies.
    const double sigma = std::sqrt(0.1 / 9.0);
    for (int s = 0; s < band.seconds(); ++s) {
        QVERIFY(qAbs(band.mean.at(s) - qMin(s, 5) * 2.0) < 1e-6);
        QVERIFY(qAbs(band.sigma.at(s) - sigma) < 1e-5);
        QVERIFY(qAbs(band.high(s) - band.mean.at(s) - 4.0 * sigma) < 1e-5);
    }
    // Where 4 sigma is narrower than the minimum, the minimum holds.
    const CurveBand wide = CurveBand::learn(runs(10), 4.0, 0.5);
    // 4 × 0.1054 ≈ 0.42 is below 0.5, so the half width is 0.5.
    QCOMPARE(wide.halfWidth(3), 0.5);
    QCOMPARE(wide.low(3), wide.mean.at(3) - 0.5);
}

void CurveBandTest::learn_tooFewRuns_isEmptyWithReason()
{
    QString reason;
    QVERIFY(CurveBand::learn(runs(9), 4.0, 0.5, &reason).isEmpty());
    QVERIFY2(reason.contains(QLatin1String("at least 10")), qPrintable(reason));
    // Ten runs with no samples are also refused, with a reason.
    QVERIFY(CurveBand::learn(QVector<QList<float>>(10), 4.0, 0.5, &reason).isEmpty());
    QVERIFY(!reason.isEmpty());
}

void CurveBandTest::learn_coversSecondsHalfTheRunsReached()
{
    // Five runs of 20 s, six of 12 s: six of eleven reached second 11, only
    // five (less than half) second 12.
    QVector<QList<float>> r = runs(5, 20);
    r += runs(6, 12);
    QCOMPARE(CurveBand::learn(r).seconds(), 12);
    // One more long run: six of twelve reach second 19, half of them.
    r += runs(1, 20);
    QCOMPARE(CurveBand::learn(r).seconds(), 20);
}

void CurveBandTest::check_data()
{
    QTest::addColumn<QList<float>>("samples");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("note");

    // An offset of 0.3 stays inside the half width of 0.5 at every second.
    const QList<float> good = curve(12, 0.3);
    QTest::newRow("inside") << good << -1 << 0 << QString();
    QList<float> slow = curve(12, 0.0);
    // The mean at seconds 2 to 4 is 4, 6 and 8. Samples of 2, 4 and 6 are 2 below, so the first
    // second is 2 and the count is 3.
    slow[2] = 2.0f;
    slow[3] = 4.0f;
    slow[4] = 6.0f;
    QTest::newRow("slow fill") << slow << 2 << 3
                               << QStringLiteral("outside the learned band at 2 s, 3 samples");
    QList<float> leak = curve(12, 0.0);
    // 9.0 against a mean of 10 is 1.0 below, more than the 0.5 half width.
    leak[11] = 9.0f;
    QTest::newRow("late leak, one sample")
        << leak << 11 << 1 << QStringLiteral("outside the learned band at 11 s, 1 sample");
    QList<float> high = curve(12, 0.0);
    // 0.6 above the mean of 10 is just beyond the 0.5 half width.
    high[7] = 10.6f;
    QTest::newRow("above") << high << 7 << 1 << QStringLiteral("outside the learned band at 7 s, 1 sample");
    // Beyond the band's seconds nothing is checked; a short run only where it has samples.
    QTest::newRow("longer run") << curve(30, 0.0) << -1 << 0 << QString();
    QTest::newRow("short run") << curve(3, 0.0) << -1 << 0 << QString();
}

void CurveBandTest::check()
{
    QFETCH(QList<float>, samples);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(QString, note);
    const CurveBand band = CurveBand::learn(runs(10), 4.0, 0.5);
    // firstSecond is -1 and count is 0 when no sample is outside.
    const BandCheck c = BandCheck::check(band, samples);
    QCOMPARE(c.firstSecond, first);
    QCOMPARE(c.count, count);
    QCOMPARE(c.note(), note);
    // Without a translation the screen shows the stored note as it is.
    QCOMPARE(BandCheck::shown(c.note()), note);
    // An empty band flags nothing, whatever the samples.
    QVERIFY(!BandCheck::check(CurveBand(), samples).isOutside());
}

void CurveBandTest::store_bandIsKeptPerFixtureBenchAndParameters()
{
    ResultStore store;
    QString error;
    QVERIFY2(store.open(backend.fresh(remote), &error), qPrintable(error));
    CurveBand loaded;
    // No table yet: no band, no error.
    QVERIFY2(BandStore::load(
                 store.database(), QStringLiteral("F"), QStringLiteral("B1"), params(), &loaded, &error),
        qPrintable(error));
    QVERIFY(loaded.isEmpty());

    // Fixture, bench and parameters are set before saving, because load looks the band up by them.
    CurveBand band = CurveBand::learn(runs(10), 3.0, 0.25);
    band.fixture = QStringLiteral("F");
    band.bench = QStringLiteral("B1");
    band.params = params();
    QVERIFY2(BandStore::save(store.database(), band, &error), qPrintable(error));
    QVERIFY(BandStore::load(store.database(), QStringLiteral("F"), QStringLiteral("B1"), params(), &loaded));
    QCOMPARE(loaded.mean, band.mean);
    QCOMPARE(loaded.sigma, band.sigma);
    QCOMPARE(loaded.k, 3.0);
    QCOMPARE(loaded.minWidth, 0.25);
    QCOMPARE(loaded.runs, 10);
    // Another bench, or values changed since: no band.
    QVERIFY(BandStore::load(store.database(), QStringLiteral("F"), QStringLiteral("B2"), params(), &loaded));
    QVERIFY(loaded.isEmpty());
    QVERIFY(
        BandStore::load(store.database(), QStringLiteral("F"), QStringLiteral("B1"), params(11.0), &loaded));
    QVERIFY(loaded.isEmpty());
    // Learning again replaces it.
    band.params = params(11.0);
    QVERIFY2(BandStore::save(store.database(), band, &error), qPrintable(error));
    QVERIFY(
        BandStore::load(store.database(), QStringLiteral("F"), QStringLiteral("B1"), params(11.0), &loaded));
    QVERIFY(!loaded.isEmpty());
    // The band under params() is gone after the save under params(11.0), so a fixture and bench
    // keep one band whatever its parameters.
    QVERIFY(BandStore::load(store.database(), QStringLiteral("F"), QStringLiteral("B1"), params(), &loaded));
    QVERIFY(loaded.isEmpty());
}

void CurveBandTest::store_learnsFromLastPassingRunsWithTheParameters()
{
    ResultStore store;
    QString error;
    QVERIFY2(store.open(backend.fresh(remote), &error), qPrintable(error));
    // A fixed start time; each run's offset in seconds sets the order, newest last.
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    QList<TestResult> results;
    auto add = [&](int second, const QString &verdict, const TestParameters &p, double offset,
                   const QString &bench = QStringLiteral("B1")) {
        TestResult r;
        r.id = QUuid::createUuid();
        r.timeUtc = t0.addSecs(second);
        r.fixtureName = QStringLiteral("F");
        r.host = bench;
        r.params = p;
        r.verdict = verdict;
        r.samples = curve(12, offset);
        results << r;
    };
    // Old passes far off the curve: only the newest 10 count.
    for (int i = 0; i < 5; ++i)
        add(i, QStringLiteral("Test pass"), params(), 50.0);
    for (int i = 0; i < 10; ++i)
        add(100 + i, QStringLiteral("Test pass"), params(), i % 2 ? 0.1 : -0.1);
    // Failures, other values and other benches are not learned from.
    add(200, QStringLiteral("Test fail"), params(), -30.0);
    add(201, QStringLiteral("Test pass"), params(12.0), -30.0);
    add(202, QStringLiteral("Test pass"), params(), -30.0, QStringLiteral("B2"));
    QVERIFY2(store.addBatch(results, &error), qPrintable(error));

    TestParameters latest;
    // The newest B1 run is the one at second 201, so the latest parameters are params(12.0), even
    // though that run cannot be learned from alone.
    QVERIFY(BandStore::latestParameters(store, QStringLiteral("F"), QStringLiteral("B1"), &latest));
    QVERIFY(latest == params(12.0));

    CurveBand band;
    QString reason;
    // Learns from the newest ten passes of F on B1 with params() and saves the band. Their ±0.1
    // offsets cancel, so the mean at second 8 is exactly 10.
    QVERIFY2(BandStore::learn(
                 store, QStringLiteral("F"), QStringLiteral("B1"), params(), 10, 4.0, 0.5, &band, &reason),
        qPrintable(reason));
    QCOMPARE(band.runs, 10);
    QVERIFY(qAbs(band.mean.at(8) - 10.0) < 1e-6);
    CurveBand loaded;
    QVERIFY(BandStore::load(store.database(), QStringLiteral("F"), QStringLiteral("B1"), params(), &loaded));
    QCOMPARE(loaded.mean, band.mean);

    // Too few runs: nothing learned, nothing saved, the reason.
    QVERIFY(BandStore::learn(
        store, QStringLiteral("F"), QStringLiteral("B1"), params(12.0), 30, 4.0, 0.5, &band, &reason));
    QVERIFY(band.isEmpty());
    QVERIFY2(reason.contains(QLatin1String("1 passing")), qPrintable(reason));
    QVERIFY(
        BandStore::load(store.database(), QStringLiteral("F"), QStringLiteral("B1"), params(12.0), &loaded));
    QVERIFY(loaded.isEmpty());
}

// No GUI is needed for these checks.
QTEST_GUILESS_MAIN(CurveBandTest)
#include "curvebandtest.moc"
