#include "cconfigure.h"
#include "ccontroller.h"
#include "cfixture.h"
#include "enginetestutil.h"
#include "notices.h"
#include "simulatedinstrument.h"
#include "telvo.h"
#include "writeguards.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace
{
// Reacts to notices the way the main window does for the engine's codes.
class WindowStandIn : public QObject
{
    Q_OBJECT
public:
    WindowStandIn(CFixture *fixture, Telvo *link)
        : fixture(fixture)
        , link(link)
    {
        connect(fixture, &CFixture::notice, this, &WindowStandIn::onNotify);
        connect(link, &Telvo::notice, this, &WindowStandIn::onNotify);
    }
    // Every notice received, in order, with its text.
    QList<QPair<int, QString>> seen;
    // How many samples the fixture held at the most recent sample notice.
    int drawn = 0;

public slots:
    void onNotify(int code, QString text)
    {
        seen.append({ code, text });
        switch (code) {
        // The end of an upload and the end of a run both stop the work thread.
        case NoticeUploadDone:
        case NoticeUploadFailed:
        case NoticeTaskEnd:
            fixture->stopWorkThread();
            break;
        // The link is stopped before the thread, so the vanishing test later finds it closed.
        case NoticeLinkLost:
            qInfo() << "link lost:" << text;
            link->stop();
            fixture->stopWorkThread();
            break;
        // The thread is stopped first, then the timeout text becomes the verdict.
        case NoticeTimeout:
            fixture->stopWorkThread();
            fixture->judgeResult = text;
            break;
        // Each run starts with a fresh link and an empty record.
        case NoticeTestStarted:
            link->reset();
            fixture->clearRecord();
            break;
        case NoticeTestStopped:
            // The controller's verdict arrives as the text of TestStopped.
            fixture->judgeResult = text;
            break;
        case NoticeSample:
            // The live curve reads the samples while the run goes on.
            drawn = fixture->samples().size();
            break;
        default:
            break;
        }
    }

private:
    CFixture *fixture;
    Telvo *link;
};
} // namespace

class FixtureTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<SimulatedInstrument> sim;
    std::unique_ptr<Telvo> link;
    std::unique_ptr<CFixture> fixture;
    std::unique_ptr<WindowStandIn> window;

    void bringUp(const SimOptions &options)
    {
        sim = std::make_unique<SimulatedInstrument>(options);
        QVERIFY2(sim->start(), qPrintable(sim->errorString()));
        link = std::make_unique<Telvo>();
        // 20 equals the length of one frame.
        link->setReadSize(20);
        fixture = std::make_unique<CFixture>();
        // The fixture reaches the instrument through this link.
        fixture->serial = link.get();
        window = std::make_unique<WindowStandIn>(fixture.get(), link.get());
        link->start(sim->portName());
        QVERIFY(link->isOpen());
        // Notices from bringing the line up are dropped, so each test sees only its own.
        window->seen.clear();
    }

    // As the test screen does it: start a controller, then order the run.
    void run(int mode)
    {
        fixture->startController(mode);
        emit fixture->notice(NoticeTestStarted, QString());
        // Only mode 2 announces the vacuum hold; a combined run announces its pressure hold first.
        emit fixture->notice(NoticeHoldTime,
            QString::number(mode == 2 ? fixture->params.vacuumHoldTime : fixture->params.pressureHoldTime));
    }

