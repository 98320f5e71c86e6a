/*
 * Checks CController, the engine of a test run, driven synchronously through a Rig. A
 * NoticeTestStarted on the fixture's notice bus makes it send two frames, the second being
 * CMD_START. After that, each valid inbound pressure frame updates its latest reading, and each
 * tick() with a fresh reading records a sample, reports a countdown judgment and tracks the hold
 * spans on the fixture. This goes on until a verdict, a stop request or a timeout ends the run
 * with CMD_END. setTimingForTest is static, so init sets it before every test and cleanupTestCase
 * restores the defaults.
 */
#include "ccontroller.h"
#include "cfixture.h"
#include "enginetestutil.h"
#include "notices.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

// The controller driven in the test's own thread: the fixture's notice bus is
// wired to it as the fixture wires it, and its frames are captured.
struct Rig {
    // Declared before the controller, which is built with a pointer to it: members are constructed
    // in order and destroyed in reverse, so the fixture outlives the controller.
    CFixture fixture;
    CController controller { nullptr, &fixture };
    // Each frame the controller sends, stamped with the milliseconds since construction so the
    // gaps between frames can be checked.
    QList<QPair<qint64, QByteArray>> sent;
    // Every notice on the fixture's bus, including the test's own emits, because this recorder is
    // connected first.
    QList<QPair<int, QString>> notices;
    QElapsedTimer clock;

    Rig()
    {
        clock.start();
        // The window listens from construction on, so it is connected before the controller.
        QObject::connect(&fixture, &CFixture::notice, [this](int id, const QString &text) {
            notices.append({ id, text });
        });
        QObject::connect(&fixture, &CFixture::notice, &controller, &CController::onNotify);
        QObject::connect(&controller, &CController::send2device, [this](const QByteArray &f) {
            sent.append({ clock.elapsed(), f });
        });
    }
    // The texts of the notices with one id, in the order they came.
    QStringList texts(int id) const
    {
        QStringList out;
        for (const auto &n : notices)
            if (n.first == id)
                out << n.second;
        return out;
    }
    // The ids alone, in order, for checking the sequence of notices.
    QList<int> ids() const
    {
        QList<int> out;
        for (const auto &n : notices)
            out << n.first;
        return out;
    }
};

using Floats = QList<float>;

class CControllerTest : public QObject
{
    Q_OBJECT
private slots:
    // The first two values are large enough that none of the controller's own timers fire within a
    // test, so only explicit tick() calls advance a run. The third value, zero, removes the gap
    // between frames that verdictTick raises to 100 in order to measure it.
    void init() { CController::setTimingForTest({ 1000000, 1000000, 0 }); }
    // An empty value restores the default timing for whatever runs after this test case.
    void cleanupTestCase() { CController::setTimingForTest({}); }

