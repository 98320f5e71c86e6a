/*
 * Checks LeakRate::measure, which fits a rate in kPa/s over the hold phase of a run of pressure
 * samples, against synthetic lines whose slope is known. One form takes first and last sample
 * indexes and a sample rate; the other takes one time in seconds per reading. Each data function
 * builds rows, mostly with line(), and its test compares the returned HoldPhase: its bounds,
 * whether it is valid, the rate within a tolerance, the Pa/s value and the start and end
 * pressures. Rows whose expected rate is NaN expect an invalid hold.
 */
#include "leakrate.h"

#include <QRandomGenerator>
#include <QtTest>

namespace
{
// level + slope·i for i in [0, n), plus a fixed ramp of `ramp` samples before it
// climbing from 0 to level, so the hold starts at index `ramp`.
QList<float> line(int n, double level, double slopePerSample, int ramp = 0, double noise = 0.0)
{
    QList<float> s;
    // Ramp values are level·i/ramp, so with ramp 10 and level 50 they run 0, 5, … 45 and the
    // hold's first sample, 50, lands at index 10; with ramp 0 the loop never runs, so it never
    // divides by zero.
    for (int i = 0; i < ramp; ++i)
        s << float(level * i / ramp);
    // The fixed seed gives the same noise on every run, so the noisy row's tolerance check does
    // not depend on luck.
    QRandomGenerator rng(1234);
    for (int i = 0; i < n; ++i)
        s << float(level + slopePerSample * i + (noise > 0 ? (rng.generateDouble() * 2 - 1) * noise : 0.0));
    return s;
}
} // namespace

class LeakRateTest : public QObject
{
    Q_OBJECT
private slots:
    void measure_data();
    void measure();
    void measureAtTimes_data();
    void measureAtTimes();
};

void LeakRateTest::measure_data()
{
    QTest::addColumn<QList<float>>("samples");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<double>("samplesPerSecond");
    QTest::addColumn<double>("rate"); // kPa/s; NaN when no rate can be had
    QTest::addColumn<double>("tolerance");

    const double nan = qQNaN();
    // A slope of 0 must give a rate of exactly 0, hence the tight tolerance.
    QTest::newRow("flat pressure hold is tight") << line(30, 50, 0) << 0 << 29 << 1.0 << 0.0 << 1e-9;
    // Falling pressure reads as a positive leak: a slope of -0.02 per sample at one sample a
    // second gives 0.02 kPa/s.
    QTest::newRow("pressure decay is its slope") << line(60, 50, -0.02) << 0 << 59 << 1.0 << 0.02 << 1e-5;
    QTest::newRow("pressure rising reads negative") << line(60, 50, 0.01) << 0 << 59 << 1.0 << -0.01 << 1e-5;
    // Below zero the sign turns around: vacuum at -60 climbing by 0.05 per sample is moving toward
    // zero and reads as a leak of +0.05.
    QTest::newRow("vacuum drifting back leaks") << line(60, -60, 0.05) << 0 << 59 << 1.0 << 0.05 << 1e-5;
    QTest::newRow("vacuum deepening reads negative")
        << line(60, -60, -0.01) << 0 << 59 << 1.0 << -0.01 << 1e-5;
    // The rate is per second, not per sample: -0.01 per sample × 2 samples a second = 0.02.
    QTest::newRow("two samples a second") << line(60, 50, -0.01) << 0 << 59 << 2.0 << 0.02 << 1e-5;
    // Ten ramp samples sit at indexes 0–9 and 31 hold samples at 10–40, so last = 10 + 31 − 1 =
    // 40.
    QTest::newRow("ramp before the hold is left out")
        << line(31, 50, -0.03, 10) << 10 << 40 << 1.0 << 0.03 << 1e-5;
    // Noise of ±0.5 over 120 samples must still give the slope within 0.005.
    QTest::newRow("noise within tolerance")
        << line(120, 50, -0.02, 0, 0.5) << 0 << 119 << 1.0 << 0.02 << 0.005;
    // The smallest hold that still gives a rate: two points 0.5 apart over one second.
    QTest::newRow("two samples are enough") << line(2, 50, -0.5) << 0 << 1 << 1.0 << 0.5 << 1e-5;
    // first equal to last leaves a single sample, so no rate and an invalid hold.
    QTest::newRow("one sample gives no rate") << line(10, 50, -0.1) << 4 << 4 << 1.0 << nan << 0.0;
    QTest::newRow("no samples") << QList<float>() << 0 << 0 << 1.0 << nan << 0.0;
    // last is 10 with only indexes 0–9 present, one past the end.
    QTest::newRow("hold past the end") << line(10, 50, -0.1) << 2 << 10 << 1.0 << nan << 0.0;
    QTest::newRow("no hold phase") << line(10, 50, -0.1) << -1 << -1 << 1.0 << nan << 0.0;
    QTest::newRow("reversed indexes") << line(10, 50, -0.1) << 8 << 2 << 1.0 << nan << 0.0;
    // A sample rate of zero gives no rate even though the samples are fine.
    QTest::newRow("no sample rate") << line(10, 50, -0.1) << 0 << 9 << 0.0 << nan << 0.0;
    QList<float> withNan = line(10, 50, -0.1);
    withNan[5] = qQNaN();
    // A single NaN inside the hold spoils the whole rate instead of being skipped.
    QTest::newRow("bad sample in the hold") << withNan << 0 << 9 << 1.0 << nan << 0.0;
}

