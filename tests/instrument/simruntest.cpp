// A test run against the simulator: pressure frames from CMD_START on, a target
// reached on time, the drift of a hold, the vent at the end.

#include "simfixture.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <cmath>

// Each test slot builds its own simulator through f.begin, and cleanup tears it down again, so no
// data row inherits pressure, options or buffered frames from an earlier one.
class SimRunTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after every test function and every data row, including those that a
    // failed QVERIFY left early. SimFixture::end resets the client before the simulator, so the
    // port is closed before the simulator goes away.
    void cleanup() { f.end(); }

    // vacuum picks the payload byte of the start command. upload, if not empty, is sent before the
    // start. afterPressure first runs a pressure phase to its target and holds it without venting.
    void run_reachesTargetHoldsDriftsAndVents_data()
    {
        QTest::addColumn<bool>("vacuum");
        QTest::addColumn<QByteArray>("upload"); // CMD_PARAM payload that sets the target, or empty
        QTest::addColumn<double>("target");
        QTest::addColumn<bool>("afterPressure");
        QTest::newRow("pressure, default target") << false << QByteArray() << 50.0 << false;
        // The payload opens with step 5, the step whose value the upload test reads back as
        // vacuumTarget. The row expects it to move the vacuum target to -30.0.
        QTest::newRow("vacuum, uploaded target") << true << fromHex("05 00 00 F0 C1") << -30.0 << false;
        // Without an upload, the vacuum target expected here is -50.0, and the run starts straight
        // after a held pressure phase.
        QTest::newRow("vacuum phase after a pressure hold") << true << QByteArray() << -50.0 << true;
    }
    void run_reachesTargetHoldsDriftsAndVents()
    {
        QFETCH(bool, vacuum);
        QFETCH(QByteArray, upload);
        QFETCH(double, target);
        QFETCH(bool, afterPressure);
        // With pumpSeconds 0.3, the 300 in the reachedAt bound holds. leakRate 4.0 is the drift
        // later measured in the hold, and pressureRate 20 spaces reports about 50 ms apart.
        SimOptions o = quickOptions();
        o.pumpSeconds = 0.3;
        o.leakRate = 4.0;
        o.pressureRate = 20;
        QVERIFY(f.begin(o));
        if (!upload.isEmpty()) {
            // Waiting for the answer makes sure the upload has been handled before the start
            // command arrives.
            f.client->send(hostFrame(0x8006, upload));
            QVERIFY(!f.client->frame(500).isEmpty());
        }
        if (afterPressure) {
            f.client->send(hostFrame(0x8001, QByteArray(1, 0)));
            // This polls the simulator's model directly, not the frames, until the pressure phase
            // has reached 50.
            QTRY_VERIFY_WITH_TIMEOUT(f.sim->pressure() >= 50.0, 2000);
            f.client->send(hostFrame(0x8002, {}));
            // Drains the pressure phase's remaining reports for about 200 ms, so they are not
            // taken as samples of the vacuum run.
            f.client->frames(1000, 200);
        }
        // The sign lets one comparison serve both directions. With a vacuum target of -30, a
        // sample of -31 gives 31 >= 30, which counts as reached.
        const double dir = vacuum ? -1.0 : 1.0;
        QElapsedTimer timer;
        timer.start();
        f.client->send(hostFrame(0x8001, QByteArray(1, vacuum ? 1 : 0)));
        qint64 reachedAt = -1;
        float first = 0;
        bool seen = false;
        // The loop ends when the target is first reported or after 2 s. An empty frame(200) simply
        // tries again until then.
        while (reachedAt < 0 && timer.elapsed() < 2000) {
            const QByteArray frame = f.client->frame(200);
            // Only 0x8003 pressure reports are measured. Any other frame, such as a late upload
            // answer, is skipped.
            if (frame.isEmpty() || u16(frame, 2) != 0x8003)
                continue;
            QVERIFY(checksumOk(frame));
            if (!seen) {
                first = pressureOf(frame);
                seen = true;
            }
            if (dir * pressureOf(frame) >= dir * target)
                reachedAt = timer.elapsed();
        }
        QVERIFY2(reachedAt >= 0, "target never reported");
        // The allowance is the 300 ms pump time plus 150 ms for the 50 ms report spacing and
        // scheduling.
        QVERIFY2(reachedAt <= 300 + 150, qPrintable(QString::number(reachedAt)));
        // The first sample must lie more than 10 short of the target in the direction of travel.
        // For a target of 50 it must be below 40.
        QVERIFY2(dir * first < dir * target - 10, "the curve jumps straight to the target");

        // The host frame count is waited on, so p0 is taken only once the simulator has recorded
        // the 0x8002 command that starts the hold.
        const int framesBefore = f.sim->hostFrames().size();
        f.client->send(hostFrame(0x8002, {}));
        QTRY_COMPARE(f.sim->hostFrames().size(), framesBefore + 1);
        const double p0 = f.sim->pressure();
        timer.restart();
        QThread::msleep(400);
        const double p1 = f.sim->pressure();
        // Magnitudes make the rate positive for both pressure and vacuum. For example, a fall from
        // 50.0 to 48.4 over 0.4 s gives 4.0 per second.
        const double rate = (std::fabs(p0) - std::fabs(p1)) / (timer.elapsed() / 1000.0);
        QVERIFY2(std::fabs(rate - 4.0) < 0.5, qPrintable(QString::number(rate)));
        // Reports keep coming during the hold. The newest one must agree with the model to within
        // 1.0.
        const QList<QByteArray> holding = f.client->frames(1000, 120);
        QVERIFY(!holding.isEmpty());
        QVERIFY(std::fabs(pressureOf(holding.last()) - f.sim->pressure()) < 1.0);

        // Vented, the instrument falls quiet until the next run.
        f.client->send(hostFrame(0x8005, {}));
        timer.restart();
        // Reading in 250 ms windows goes on until a window stays empty. The 3 s cap keeps the loop
        // finite, and the check below tells a quiet stream apart from the cap being hit.
        while (!f.client->frames(1000, 250).isEmpty() && timer.elapsed() < 3000) { }
        QVERIFY(timer.elapsed() < 3000);
        QCOMPARE(f.sim->pressure(), 0.0);
    }

    // The split rows check that the pauses between a split frame's pieces are not added to the
    // report interval.
    void pressureFrames_comeAtTheSetRate_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("split");
        QTest::newRow("5 per second") << 5 << false;
        QTest::newRow("25 per second") << 25 << false;
        QTest::newRow("25 per second, split") << 25 << true;
        // The pauses between a split frame's pieces must not slow the stream down.
        QTest::newRow("1000 per second, split") << 1000 << true;
    }
    void pressureFrames_comeAtTheSetRate()
    {
        QFETCH(int, rate);
        QFETCH(bool, split);
        SimOptions o = quickOptions();
        o.pressureRate = rate;
        o.splitFrames = split;
        QVERIFY(f.begin(o));
        f.client->send(hostFrame(0x8001, QByteArray(1, 0)));
        // Taking the first sample here keeps it out of the one-second count below.
        QVERIFY(!f.client->frame(300).isEmpty()); // the first sample goes out at once
        const int got = f.client->frames(1000, 1000).size();
        qInfo("%d frames delivered in 1 s at %d/s%s", got, rate, split ? ", split" : "");
        // The allowed error is 1 plus a tenth of the rate in integer division. At 5/s that accepts
        // 4 to 6, at 25/s 22 to 28, and at 1000/s 899 to 1101.
        QVERIFY2(std::abs(got - rate) <= 1 + rate / 10, qPrintable(QString::number(got)));
    }

    // At 20 per second and a 0.3 s limit, about six reports are expected in total.
    void stopPressureAfter_endsTheStream()
    {
        SimOptions o = quickOptions();
        o.pressureRate = 20;
        o.stopPressureAfter = 0.3;
        QVERIFY(f.begin(o));
        f.client->send(hostFrame(0x8001, QByteArray(1, 0)));
        // Four or more must arrive in the first 250 ms. The next 150 ms drains whatever is left up
        // to the limit, so the following 400 ms must bring nothing.
        QVERIFY(f.client->frames(1000, 250).size() >= 4);
        f.client->frames(1000, 150);
        QCOMPARE(f.client->frames(1, 400).size(), 0);
        QVERIFY(f.sim->pressure() > 10.0); // the model runs on; only the reports stop
    }

    // The second start comes without a vent in between and must reopen the stream for another 0.3
    // s, which proves the limit counts from each start.
    void stopPressureAfter_countsFromEachStart()
    {
        SimOptions o = quickOptions();
        o.pressureRate = 20;
        o.stopPressureAfter = 0.3;
        QVERIFY(f.begin(o));
        f.client->send(hostFrame(0x8001, QByteArray(1, 0)));
        f.client->frames(1000, 500);
        // The first stream must be finished before the second start is sent.
        QCOMPARE(f.client->frames(1, 200).size(), 0);
        // The vacuum phase of a combined run starts without a vent in between.
        f.client->send(hostFrame(0x8001, QByteArray(1, 1)));
        QVERIFY(f.client->frames(1000, 250).size() >= 4);
        f.client->frames(1000, 150);
        QCOMPARE(f.client->frames(1, 300).size(), 0);
    }

    // A start under grossLeak is watched for 1.2 s.
    void grossLeak_neverReachesTarget()
    {
        SimOptions o = quickOptions();
        o.grossLeak = true;
        QVERIFY(f.begin(o));
        f.client->send(hostFrame(0x8001, QByteArray(1, 0)));
        float highest = -1000;
        for (const QByteArray &frame : f.client->frames(1000, 1200))
            highest = qMax(highest, pressureOf(frame));
        // The peak must show that pumping happened (above 10) yet stayed below 50, the default
        // pressure target.
        QVERIFY2(highest > 10 && highest < 50, qPrintable(QString::number(highest)));
    }

private:
    // This fixture is shared by all slots. begin fills it and cleanup empties it.
    SimFixture f;
};

QTEST_GUILESS_MAIN(SimRunTest)
#include "simruntest.moc"