    void judge_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<TestParametersRow>("p");
        // One reading per tick, and the text each tick reports: empty before the target is
        // reached, then a countdown from the hold time, then the verdict.
        QTest::addColumn<Floats>("pressures");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("verdict");
        const float nan = std::nanf("");
        const TestParametersRow t10 { 10, 8, 3, -50, -40, 3 };
        // Target 10, minimum 8, hold 3. The reading 5 is below the target, 10 reaches it and
        // reports 3s, 9 and 8 stay at or above the minimum, and the third held sample gives the
        // verdict.
        QTest::newRow("pressure pass") << 1 << t10 << Floats { 5, 10, 9, 8, 8 }
                                       << QStringList { "", "3s", "2s", "1s", "Test pass" } << "Test pass";
        // 7.9 falls below the minimum of 8 and ends the run at once with Pressure fail.
        QTest::newRow("pressure fail in hold")
            << 1 << t10 << Floats { 5, 10, 7.9f } << QStringList { "", "3s", "Pressure fail" }
            << "Pressure fail";
        // A reading equal to the target counts as reached, and one equal to the minimum counts as
        // kept.
        QTest::newRow("equality reaches and keeps")
            << 1 << TestParametersRow { 10, 8, 1, 0, 0, 1 } << Floats { 10, 8 }
            << QStringList { "1s", "Test pass" } << "Test pass";
        // For vacuum the comparisons turn around: -50 reaches the target of -50, and -39 rises
        // above the minimum of -40, which is a fail.
        QTest::newRow("vacuum fail") << 2 << t10 << Floats { -50, -45, -39 }
                                     << QStringList { "3s", "2s", "Vacuum fail" } << "Vacuum fail";
        QTest::newRow("vacuum pass") << 2 << TestParametersRow { 0, 0, 1, -50, -40, 2 }
                                     << Floats { -20, -50, -40, -41 }
                                     << QStringList { "", "2s", "1s", "Test pass" } << "Test pass";
        const TestParametersRow combined { 10, 8, 1, -50, -40, 2 };
        // A combined run holds pressure first, and failing that hold ends the run before any
        // vacuum phase.
        QTest::newRow("combined pressure fail")
            << 7 << combined << Floats { 10, 7 } << QStringList { "1s", "Pressure fail" } << "Pressure fail";
        // The tick that completes the pressure hold reports 1s again instead of a pass. A vacuum
        // failure in a combined run ends as Test fail, not Vacuum fail.
        QTest::newRow("combined vacuum fail") << 7 << combined << Floats { 10, 10, -50, -39 }
                                              << QStringList { "1s", "1s", "2s", "Test fail" } << "Test fail";
        // The third 10 arrives after the switch to vacuum, reports an empty text, and is still
        // kept as a sample like every other ticked reading.
        QTest::newRow("combined pass, last pressure kept")
            << 7 << combined << Floats { 10, 10, 10, -50, -45, -45 }
            << QStringList { "1s", "1s", "", "2s", "1s", "Test pass" } << "Test pass";
        // NaN compares false both ways, so it neither reaches the target on the first tick nor
        // stays above the minimum during the hold.
        QTest::newRow("NaN never reaches, always breaks")
            << 1 << TestParametersRow { 10, 8, 2, 0, 0, 1 } << Floats { nan, 10, nan }
            << QStringList { "", "2s", "Pressure fail" } << "Pressure fail";
        // A hold time of 0 behaves like 1: one countdown tick, then the verdict.
        QTest::newRow("hold 0 is 1") << 1 << TestParametersRow { 10, 8, 0, 0, 0, 1 } << Floats { 10, 9 }
                                     << QStringList { "1s", "Test pass" } << "Test pass";
    }
    void judge()
    {
        QFETCH(int, mode);
        QFETCH(TestParametersRow, p);
        QFETCH(Floats, pressures);
        QFETCH(QStringList, messages);
        QFETCH(QString, verdict);
        Rig rig;
        rig.fixture.params = p.toParameters();
        rig.controller.mode = mode;
        // Started the way the window starts it, through the notice bus the controller listens on.
        emit rig.fixture.notice(NoticeTestStarted, QString());
        for (float value : pressures) {
            // One frame, then one tick, for each reading.
            rig.controller.on_device_postdata(pressureFrame(value));
            rig.controller.tick();
        }
        QCOMPARE(rig.texts(NoticeJudgment), messages);
        // The test emits no TestStopped itself here, so the one recorded is the controller's
        // verdict.
        QCOMPARE(rig.texts(NoticeTestStopped), QStringList { verdict });
        // Every ticked reading is kept, including those after a combined run switches to vacuum.
        QCOMPARE(rig.fixture.samples().size(), pressures.size());
        // Only combined runs that got past the pressure phase, with more than two judgments, reach
        // the phase switch checked below.
        if (mode == 7 && pressures.size() > 2 && messages.size() > 2) {
            // The phase switch: CMD_START toward vacuum and the vacuum hold time for the screen.
            QCOMPARE(rig.texts(NoticeHoldTime), QStringList { QString::number(p.vh) });
            QVERIFY(std::any_of(rig.sent.begin(), rig.sent.end(),
                [](const auto &s) { return s.second == hostFrame(CMD_START, QByteArray(1, '\x01')); }));
        }
    }

    // Each entry is one tick's report; "stop" asks the run to stop instead.
    void holdSpans_coverExactlyTheHeldSamples_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<TestParametersRow>("p");
        QTest::addColumn<QStringList>("ticks");
        QTest::addColumn<QPoint>("pressureHold"); // first, last sample; -1 when none
        QTest::addColumn<QPoint>("vacuumHold");
        const TestParametersRow t10 { 10, 8, 3, -50, -40, 2 };
        const QPoint none(-1, -1);
        // Samples are counted from 0. The 10 at index 1 reaches the target, so the three held
        // samples are indexes 2 to 4.
        QTest::newRow("pressure pass")
            << 1 << t10 << QStringList { "5", "10", "9", "8", "8" } << QPoint(2, 4) << none;
        // The tick that reaches the target still saw the pump; the hold starts after it.
        QTest::newRow("fail ends the hold on the breaking sample")
            << 1 << t10 << QStringList { "5", "6", "10", "7.9" } << QPoint(3, 3) << none;
        // Vacuum hold 2: -50 at index 1 reaches the target, and -45 and -41 at indexes 2 and 3 are
        // held.
        QTest::newRow("vacuum pass") << 2 << t10 << QStringList { "-20", "-50", "-45", "-41" } << none
                                     << QPoint(2, 3);
        // The pressure hold of 1 covers index 1. The 10 at index 2 belongs to no hold, and the
        // vacuum hold follows -50 at index 3 with indexes 4 and 5.
        QTest::newRow("combined: both holds")
            << 7 << TestParametersRow { 10, 8, 1, -50, -40, 2 }
            << QStringList { "10", "10", "10", "-50", "-45", "-45" } << QPoint(1, 1) << QPoint(4, 5);
        // The stop ends the open hold on the last sample taken, index 2.
        QTest::newRow("stopped mid-hold")
            << 1 << t10 << QStringList { "5", "10", "9", "stop" } << QPoint(2, 2) << none;
        // When the target is never reached, neither span is valid and both read -1, -1.
        QTest::newRow("target never reached") << 1 << t10 << QStringList { "5", "6" } << none << none;
    }
    void holdSpans_coverExactlyTheHeldSamples()
    {
        QFETCH(int, mode);
        QFETCH(TestParametersRow, p);
        QFETCH(QStringList, ticks);
        QFETCH(QPoint, pressureHold);
        QFETCH(QPoint, vacuumHold);
        Rig rig;
        rig.fixture.params = p.toParameters();
        rig.controller.mode = mode;
        emit rig.fixture.notice(NoticeTestStarted, QString());
        for (const QString &tick : ticks) {
            if (tick == QLatin1String("stop")) {
                // The stop request goes out on the bus as the window would send it, and no further
                // readings follow.
                emit rig.fixture.notice(NoticeTestStopped, QString());
                break;
            }
            rig.controller.on_device_postdata(pressureFrame(tick.toFloat()));
            rig.controller.tick();
        }
        const HoldSpan pressure = rig.fixture.holdSpan(CFixture::PressureHold);
        const HoldSpan vacuum = rig.fixture.holdSpan(CFixture::VacuumHold);
        QCOMPARE(QPoint(pressure.firstSample, pressure.lastSample), pressureHold);
        QCOMPARE(QPoint(vacuum.firstSample, vacuum.lastSample), vacuumHold);
        // The pressure span stays within the recorded samples; a span of -1 passes trivially.
        QVERIFY(pressure.lastSample < rig.fixture.samples().size());
        // The next run starts from a cleared record.
        rig.fixture.clearRecord();
        QVERIFY(!rig.fixture.holdSpan(CFixture::PressureHold).isValid());
        QVERIFY(!rig.fixture.holdSpan(CFixture::VacuumHold).isValid());
    }

    void verdictTick_sendsHoldThenEnd_andReportsInOrder()
    {
        // A 100 ms gap between frames, so the spacing can be measured, while the run stays driven
        // by hand.
        CController::setTimingForTest({ 1000000, 1000000, 100 });
        Rig rig;
        rig.fixture.params = TestParametersRow { 10, 8, 1, 0, 0, 1 }.toParameters();
        rig.controller.mode = 1;
        emit rig.fixture.notice(NoticeTestStarted, QString());
        // Starting sends two frames: the one spelled out below, then CMD_START with payload 0 for
        // a pressure run. The vacuum run in stopRequest sends 1 instead.
        QCOMPARE(rig.sent.size(), 2);
        QCOMPARE(rig.sent[0].second, hexBytes("FE FF 04 80 0B 00 00 00 00 00 00 00 00 00 00 00 8F 00 FC FF"));
        QCOMPARE(rig.sent[1].second, hostFrame(CMD_START, QByteArray(1, '\0')));
        // The check allows 5 ms below the 100 ms that was set.
        QVERIFY(rig.sent[1].first - rig.sent[0].first >= 95);

        rig.controller.on_device_postdata(pressureFrame(10.5f));
        rig.controller.tick(); // target reached: the valve closes
        QCOMPARE(rig.sent.size(), 3);
        QCOMPARE(rig.sent[2].second, hostFrame(CMD_HOLD));
        // Cleared so that the list holds only the verdict tick's notices.
        rig.notices.clear();
        rig.controller.on_device_postdata(pressureFrame(10.5f));
        rig.controller.tick(); // verdict
        // The verdict tick sends CMD_HOLD again and then CMD_END, again at least 95 ms apart.
        QCOMPARE(rig.sent.size(), 5);
        QCOMPARE(rig.sent[3].second, hostFrame(CMD_HOLD));
        QCOMPARE(rig.sent[4].second, hostFrame(CMD_END));
        QVERIFY(rig.sent[4].first - rig.sent[3].first >= 95);
        // The order is fixed: the sample, then the verdict as TestStopped, then TaskEnd, and the
        // tick's judgment comes last.
        QCOMPARE(rig.ids(), (QList<int> { NoticeSample, NoticeTestStopped, NoticeTaskEnd, NoticeJudgment }));
        // A sample notice carries the reading as text.
        QCOMPARE(rig.notices[0].second, QStringLiteral("10.5"));
        QCOMPARE(rig.notices[1].second, QStringLiteral("Test pass"));
        QCOMPARE(rig.notices[2].second, QString());
        // -1 marks both timers as stopped once the run is over.
        QCOMPARE(rig.controller.tickTimerId, -1);
        QCOMPARE(rig.controller.timeoutTimerId, -1);
    }

    void stopRequest_endsWithoutVerdict()
    {
        Rig rig;
        rig.controller.mode = 2;
        emit rig.fixture.notice(NoticeTestStarted, QString());
        // A vacuum run starts with CMD_START carrying 1.
        QCOMPARE(rig.sent[1].second, hostFrame(CMD_START, QByteArray(1, '\x01')));
        rig.notices.clear();
        rig.sent.clear();
        // A stop while the pump is still running ends the run with CMD_HOLD and CMD_END.
        emit rig.fixture.notice(NoticeTestStopped, QString());
        QCOMPARE(rig.sent.size(), 2);
        QCOMPARE(rig.sent[0].second, hostFrame(CMD_HOLD));
        QCOMPARE(rig.sent[1].second, hostFrame(CMD_END));
        // The TestStopped here is the test's own request, recorded because the Rig listens first.
        // The controller adds only TaskEnd, with no verdict of its own.
        QCOMPARE(rig.ids(), (QList<int> { NoticeTestStopped, NoticeTaskEnd }));
        QCOMPARE(rig.notices[1].second, QString());
    }

    void timeout_reportsTestTimeoutAndNoJudgment_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("target never reached") << 1;
        // Mode 0 must reach the timeout too, but without a single judgment.
        QTest::newRow("mode 0 ends at once") << 0;
    }
    void timeout_reportsTestTimeoutAndNoJudgment()
    {
        QFETCH(int, mode);
        // Short enough for the controller's own timers to fire within the wait. With no pressure
        // frames the target is never reached, so the run can only time out.
        CController::setTimingForTest({ 50, 300, 0 });
        Rig rig;
        rig.fixture.params = TestParametersRow { 10, 8, 1, 0, 0, 1 }.toParameters();
        rig.controller.mode = mode;
        emit rig.fixture.notice(NoticeTestStarted, QString());
        QTRY_COMPARE_WITH_TIMEOUT(rig.texts(NoticeTimeout), QStringList { "Test timeout" }, 2000);
        const int judgments = rig.texts(NoticeJudgment).size();
        // Waits longer to show that nothing is judged after the timeout.
        QTest::qWait(200);
        QCOMPARE(rig.texts(NoticeJudgment).size(), judgments); // nothing after the timeout
        // Even a timed-out run ends with CMD_END toward the instrument.
        QCOMPARE(rig.sent.last().second, hostFrame(CMD_END));
        QCOMPARE(rig.controller.tickTimerId, -1);
        if (mode == 0)
            QCOMPARE(judgments, 0);
    }

    // Each entry is one tick: a pressure frame before it, or "-" for none. A
    // tick without a fresh reading is no sample: it is neither judged, kept nor
    // drawn, the hold waits for it, and three in a row end the run.
    void silentTicks_areNoSamples_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<TestParametersRow>("p");
        QTest::addColumn<QStringList>("ticks");
        QTest::addColumn<QString>("verdict"); // "" while the run goes on
        // A 10 s hold is long enough that the silences below end the run before any hold could
        // finish.
        const TestParametersRow t20 { 20, 15, 10, -50, -40, 10 };
        // A short hold of 3 with minimum 15, for the cases where a hold does finish or fail.
        const TestParametersRow hold3 { 20, 15, 3, 0, 0, 1 };
        QTest::newRow("silent from the start") << 1 << t20 << QStringList { "-", "-", "-" } << "Test timeout";
        QTest::newRow("silent during a hold")
            << 1 << t20 << QStringList { "20", "20", "-", "-", "-" } << "Test timeout";
        // The last reading repeated on the silent ticks used to complete the hold.
        QTest::newRow("silence at the end of a hold is no pass")
            << 1 << hold3 << QStringList { "20", "19", "18.5", "-", "-" } << "";
        // The third silent tick in a row ends the same run as a timeout.
        QTest::newRow("silence at the end of a hold times out")
            << 1 << hold3 << QStringList { "20", "19", "18.5", "-", "-", "-" } << "Test timeout";
        // Two silent ticks pause the countdown without ending the run, and three fresh readings of
        // 20 then complete it.
        QTest::newRow("the hold waits through a short silence")
            << 1 << hold3 << QStringList { "20", "-", "-", "20", "20", "20" } << "Test pass";
        // Silences of one and two ticks add up to three but never come three in a row, so the run
        // goes on until 14 falls below the minimum of 15.
        QTest::newRow("a fail after a short silence")
            << 1 << hold3 << QStringList { "20", "-", "18", "-", "-", "14" } << "Pressure fail";
        // The pressure phase's last reading is not the vacuum phase's first.
        QTest::newRow("phase switch waits for a fresh reading")
            << 7 << TestParametersRow { 10, 8, 1, -50, -40, 1 }
            << QStringList { "10", "-", "-", "10", "-", "-50", "-45" } << "Test pass";
        // Three silent ticks after the vacuum target is reached end the run as a timeout.
        QTest::newRow("silent in the vacuum phase")
            << 7 << TestParametersRow { 10, 8, 1, -50, -40, 5 }
            << QStringList { "10", "10", "-50", "-", "-", "-" } << "Test timeout";
    }
    void silentTicks_areNoSamples()
    {
        QFETCH(int, mode);
        QFETCH(TestParametersRow, p);
        QFETCH(QStringList, ticks);
        QFETCH(QString, verdict);
        Rig rig;
        rig.fixture.params = p.toParameters();
        rig.controller.mode = mode;
        // A run that ends in a timeout is expected to log this debug line.
        if (verdict == QLatin1String("Test timeout"))
            QTest::ignoreMessage(QtDebugMsg, "no pressure from the instrument");
        emit rig.fixture.notice(NoticeTestStarted, QString());
        QList<float> fresh;
        QList<double> seconds;
        for (int i = 0; i < ticks.size(); ++i) {
            if (ticks[i] != QLatin1String("-")) {
                rig.controller.on_device_postdata(pressureFrame(ticks[i].toFloat()));
                fresh << ticks[i].toFloat();
                // A reading is stamped with the tick it came on, counting from 1, so readings on
                // ticks 1 and 4 get seconds 1 and 4.
                seconds << i + 1;
            }
            rig.controller.tick();
        }
        // A silent run ends through NoticeTimeout and a judged one through NoticeTestStopped.
        // Either way the expected verdict appears exactly once, or nothing appears while the run
        // goes on.
        const QStringList ended = rig.texts(NoticeTimeout) + rig.texts(NoticeTestStopped);
        QCOMPARE(ended, verdict.isEmpty() ? QStringList() : QStringList { verdict });
        // Only what arrived is kept, drawn and judged, each at the tick it came on.
        QCOMPARE(rig.fixture.samples(), fresh);
        QCOMPARE(rig.fixture.sampleSeconds(), seconds);
        QCOMPARE(rig.texts(NoticeSample).size(), fresh.size());
        QCOMPARE(rig.texts(NoticeJudgment).size(), fresh.size());
        if (!verdict.isEmpty()) {
            QCOMPARE(rig.sent.last().second, hostFrame(CMD_END));
            QCOMPARE(rig.controller.tickTimerId, -1);
        }
    }

    void pressureFrames_onlyValidOnesCount_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<float>("expected");
        QTest::newRow("valid") << pressureFrame(12.25f) << 12.25f;
        QTest::newRow("bad checksum") << pressureFrame(12.25f, 11, false) << 1.0f;
        QTest::newRow("other command") << deviceFrame(CMD_LINK, pressurePayload(12.25f)) << 1.0f;
        // The float sits at payload bytes 2 to 5, so a length of 5 does not cover it and the frame
        // is refused.
        QTest::newRow("length below 6") << pressureFrame(12.25f, 5) << 1.0f;
        // A frame in the host's own direction is not taken as a reading.
        QTest::newRow("outbound frame") << hostFrame(CMD_PRESSURE, pressurePayload(12.25f)) << 1.0f;
        QTest::newRow("half a frame") << pressureFrame(12.25f).left(10) << 1.0f;
    }
    void pressureFrames_onlyValidOnesCount()
    {
        QFETCH(QByteArray, frame);
        QFETCH(float, expected);
        Rig rig;
        // Any value other than the valid frame's 12.25 stays, showing that a frame was ignored.
        rig.controller.pressure = 1.0f;
        rig.controller.on_device_postdata(frame);
        QCOMPARE(rig.controller.pressure, expected);
    }
};

QTEST_GUILESS_MAIN(CControllerTest)
#include "ccontrollertest.moc"