void LeakRateTest::measure()
{
    QFETCH(QList<float>, samples);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(double, samplesPerSecond);
    QFETCH(double, rate);
    QFETCH(double, tolerance);

    const HoldPhase hold = LeakRate::measure(samples, first, last, samplesPerSecond);
    // The hold's bounds come back as given, even in the rows that have no rate.
    QCOMPARE(hold.firstSample, first);
    QCOMPARE(hold.lastSample, last);
    if (qIsNaN(rate)) {
        QVERIFY2(qIsNaN(hold.leakRate), qPrintable(QString::number(hold.leakRate)));
        QVERIFY(!hold.isValid());
        return;
    }
    QVERIFY(hold.isValid());
    QVERIFY2(qAbs(hold.leakRate - rate) <= tolerance,
        qPrintable(QStringLiteral("rate %1, expected %2").arg(hold.leakRate).arg(rate)));
    // The Pa/s value is the kPa/s rate times 1000, so the tolerance is scaled the same way.
    QVERIFY(qAbs(hold.leakRatePaPerS() - rate * 1000.0) <= tolerance * 1000.0);
    // Start and end pressures are the raw samples at first and last, widened to double, so an
    // exact compare holds.
    QCOMPARE(hold.startPressure, double(samples.at(first)));
    QCOMPARE(hold.endPressure, double(samples.at(last)));
}

// Readings taken at the ticks they arrived on: a hold with silent ticks has
// gaps, and the rate is per second, not per reading.
void LeakRateTest::measureAtTimes_data()
{
    QTest::addColumn<QList<float>>("samples");
    QTest::addColumn<QList<double>>("seconds");
    QTest::addColumn<double>("rate");
    const double nan = qQNaN();
    QTest::newRow("even ticks") << QList<float> { 30, 29.5f, 29, 28.5f } << QList<double> { 1, 2, 3, 4 }
                                << 0.5;
    // 29.5 at 2 s down to 28 at 5 s is a drop of 1.5 over 3 s, 0.5/s; counting per reading would
    // make that gap look like a step of 1.5.
    QTest::newRow("gap of two silent ticks")
        << QList<float> { 30, 29.5f, 28, 27.5f } << QList<double> { 1, 2, 5, 6 } << 0.5;
    // -30 at 3 s to -27.5 at 8 s is 2.5 toward zero over 5 s: 0.5, positive as a vacuum leak.
    QTest::newRow("vacuum with a gap")
        << QList<float> { -30, -28, -27.5f } << QList<double> { 3, 7, 8 } << 0.5;
    QTest::newRow("one reading") << QList<float> { 30 } << QList<double> { 1 } << nan;
    // Fewer times than readings gives no rate.
    QTest::newRow("times missing") << QList<float> { 30, 29 } << QList<double> { 1 } << nan;
    // Two readings at the same second span no time, so no rate.
    QTest::newRow("one instant") << QList<float> { 30, 29 } << QList<double> { 1, 1 } << nan;
}

void LeakRateTest::measureAtTimes()
{
    QFETCH(QList<float>, samples);
    QFETCH(QList<double>, seconds);
    QFETCH(double, rate);
    // The hold covers every reading; with one reading first and last are both 0.
    const HoldPhase hold = LeakRate::measure(samples, seconds, 0, samples.size() - 1);
    // Here only invalidity is checked; leakRate is printed just to help when the check fails.
    if (qIsNaN(rate)) {
        QVERIFY2(!hold.isValid(), qPrintable(QString::number(hold.leakRate)));
        return;
    }
    QVERIFY(hold.isValid());
    QVERIFY2(qAbs(hold.leakRate - rate) < 1e-5, qPrintable(QString::number(hold.leakRate)));
}

// No application object is created; the test needs no event loop.
QTEST_APPLESS_MAIN(LeakRateTest)
#include "leakratetest.moc"
