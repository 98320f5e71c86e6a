#include "runstarter.h"
#include "cconfigure.h"
#include "ccontroller.h"
#include "cfixture.h"
#include "cprotocols.h"
#include "enginetestutil.h"
#include "notices.h"
#include "noticespy.h"
#include "simulatedinstrument.h"
#include "telvo.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace
{
QByteArray emptyFrame(quint16 command, char firstPayloadByte = 0)
{
    CProtocols codec;
    const char payload[1] = { firstPayloadByte };
    return CProtocols::bytes(codec.pack(command, payload, 1));
}

bool isUploadFrame(const QByteArray &frame)
{
    return frame.size() >= 4 && quint8(frame[2]) == (CMD_PARAM & 0xFF)
        && quint8(frame[3]) == (CMD_PARAM >> 8);
}

const TestParameters ValveV20 = TestParametersRow { 30.0, 27.0, 5, -30.0, -27.0, 6 }.toParameters();
} // namespace

// The starter between a client and the engine, against the simulated
// instrument and without any widget: what it uploads, when it starts, and what
// it believes the instrument holds.
class RunStarterTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<SimulatedInstrument> sim;
    std::unique_ptr<Telvo> link;
    std::unique_ptr<CFixture> fixture;
    std::unique_ptr<RunStarter> starter;

    void bringUp(const SimOptions &options = {})
    {
        sim = std::make_unique<SimulatedInstrument>(options);
        QVERIFY2(sim->start(), qPrintable(sim->errorString()));
        link = std::make_unique<Telvo>();
        link->setReadSize(20);
        fixture = std::make_unique<CFixture>();
        fixture->serial = link.get();
        starter = std::make_unique<RunStarter>(fixture.get());
        link->start(sim->portName());
        QVERIFY(link->isOpen());
        QVERIFY(!starter->held().isKnown()); // a port just opened holds nothing known
    }

    // An upload of the setup from the home page, answered in full.
    void uploadSetup(const QString &name, const TestParameters &params)
    {
        starter->setSetup(name, params, UnitSetting::kPa());
        QSignalSpy done(starter.get(), &RunStarter::uploadFinished);
        QVERIFY(starter->upload());
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 5000);
        QCOMPARE(done[0][0].toBool(), true);
        QVERIFY(starter->held().holds(name, params));
    }

    int startFrameIndex() const { return sim->hostFrames().indexOf(emptyFrame(CMD_START)); }