private slots:
    // Real timers with a 100 ms gap between frames. Some tests set their own timing, and cleanup
    // restores the defaults.
    void init() { CController::setTimingForTest({ 200, 301000, 100 }); }
    void cleanup()
    {
        // Torn down in the reverse order of bringUp.
        window.reset();
        fixture.reset();
        link.reset();
        sim.reset();
        CController::setTimingForTest({});
    }

    void upload_arrivesIntact()
    {
        bringUp({});
        fixture->fixtureName = QStringLiteral("Ventilblock-7"); // 13 bytes: the long name form
        fixture->params = TestParametersRow { 55.5, 50.25, 30, -42.0, -38.5, 180 }.toParameters();
        fixture->startConfigure();
        // Waits for any notice, and the latest one must be the upload's end.
        QTRY_VERIFY_WITH_TIMEOUT(!window->seen.isEmpty(), 5000);
        QCOMPARE(window->seen.last().first, int(NoticeUploadDone));
        QCOMPARE(fixture->workThread, nullptr);
        // What the instrument decoded from the frames it received; it is complete once every step
        // has arrived.
        const UploadedParameters got = sim->uploaded();
        QVERIFY(got.complete);
        QCOMPARE(got.fixtureName, QStringLiteral("Ventilblock-7"));
        QCOMPARE(got.pressureTarget, 55.5f);
        QCOMPARE(got.pressureMin, 50.25f);
        QCOMPARE(got.pressureHoldTime, 30);
        QCOMPARE(got.vacuumTarget, -42.0f);
        QCOMPARE(got.vacuumMin, -38.5f);
        QCOMPARE(got.vacuumHoldTime, 180);
    }

    void upload_unanswered_failsInsteadOfWaitingForever()
    {
        CConfigure::setAnswerTimeoutForTest(300);
        SimOptions silent;
        silent.silent = true;
        bringUp(silent);
        fixture->startConfigure();
        QTRY_VERIFY_WITH_TIMEOUT(!window->seen.isEmpty(), 5000);
        QCOMPARE(window->seen.last().first, int(NoticeUploadFailed));
        QCOMPARE(fixture->workThread, nullptr);
        CConfigure::setAnswerTimeoutForTest(3000);
    }

    void runs_endWithTheRightVerdict_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("leakRate");
        QTest::addColumn<QString>("verdict");
        QTest::newRow("tight, pressure") << 1 << 0.0 << "Test pass";
        QTest::newRow("tight, vacuum") << 2 << 0.0 << "Test pass";
        QTest::newRow("tight, combined") << 7 << 0.0 << "Test pass";
        QTest::newRow("leaking, pressure") << 1 << 25.0 << "Pressure fail";
        QTest::newRow("leaking, vacuum") << 2 << 25.0 << "Vacuum fail";
        // A leaking combined run already fails in its pressure phase.
        QTest::newRow("leaking, combined") << 7 << 25.0 << "Pressure fail";
    }
    void runs_endWithTheRightVerdict()
    {
        QFETCH(int, mode);
        QFETCH(double, leakRate);
        QFETCH(QString, verdict);
        SimOptions options;
        options.pumpSeconds = 0.6;
        options.leakRate = leakRate;
        bringUp(options);
        fixture->params = TestParametersRow { 30, 25, 3, -30, -25, 3 }.toParameters();
        sim->setOptions(options);
        // The instrument pumps toward its programmed targets.
        fixture->startConfigure();
        // Waits until the upload's thread is gone before the run starts.
        QTRY_COMPARE_WITH_TIMEOUT(fixture->workThread, static_cast<QThread *>(nullptr), 5000);
        // Upload notices are dropped so that only the run's sample notices are counted below.
        window->seen.clear();

        run(mode);
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(window->seen.begin(), window->seen.end(),
                                     [](const auto &n) { return n.first == NoticeTaskEnd; }),
            15000);
        QCOMPARE(fixture->judgeResult, verdict);
        // Both the thread and the worker object are gone after the run.
        QTRY_COMPARE_WITH_TIMEOUT(fixture->workThread, static_cast<QThread *>(nullptr), 2000);
        QVERIFY(fixture->worker.isNull());
        const QList<float> samples = fixture->samples();
        int sampleNotices = 0;
        for (const auto &n : window->seen)
            sampleNotices += n.first == NoticeSample;
        QCOMPARE(samples.size(), sampleNotices); // every tick's sample kept, in order
        QVERIFY(!samples.isEmpty());
        // The last frame the instrument received must be CMD_END.
        QTRY_COMPARE_WITH_TIMEOUT(sim->hostFrames().last(), hostFrame(CMD_END), 2000);
    }

    void runs_surviveAFaultyLine_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("verdict");
        QTest::newRow("frames split into pieces") << "split"
                                                  << "Test pass";
        QTest::newRow("frames merged") << "merge"
                                       << "Test pass";
        QTest::newRow("noise between frames") << "noise"
                                              << "Test pass";
        // With every checksum wrong no pressure frame is accepted, so even a tight part is
        // expected to time out.
        QTest::newRow("every checksum wrong") << "checksum"
                                              << "Test timeout";
        QTest::newRow("pressure stops mid-pump") << "stop"
                                                 << "Test timeout";
    }
    void runs_surviveAFaultyLine()
    {
        QFETCH(QString, fault);
        QFETCH(QString, verdict);
        CController::setTimingForTest({ 200, 2000, 100 });
        SimOptions options;
        options.pumpSeconds = 0.6;
        options.splitFrames = fault == "split";
        options.mergeFrames = fault == "merge";
        options.noiseBytes = fault == "noise";
        options.badChecksum = fault == "checksum";
        options.stopPressureAfter = fault == "stop" ? 0.2 : -1;
        bringUp(options);
        if (fault == "checksum") {
            // No answer would be accepted: test against the instrument's own defaults.
            fixture->params = TestParametersRow { 50, 45, 1, -50, -45, 1 }.toParameters();
        } else {
            fixture->params = TestParametersRow { 30, 25, 1, -30, -25, 1 }.toParameters();
            fixture->startConfigure();
            QTRY_COMPARE_WITH_TIMEOUT(fixture->workThread, static_cast<QThread *>(nullptr), 5000);
            // The upload must still succeed through the faulty line.
            QCOMPARE(window->seen.last().first, int(NoticeUploadDone));
        }
        run(1);
        QTRY_COMPARE_WITH_TIMEOUT(fixture->judgeResult, verdict, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(fixture->workThread, static_cast<QThread *>(nullptr), 2000);
        // The link stays open after each of these faults.
        QVERIFY(link->isOpen());
    }

    void grossLeak_timesOut()
    {
        CController::setTimingForTest({ 200, 1500, 100 });
        SimOptions options;
        options.pumpSeconds = 0.5;
        // A gross leak is expected to end as a timeout, never through TestStopped.
        options.grossLeak = true;
        bringUp(options);
        fixture->params = TestParametersRow { 30, 25, 3, -30, -25, 3 }.toParameters();
        fixture->startConfigure();
        QTRY_COMPARE_WITH_TIMEOUT(fixture->workThread, static_cast<QThread *>(nullptr), 5000);
        run(1);
        QTRY_COMPARE_WITH_TIMEOUT(fixture->judgeResult, QStringLiteral("Test timeout"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(fixture->workThread, static_cast<QThread *>(nullptr), 2000);
        QVERIFY(std::none_of(window->seen.begin(), window->seen.end(),
            [](const auto &n) { return n.first == NoticeTestStopped; }));
    }

    void pressureStoppingDuringHold_endsAsTimeout()
    {
        SimOptions options;
        options.pumpSeconds = 0.4;
        options.stopPressureAfter = 1.0; // the hold has begun by then
        bringUp(options);
        // The 15 s hold is longer than the 6 s wait below, so a normal end of the hold cannot
        // explain the verdict.
        fixture->params = TestParametersRow { 30, 25, 15, -30, -25, 3 }.toParameters();
        fixture->startConfigure();
        QTRY_COMPARE_WITH_TIMEOUT(fixture->workThread, static_cast<QThread *>(nullptr), 5000);
        window->seen.clear();
        run(1);
        // Without frames the last value would be judged until the 3 s hold passed.
        QTRY_COMPARE_WITH_TIMEOUT(fixture->judgeResult, QStringLiteral("Test timeout"), 6000);
        QTRY_COMPARE_WITH_TIMEOUT(fixture->workThread, static_cast<QThread *>(nullptr), 2000);
        QVERIFY(std::none_of(window->seen.begin(), window->seen.end(),
            [](const auto &n) { return n.first == NoticeTestStopped && n.second == "Test pass"; }));
        // A countdown judgment such as 15s shows that the hold had begun before the pressure
        // stopped.
        QVERIFY(std::any_of(window->seen.begin(), window->seen.end(),
            [](const auto &n) { return n.first == NoticeJudgment && n.second.endsWith('s'); }));
    }

    void instrumentVanishingMidRun_leavesNothingHanging()
    {
        SimOptions options;
        options.pumpSeconds = 30; // the run is still pumping when the line goes
        bringUp(options);
        fixture->params = TestParametersRow { 30, 25, 3, -30, -25, 3 }.toParameters();
        // The run starts without an upload first.
        run(1);
        QTest::qWait(500);
        // The instrument drops off the line mid-run.
        sim->vanish(-1);
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(window->seen.begin(), window->seen.end(),
                                     [](const auto &n) { return n.first == NoticeLinkLost; }),
            5000);
        QCOMPARE(fixture->workThread, nullptr);
        QVERIFY(!link->isOpen());
    }

    void recordFiles_goThroughTheFixture()
    {
        QTemporaryDir dir;
        CFixture kept;
        kept.fixtureName = QStringLiteral("Valve-7");
        kept.params = TestParametersRow { 30, 25, 3, -30, -25, 3 }.toParameters();
        kept.unitSetting = UnitSetting::kPa();
        kept.judgeResult = QStringLiteral("Test pass");
        kept.setSamples({ 1.5f, 30.25f, 29.75f });
        const QString kvr = dir.filePath(QStringLiteral("run.kvr"));
        QVERIFY(kept.saveRecord(kvr));
        QVERIFY(kept.exportExcel(dir.filePath(QStringLiteral("run.xlsx"))));

        // Starts with its own verdict and samples, so the load must replace them.
        CFixture loaded;
        loaded.judgeResult = QStringLiteral("Pressure fail");
        loaded.setSamples({ 9.0f });
        // Kind 0 reads the .kvr record back.
        QVERIFY(loaded.loadRecord(kvr, 0));
        QCOMPARE(loaded.fixtureName, kept.fixtureName);
        QCOMPARE(loaded.judgeResult, kept.judgeResult);
        QCOMPARE(loaded.samples(), kept.samples());
        QCOMPARE(loaded.params.pressureTarget, kept.params.pressureTarget);

        // An unknown kind only clears the verdict and the samples.
        QVERIFY(!loaded.loadRecord(kvr, 2));
        QVERIFY(loaded.judgeResult.isEmpty());
        QVERIFY(loaded.samples().isEmpty());
        QCOMPARE(loaded.fixtureName, kept.fixtureName);
        // A missing file fails for both kind 0 and kind 1.
        QVERIFY(!loaded.loadRecord(dir.filePath(QStringLiteral("absent.kvr")), 0));
        QVERIFY(!loaded.loadRecord(dir.filePath(QStringLiteral("absent.kpa")), 1));

        const QString folder = dir.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(folder));
        ReadOnlyFolder guard(folder);
        if (!guard.effective())
            QSKIP("this platform lets the test write into a read-only folder");
        // Both writers report failure in a folder that refuses writes.
        QVERIFY(!kept.saveRecord(folder + QStringLiteral("/run.kvr")));
        QVERIFY(!kept.exportExcel(folder + QStringLiteral("/run.xlsx")));
    }

    void stopWorkThread_withoutWorker_doesNothingAndLogsNothing()
    {
        CFixture lone;
        // Static because the message handler is a plain function pointer, so the lambda cannot
        // capture anything.
        static QStringList lines;
        lines.clear();
        auto previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &msg) { lines << msg; });
        lone.stopWorkThread();
        // The old handler is restored before the check, so a failure is reported normally.
        qInstallMessageHandler(previous);
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
        QCOMPARE(lone.workThread, nullptr);
    }

    void secondStart_stopsTheLiveWorkerFirst_data()
    {
        QTest::addColumn<bool>("configureFirst");
        QTest::addColumn<bool>("configureSecond");
        QTest::newRow("run, then run") << false << false;
        QTest::newRow("upload, then run") << true << false;
        QTest::newRow("run, then upload") << false << true;
        QTest::newRow("upload, then upload") << true << true;
    }
    void secondStart_stopsTheLiveWorkerFirst()
    {
        QFETCH(bool, configureFirst);
        QFETCH(bool, configureSecond);
        CFixture lone; // no link: the upload just waits for answers
        configureFirst ? lone.startConfigure() : lone.startController(1);
        // A QPointer turns null once its object is deleted, which shows that the second start
        // removed the first thread and worker.
        QPointer<QThread> firstThread = lone.workThread;
        QPointer<QObject> firstWorker = lone.worker;
        QVERIFY(firstWorker);
        configureSecond ? lone.startConfigure() : lone.startController(2);
        QVERIFY(firstThread.isNull());
        QVERIFY(firstWorker.isNull());
        QVERIFY(lone.workThread->isRunning());
        // The work thread is a child of the fixture, and only one is left.
        QCOMPARE(lone.findChildren<QThread *>().size(), 1);
    }
};

QTEST_GUILESS_MAIN(FixtureTest)
#include "fixturetest.moc"
