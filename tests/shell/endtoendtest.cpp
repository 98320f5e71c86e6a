#include "application.h"
#include "bandstore.h"
#include "cconfigure.h"
#include "ccontroller.h"
#include "cfixture.h"
#include "copytree.h"
#include "cprotocols.h"
#include "ctesterctrlwidget.h"
#include "customwidget.h"
#include "historydialog.h"
#include "homepage.h"
#include "homepaths.h"
#include "leakrate.h"
#include "mainwindow.h"
#include "notices.h"
#include "noticespy.h"
#include "portlist.h"
#include "providerguard.h"
#include "ptypair.h"
#include "resultrecorder.h"
#include "resultstore.h"
#include "runstarter.h"
#include "scriptedprompts.h"
#include "simulatedinstrument.h"
#include "stopsignals.h"
#include "telvo.h"

#include <QLabel>
#include <QLocale>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QPushButton>
#include "bandstore.h"

#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThreadPool>
#include <QToolButton>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <memory>
#include <vector>

namespace
{
QByteArray hostFrame(quint16 command)
{
    CProtocols codec;
    return CProtocols::bytes(codec.pack(command));
}

int countFrames(const QList<QByteArray> &frames, const QByteArray &frame)
{
    return int(std::count(frames.begin(), frames.end(), frame));
}

bool isUploadFrame(const QByteArray &frame)
{
    return frame.size() >= 4 && quint8(frame[2]) == (CMD_PARAM & 0xFF) && quint8(frame[3]) == (CMD_PARAM >> 8);
}

// The pressure-direction start, as the controller sends it.
QByteArray pressureStart()
{
    CProtocols codec;
    const char direction[1] = { 0 };
    return CProtocols::bytes(codec.pack(CMD_START, direction, 1));
}

// How many upload frames reached the instrument before the run's start.
int uploadFramesBeforeStart(const QList<QByteArray> &frames)
{
    const int start = frames.indexOf(pressureStart());
    return int(std::count_if(frames.begin(), start < 0 ? frames.end() : frames.begin() + start, isUploadFrame));
}
} // namespace

// The window finds the simulated instrument through KVR_EXTRA_PORTS, as an
// operator's machine finds a bridged one, and keeps the link through a loss.
class EndToEndTest : public QObject
{
    Q_OBJECT

    QTemporaryDir files;
    std::unique_ptr<SimulatedInstrument> sim;
    std::unique_ptr<MainWindow> window;
    ScriptedPrompts dialogs;
    // Each test records into a store of its own in the temporary folder.
    StoreSettings store;
    int stores = 0;

    template <typename T> T *widget(const char *name)
    {
        auto *w = window->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }

    // The simulator attached through the extra-ports variable, a window on
    // the shipped templates, and the link up.
    void bringUp(SimOptions options)
    {
        // A name of the simulator's own, so that a return after a vanish never
        // waits for the kernel to hand the same terminal number back.
        options.stableLink = true;
        sim = std::make_unique<SimulatedInstrument>(options);
        QVERIFY2(sim->start(), qPrintable(sim->errorString()));
        qputenv(PortList::EnvironmentVariable, sim->portName().toLatin1());
        window = std::make_unique<MainWindow>();
        window->setPrompts(&dialogs);
        store.sqlitePath = files.filePath(QStringLiteral("results-%1.sqlite").arg(++stores));
        window->setStoreSettings(store);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QSignalSpy link(window->serialWorker(), &Telvo::notice);
        window->searchDevice();
        QTRY_VERIFY_WITH_TIMEOUT(!link.isEmpty() && link.last()[0].toInt() == 1, 10000);
    }