private slots:
    void init() { CController::setTimingForTest({ 200, 301000, 100 }); }
    void cleanup()
    {
        starter.reset();
        fixture.reset();
        link.reset();
        sim.reset();
        CController::setTimingForTest({});
        CConfigure::setAnswerTimeoutForTest(3000);
    }

    void start_uploadsFirstUnlessTheInstrumentHoldsTheSetup_data()
    {
        QTest::addColumn<QString>("heldName"); // empty: nothing uploaded on this port
        QTest::addColumn<double>("heldTarget");
        QTest::addColumn<bool>("uploads");
        QTest::newRow("nothing known") << "" << 0.0 << true;
        QTest::newRow("holds exactly the setup") << "Valve V20" << 30.0 << false;
        QTest::newRow("holds another name") << "Valve V21" << 30.0 << true;
        QTest::newRow("holds another target") << "Valve V20" << 30.5 << true;
    }
    void start_uploadsFirstUnlessTheInstrumentHoldsTheSetup()
    {
        QFETCH(QString, heldName);
        QFETCH(double, heldTarget);
        QFETCH(bool, uploads);
        bringUp();
        if (!heldName.isEmpty()) {
            TestParameters held = ValveV20;
            held.pressureTarget = heldTarget;
            uploadSetup(heldName, held);
        }
        starter->setSetup(QStringLiteral("Valve V20"), ValveV20, UnitSetting::kPa());
        sim->clearHostFrames();
        NoticeSpy notices(fixture.get(), &CFixture::notice);
        QSignalSpy uploadStarted(starter.get(), &RunStarter::uploadStarted);

        QCOMPARE(starter->start(1), uploads ? RunStarter::Uploading : RunStarter::Started);
        QCOMPARE(uploadStarted.count(), uploads ? 1 : 0);
        if (uploads) {
            QCOMPARE(uploadStarted[0][0].toBool(), true);
            QVERIFY(starter->isStartPending());
            QCOMPARE(notices.count(), 0); // no run ordered before the instrument took the setup
        }
        QTRY_VERIFY_WITH_TIMEOUT(startFrameIndex() >= 0, 5000);
        const QList<QByteArray> frames = sim->hostFrames();
        const int start = startFrameIndex();
        const bool uploadedBeforeStart = std::any_of(frames.begin(), frames.begin() + start, isUploadFrame);
        QCOMPARE(uploadedBeforeStart, uploads);
        QVERIFY(std::none_of(frames.begin() + start, frames.end(), isUploadFrame));
        // Whatever was there before, the instrument now runs the setup.
        const UploadedParameters got = sim->uploaded();
        QCOMPARE(got.fixtureName, QStringLiteral("Valve V20"));
        QCOMPARE(got.pressureTarget, 30.0f);
        QCOMPARE(got.vacuumHoldTime, 6);
        QVERIFY(starter->held().holds(QStringLiteral("Valve V20"), ValveV20));
        QCOMPARE(starter->runParams(), ValveV20);
        // After the upload's own notice, if any: the run is ordered as the test screen used to.
        const int first = uploads ? 1 : 0;
        QCOMPARE(notices.count(), first + 2);
        if (uploads)
            QCOMPARE(notices[0][0].toInt(), int(NoticeUploadDone));
        QCOMPARE(notices[first][0].toInt(), int(NoticeTestStarted));
        QCOMPARE(notices[first + 1][0].toInt(), int(NoticeHoldTime));
        QCOMPARE(notices[first + 1][1].toString(), QStringLiteral("5"));
        // Neither a second start nor an upload cuts the run short.
        QCOMPARE(starter->start(2), RunStarter::Busy);
        QVERIFY(!starter->upload());
        QCOMPARE(fixture->runMode, 1);
        fixture->stopWorkThread();
    }

    // A start whose upload does not end well starts nothing and leaves the
    // instrument's values unknown.
    void preStartUpload_failedOrCancelled_startsNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("wrong step answers") << "wrong step";
        QTest::newRow("stop request") << "stop";
        QTest::newRow("port closed") << "port closed";
        QTest::newRow("link lost") << "link lost";
    }
    void preStartUpload_failedOrCancelled_startsNothing()
    {
        QFETCH(QString, how);
        CConfigure::setAnswerTimeoutForTest(400);
        SimOptions options;
        options.wrongStep = how == QLatin1String("wrong step");
        options.silent = !options.wrongStep; // the upload waits until it is ended
        bringUp();
        uploadSetup(QStringLiteral("Valve V20"), ValveV20);
        sim->setOptions(options);
        link->stop();
        link->start(sim->portName()); // reopened: nothing known
        QVERIFY(!starter->held().isKnown());
        starter->setSetup(QStringLiteral("Valve V20"), ValveV20, UnitSetting::kPa());
        sim->clearHostFrames();
        NoticeSpy notices(fixture.get(), &CFixture::notice);
        QSignalSpy finished(starter.get(), &RunStarter::uploadFinished);
        QCOMPARE(starter->start(7), RunStarter::Uploading);
        QCOMPARE(starter->start(7), RunStarter::Busy);
        QTRY_VERIFY_WITH_TIMEOUT(!sim->hostFrames().isEmpty(), 2000);

        if (how == QLatin1String("stop"))
            emit fixture->notice(NoticeTestStopped, QString());
        else if (how == QLatin1String("port closed"))
            link->stop();
        else if (how == QLatin1String("link lost"))
            emit link->notice(NoticeLinkLost, QStringLiteral("gone"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 3000);
        QCOMPARE(finished[0][0].toBool(), false);
        QCOMPARE(finished[0][1].toBool(), true);
        QVERIFY(!starter->isUploading());
        QVERIFY(!starter->held().isKnown());
        QVERIFY(!fixture->workThread);
        QTest::qWait(600); // nothing follows late
        QCOMPARE(sim->hostFrames().indexOf(emptyFrame(CMD_START)), -1);
        for (const QList<QVariant> &n : notices)
            QVERIFY(n[0].toInt() != NoticeTestStarted);
        QCOMPARE(finished.count(), 1);
    }

    // Every way the port opens or goes makes what the instrument holds unknown.
    void portEvents_forgetWhatTheInstrumentHolds_data()
    {
        QTest::addColumn<QString>("event");
        QTest::newRow("connected again") << "connected";
        QTest::newRow("link lost") << "lost";
        QTest::newRow("port closed (updater, close)") << "closed";
        QTest::newRow("instrument unplugged") << "vanish";
    }
    void portEvents_forgetWhatTheInstrumentHolds()
    {
        QFETCH(QString, event);
        bringUp();
        uploadSetup(QStringLiteral("Valve V20"), ValveV20);
        if (event == QLatin1String("connected"))
            emit link->notice(NoticeConnected, QString());
        else if (event == QLatin1String("lost"))
            emit link->notice(NoticeLinkLost, QString());
        else if (event == QLatin1String("closed"))
            link->stop();
        else
            sim->vanish(-1); // the next write finds the line gone
        if (event == QLatin1String("vanish"))
            link->writeData(emptyFrame(CMD_LINK));
        QTRY_VERIFY_WITH_TIMEOUT(!starter->held().isKnown(), 3000);
    }

    // A reopened port is open before the instrument has echoed its probe; an
    // upload begun in that second goes to the same instrument, and the echo
    // arriving during it must not cut it off after its first step.
    void echoDuringUpload_letsTheUploadFinish()
    {
        bringUp();
        starter->setSetup(QStringLiteral("Valve V20"), ValveV20, UnitSetting::kPa());
        QSignalSpy done(starter.get(), &RunStarter::uploadFinished);
        QVERIFY(starter->upload());
        emit link->notice(NoticeConnected, QString()); // the reopened port's echo
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 5000);
        QCOMPARE(done[0][0].toBool(), true);
        QVERIFY(starter->held().holds(QStringLiteral("Valve V20"), ValveV20));
        // A port closed during an upload still ends it.
        QVERIFY(starter->upload());
        link->stop();
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 5000);
        QCOMPARE(done[1][0].toBool(), false);
        QVERIFY(!starter->held().isKnown());
    }

    // A record shown after the setup (reopened, replayed) is not what a run starts with.
    void recordShown_doesNotSetTheRun()
    {
        bringUp();
        uploadSetup(QStringLiteral("Valve V20"), ValveV20);
        FixtureRecord record;
        record.fixtureName = QStringLiteral("Valve V20");
        record.params = TestParametersRow { 10.0, 2.0, 5, -10.0, -2.0, 6 }.toParameters();
        record.unitSetting = UnitSetting::psi();
        record.data = { 1.0f, 2.0f };
        fixture->setRecord(record);
        sim->clearHostFrames();

        QCOMPARE(starter->start(1), RunStarter::Started); // the instrument holds the setup
        QCOMPARE(fixture->params, ValveV20);
        QCOMPARE(fixture->unitSetting, UnitSetting::kPa());
        QCOMPARE(starter->runParams(), ValveV20);
        QTRY_VERIFY_WITH_TIMEOUT(startFrameIndex() >= 0, 5000);
        // One copy: every call hands out a list of its own.
        const QList<QByteArray> frames = sim->hostFrames();
        QVERIFY(std::none_of(frames.begin(), frames.end(), isUploadFrame));
        fixture->stopWorkThread();
    }

    void start_withoutSetup_startsNothing()
    {
        bringUp();
        NoticeSpy notices(fixture.get(), &CFixture::notice);
        QCOMPARE(starter->start(1), RunStarter::NoSetup);
        QVERIFY(!starter->upload());
        QCOMPARE(notices.count(), 0);
        QVERIFY(!fixture->workThread);
    }
};

QTEST_GUILESS_MAIN(RunStarterTest)
#include "runstartertest.moc"
