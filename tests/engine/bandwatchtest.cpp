/*
 * Checks BandWatch, which compares a finished run's samples with a CurveBand learned for the same
 * fixture, bench and test parameters, and returns a note when the samples lie outside it. The
 * helpers build one ramp curve, a band learned from ten copies of it, and results stamped with
 * fixture "F" and bench "B". Each case therefore changes only the offset, the verdict, the host or
 * the parameters. The loader given to setLoader supplies bands on demand, and counting its calls
 * shows that each key is looked up once, for hits and misses alike.
 */
#include "bandwatch.h"

#include <QtTest>

namespace
{
// The samples rise by 2 up to index 5 and then stay at 10, plus the offset: offset 0.2 gives 0.2,
// 2.2, ... 10.2, followed by 10.2 six more times.
QList<float> curve(double offset)
{
    QList<float> s;
    for (int i = 0; i < 12; ++i)
        s << float(qMin(i, 5) * 2.0 + offset);
    return s;
}

// The minimum sits 1 below the target. The default target matches the curve's plateau of 10, and
// the loader compares parameters with ==, so params(11.0) is a different key.
TestParameters params(double target = 10.0)
{
    TestParameters p;
    p.pressureTarget = target;
    p.pressureMin = target - 1.0;
    p.pressureHoldTime = 6;
    return p;
}

CurveBand learned(const TestParameters &p = params())
{
    QVector<QList<float>> runs;
    // Even runs sit 0.1 below the curve and odd runs 0.1 above it. The table treats offset 0.2 as
    // inside the resulting band and 1.0 as outside it.
    for (int i = 0; i < 10; ++i)
        runs << curve(i % 2 ? 0.1 : -0.1);
    CurveBand band = CurveBand::learn(runs);
    // These three fields match what run() puts on a result, so a default result from run() finds
    // this band.
    band.fixture = QStringLiteral("F");
    band.bench = QStringLiteral("B");
    band.params = p;
    return band;
}

TestResult run(const QString &verdict, double offset, const TestParameters &p = params())
{
    TestResult r;
    r.fixtureName = QStringLiteral("F");
    r.host = QStringLiteral("B");
    r.params = p;
    r.verdict = verdict;
    r.samples = curve(offset);
    return r;
}
} // namespace

class BandWatchTest : public QObject
{
    Q_OBJECT

private slots:
    void noteFor_data();
    void noteFor();
    void band_isLookedUpOncePerFixtureAndValues();
    void bandOfOtherValues_isNoBand();
};

void BandWatchTest::noteFor_data()
{
    QTest::addColumn<TestResult>("result");
    QTest::addColumn<QString>("note");
    QTest::newRow("inside") << run(QStringLiteral("Test pass"), 0.2) << QString();
    // Twelve samples 1 kPa high: all outside, the verdict untouched.
    QTest::newRow("outside, passed") << run(QStringLiteral("Test pass"), 1.0)
                                     << QStringLiteral("outside the learned band at 0 s, 12 samples");
    QTest::newRow("outside, failed") << run(QStringLiteral("Test fail"), -1.0)
                                     << QStringLiteral("outside the learned band at 0 s, 12 samples");
    // Only pass and fail runs are compared: a stopped run or a lost link gets no note, even 1 kPa
    // off.
    QTest::newRow("stopped") << run(QStringLiteral("stopped"), 1.0) << QString();
    QTest::newRow("link lost") << run(QStringLiteral("link lost"), 1.0) << QString();
    // Other values or another host change the key, the loader returns an empty band, and no note
    // follows.
    QTest::newRow("values changed since learning")
        << run(QStringLiteral("Test pass"), 1.0, params(11.0)) << QString();
    TestResult otherBench = run(QStringLiteral("Test pass"), 1.0);
    otherBench.host = QStringLiteral("B2");
    QTest::newRow("other bench") << otherBench << QString();
}

void BandWatchTest::noteFor()
{
    QFETCH(TestResult, result);
    QFETCH(QString, note);
    BandWatch watch;
    // Hands out the learned band only for the exact key F, B and params(). Any other key gets an
    // empty CurveBand, which stands for no band.
    watch.setLoader([](const QString &fixture, const QString &bench, const TestParameters &p) {
        return fixture == QLatin1String("F") && bench == QLatin1String("B") && p == params() ? learned()
                                                                                             : CurveBand();
    });
    // Kept to show that noteFor leaves the verdict as it was, whether it writes a note or not.
    const TestResult before = result;
    QCOMPARE(watch.noteFor(result), note);
    QCOMPARE(result.verdict, before.verdict);
}

void BandWatchTest::band_isLookedUpOncePerFixtureAndValues()
{
    int lookUps = 0;
    BandWatch watch;
    watch.setLoader([&](const QString &, const QString &, const TestParameters &) {
        ++lookUps;
        return CurveBand();
    });
    // No band yet: looked up once, then known to be missing.
    QVERIFY(watch.noteFor(run(QStringLiteral("Test pass"), 1.0)).isEmpty());
    QVERIFY(watch.noteFor(run(QStringLiteral("Test pass"), 1.0)).isEmpty());
    QCOMPARE(lookUps, 1);
    // A new target is a new key, so the loader is asked again.
    QVERIFY(watch.noteFor(run(QStringLiteral("Test pass"), 1.0, params(11.0))).isEmpty());
    QCOMPARE(lookUps, 2);
    // Learned on this bench: taken up at once, without a look-up.
    watch.setBand(learned());
    // Offset 1.0 lies outside the band now on hand, so a note appears.
    QVERIFY(!watch.noteFor(run(QStringLiteral("Test pass"), 1.0)).isEmpty());
    QCOMPARE(lookUps, 2);
}

void BandWatchTest::bandOfOtherValues_isNoBand()
{
    BandWatch watch;
    watch.setLoader(
        [](const QString &, const QString &, const TestParameters &) { return learned(params(12.0)); });
    QVERIFY(watch.bandFor(QStringLiteral("F"), QStringLiteral("B"), params()).isEmpty());
}

QTEST_GUILESS_MAIN(BandWatchTest)
#include "bandwatchtest.moc"