    void clickTemplate(const QString &name)
    {
        auto *list = widget<QListWidget>("listWidget");
        const QList<QListWidgetItem *> found = list->findItems(name, Qt::MatchExactly);
        QCOMPARE(found.size(), 1);
        list->scrollToItem(found[0]);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found[0]).center());
    }

    void click(const char *name) { QTest::mouseClick(widget<QAbstractButton>(name), Qt::LeftButton); }

    // "Valve V20" set up as the editor shows it, with the pressure hold
    // lengthened so that a run lasts until it is stopped; nothing uploaded.
    void setUpLongRun(int pressureHold = 150)
    {
        clickTemplate(QStringLiteral("Valve V20"));
        auto *hold = widget<QSpinBox>("spinBox_PressureHoldTime");
        hold->selectAll();
        QTest::keyClicks(hold, QString::number(pressureHold));
        QTest::keyClick(hold, Qt::Key_Enter);
        click("btn_newproject");
        QCOMPARE(window->pages()->currentIndex(), 1);
        QCOMPARE(window->fixtureObject()->params.pressureHoldTime, pressureHold);
    }

    // With KVR_SCREENSHOTS naming a folder, keeps a picture of the window as
    // the operator sees it (run under Xvfb for the real look).
    void screenshot(const QString &name)
    {
        const QString dir = qEnvironmentVariable("KVR_SCREENSHOTS");
        if (dir.isEmpty())
            return;
        QTest::qWait(300); // let the chart settle
        window->grab().save(QDir(dir).filePath(name));
    }

    // The run the window recorded, read back from its store.
    void readRecorded(QSignalSpy &recorded, TestResult *result)
    {
        QTRY_COMPARE_WITH_TIMEOUT(recorded.count(), 1, 5000);
        ResultStore back;
        QString error;
        QVERIFY2(back.open(store, &error), qPrintable(error));
        QVERIFY2(back.load(recorded[0][0].toUuid(), result, &error), qPrintable(error));
    }

    // Picks the template, uploads it, sets the test up, scans the serial and starts it in the given mode.
    void uploadSetUpAndStart(const char *startButton, const QString &serial = QString())
    {
        clickTemplate(QStringLiteral("Valve V20"));
        click("btn_tpConfigure");
        QTRY_COMPARE_WITH_TIMEOUT(window->toastWidget()->message(), QStringLiteral("Upload\nsuccesfully."), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(sim->uploaded().complete, 2000);
        click("btn_newproject");
        QCOMPARE(window->pages()->currentIndex(), 1);
        if (QByteArray(startButton) == "startButton")
            click("autoCheck");
        QTest::keyClicks(widget<QLineEdit>("serialEdit"), serial);
        QTest::keyClick(widget<QLineEdit>("serialEdit"), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(widget<QAbstractButton>(startButton)->isEnabled(), 5000);
        click(startButton);
        QVERIFY(widget<QAbstractButton>("stopButton")->isEnabled());
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Qt converts the template pictures in its thread pool, whose locks the thread
        // checker cannot see; one pool thread keeps its false reports to the few
        // hand-overs tests/tsan.supp names.
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QVERIFY(copyTree(QStringLiteral(KVR_SHIPPED_DIR), files.path()));
        HomePaths::setBaseDir(files.path());
    }
    void init()
    {
        // A run of a few seconds: short ticks and hold times, a fast pump.
        CController::setTimingForTest({ 200, 301000, 100 });
        dialogs = ScriptedPrompts();
    }
    void cleanup()
    {
        window.reset();
        sim.reset();
        qunsetenv(PortList::EnvironmentVariable);
        CController::setTimingForTest({});
    }

    void operatorRun_uploadsRunsSavesAndReopens_data()
    {
        QTest::addColumn<double>("leakRate");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("tight") << 0.0 << "Test pass" << QColor(Qt::blue);
        QTest::newRow("leaking") << 25.0 << "Pressure fail" << QColor(Qt::red);
    }
    void operatorRun_uploadsRunsSavesAndReopens()
    {
        QFETCH(double, leakRate);
        QFETCH(QString, verdict);
        QFETCH(QColor, colour);
        SimOptions options;
        options.pumpSeconds = 0.6;
        options.leakRate = leakRate;
        bringUp(options);
        window->settingsStore().setValue(QStringLiteral("operatorName"), QStringLiteral("Ann O'Neil"));
        QSignalSpy recorded(window->resultRecorder(), &ResultRecorder::recorded);
        const QDateTime started = QDateTime::currentDateTimeUtc().addMSecs(-1);

        uploadSetUpAndStart("startButton", QStringLiteral("SN-0042"));
        // Exactly the template's name and values reached the instrument.
        const UploadedParameters got = sim->uploaded();
        QCOMPARE(got.fixtureName, QStringLiteral("Valve V20"));
        const HomePage::EditRecord &edited = window->homePage()->editingRecord();
        QCOMPARE(got.pressureTarget, float(edited.params.pressureTarget));
        QCOMPARE(got.pressureMin, float(edited.params.pressureMin));
        QCOMPARE(got.pressureHoldTime, edited.params.pressureHoldTime);
        QCOMPARE(got.vacuumTarget, float(edited.params.vacuumTarget));
        QCOMPARE(got.vacuumMin, float(edited.params.vacuumMin));
        QCOMPARE(got.vacuumHoldTime, edited.params.vacuumHoldTime);
        QCOMPARE(got.pressureTarget, 30.0f);
        QVERIFY(!widget<QPushButton>("btn_updateprogram")->isEnabled()); // not while a test runs

        auto *verdictLabel = widget<QLabel>("judgmentLabel");
        QTRY_COMPARE_WITH_TIMEOUT(verdictLabel->text(), verdict, 20000);
        QCOMPARE(verdictLabel->palette().color(QPalette::WindowText), colour);
        QTRY_VERIFY_WITH_TIMEOUT(!widget<QAbstractButton>("stopButton")->isEnabled(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(window->fixtureObject()->workThread, static_cast<QThread *>(nullptr), 5000);
        QCOMPARE(window->fixtureObject()->judgeResult, verdict);
        QTRY_VERIFY_WITH_TIMEOUT(widget<QPushButton>("btn_updateprogram")->isEnabled(), 2000);
        const QList<float> samples = window->fixtureObject()->samples();
        QVERIFY(samples.size() > 3);
        QCOMPARE(window->testScreen()->seriesObject()->count(), samples.size());
        screenshot(QStringLiteral("test-run-%1.png").arg(QTest::currentDataTag()));

        // The run is in the results store with every field.
        TestResult r;
        readRecorded(recorded, &r);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(recorded[0][1].toBool(), false); // the local store
        QVERIFY(!r.id.isNull());
        QVERIFY(r.timeUtc >= started && r.timeUtc <= QDateTime::currentDateTimeUtc());
        QCOMPARE(r.host, QSysInfo::machineHostName());
        QCOMPARE(r.port, sim->portName());
        QCOMPARE(r.fixtureName, QStringLiteral("Valve V20"));
        QCOMPARE(r.unit, QStringLiteral("kPa"));
        QCOMPARE(r.rate, 1.0);
        QCOMPARE(r.params, window->fixtureObject()->params);
        QCOMPARE(r.mode, QStringLiteral("combined"));
        QCOMPARE(r.verdict, verdict);
        QCOMPARE(r.serialNumber, QStringLiteral("SN-0042"));
        QCOMPARE(r.operatorName, QStringLiteral("Ann O'Neil"));
        QCOMPARE(r.samples, samples);
        QCOMPARE(r.sampleCount, samples.size());
        // The holds the controller marked, measured over exactly their samples.
        const HoldSpan span = window->fixtureObject()->holdSpan(CFixture::PressureHold);
        QVERIFY(span.isValid());
        QCOMPARE(r.pressureHold.firstSample, span.firstSample);
        QCOMPARE(r.pressureHold.lastSample, span.lastSample);
        QVERIFY(samples[span.firstSample - 1] >= 30.0f); // the hold begins after reaching the target
        const HoldPhase expected = LeakRate::measure(
            samples, window->fixtureObject()->sampleSeconds(), span.firstSample, span.lastSample);
        QCOMPARE(r.pressureHold.leakRate, expected.leakRate);
        auto *leakLabel = widget<QLabel>("leakRateLabel");
        if (verdict == QLatin1String("Test pass")) {
            QVERIFY2(std::abs(r.pressureHold.leakRate) < 0.1,
                qPrintable(QString::number(r.pressureHold.leakRate)));
            QCOMPARE(float(r.pressureHold.startPressure), samples[span.firstSample]);
            QCOMPARE(float(r.pressureHold.endPressure), samples[span.lastSample]);
            QVERIFY(r.vacuumHold.isValid()); // both holds of the combined run
            QVERIFY(samples[r.vacuumHold.firstSample - 1] <= -30.0f);
            QVERIFY(leakLabel->text().startsWith(QLatin1String("Leak rate: pressure ")));
        } else {
            // The gross leak breaks the minimum on the first or second sample
            // with the valve closed (the ticks are short here); one sample
            // gives no rate, and then none is shown.
            if (r.pressureHold.lastSample > r.pressureHold.firstSample)
                QVERIFY2(r.pressureHold.leakRate > 1.0, qPrintable(QString::number(r.pressureHold.leakRate)));
            else
                QVERIFY(std::isnan(r.pressureHold.leakRate));
            // The vacuum hold of the combined run never came: a dash, not a figure.
            QVERIFY2(leakLabel->text().startsWith(QLatin1String("Leak rate: pressure "))
                    && leakLabel->text().endsWith(QStringLiteral(", vacuum \u2014")),
                qPrintable(leakLabel->text()));
            QVERIFY(!r.vacuumHold.isValid());
            QCOMPARE(r.vacuumHold.firstSample, -1);
        }
        // A record does not say which holds its run had: only measured rates come back.
        const QString shownLeakRate = verdict == QLatin1String("Test pass") ? leakLabel->text()
            : std::isnan(r.pressureHold.leakRate)
            ? QString()
            : QStringLiteral("Leak rate: pressure loss %1 Pa/s") // a leak: pressure falls
                  .arg(QLocale().toString(r.pressureHold.leakRate * 1000.0, 'f',
                      std::abs(r.pressureHold.leakRate * 1000.0) < 10.0 ? 2 : 1));
        QCOMPARE(window->testScreen()->chartObject()->title(),
            QStringLiteral("Valve V20 \u2014 Serial No. SN-0042"));

        const QString saved = files.filePath(QStringLiteral("run-%1.kvr").arg(QTest::currentDataTag()));
        dialogs.saveAnswers = QStringList { saved };
        dialogs.saveFilters = QStringList { QStringLiteral("KVR File(*.kvr)") };
        click("saveButton");
        QVERIFY(dialogs.dialogDirs.last().endsWith(QLatin1String("/SN-0042.kvr"))); // the serial offered
        QVERIFY(dialogs.boxes.isEmpty());
        QVERIFY(QFileInfo(saved).isFile());

        // Reopened as a double-click would: the command-line path.
        window->fixtureObject()->clearRecord();
        click("exitButton");
        QCOMPARE(window->pages()->currentIndex(), 0);
        window->openFromCommandLine(saved);
        QCOMPARE(window->settingsStore().value("lastOpenFilePath").toString(), saved);
        QCOMPARE(window->pages()->currentIndex(), 1);
        QCOMPARE(window->fixtureObject()->samples(), samples);
        QCOMPARE(verdictLabel->text(), verdict);
        QCOMPARE(window->testScreen()->seriesObject()->count(), samples.size());
        QVERIFY(dialogs.boxes.isEmpty());
        // The record names its part and the run's start, so a report saved
        // from it is offered and dated as the run was.
        QCOMPARE(window->fixtureObject()->serialNumber, QStringLiteral("SN-0042"));
        QVERIFY(qAbs(window->fixtureObject()->startTime.secsTo(r.timeUtc)) <= 1);
        QVERIFY(window->testScreen()->chartObject()->title().contains(QLatin1String("Serial No. SN-0042")));
        click("saveButton"); // answered as cancelled
        QVERIFY(dialogs.dialogDirs.last().endsWith(QLatin1String("/SN-0042.kvr")));
        dialogs.boxes.clear();
        // The leak rate went into the record and comes back with it.
        QCOMPARE(window->fixtureObject()->pressureLeakRate, r.pressureHold.leakRate);
        QCOMPARE(leakLabel->text(), shownLeakRate);
        screenshot(QStringLiteral("replayed-%1.png").arg(QTest::currentDataTag()));
    }

    // The instrument stops reporting, or every report is garbled: what never
    // arrived is not judged, drawn, stored or measured, and no pass comes of it.
    void readingsThatNeverCame_areNoSamples_data()
    {
        QTest::addColumn<bool>("garbled");
        QTest::addColumn<double>("stopAfter"); // s after each CMD_START
        QTest::newRow("silent before the hold") << false << 0.3;
        QTest::newRow("silent in the hold") << false << 1.0;
        QTest::newRow("every frame with a bad checksum") << true << -1.0;
    }
    void readingsThatNeverCame_areNoSamples()
    {
        QFETCH(bool, garbled);
        QFETCH(double, stopAfter);
        SimOptions options;
        options.pumpSeconds = 0.6;
        options.leakRate = 0.9;
        bringUp(options);
        QSignalSpy recorded(window->resultRecorder(), &ResultRecorder::recorded);
        clickTemplate(QStringLiteral("Valve V20"));
        click("btn_tpConfigure");
        QTRY_COMPARE_WITH_TIMEOUT(
            window->toastWidget()->message(), QStringLiteral("Upload\nsuccesfully."), 5000);
        options.stopPressureAfter = stopAfter;
        options.badChecksum = garbled;
        sim->setOptions(options);
        click("btn_newproject");
        click("autoCheck");
        QTRY_VERIFY_WITH_TIMEOUT(widget<QAbstractButton>("startButton")->isEnabled(), 5000);
        NoticeSpy samplesShown(window->fixtureObject(), &CFixture::notice);
        click("startButton");

        auto *verdictLabel = widget<QLabel>("judgmentLabel");
        QTRY_COMPARE_WITH_TIMEOUT(verdictLabel->text(), QStringLiteral("Test timeout"), 20000);
        TestResult r;
        readRecorded(recorded, &r);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(r.verdict, QStringLiteral("Test timeout"));
        const QList<float> samples = window->fixtureObject()->samples();
        QCOMPARE(r.samples, samples);
        // Every sample was a fresh reading: none repeats the one before at the
        // same value, and nothing was drawn that is not a sample.
        QCOMPARE(window->testScreen()->seriesObject()->count(), samples.size());
        int shown = 0;
        for (const QList<QVariant> &n : samplesShown)
            shown += n[0].toInt() == NoticeSample;
        QCOMPARE(shown, samples.size());
        if (garbled)
            QVERIFY(samples.isEmpty()); // no point at 0 kPa
        for (int i = 1; i < samples.size(); ++i)
            QVERIFY2(samples[i] != samples[i - 1], qPrintable(QString::number(samples[i])));
        // A hold without two readings has no rate: NULL in the store, a dash on the screen.
        if (r.pressureHold.lastSample <= r.pressureHold.firstSample)
            QVERIFY(std::isnan(r.pressureHold.leakRate));
        QVERIFY(std::isnan(r.vacuumHold.leakRate));
        const QString shownRate = widget<QLabel>("leakRateLabel")->text();
        QVERIFY2(shownRate.endsWith(QStringLiteral("vacuum \u2014")), qPrintable(shownRate));
        QVERIFY(!shownRate.contains(QLatin1String("0.00")));
    }

    void stopMidRun_sendsHoldAndEnd_andReturnsToIdle()
    {
        SimOptions options;
        options.pumpSeconds = 0.6;
        bringUp(options);
        setUpLongRun(); // long enough to be stopped
        QTRY_VERIFY_WITH_TIMEOUT(widget<QAbstractButton>("pressureBtn")->isEnabled(), 5000);
        QSignalSpy recorded(window->resultRecorder(), &ResultRecorder::recorded);
        sim->clearHostFrames();
        click("pressureBtn");
        QTRY_VERIFY_WITH_TIMEOUT(window->testScreen()->seriesObject()->count() >= 3, 5000);
        click("stopButton");
        QTRY_VERIFY_WITH_TIMEOUT(countFrames(sim->hostFrames(), hostFrame(CMD_END)) == 1, 5000);
        const QList<QByteArray> frames = sim->hostFrames();
        QVERIFY(frames.indexOf(hostFrame(CMD_HOLD)) >= 0);
        QVERIFY(frames.indexOf(hostFrame(CMD_HOLD)) < frames.indexOf(hostFrame(CMD_END)));
        QVERIFY(!widget<QAbstractButton>("stopButton")->isEnabled());
        QVERIFY(widget<QAbstractButton>("pressureBtn")->isEnabled());
        QVERIFY(widget<QAbstractButton>("exitButton")->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(window->fixtureObject()->workThread, static_cast<QThread *>(nullptr), 5000);
        TestResult r;
        readRecorded(recorded, &r);
        QCOMPARE(r.verdict, QStringLiteral("stopped"));
        QCOMPARE(r.mode, QStringLiteral("pressure"));
        QCOMPARE(r.samples, window->fixtureObject()->samples());
        // The run stays on the screen with what became of it, until the next start.
        QCOMPARE(widget<QLabel>("judgmentLabel")->text(), QStringLiteral("Stopped \u2014 not judged"));
        QCOMPARE(window->testScreen()->seriesObject()->count(), r.samples.size());
        QVERIFY(widget<QAbstractButton>("saveButton")->isEnabled());
        QTest::qWait(2500); // past the toast
        QCOMPARE(widget<QLabel>("judgmentLabel")->text(), QStringLiteral("Stopped \u2014 not judged"));
    }

    // A target never reached ends the phase with its time-out, and that is what is kept.
    void timeout_isRecordedWithItsVerdict()
    {
        CController::setTimingForTest({ 200, 1500, 100 });
        SimOptions options;
        options.grossLeak = true;
        bringUp(options);
        QSignalSpy recorded(window->resultRecorder(), &ResultRecorder::recorded);
        clickTemplate(QStringLiteral("Valve V20"));
        click("btn_newproject");
        QTRY_VERIFY_WITH_TIMEOUT(widget<QAbstractButton>("pressureBtn")->isEnabled(), 5000);
        click("pressureBtn");
        TestResult r;
        readRecorded(recorded, &r);
        QCOMPARE(r.verdict, QStringLiteral("Test timeout"));
        QCOMPARE(widget<QLabel>("judgmentLabel")->text(), QStringLiteral("Test timeout"));
        QVERIFY(!r.pressureHold.isValid());
        QCOMPARE(r.samples, window->fixtureObject()->samples());
    }

    // Closing mid-run (or a stop signal) must not leave the fixture under
    // pressure: the instrument is told to hold and vent, the run is kept as
    // stopped, and the window goes by itself within the bound.
    void closingMidRun_stopsTheRunFirst_data()
    {
        QTest::addColumn<QString>("how"); // "yes", "no" or a stop signal
        QTest::newRow("close, yes") << QStringLiteral("yes");
        QTest::newRow("close, no") << QStringLiteral("no");
        QTest::newRow("SIGTERM") << QStringLiteral("SIGTERM");
        QTest::newRow("SIGINT") << QStringLiteral("SIGINT");
    }
    void closingMidRun_stopsTheRunFirst()
    {
        QFETCH(QString, how);
        SimOptions options;
        options.pumpSeconds = 0.6;
        bringUp(options);
        StopSignals stopSignals;
        QVERIFY(stopSignals.isActive());
        MainWindow *w = window.get();
        connect(&stopSignals, &StopSignals::received, w, [w] { closeOnStopSignal(w); });
        setUpLongRun();
        QTRY_VERIFY_WITH_TIMEOUT(widget<QAbstractButton>("pressureBtn")->isEnabled(), 5000);
        click("pressureBtn");
        QTRY_VERIFY_WITH_TIMEOUT(window->testScreen()->seriesObject()->count() >= 2, 5000);
        // The hold has begun (its CMD_HOLD went out): from here only a stop sends another.
        QTRY_VERIFY_WITH_TIMEOUT(countFrames(sim->hostFrames(), hostFrame(CMD_HOLD)) >= 1, 10000);
        QSignalSpy closed(window.get(), &MainWindow::closed);
        sim->clearHostFrames();

        QElapsedTimer sinceRequest;
        sinceRequest.start();
        if (how.startsWith(QLatin1String("SIG"))) {
            ::raise(how == QLatin1String("SIGTERM") ? SIGTERM : SIGINT);
            QVERIFY(dialogs.boxes.isEmpty()); // nobody is asked
        } else {
            dialogs.questionAnswers = { how == QLatin1String("yes") };
            QVERIFY(!window->close());
            QCOMPARE(dialogs.boxes.size(), 1);
            QCOMPARE(dialogs.boxes[0].text, QStringLiteral("A test is running. Stop it and close?"));
        }
        if (how == QLatin1String("no")) {
            const int samples = window->testScreen()->seriesObject()->count();
            QTest::qWait(MainWindow::CloseWaitMs + 500);
            QVERIFY(window->isVisible());
            QVERIFY(window->runGoing());
            QVERIFY(window->testScreen()->seriesObject()->count() > samples);
            QCOMPARE(countFrames(sim->hostFrames(), hostFrame(CMD_HOLD)), 0);
            QCOMPARE(countFrames(sim->hostFrames(), hostFrame(CMD_END)), 0);
            click("stopButton");
            QTRY_VERIFY_WITH_TIMEOUT(!window->runGoing(), 5000);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, MainWindow::CloseWaitMs + 2000);
        qInfo("window gone %lld ms after the request", sinceRequest.elapsed());
        QVERIFY2(sinceRequest.elapsed() <= MainWindow::CloseWaitMs,
            qPrintable(QString::number(sinceRequest.elapsed())));
        // (The run's own hold may have gone out just before: the stop's hold
        // is the one right before the end.)
        const QList<QByteArray> frames = sim->hostFrames();
        QCOMPARE(countFrames(frames, hostFrame(CMD_END)), 1);
        const int end = frames.indexOf(hostFrame(CMD_END));
        const int hold = frames.lastIndexOf(hostFrame(CMD_HOLD), end);
        QVERIFY(hold >= 0 && hold < end);
        for (int i = hold + 1; i < end; ++i)
            QCOMPARE(frames.at(i), hostFrame(CMD_LINK)); // a heartbeat may fall in between
        QVERIFY(!window->isVisible());
        window.reset(); // the recorder writes what it was handed before it goes
        ResultStore back;
        QString error;
        QVERIFY2(back.open(store, &error), qPrintable(error));
        QCOMPARE(back.totals(ResultFilter()).count, qint64(1));
        ResultFilter stopped;
        stopped.verdict = QStringLiteral("stopped");
        QCOMPARE(back.totals(stopped).count, qint64(1));
    }

    // A scanner at a station set up for it: the scan starts the automatic
    // test, the run is recorded under the scanned serial, and the field is
    // empty and waits for the next part.
    void scanStartsTheRun_fieldEmptiedForTheNextPart()
    {
        const QString configFile = HomePaths::configFile();
        QFile config(configFile);
        QVERIFY(config.open(QIODevice::ReadOnly));
        const QByteArray shipped = config.readAll();
        config.close();
        QVERIFY(config.open(QIODevice::Append));
        config.write("\n[station]\nstartAfterScan=true\n");
        config.close();
        const auto restore = qScopeGuard([&] {
            QFile back(configFile);
            if (back.open(QIODevice::WriteOnly | QIODevice::Truncate))
                back.write(shipped);
        });
        SimOptions options;
        options.pumpSeconds = 0.6;
        bringUp(options);
        QVERIFY(window->testScreen()->startsAfterScan());
        QSignalSpy recorded(window->resultRecorder(), &ResultRecorder::recorded);
        setUpLongRun(2);
        QTRY_VERIFY_WITH_TIMEOUT(widget<QAbstractButton>("pressureBtn")->isEnabled(), 5000);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        auto *edit = widget<QLineEdit>("serialEdit");
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("SN-SCAN-1"));
        QTest::keyClick(edit, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(widget<QAbstractButton>("stopButton")->isEnabled(), 2000);
        auto *band = widget<QLabel>("verdictBand");
        QTRY_COMPARE_WITH_TIMEOUT(band->text(), QStringLiteral("Test pass"), 30000);
        QVERIFY(band->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!widget<QAbstractButton>("stopButton")->isEnabled(), 5000);
        QCOMPARE(edit->text(), QString());
        QVERIFY(edit->hasFocus());
        TestResult r;
        readRecorded(recorded, &r);
        QCOMPARE(r.serialNumber, QStringLiteral("SN-SCAN-1"));
        QCOMPARE(r.mode, QStringLiteral("combined"));
        screenshot(QStringLiteral("scan-run.png"));
    }

    // Unplugged mid-run and plugged back: the run is kept as not judged, and the
    // next start does not trust what the instrument held before.
    void instrumentVanishesMidRun_homeShownAndLinkResumes()
    {
        SimOptions options;
        options.pumpSeconds = 0.6;
        bringUp(options);
        clickTemplate(QStringLiteral("Valve V20"));
        click("btn_tpConfigure");
        QTRY_COMPARE_WITH_TIMEOUT(window->toastWidget()->message(), QStringLiteral("Upload\nsuccesfully."), 5000);
        setUpLongRun();
        QTRY_VERIFY_WITH_TIMEOUT(widget<QAbstractButton>("pressureBtn")->isEnabled(), 5000);
        QVERIFY(window->runStarter()->held().isKnown()); // the long hold went up with the start
        QSignalSpy recorded(window->resultRecorder(), &ResultRecorder::recorded);
        click("pressureBtn");
        QTRY_VERIFY_WITH_TIMEOUT(window->testScreen()->seriesObject()->count() >= 2, 5000);

        QSignalSpy link(window->serialWorker(), &Telvo::notice);
        sim->vanish(1000);
        QTRY_VERIFY_WITH_TIMEOUT(!link.isEmpty(), 5000);
        QCOMPARE(link[0][0].toInt(), 129);
        QCOMPARE(window->toastWidget()->message(), QStringLiteral("Lost connection."));
        QCOMPARE(window->pages()->currentIndex(), 0);
        QVERIFY(window->fixtureObject()->workThread == nullptr);
        QVERIFY(!widget<QAbstractButton>("pressureBtn")->isEnabled());
        QVERIFY(!window->runStarter()->held().isKnown());
        auto *notice = widget<QLabel>("runNoticeLabel");
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->text(), QStringLiteral("Link lost \u2014 not judged"));
        screenshot(QStringLiteral("home-link-lost.png"));
        TestResult r;
        readRecorded(recorded, &r);
        QCOMPARE(r.verdict, QStringLiteral("link lost"));
        QVERIFY(r.sampleCount >= 2);

        QTRY_VERIFY_WITH_TIMEOUT(sim->isPresent(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(link.last()[0].toInt() == 1, 8000);
        QVERIFY(notice->isVisible()); // still, until the run is looked at
        click("showRunButton");
        QCOMPARE(window->pages()->currentIndex(), 1);
        QVERIFY(!notice->isVisible());
        QCOMPARE(widget<QLabel>("judgmentLabel")->text(), QStringLiteral("Link lost \u2014 not judged"));
        QCOMPARE(window->testScreen()->seriesObject()->count(), r.sampleCount);
        QVERIFY(widget<QAbstractButton>("pressureBtn")->isEnabled());

        // Replugged: the setup goes up again before the instrument is started.
        sim->clearHostFrames();
        click("pressureBtn");
        QCOMPARE(widget<QLabel>("judgmentLabel")->text(), QStringLiteral("Uploading\u2026"));
        QTRY_VERIFY_WITH_TIMEOUT(sim->hostFrames().contains(pressureStart()), 5000);
        QCOMPARE(uploadFramesBeforeStart(sim->hostFrames()), 9);
        QCOMPARE(sim->uploaded().pressureHoldTime, 150);
        QCOMPARE(sim->uploaded().fixtureName, QStringLiteral("Valve V20"));
        click("stopButton");
    }

    // Set up but never uploaded: the start uploads first and waits for it.
    void startWithoutUpload_uploadsTheSetupFirst()
    {
        SimOptions options;
        options.pumpSeconds = 0.6;
        bringUp(options);
        setUpLongRun(2);
        QTRY_VERIFY_WITH_TIMEOUT(widget<QAbstractButton>("pressureBtn")->isEnabled(), 5000);
        QSignalSpy recorded(window->resultRecorder(), &ResultRecorder::recorded);
        sim->clearHostFrames();
        click("pressureBtn");
        QVERIFY(widget<QAbstractButton>("stopButton")->isEnabled());
        QCOMPARE(widget<QLabel>("judgmentLabel")->text(), QStringLiteral("Uploading\u2026"));
        QVERIFY(!sim->hostFrames().contains(pressureStart()));
        QTRY_COMPARE_WITH_TIMEOUT(widget<QLabel>("judgmentLabel")->text(), QStringLiteral("Test pass"), 20000);
        QCOMPARE(uploadFramesBeforeStart(sim->hostFrames()), 9);
        QVERIFY(sim->uploaded().complete);
        QCOMPARE(sim->uploaded().pressureTarget, 30.0f);
        QCOMPARE(sim->uploaded().pressureHoldTime, 2);
        TestResult r;
        readRecorded(recorded, &r);
        QCOMPARE(r.params, window->runStarter()->held().params());
        QCOMPARE(r.fixtureName, QStringLiteral("Valve V20"));
    }

    // A band learned for the fixture on this bench lies behind the run's
    // curve; a curve outside it keeps a note beside the verdict and in its
    // results row, and the verdict stands.
    void runOutsideItsBand_isNotedVerdictStands()
    {
        SimOptions options;
        options.pumpSeconds = 0.6;
        bringUp(options);
        setUpLongRun(2);
        // A band far below this curve: every sample after the start lies outside.
        CurveBand band;
        band.fixture = QStringLiteral("Valve V20");
        band.bench = QSysInfo::machineHostName();
        band.params = window->fixtureObject()->params;
        band.runs = 10;
        band.mean = QVector<double>(4, -20.0);
        band.sigma = QVector<double>(4, 0.0);
        {
            ResultStore results;
            QString error;
            QVERIFY2(results.open(store, &error), qPrintable(error));
            QVERIFY2(BandStore::save(results.database(), band, &error), qPrintable(error));
        }
        QTRY_VERIFY_WITH_TIMEOUT(widget<QAbstractButton>("pressureBtn")->isEnabled(), 5000);
        QSignalSpy recorded(window->resultRecorder(), &ResultRecorder::recorded);
        click("pressureBtn");
        QTRY_COMPARE_WITH_TIMEOUT(widget<QLabel>("judgmentLabel")->text(), QStringLiteral("Test pass"), 20000);
        auto *screen = window->findChild<CTesterCtrlWidget *>();
        QVERIFY(screen && screen->bandShown());
        TestResult r;
        readRecorded(recorded, &r);
        QCOMPARE(r.verdict, QStringLiteral("Test pass"));
        QCOMPARE(r.bandNote, QStringLiteral("outside the learned band at 0 s, 4 samples"));
        auto *note = widget<QLabel>("bandNoteLabel");
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), r.bandNote);
    }

    // A start whose upload is stopped or fails starts nothing and says so.
    void preStartUpload_stoppedOrFailed_startsNothing_data()
    {
        QTest::addColumn<bool>("wrongStep"); // else the instrument stays silent and Stop is pressed
        QTest::newRow("stop pressed") << false;
        QTest::newRow("instrument answers wrong steps") << true;
    }
    void preStartUpload_stoppedOrFailed_startsNothing()
    {
        QFETCH(bool, wrongStep);
        CConfigure::setAnswerTimeoutForTest(wrongStep ? 500 : 60000);
        bringUp({});
        setUpLongRun();
        QTRY_VERIFY_WITH_TIMEOUT(widget<QAbstractButton>("pressureBtn")->isEnabled(), 5000);
        SimOptions faulty;
        faulty.silent = !wrongStep;
        faulty.wrongStep = wrongStep;
        sim->setOptions(faulty);
        QSignalSpy recorded(window->resultRecorder(), &ResultRecorder::recorded);
        sim->clearHostFrames();
        click("pressureBtn");
        QTRY_VERIFY_WITH_TIMEOUT(!sim->hostFrames().isEmpty(), 2000);
        if (!wrongStep)
            click("stopButton");
        QTRY_COMPARE_WITH_TIMEOUT(window->toastWidget()->message(), QStringLiteral("Upload\nfailed."), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!widget<QAbstractButton>("stopButton")->isEnabled(), 2000);
        QCOMPARE(widget<QLabel>("judgmentLabel")->text(), QString());
        QVERIFY(!window->runStarter()->held().isKnown());
        QTest::qWait(1000);
        QVERIFY(!sim->hostFrames().contains(pressureStart()));
        QVERIFY(window->fixtureObject()->workThread == nullptr);
        QCOMPARE(recorded.count(), 0); // no run, nothing recorded
        QVERIFY(widget<QPushButton>("btn_updateprogram")->isEnabled());
        CConfigure::setAnswerTimeoutForTest(3000);
    }

    // A reopened record with other limits is shown, not run: the next start
    // runs, judges and records the set-up values the instrument holds.
    void reopenedRecord_doesNotJudgeTheNextRun()
    {
        SimOptions options;
        options.pumpSeconds = 0.6;
        options.leakRate = 25.0; // fails "Valve V20"; would pass a minimum of 1 kPa
        bringUp(options);
        clickTemplate(QStringLiteral("Valve V20"));
        click("btn_tpConfigure");
        QTRY_COMPARE_WITH_TIMEOUT(window->toastWidget()->message(), QStringLiteral("Upload\nsuccesfully."), 5000);
        click("btn_newproject");
        const TestParameters setUp = window->fixtureObject()->params;
        const QString record = files.filePath(QStringLiteral("loose-limits.kvr"));
        QFile file(record);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"fixtureName": "Valve V20", "judgeResult": "Test pass", "data": [1, 2],
            "params": {"pressureTarget": 30, "pressureMin": 1, "pressureHoldTime": 2,
                       "vacuumTarget": -30, "vacuumMin": -1, "vacuumHoldTime": 2}})");
        file.close();
        click("exitButton");
        window->openFromCommandLine(record);
        QCOMPARE(window->fixtureObject()->params.pressureMin, 1.0);
        QSignalSpy recorded(window->resultRecorder(), &ResultRecorder::recorded);
        sim->clearHostFrames();
        QTRY_VERIFY_WITH_TIMEOUT(widget<QAbstractButton>("pressureBtn")->isEnabled(), 5000);
        click("pressureBtn");
        QTRY_COMPARE_WITH_TIMEOUT(widget<QLabel>("judgmentLabel")->text(), QStringLiteral("Pressure fail"), 20000);
        QCOMPARE(uploadFramesBeforeStart(sim->hostFrames()), 0); // the instrument held the setup
        TestResult r;
        readRecorded(recorded, &r);
        QCOMPARE(r.params, setUp);
        QCOMPARE(r.verdict, QStringLiteral("Pressure fail"));
    }

    // A store that cannot be opened costs the result, not the run.
    void storeFailing_runStillEndsWithItsVerdict()
    {
        SimOptions options;
        options.pumpSeconds = 0.6;
        bringUp(options);
        QFile plain(files.filePath(QStringLiteral("not-a-folder")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        store.sqlitePath = plain.fileName() + QStringLiteral("/results.sqlite");
        window->setStoreSettings(store);
        // Counted, not spied: a spy would keep copies of the error text the
        // recorder's thread made, which the thread checker cannot follow.
        auto failures = std::make_shared<int>(0);
        connect(window->resultRecorder(), &ResultRecorder::failed, this, [failures] { ++*failures; });
        setUpLongRun(2);
        QTRY_VERIFY_WITH_TIMEOUT(widget<QAbstractButton>("pressureBtn")->isEnabled(), 5000);
        click("pressureBtn");
        QTRY_COMPARE_WITH_TIMEOUT(
            widget<QLabel>("judgmentLabel")->text(), QStringLiteral("Test pass"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(*failures, 1, 5000);
        QCOMPARE(window->toastWidget()->message(), QStringLiteral("Result not\nrecorded."));
        QVERIFY(widget<QAbstractButton>("pressureBtn")->isEnabled());
        QVERIFY(dialogs.boxes.isEmpty());
    }

    void update_handsThePortToTheUpdaterAndTakesItBack_data()
    {
        QTest::addColumn<QByteArray>("script"); // empty: no updater at the path
        QTest::newRow("updater runs") << QByteArray("sleep 3\n");
        QTest::newRow("updater crashes") << QByteArray("sleep 3\nkill -SEGV $$\n");
        QTest::newRow("updater missing") << QByteArray();
    }
    void update_handsThePortToTheUpdaterAndTakesItBack()
    {
        QFETCH(QByteArray, script);
        const bool present = !script.isEmpty();
        bringUp({});
        const QString program
            = files.filePath(present ? QStringLiteral("updater.sh") : QStringLiteral("no-updater"));
        if (present) {
            QFile file(program);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("#!/bin/sh\n" + script);
            file.close();
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        }
        window->setUpdaterProgram(program);
        QVERIFY(widget<QAbstractButton>("pressureBtn")->isEnabled());
        click("btn_updateprogram");
        QVERIFY(!window->serialWorker()->isOpen());
        QElapsedTimer sinceEnd;
        if (present) {
            QCOMPARE(window->heartbeatTimerId(), -1);
            QVERIFY(window->updaterRunning());
            for (const char *name : { "btn_updateprogram", "btn_tpConfigure", "btn_newproject" })
                QVERIFY2(!widget<QPushButton>(name)->isEnabled(), name);
            for (const char *name : { "startButton", "pressureBtn", "vacuumBtn" })
                QVERIFY2(!widget<QAbstractButton>(name)->isEnabled(), name);
            const int beats = sim->heartbeatCount();
            QTRY_VERIFY_WITH_TIMEOUT(!window->updaterRunning(), 8000);
            sinceEnd.start();
            QCOMPARE(sim->heartbeatCount(), beats); // no CMD_LINK while the updater had the port
            QVERIFY(dialogs.boxes.isEmpty());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(dialogs.boxes.size(), 1, 5000); // the failed start is reported late
            sinceEnd.start();
            QVERIFY(dialogs.boxes[0].text.contains(program));
        }
        for (const char *name : { "btn_updateprogram", "btn_tpConfigure", "btn_newproject" })
            QVERIFY2(widget<QPushButton>(name)->isEnabled(), name);
        QVERIFY(window->heartbeatTimerId() > 0);
        QTRY_VERIFY_WITH_TIMEOUT(window->serialWorker()->isOpen(), 2500);
        QVERIFY(sinceEnd.elapsed() <= 2500);
        qInfo("port reopened %lld ms after the updater ended", sinceEnd.elapsed());
        // The link is back once the instrument has echoed the reopened port's probe.
        QTRY_VERIFY_WITH_TIMEOUT(widget<QAbstractButton>("pressureBtn")->isEnabled(), 1000);
        const int beats = sim->heartbeatCount();
        QTRY_VERIFY_WITH_TIMEOUT(sim->heartbeatCount() > beats, 3000);
        QVERIFY(sinceEnd.elapsed() <= 4500);
        qInfo("first CMD_LINK %lld ms after the updater ended", sinceEnd.elapsed());
    }

    void window_findsSimulator_keepsLinkAlive_andRecoversOnSameName()
    {
        SimOptions options;
        options.stableLink = true;
        SimulatedInstrument sim(options);
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        qputenv(PortList::EnvironmentVariable, sim.portName().toLatin1());
        QVERIFY(PortList::candidates().contains(sim.portName()));

        MainWindow window;
        window.show();
        QSignalSpy link(window.serialWorker(), &Telvo::notice);
        window.searchDevice();
        QTRY_COMPARE_WITH_TIMEOUT(link.count(), 1, 10000);
        QCOMPARE(link[0][0].toInt(), 1);
        QCOMPARE(window.toastWidget()->message(), QStringLiteral("Connected\n successfully."));
        QCOMPARE(window.serialWorker()->portName(), sim.portName());

        // One heartbeat every 2 s reaches the instrument.
        const int before = sim.heartbeatCount();
        QTest::qWait(4200);
        QCOMPARE(sim.heartbeatCount() - before, 2);

        // From here on every search is counted: the port name stays known, so none may start.
        std::atomic<int> searches { 0 };
        const QString simName = sim.portName();
        ProviderGuard counting([&searches, simName] {
            ++searches;
            return QStringList { simName };
        });

        // Unplugged: the link is lost once, then each tick fails to reopen it.
        link.clear();
        sim.vanish(7000);
        QTRY_VERIFY_WITH_TIMEOUT(!link.isEmpty(), 5000);
        QCOMPARE(link[0][0].toInt(), 129);
        // Other programs open terminals meanwhile and may take the number the
        // simulator had; its name comes back all the same.
        std::vector<std::unique_ptr<PtyPair>> others;
        for (int i = 0; i < 3; ++i)
            others.push_back(std::make_unique<PtyPair>());
        QTRY_VERIFY_WITH_TIMEOUT(link.count() >= 3, 8000);
        QCOMPARE(link[1][0].toInt(), 128);
        QCOMPARE(link[2][0].toInt(), 128); // a tick later, again
        QTRY_COMPARE_WITH_TIMEOUT(
            window.toastWidget()->message(), QStringLiteral("No available\ndevice."), 3000);

        // Back on the same name: the heartbeat reopens it without a new search.
        QTRY_VERIFY_WITH_TIMEOUT(sim.isPresent(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(link.last()[0].toInt() == 1, 5000);
        QVERIFY(window.serialWorker()->isOpen());
        QCOMPARE(window.serialWorker()->portName(), sim.portName());
        for (int i = 1; i + 1 < link.count(); ++i)
            QCOMPARE(link[i][0].toInt(), 128);
        QCOMPARE(searches.load(), 0);
        qunsetenv(PortList::EnvironmentVariable);
    }
};

QTEST_MAIN(EndToEndTest)
#include "endtoendtest.moc"
