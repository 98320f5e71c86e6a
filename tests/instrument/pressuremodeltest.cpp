// The simulated pneumatics: a pump reaches its target on time along a smooth curve,
// a closed valve drifts at the leak rate, a vent ends at 0.

#include "pressuremodel.h"

#include <QtTest>

#include <cmath>

// Drives PressureModel directly in model time, the seconds passed to each call, so nothing waits
// in real time; every check asks pressureAt() or phaseAt() about a chosen moment.
class PressureModelTest : public QObject
{
    Q_OBJECT

private slots:
    // Rows: starting pressure, target, vacuum flag, pump time and noise margin; a pump time of 0
    // skips the checks that need a ramp, and a margin of 0 makes the tiny target have to be met
    // with nothing to spare.
    void pump_reachesTargetOnTime_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("target");
        QTest::addColumn<bool>("vacuum");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("margin");
        QTest::newRow("pressure from 0") << 0.0 << 50.0 << false << 3.0 << 0.05;
        QTest::newRow("vacuum from 0") << 0.0 << -50.0 << true << 3.0 << 0.05;
        QTest::newRow("vacuum from a pressure hold") << 48.0 << -30.0 << true << 2.0 << 0.5;
        QTest::newRow("tiny target") << 0.0 << 0.2 << false << 1.0 << 0.0;
        QTest::newRow("no pump time") << 0.0 << 50.0 << false << 0.0 << 0.05;
    }
    void pump_reachesTargetOnTime()
    {
        QFETCH(double, start);
        QFETCH(double, target);
        QFETCH(bool, vacuum);
        QFETCH(double, seconds);
        QFETCH(double, margin);
        PressureModel m;
        PressureModel::Settings s;
        s.pumpSeconds = 1.0;
        m.setSettings(0, s);
        // A nonzero start is reached by a first pump with a 1 s pump time, and `start` becomes
        // whatever the model then reports at 10 s.
        if (start != 0.0) {
            m.pump(0, start, false);
            m.hold(10); // far past the pump time: sits a little above `start`
            start = m.pressureAt(10);
        }
        s.pumpSeconds = seconds;
        s.margin = margin;
        // The tested settings take effect at 10 s, the moment the tested pump begins.
        m.setSettings(10, s);
        m.pump(10, target, vacuum);
        // `dir` turns each comparison round for vacuum so one set of inequalities covers both
        // signs; for pressure from 0, target 50 and margin 0.05, the reading at 13 s must be at
        // least 50.05.
        const double dir = vacuum ? -1.0 : 1.0;
        if (seconds > 0)
            QCOMPARE(m.pressureAt(10), start);
        // The noise on top may take away up to `margin`; the target is still met.
        QVERIFY2(dir * (m.pressureAt(10 + seconds) - margin) >= dir * target - 1e-9,
            qPrintable(QString::number(m.pressureAt(10 + seconds))));
        // Half-way through the pump time the target is not yet reached, so the curve cannot jump
        // straight to it.
        if (seconds > 0)
            QVERIFY(dir * m.pressureAt(10 + seconds * 0.5) < dir * target);
        double previous = start;
        // Samples every 0.05 s from the pump start to five pump times plus 1 s after it, e.g. 10
        // to 26 s for a 3 s pump; no reading may go back against the pumping direction by more
        // than rounding.
        for (double t = 10; t < 10 + 5 * seconds + 1; t += 0.05) {
            const double p = m.pressureAt(t);
            QVERIFY(dir * p >= dir * previous - 1e-9); // no wiggles: the noise is added elsewhere
            previous = p;
        }
        // It levels off a little beyond the target, not anywhere.
        const double settled = m.pressureAt(10 + 10 * seconds + 10);
        QVERIFY(dir * (settled - target) > 0);
        // The allowed overshoot is the margin plus 5 % of the target but at least 0.5: 0.05 + 2.5
        // = 2.55 for target 50, 0 + 0.5 for the 0.2 target.
        QVERIFY(std::fabs(settled - target) <= margin + std::max(0.05 * std::fabs(target), 0.5) + 1e-9);
    }

    void grossLeak_levelsOffShortOfTarget()
    {
        PressureModel m;
        PressureModel::Settings s;
        s.pumpSeconds = 1.0;
        s.grossLeak = true;
        m.setSettings(0, s);
        m.pump(0, 50, false);
        // With a gross leak the pressure is still under 70 % of the target, here 35, at 100 s, yet
        // above 10 after 1 s.
        QVERIFY(m.pressureAt(100) < 50 * 0.7);
        QVERIFY(m.pressureAt(1) > 10);
        m.hold(100);
        // Once held, the pressure loses at least GrossLeakRate in one second.
        QVERIFY(m.pressureAt(101) <= m.pressureAt(100) - PressureModel::GrossLeakRate + 1e-9);
    }

    // Rows: target, leak rate, seconds into the hold and expected loss of magnitude; in the last
    // row 20 × 10 = 200 exceeds the 52.5 held, so the loss is the full 52.5 and the pressure stops
    // at 0.
    void hold_driftsTowardZeroAtLeakRate_data()
    {
        QTest::addColumn<double>("target");
        QTest::addColumn<double>("leak");
        QTest::addColumn<double>("after");
        QTest::addColumn<double>("expectedDrop");
        QTest::newRow("pressure") << 50.0 << 2.0 << 3.0 << 6.0;
        QTest::newRow("vacuum") << -50.0 << 2.0 << 3.0 << 6.0;
        QTest::newRow("tight") << 50.0 << 0.0 << 30.0 << 0.0;
        QTest::newRow("leaks out, stops at 0") << 50.0 << 20.0 << 10.0 << 52.5;
    }
    void hold_driftsTowardZeroAtLeakRate()
    {
        QFETCH(double, target);
        QFETCH(double, leak);
        QFETCH(double, after);
        QFETCH(double, expectedDrop);
        PressureModel m;
        PressureModel::Settings s;
        s.pumpSeconds = 1.0;
        s.leakRate = leak;
        m.setSettings(0, s);
        m.pump(0, target, target < 0);
        // The hold starts at 50 s, long after the 1 s pump, so the held value has settled.
        m.hold(50);
        const double held = m.pressureAt(50);
        QCOMPARE(std::fabs(held), 52.5); // target plus 5 %
        const double later = m.pressureAt(50 + after);
        // Loss is leak rate times time, e.g. 2 × 3 = 6, the same for pressure and vacuum.
        QCOMPARE(std::fabs(held) - std::fabs(later), expectedDrop);
        QVERIFY(later * held >= 0); // never through 0 to the other side
    }

    void leakRateChange_appliesFromNowWithoutJump()
    {
        PressureModel m;
        PressureModel::Settings s;
        s.pumpSeconds = 0.0;
        s.leakRate = 1.0;
        m.setSettings(0, s);
        m.pump(0, 40, false);
        m.hold(1);
        const double before = m.pressureAt(3);
        s.leakRate = 3.0;
        m.setSettings(3, s);
        // The new rate starts at the change: no step at 3 s, then 3 per second, so the reading at
        // 4 s is 3 lower.
        QCOMPARE(m.pressureAt(3), before);
        QCOMPARE(m.pressureAt(4), before - 3.0);
    }

    // A late leak starts where it is set to in each hold, and keeps counting
    // from the valve's closing when a setting changes mid-hold; a creep moves
    // away from 0 for pressure and vacuum alike.
    void hold_lateLeakAndCreep_data()
    {
        // Magnitudes start at 42, the 40 target plus 5 %; a late leak of 1.5 per second from 2 s
        // into the hold gives 40.5 at 3 s and 39 at 4 s, and a creep of 0.25 per second adds 0.25
        // each second.
        QTest::addColumn<double>("target");
        QTest::addColumn<double>("lateLeak");
        QTest::addColumn<double>("creep");
        QTest::addColumn<double>("changeAt"); // s into the hold a setting is re-applied; < 0: never
        QTest::addColumn<QList<double>>("magnitudes"); // at 0, 1, 2, 3, 4 s into the hold
        QTest::newRow("late leak from 2 s")
            << 40.0 << 1.5 << 0.0 << -1.0 << QList<double> { 42, 42, 42, 40.5, 39 };
        QTest::newRow("late leak, settings re-applied at 1 s")
            << 40.0 << 1.5 << 0.0 << 1.0 << QList<double> { 42, 42, 42, 40.5, 39 };
        QTest::newRow("late leak, re-applied at 3 s")
            << 40.0 << 1.5 << 0.0 << 3.0 << QList<double> { 42, 42, 42, 40.5, 39 };
        QTest::newRow("late leak, vacuum")
            << -40.0 << 1.5 << 0.0 << -1.0 << QList<double> { 42, 42, 42, 40.5, 39 };
        QTest::newRow("creep") << 40.0 << 0.0 << 0.25 << -1.0 << QList<double> { 42, 42.25, 42.5, 42.75, 43 };
        QTest::newRow("creep, vacuum")
            << -40.0 << 0.0 << 0.25 << 2.0 << QList<double> { 42, 42.25, 42.5, 42.75, 43 };
    }
    void hold_lateLeakAndCreep()
    {
        QFETCH(double, target);
        QFETCH(double, lateLeak);
        QFETCH(double, creep);
        QFETCH(double, changeAt);
        QFETCH(QList<double>, magnitudes);
        PressureModel m;
        PressureModel::Settings s;
        s.pumpSeconds = 0.0;
        s.lateLeakRate = lateLeak;
        s.lateLeakAfter = 2.0;
        s.creepRate = creep;
        m.setSettings(0, s);
        m.pump(0, target, target < 0);
        m.hold(10);
        // Re-applying the same settings mid-hold keeps the late-leak delay counted from the hold:
        // re-applied at 3 s, the reading at 3 s must still be 40.5, not 42.
        if (changeAt >= 0)
            m.setSettings(10 + changeAt, s);
        // The model answers for now and later: from the change on.
        for (int i = qMax(0, int(changeAt)); i < magnitudes.size(); ++i) {
            const double p = m.pressureAt(10 + i);
            QVERIFY2(qAbs(std::fabs(p) - magnitudes.at(i)) < 1e-9, qPrintable(QString::number(p)));
            // The sign never flips: pressure stays positive, vacuum negative.
            QVERIFY(p * target > 0);
        }
    }

    void vent_endsAtZero_data()
    {
        QTest::addColumn<double>("target");
        QTest::newRow("from pressure") << 50.0;
        QTest::newRow("from vacuum") << -80.0;
    }
    void vent_endsAtZero()
    {
        QFETCH(double, target);
        PressureModel m;
        PressureModel::Settings s;
        s.pumpSeconds = 0.5;
        m.setSettings(0, s);
        // Pumped with a 0.5 s pump time and vented at 1 s: within 0.1 s more than half the
        // magnitude is gone while Venting, and by 3 s the reading is exactly 0 and the phase Idle.
        m.pump(0, target, target < 0);
        m.vent(1);
        QVERIFY(std::fabs(m.pressureAt(1.1)) < std::fabs(target) / 2);
        QCOMPARE(m.phaseAt(1.1), PressureModel::Phase::Venting);
        QCOMPARE(m.pressureAt(3), 0.0);
        QCOMPARE(m.phaseAt(3), PressureModel::Phase::Idle);
    }
};

QTEST_GUILESS_MAIN(PressureModelTest)
#include "pressuremodeltest.moc"
