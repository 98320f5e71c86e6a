/*
 * Exercises a MainWindow through Qt Test slots, covering its construction, page switching, reading
 * of config.ini, serial link handling, status bar, handling of engine notices, opening of record
 * files, uploads and closing. Most slots build a fresh window and feed it notices through
 * onNotify, each as a numeric code with a text. They then read back the toast, labels, current
 * page, serial worker and fixture state. Several slots use a PtyPair, writing the window's port
 * name to it and reading or writing its other end. initTestCase installs process-wide hooks (an
 * empty port provider and the search timing). Slots that change those hooks, the echo timeout or
 * the HomePaths base directory set them back at their end, because every later slot shares them.
 */
#include "mainwindow.h"
#include "benchsession.h"
#include "cfixture.h"
#include "cprotocols.h"
#include "ctesterctrlwidget.h"
#include "customwidget.h"
#include "homepage.h"
#include "homepaths.h"
#include "notices.h"
#include "noticespy.h"
#include "portlist.h"
#include "providerguard.h"
#include "ptypair.h"
#include "runstarter.h"
#include "scriptedprompts.h"
#include "searchthread.h"
#include "stationstatus.h"
#include "telvo.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QThreadPool>
#include <QtTest>

#include <atomic>

// Qt Test runs each private slot as a test case in declaration order. A slot named X_data supplies
// rows, and X runs once per row, reading them with QFETCH.
class MainWindowTest : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the first test case, so everything set here holds for every slot unless a
    // slot overrides it.
    void initTestCase()
    {
        // Test mode redirects QStandardPaths' writable locations to test ones, so these tests do
        // not read or write the user's own configuration.
        QStandardPaths::setTestModeEnabled(true);
        // Qt converts the template pictures in its thread pool, whose locks the thread
        // checker cannot see; one pool thread keeps its false reports to the few
        // hand-overs tests/tsan.supp names.
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        // With no ports listed, a search started by any window finds nothing unless a slot
        // installs its own provider.
        PortList::setProviderForTest([] { return QStringList(); });
        // These are the same values that slots which lengthen the timing restore at their end.
        SearchThread::setTimingForTest(100, 10);
    }

    // Checks the fixed title and sizes, the two pages and the running heartbeat timer. It also
    // checks that construction overwrites each remembered file path with the default, even when
    // one was stored before.
    void construction_setsTitleSizesAndResetsPaths()
    {
        {
            // The inner block destroys this QSettings, which writes its value, before the window
            // is built and reads the settings.
            QSettings stale;
            stale.setValue(QStringLiteral("lastOpenFilePath"), QStringLiteral("/somewhere/else"));
        }
        MainWindow window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Vandor 1.0.2"));
        QCOMPARE(window.minimumSize(), QSize(800, 600));
        QCOMPARE(window.size(), QSize(1280, 720));
        QCOMPARE(window.pages()->count(), 2);
        QVERIFY(window.heartbeatTimerId() > 0);
        // All three path keys must hold DefaultDocumentsPath afterwards, including
        // lastOpenFilePath, which held a different directory a moment earlier.
        for (const char *key : { "lastOpenFilePath", "lastSaveFilePath", "lastPicFilePath" })
            QCOMPARE(window.settingsStore().value(QLatin1String(key)).toString(), DefaultDocumentsPath);
        // The default path must be a directory string ending in a slash.
        QVERIFY(DefaultDocumentsPath.endsWith(QLatin1Char('/')));
    }

    // With two pages, the rows fix the rule for switchPage. A step of 0 always goes home.
    // Otherwise the target is (from + step) wrapped over the page count: 0 + 1 = 1; 1 - 1 = 0; 1 +
    // 1 = 2, which wraps to 0; 0 - 1 gives a remainder of -1, which is raised to 0 rather than
    // wrapped to the last page.
    void switchPage_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("to");
        QTest::newRow("home to screen") << 0 << 1 << 1;
        QTest::newRow("screen back home") << 1 << -1 << 0;
        QTest::newRow("negative remainder raised to 0") << 0 << -1 << 0;
        QTest::newRow("+1 on page 1 wraps") << 1 << 1 << 0;
        QTest::newRow("step 0 is home") << 1 << 0 << 0;
    }
    // Puts the window on the row's start page, applies the step and expects the row's resulting
    // page.
    void switchPage()
    {
        QFETCH(int, from);
        QFETCH(int, step);
        QFETCH(int, to);
        MainWindow window;
        window.pages()->setCurrentIndex(from);
        window.switchPage(step);
        QCOMPARE(window.pages()->currentIndex(), to);
    }

    // A run shown from the History and saved again is reported as the run it
    // was: its part and its start, not the moment of the save.
    void replayedRun_keepsItsPartAndStart()
    {
        // The fixture already holds a different serial number, so the checks below prove that the
        // record shown takes the result's serial, not whatever the previous run left behind.
        MainWindow window;
        window.fixtureObject()->serialNumber = QStringLiteral("SN-of-the-last-run");
        TestResult result;
        result.fixtureName = QStringLiteral("Valve V20");
        result.unit = QStringLiteral("kPa");
        result.rate = 1.0;
        result.verdict = QStringLiteral("Test pass");
        result.serialNumber = QStringLiteral("LOT/26/17");
        result.timeUtc = QDateTime(QDate(2026, 12, 14), QTime(22, 59, 47), Qt::UTC);
        result.samples = { 1.0f, 2.0f, 3.0f };
        // Replaying must carry the result's serial number and time into both the fixture record
        // and the test screen.
        window.replayResult(result);
        const FixtureRecord shown = window.fixtureObject()->record();
        QCOMPARE(shown.serialNumber, result.serialNumber);
        QCOMPARE(shown.startTime, result.timeUtc);
        QCOMPARE(window.testScreen()->serialNumber(), result.serialNumber);
    }

    // The rows show that a missing requireSerial key leaves a serial number optional, and that
    // only "true" makes it required.
    void config_requireSerial_reachesTheTestScreen_data()
    {
        QTest::addColumn<QByteArray>("results"); // the [results] group of config.ini
        QTest::addColumn<bool>("required");
        QTest::newRow("absent") << QByteArray() << false;
        QTest::newRow("required") << QByteArray("requireSerial=true\n") << true;
        QTest::newRow("not required") << QByteArray("requireSerial=false\n") << false;
    }
    // Writes a throwaway config.ini holding a units group and the row's [results] lines, and
    // points HomePaths at it. A window built there must then pass the setting to its test screen.
    void config_requireSerial_reachesTheTestScreen()
    {
        QFETCH(QByteArray, results);
        QFETCH(bool, required);
        QTemporaryDir dir;
        QFile config(dir.filePath(QStringLiteral("config.ini")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("[DefaultUnits]\nunits=kPa\n[results]\n" + results);
        config.close();
        // From here on, every window reads its configuration from the temporary directory until
        // the base directory is cleared again below.
        HomePaths::setBaseDir(dir.path());
        {
            // The inner block destroys the window before the base directory is reset and the
            // temporary directory is removed.
            MainWindow window;
            QCOMPARE(window.testScreen()->isSerialRequired(), required);
        }
        // An empty string clears the override, so later slots read the normal home location again.
        HomePaths::setBaseDir(QString());
    }

    // The rows cover the defaults when [station] is absent: F5 starts a run, and starting after a
    // scan and keeping the serial are off. They also show that a key name with a modifier is
    // parsed, and that an unparseable key name falls back to F5.
    void config_station_reachesTheTestScreen_data()
    {
        QTest::addColumn<QByteArray>("station"); // the [station] group of config.ini
        QTest::addColumn<QKeySequence>("startKey");
        QTest::addColumn<bool>("startAfterScan");
        QTest::addColumn<bool>("keepSerial");
        QTest::newRow("absent") << QByteArray() << QKeySequence(Qt::Key_F5) << false << false;
        QTest::newRow("foot switch and scanner")
            << QByteArray("startKey=F9\nstartAfterScan=true\nkeepSerial=true\n") << QKeySequence(Qt::Key_F9)
            << true << true;
        QTest::newRow("a key with a modifier") << QByteArray("startKey=Ctrl+Return\n")
                                               << QKeySequence(Qt::CTRL + Qt::Key_Return) << false << false;
        QTest::newRow("no such key") << QByteArray("startKey=Pedal\n") << QKeySequence(Qt::Key_F5) << false
                                     << false;
    }
    // Follows the same temporary-config pattern as the serial test, this time checking the start
    // key and the two scan-related switches on the test screen.
    void config_station_reachesTheTestScreen()
    {
        QFETCH(QByteArray, station);
        QFETCH(QKeySequence, startKey);
        QFETCH(bool, startAfterScan);
        QFETCH(bool, keepSerial);
        QTemporaryDir dir;
        QFile config(dir.filePath(QStringLiteral("config.ini")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("[DefaultUnits]\nunits=kPa\n[station]\n" + station);
        config.close();
        HomePaths::setBaseDir(dir.path());
        {
            MainWindow window;
            QCOMPARE(window.testScreen()->startKey(), startKey);
            QCOMPARE(window.testScreen()->startsAfterScan(), startAfterScan);
            QCOMPARE(window.testScreen()->keepsSerial(), keepSerial);
        }
        HomePaths::setBaseDir(QString());
    }

    // Checks that, once the port is open, the window writes one heartbeat frame on each timer
    // period, and writes nothing once that timer is killed.
    void heartbeat_sendsOneLinkFrameEvery2s_andNoneWhenStopped()
    {
        PtyPair pty;
        MainWindow window;
        window.show();
        // Code 2 with a port name opens the serial worker on that port, which is this pty's slave
        // end.
        window.onNotify(2, pty.slaveName()); // as if the search had found it
        QVERIFY(window.serialWorker()->isOpen());
        QCOMPARE(window.toastWidget()->message(), QStringLiteral("Connected\n successfully."));

        // The exact frame expected on the wire for each beat.
        const QByteArray beat = QByteArray::fromHex("FEFF04800B00000000000000000000008F00FCFF");
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        // Collects everything written for 4.5 s in 50 ms steps. A 2 s period yields beats near 2 s
        // and 4 s, but not the one near 6 s, so exactly two frames are expected.
        while (timer.elapsed() < 4500) {
            QTest::qWait(50);
            got += pty.read(0);
        }
        // Comparing the whole capture also shows that opening the port through this notice wrote
        // nothing besides the beats.
        QCOMPARE(got, beat + beat);

        // The window stays open but has no heartbeat timer. The 2.5 s wait is longer than one
        // period, so silence proves no more beats are sent.
        window.killTimer(window.heartbeatTimerId());
        QTest::qWait(2500);
        QCOMPARE(pty.read(0), QByteArray());
    }

    // With no port remembered, a heartbeat tick must start a search. Because the provider lists no
    // ports, that search ends in the "No available device" toast, which is shown for 1000.
    void noPortKnown_heartbeatSearches_andToastsNoDevice()
    {
        MainWindow window;
        window.show();
        QVERIFY(window.serialWorker()->portName().isEmpty());
        window.keepHeart2Device();
        QTRY_COMPARE_WITH_TIMEOUT(
            window.toastWidget()->message(), QStringLiteral("No available\ndevice."), 3000);
        QCOMPARE(window.toastWidget()->interval(), 1000);
    }

    // A lost link (notice 129) must close the worker but keep its port name. It must also send the
    // window back to the home page and toast the loss.
    void linkLost_stopsTheWorkerAndShowsHome()
    {
        PtyPair pty;
        MainWindow window;
        window.show();
        window.onNotify(2, pty.slaveName());
        // Starts on page 1 so that the return to page 0 is observable.
        window.pages()->setCurrentIndex(1);
        window.onNotify(129, QStringLiteral("Error: gone"));
        QVERIFY(!window.serialWorker()->isOpen());
        QCOMPARE(window.serialWorker()->portName(), pty.slaveName());
        QCOMPARE(window.pages()->currentIndex(), 0);
        QCOMPARE(window.toastWidget()->message(), QStringLiteral("Lost connection."));
        // The next tick reopens the remembered port instead of searching.
        window.keepHeart2Device();
        // On failure, the port's own error string is printed to show why the reopen did not
        // succeed.
        QVERIFY2(window.serialWorker()->isOpen(), qPrintable(window.serialWorker()->port()->errorString()));
    }

    // The name of a port that went away may come back on another device: a
    // reopened port is the instrument only once it has echoed the probe.
    void reopenedPort_isConnectedOnlyAfterTheEcho_data()
    {
        QTest::addColumn<bool>("echoed");
        QTest::newRow("the instrument answers") << true;
        QTest::newRow("another device") << false;
    }
    // Reopens a lost port on a heartbeat tick and checks that the link counts as available only
    // after the probe comes back. When no echo arrives, the port is dropped and forgotten, so the
    // following tick searches instead.
    void reopenedPort_isConnectedOnlyAfterTheEcho()
    {
        QFETCH(bool, echoed);
        // The short echo timeout lets the unanswered row give up within its 2 s wait. The value is
        // set back to 1000 at the end of the slot.
        Telvo::setEchoTimeoutForTest(300);
        PtyPair pty;
        MainWindow window;
        window.show();
        const QString portName = pty.shortName(); // the probe carries at most 11 bytes
        QVERIFY(!portName.isEmpty());
        window.onNotify(2, portName);
        window.onNotify(129, QStringLiteral("Error: gone"));
        QVERIFY(!window.testScreen()->linkAvailable());
        // Drains what the first opening sent, so that the read after the reopen sees only the
        // probe.
        pty.read(200); // what the first opening sent
        // Atomic because the provider may be called from the search thread while this thread polls
        // the count.
        std::atomic<int> searches { 0 };
        // From here on, searches list no ports and each call is counted, so the unanswered row can
        // show that exactly one search follows.
        ProviderGuard counting([&searches] {
            ++searches;
            return QStringList();
        });

        // The tick reopens the remembered port at once. Until an echo arrives, the toast still
        // reports the loss and the screen has no link.
        window.keepHeart2Device();
        QVERIFY(window.serialWorker()->isOpen());
        QCOMPARE(window.toastWidget()->message(), QStringLiteral("Lost connection."));
        QVERIFY(!window.testScreen()->linkAvailable());
        // Waits for the 20-byte probe the reopen writes.
        QByteArray probe = pty.read(1000, 20);
        QCOMPARE(probe.size(), 20);
        // The answer is the probe itself with the bytes at offsets 0 and 18 replaced, written back
        // on the pty.
        if (echoed) {
            probe[0] = char(0xFA);
            probe[18] = char(0xFB);
            pty.write(probe);
            QTRY_COMPARE_WITH_TIMEOUT(
                window.toastWidget()->message(), QStringLiteral("Connected\n successfully."), 1000);
            QVERIFY(window.testScreen()->linkAvailable());
            QCOMPARE(window.serialWorker()->portName(), portName);
        } else {
            // After the echo timeout, the window closes the port, clears the link and empties the
            // port name. An empty name is what makes the next tick search.
            QTRY_COMPARE_WITH_TIMEOUT(
                window.toastWidget()->message(), QStringLiteral("No available\ndevice."), 2000);
            QVERIFY(!window.serialWorker()->isOpen());
            QVERIFY(!window.testScreen()->linkAvailable());
            QVERIFY(window.serialWorker()->portName().isEmpty());
            window.keepHeart2Device(); // the next tick searches
            QTRY_COMPARE_WITH_TIMEOUT(searches.load(), 1, 2000);
        }
        // Restores the echo timeout for later slots.
        Telvo::setEchoTimeoutForTest(1000);
    }

    // A search still probing when "Update" was pressed reports its find afterwards.
    void searchResultDuringUpdate_leavesThePortToTheUpdater()
    {
        // A shell script that sleeps for one second serves as the updater program, so the update
        // stays running long enough for the found-port notice to arrive in the middle of it.
        PtyPair pty;
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("updater.sh"));
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nsleep 1\n");
        script.close();
        // The script must be executable by its owner, or starting the updater would fail.
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        MainWindow window;
        window.setUpdaterProgram(program);
        window.updateDevice();
        QVERIFY(window.updaterRunning());
        // A found-port notice that arrives while the updater runs must leave the port closed.
        window.onNotify(2, pty.slaveName());
        QVERIFY(!window.serialWorker()->isOpen());
        // The updater exits after about a second. The 5 s bound leaves room on a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(!window.updaterRunning(), 5000);
        // The same notice after the update opens the port normally.
        window.onNotify(2, pty.slaveName());
        QVERIFY(window.serialWorker()->isOpen());
    }

    // The status bar names the instrument's state through a loss and an
    // update, and what it holds only while an upload on the open port says so.
    void statusBar_followsTheLinkThroughALossAndAnUpdate()
    {
        PtyPair pty;
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("updater.sh"));
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nsleep 1\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        MainWindow window;
        window.setUpdaterProgram(program);
        window.show();
        // Returns the named label's text, or "(no name)" when the label is missing, so an absent
        // label fails the comparison with a readable value instead of dereferencing null.
        const auto text = [&window](const char *name) {
            auto *label = window.statusBar()->findChild<QLabel *>(QLatin1String(name));
            return label ? label->text() : QStringLiteral("(no %1)").arg(QLatin1String(name));
        };
        QVERIFY(window.statusBar()->isVisible());
        QCOMPARE(text("instrumentStatusLabel"), QStringLiteral("Instrument: searching"));
        QCOMPARE(text("heldTemplateLabel"), QStringLiteral("Template: not uploaded"));
        // Permission and busy notices name the port they concern in the instrument status.
        window.onNotify(NoticeNoPermission, QStringLiteral("/dev/ttyUSB7"));
        QCOMPARE(text("instrumentStatusLabel"), QStringLiteral("Instrument /dev/ttyUSB7: no permission"));
        window.onNotify(NoticePortBusy, QStringLiteral("/dev/ttyUSB7"));
        QCOMPARE(text("instrumentStatusLabel"), QStringLiteral("Instrument /dev/ttyUSB7: busy"));

        // QTRY is needed because the connected state appears some time after the notice, not
        // within this call.
        window.onNotify(NoticeDeviceFound, pty.slaveName());
        QTRY_COMPARE(
            text("instrumentStatusLabel"), QStringLiteral("Instrument %1: connected").arg(pty.slaveName()));
        // An upload the instrument took, as its link reports it.
        RunStarter *starter = window.runStarter();
        // Uploads a real setup over the open pty. The upload's completion is then emitted by hand,
        // as the fixture would report it.
        starter->setSetup(
            QStringLiteral("Valve V20"), TestParameters { 30, 27, 5, -30, -27, 5 }, UnitSetting::kPa());
        QVERIFY(starter->upload());
        emit window.fixtureObject()->notice(NoticeUploadDone, QStringLiteral("upload ok"));
        QVERIFY(starter->held().isKnown());
        // The held-template label must name the fixture and end with an hh:mm upload time.
        QVERIFY2(QRegularExpression(QStringLiteral("^Template: Valve V20, uploaded \\d\\d:\\d\\d$"))
                     .match(text("heldTemplateLabel"))
                     .hasMatch(),
            qPrintable(text("heldTemplateLabel")));

        // A lost link marks the instrument lost and forgets the uploaded template.
        window.onNotify(NoticeLinkLost, QStringLiteral("Error: gone"));
        QCOMPARE(text("instrumentStatusLabel"), QStringLiteral("Instrument %1: lost").arg(pty.slaveName()));
        QCOMPARE(text("heldTemplateLabel"), QStringLiteral("Template: not uploaded"));
        // A later "no device" notice must not replace "lost" while the port name is still
        // remembered.
        window.onNotify(NoticeNoDevice, QString());
        QCOMPARE(text("instrumentStatusLabel"), QStringLiteral("Instrument %1: lost").arg(pty.slaveName()));
        window.onNotify(NoticeDeviceFound, pty.slaveName()); // found again by a search
        QTRY_COMPARE(
            text("instrumentStatusLabel"), QStringLiteral("Instrument %1: connected").arg(pty.slaveName()));
        // Reconnecting does not bring back the held template; it stays "not uploaded" until a new
        // upload completes.
        QCOMPARE(text("heldTemplateLabel"), QStringLiteral("Template: not uploaded"));

        QVERIFY(starter->upload());
        emit window.fixtureObject()->notice(NoticeUploadDone, QStringLiteral("upload ok"));
        QVERIFY(text("heldTemplateLabel").startsWith(QStringLiteral("Template: Valve V20")));
        // Starting an update shows "updating" and clears the held template, because the instrument
        // may change during the update.
        window.updateDevice();
        QVERIFY(window.updaterRunning());
        QCOMPARE(
            text("instrumentStatusLabel"), QStringLiteral("Instrument %1: updating").arg(pty.slaveName()));
        QCOMPARE(text("heldTemplateLabel"), QStringLiteral("Template: not uploaded"));
        // The updater script exits after about a second.
        QTRY_VERIFY_WITH_TIMEOUT(!window.updaterRunning(), 5000);
        // The port is reopened; the instrument counts as connected once it answers.
        QCOMPARE(
            text("instrumentStatusLabel"), QStringLiteral("Instrument %1: searching").arg(pty.slaveName()));
        QCOMPARE(text("heldTemplateLabel"), QStringLiteral("Template: not uploaded"));
    }

    // Where results go, and what became of the last one.
    void statusBar_store_data()
    {
        QTest::addColumn<bool>("remote");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("shown");
        QTest::newRow("local") << false << QStringList() << "Results: local";
        QTest::newRow("server") << true << QStringList() << "Results: PostgreSQL";
        QTest::newRow("server stored it")
            << true << QStringList { "recorded remote" } << "Results: PostgreSQL";
        QTest::newRow("server away") << true << QStringList { "away", "recorded local", "recorded local" }
                                     << "Results: PostgreSQL away: 2 kept locally";
        QTest::newRow("server back, sent on")
            << true << QStringList { "away", "recorded local", "reachable", "forwarded" }
            << "Results: PostgreSQL";
        QTest::newRow("not stored") << false << QStringList { "failed" } << "Results: last result not stored";
        QTest::newRow("not stored, server")
            << true << QStringList { "recorded remote", "failed" } << "Results: last result not stored";
        QTest::newRow("stored later") << false << QStringList { "failed", "unstored 0" } << "Results: local";
        QTest::newRow("next one stored")
            << false << QStringList { "failed", "recorded local" } << "Results: local";
    }
    // Switches the store to the QPSQL driver for remote rows, replays the row's events as
    // BenchSession signals, and compares the store label.
    void statusBar_store()
    {
        QFETCH(bool, remote);
        QFETCH(QStringList, events);
        QFETCH(QString, shown);
        MainWindow window;
        // Starts from the window's current settings, so only the driver and host change for the
        // remote rows.
        StoreSettings store = window.storeSettings();
        if (remote) {
            store.driver = QStringLiteral("QPSQL");
            store.host = QStringLiteral("127.0.0.1");
        }
        window.setStoreSettings(store);
        BenchSession *session = window.benchSession();
        // Each event name is mapped to one emitted session signal. A name not matched here emits
        // nothing.
        for (const QString &event : events) {
            const QUuid id = QUuid::createUuid();
            if (event == QLatin1String("recorded remote"))
                emit session->resultRecorded(id, true);
            else if (event == QLatin1String("recorded local"))
                emit session->resultRecorded(id, false);
            else if (event == QLatin1String("failed"))
                emit session->resultFailed(id, QStringLiteral("disk full"));
            else if (event == QLatin1String("unstored 0"))
                emit session->unstoredChanged(0);
            else if (event == QLatin1String("away"))
                emit session->serverReachable(false);
            else if (event == QLatin1String("reachable"))
                emit session->serverReachable(true);
            else if (event == QLatin1String("forwarded"))
                emit session->resultsForwarded(1, 0);
        }
        // Refreshes the station status before the label is read.
        window.stationStatus()->refresh();
        auto *label = window.statusBar()->findChild<QLabel *>(QStringLiteral("storeStatusLabel"));
        QVERIFY(label);
        QCOMPARE(label->text(), shown);
    }

    // The operator as the History names them, and the line interfaces only while they report.
    void statusBar_operatorAndLines()
    {
        // Checks that the operator name is read from the settings store and that the line-status
        // label is shown only while it holds text.
        MainWindow window;
        window.show();
        // The settings store persists across windows, which is why the key is removed again at the
        // end of the slot.
        window.settingsStore().setValue(QStringLiteral("operatorName"), QStringLiteral("M. Weber"));
        auto *lines = window.statusBar()->findChild<QLabel *>(QStringLiteral("lineStatusLabel"));
        auto *who = window.statusBar()->findChild<QLabel *>(QStringLiteral("operatorStatusLabel"));
        QVERIFY(lines && who);
        // Read again with the heartbeat, as a name changed in the History is.
        QTRY_COMPARE_WITH_TIMEOUT(who->text(), QStringLiteral("Operator: M. Weber"), 3000);
        // The line label stays hidden until a status is set, and setting an empty string hides it
        // again.
        QVERIFY(!lines->isVisible());
        window.setLineStatus(QStringLiteral("Modbus: 1 client, MQTT: connected"));
        QVERIFY(lines->isVisible());
        QCOMPARE(lines->text(), QStringLiteral("Modbus: 1 client, MQTT: connected"));
        window.setLineStatus(QString());
        QVERIFY(!lines->isVisible());
        window.settingsStore().remove(QStringLiteral("operatorName"));
    }

    // The rows show that notice 5 and notice 130 both stop the fixture's worker, while 0x8005 only
    // sets the verdict and leaves the worker running. Only 5 and 130 raise a toast.
    void engineNotices_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<bool>("workerStopped");
        QTest::newRow("task end") << 5 << ""
                                  << "End task."
                                  << "" << true;
        QTest::newRow("timeout") << 130 << "Test timeout"
                                 << "Test timeout"
                                 << "Test timeout" << true;
        QTest::newRow("verdict") << 0x8005 << "Pressure fail"
                                 << ""
                                 << "Pressure fail" << false;
    }
    // Starts an idle controller on the fixture, sends one notice, and checks the worker, the toast
    // and the fixture's verdict text.
    void engineNotices()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(QString, toast);
        QFETCH(QString, verdict);
        QFETCH(bool, workerStopped);
        MainWindow window;
        CFixture *fixture = window.fixtureObject();
        QVERIFY(fixture);
        // The fixture must use the window's own serial worker, not a separate one.
        QCOMPARE(fixture->serial, window.serialWorker());
        fixture->startController(1); // idle: sends nothing until a run is ordered
        window.onNotify(code, text);
        // A null workThread is how a stopped worker shows in the fixture.
        QCOMPARE(fixture->workThread == nullptr, workerStopped);
        QCOMPARE(window.toastWidget()->message(), toast);
        QCOMPARE(fixture->judgeResult, verdict);
    }

    // What each notice does to the test screen.
    void screenNotices_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("runningAfter");
        QTest::newRow("judgment") << 4 << "Test pass"
                                  << "judgmentLabel"
                                  << "Test pass" << true;
        QTest::newRow("hold time") << 6 << "12"
                                   << "holdTimeLabel"
                                   << "Hold Time: 12s " << true;
        QTest::newRow("sample") << 0x8003 << "31.25"
                                << "currentPressureLabel"
                                << "Current pressure: 31.25(kPa)" << true;
        QTest::newRow("timeout") << 130 << "Test timeout"
                                 << "judgmentLabel"
                                 << "Test timeout" << false;
        QTest::newRow("stopped") << 0x8005 << "Pressure fail"
                                 << "judgmentLabel"
                                 << "" << false;
        QTest::newRow("link lost") << 129 << "gone"
                                   << "judgmentLabel"
                                   << "Link lost \u2014 not judged" << false;
        QTest::newRow("ended after a stop request") << 5 << ""
                                                    << "judgmentLabel"
                                                    << "Stopped \u2014 not judged" << true;
    }
    // Puts a run on the test screen, delivers one notice, and checks the named label, the stop
    // button, the current page and the update button.
    void screenNotices()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(QString, label);
        QFETCH(QString, shown);
        QFETCH(bool, runningAfter);
        MainWindow window;
        // The sample row expects "(kPa)" in its text, so the unit is fixed here.
        window.fixtureObject()->unitSetting = UnitSetting::kPa();
        window.pages()->setCurrentIndex(1);
        window.onNotify(0x8001, QString()); // a run starts: chart reset, screen running
        auto *stop = window.findChild<QAbstractButton *>(QStringLiteral("stopButton"));
        QVERIFY(stop && stop->isEnabled());
        window.onNotify(code, text);
        // Labels are looked up by object name, so renaming one breaks these rows.
        QCOMPARE(window.findChild<QLabel *>(label)->text(), shown);
        QCOMPARE(stop->isEnabled(), runningAfter);
        // Of all the rows, only notice 129 takes the window back to the home page.
        QCOMPARE(window.pages()->currentIndex(), code == 129 ? 0 : 1);
        // The update button is enabled exactly when the run has ended.
        QCOMPARE(window.findChild<QPushButton *>(QStringLiteral("btn_updateprogram"))->isEnabled(), !runningAfter);
    }

    // The rows show that the .kvr suffix is matched without regard to case, and that a missing
    // file, a file that is not JSON, or another suffix all fail with one error box. An empty
    // content column means no file is written at all.
    void openFromCommandLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // empty: the file does not exist
        QTest::addColumn<int>("page"); // the page shown when the record arrives
        QTest::addColumn<bool>("opens");
        const QByteArray record = R"({"fixtureName": "F", "data": [1, 2.5]})";
        QTest::newRow("record") << "run.kvr" << record << 0 << true;
        QTest::newRow("record, test screen shown") << "run.kvr" << record << 1 << true;
        QTest::newRow("upper-case suffix") << "RUN.KVR" << QByteArray(R"({"data": [1]})") << 0 << true;
        QTest::newRow("missing") << "absent.kvr" << QByteArray() << 0 << false;
        QTest::newRow("missing, test screen shown") << "absent.kvr" << QByteArray() << 1 << false;
        QTest::newRow("not JSON") << "broken.kvr" << QByteArray("not a record") << 0 << false;
        QTest::newRow("other suffix") << "notes.txt" << QByteArray("{}") << 0 << false;
    }
    // Opens a path as if it came from the command line, with dialogs captured by ScriptedPrompts,
    // and checks the remembered path, the page and either the loaded samples or the single error
    // box.
    void openFromCommandLine()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, page);
        QFETCH(bool, opens);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (!content.isEmpty()) {
            // The QFile is destroyed at the end of this block, closing the file before the window
            // reads it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        ScriptedPrompts dialogs;
        MainWindow window;
        window.setPrompts(&dialogs);
        window.pages()->setCurrentIndex(page);
        window.openFromCommandLine(path);
        // The path is remembered as the last opened one even when opening fails.
        QCOMPARE(window.settingsStore().value("lastOpenFilePath").toString(), path);
        // A successful open switches to the test screen, while a failure leaves whichever page was
        // shown.
        QCOMPARE(window.pages()->currentIndex(), opens ? 1 : page);
        if (opens) {
            QVERIFY(dialogs.boxes.isEmpty());
            QVERIFY(!window.fixtureObject()->samples().isEmpty());
            // The chart receives one point per loaded sample.
            QCOMPARE(window.testScreen()->seriesObject()->count(), window.fixtureObject()->samples().size());
        } else {
            QCOMPARE(dialogs.boxes.size(), 1);
            QCOMPARE(dialogs.boxes[0].kind, QStringLiteral("critical"));
            QCOMPARE(dialogs.boxes[0].title, QStringLiteral("Open File Error"));
        }
    }

    // The rows cover a completed upload, a failed one, and an upload with no open port. Only a
    // completed upload leaves the setup known as held on the instrument.
    void upload_reportedThroughTheStarter_data()
    {
        QTest::addColumn<int>("code"); // the upload's notice; 0: the port is not open
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("held");
        QTest::newRow("done") << int(NoticeUploadDone) << "Upload\nsuccesfully." << true;
        QTest::newRow("failed") << int(NoticeUploadFailed) << "Upload\nfailed." << false;
        // The first frame's write fails at once and ends the upload inside its start.
        QTest::newRow("no port") << 0 << "Upload\nfailed." << false;
    }
    // Starts an upload through the RunStarter and, when a port is open, ends it with the row's
    // notice. Every row must then end with no upload, no worker thread, the row's toast and the
    // upload button enabled again.
    void upload_reportedThroughTheStarter()
    {
        QFETCH(int, code);
        QFETCH(QString, toast);
        QFETCH(bool, held);
        PtyPair pty;
        MainWindow window;
        // Row 0 leaves the port closed, so the upload ends inside upload() itself.
        if (code != 0)
            window.onNotify(2, pty.slaveName());
        RunStarter *starter = window.runStarter();
        QVERIFY(starter);
        starter->setSetup(QStringLiteral("V"), TestParameters(), UnitSetting::kPa());
        QVERIFY(starter->upload());
        auto *upload = window.findChild<QPushButton *>(QStringLiteral("btn_tpConfigure"));
        if (code != 0) {
            QVERIFY(!upload->isEnabled()); // one upload at a time
            // Emitted as the fixture's own notice, the way the fixture reports the upload's end.
            emit window.fixtureObject()->notice(code, QString());
        }
        QVERIFY(!starter->isUploading());
        QVERIFY(!window.fixtureObject()->workThread);
        QCOMPARE(window.toastWidget()->message(), toast);
        QCOMPARE(starter->held().isKnown(), held);
        QVERIFY(upload->isEnabled());
    }

    // A start on an instrument not known to hold the setup: the screen runs and
    // says so while the setup goes out; Stop ends it with nothing started.
    void stopDuringThePreStartUpload_startsNothing()
    {
        // Clicks start on an instrument that holds no known setup, so the start first uploads the
        // setup. It then presses Stop during that upload and checks that no test was ever started.
        PtyPair pty; // takes the upload, never answers
        MainWindow window;
        window.show();
        window.onNotify(2, pty.slaveName());
        QVERIFY(window.serialWorker()->isOpen());
        // Sets the setup that the start must first send out.
        window.runStarter()->setSetup(QStringLiteral("V"), TestParameters { 30, 27, 5, -30, -27, 5 }, UnitSetting::kPa());
        window.pages()->setCurrentIndex(1);
        // A previous curve is shown on the screen, so the test can check that a new start clears
        // it.
        window.fixtureObject()->setSamples({ 1.0f, 2.0f }); // the last run, still shown
        window.testScreen()->replay(window.fixtureObject()->samples());
        // Records every notice the fixture emits from here on, for the check at the end.
        NoticeSpy notices(window.fixtureObject(), &CFixture::notice);
        QTest::mouseClick(window.findChild<QAbstractButton *>(QStringLiteral("pressureBtn")), Qt::LeftButton);

        auto *stop = window.findChild<QAbstractButton *>(QStringLiteral("stopButton"));
        auto *label = window.findChild<QLabel *>(QStringLiteral("judgmentLabel"));
        // The start waits on the upload: the stop button is live, the chart is cleared and the
        // update button is locked.
        QVERIFY(window.runStarter()->isStartPending());
        QVERIFY(stop->isEnabled());
        QCOMPARE(label->text(), QStringLiteral("Uploading\u2026"));
        QCOMPARE(window.testScreen()->seriesObject()->count(), 0);
        QVERIFY(!window.findChild<QPushButton *>(QStringLiteral("btn_updateprogram"))->isEnabled());
        QVERIFY(!pty.read(1000, 20).isEmpty()); // the opening upload frame went out

        // Stopping aborts the upload. It reports "Upload failed" and clears the judgment label.
        QTest::mouseClick(stop, Qt::LeftButton);
        QVERIFY(!window.runStarter()->isUploading());
        QVERIFY(!window.fixtureObject()->workThread);
        QVERIFY(!stop->isEnabled());
        QCOMPARE(label->text(), QString());
        QCOMPARE(window.toastWidget()->message(), QStringLiteral("Upload\nfailed."));
        QVERIFY(window.findChild<QPushButton *>(QStringLiteral("btn_updateprogram"))->isEnabled());
        // No test-started notice may have been emitted at any point.
        for (const QList<QVariant> &n : notices)
            QVERIFY(n[0].toInt() != NoticeTestStarted);
    }

    // After a loss the home page says the run was not judged until its curve is looked at.
    void linkLostMidRun_homeSaysSoUntilTheScreenIsOpened_data()
    {
        QTest::addColumn<bool>("byStart"); // cleared by a new start instead of the button
        QTest::newRow("opened") << false;
        QTest::newRow("started again") << true;
    }
    // Loses the link mid-run and checks the home page's run notice. It also checks that a timeout
    // notice arriving afterwards does not replace the "not judged" text, and that the notice hides
    // on either a new start or a click on showRunButton.
    void linkLostMidRun_homeSaysSoUntilTheScreenIsOpened()
    {
        QFETCH(bool, byStart);
        MainWindow window;
        window.show();
        window.fixtureObject()->unitSetting = UnitSetting::kPa();
        window.pages()->setCurrentIndex(1);
        window.onNotify(NoticeTestStarted, QString());
        window.onNotify(NoticeSample, QStringLiteral("12.5"));
        window.onNotify(NoticeLinkLost, QStringLiteral("gone"));
        // The loss sends the window home, where the notice label tells the operator the run was
        // not judged.
        QCOMPARE(window.pages()->currentIndex(), 0);
        auto *notice = window.findChild<QLabel *>(QStringLiteral("runNoticeLabel"));
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->text(), QStringLiteral("Link lost \u2014 not judged"));
        // The run's own end for want of pressure, queued before its worker was stopped.
        window.onNotify(NoticeTimeout, QStringLiteral("Test timeout"));
        // The judgment keeps the link-loss text even though a timeout notice arrived later.
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("judgmentLabel"))->text(),
            QStringLiteral("Link lost \u2014 not judged"));
        if (byStart) {
            window.onNotify(NoticeTestStarted, QString());
        } else {
            QTest::mouseClick(
                window.findChild<QPushButton *>(QStringLiteral("showRunButton")), Qt::LeftButton);
            QCOMPARE(window.pages()->currentIndex(), 1);
            // Opening the screen shows the single sample received before the loss.
            QCOMPARE(window.testScreen()->seriesObject()->count(), 1); // the curve is still there
        }
        QVERIFY(!notice->isVisible());
    }

    // Checks that closing with an idle controller succeeds at once and tears everything down. The
    // fixture, serial worker and toast pointers must become null, and the heartbeat timer id must
    // become -1.
    void close_endsTheWorkerAndToastInOrder()
    {
        MainWindow window;
        window.show();
        window.fixtureObject()->startController(1);
        QVERIFY(window.close());
        QVERIFY(!window.fixtureObject());
        QVERIFY(!window.serialWorker());
        QVERIFY(!window.toastWidget());
        QCOMPARE(window.heartbeatTimerId(), -1);
    }

    // Without a controller to end it, a stopped run ends only by the close's
    // own bound: the window still closes, and the event loop ran meanwhile.
    void closeDuringRun_asksAndOnYesClosesWithinTheBound_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("no keeps the run") << false;
        QTest::newRow("yes stops and closes") << true;
    }
    // Closes during a run with a scripted answer to the question box. "No" must leave the window
    // open and running, even past CloseWaitMs. "Yes" sends a single stop request and then closes
    // by itself within CloseWaitMs, without a second question.
    void closeDuringRun_asksAndOnYesClosesWithinTheBound()
    {
        QFETCH(bool, answer);
        MainWindow window;
        ScriptedPrompts dialogs;
        // The one scripted answer to the close question.
        dialogs.questionAnswers = { answer };
        window.setPrompts(&dialogs);
        window.show();
        window.onNotify(NoticeTestStarted, QString());
        QSignalSpy closed(&window, &MainWindow::closed);
        NoticeSpy stopRequests(window.fixtureObject(), &CFixture::notice);
        QVERIFY(closed.isValid());

        // The first close is refused while the window asks the question.
        QVERIFY(!window.close()); // never at once during a run
        QCOMPARE(dialogs.boxes.size(), 1);
        QCOMPARE(dialogs.boxes[0].kind, QStringLiteral("question"));
        QCOMPARE(dialogs.boxes[0].text, QStringLiteral("A test is running. Stop it and close?"));
        QVERIFY(window.isVisible());
        if (!answer) {
            QVERIFY(stopRequests.isEmpty());
            QVERIFY(window.runGoing());
            // Waits past the close bound to show that a "no" does not close the window later
            // either.
            QTest::qWait(MainWindow::CloseWaitMs + 300);
            QVERIFY(window.isVisible());
            QVERIFY(closed.isEmpty());
            // Ends the run with stop and task-end notices before the slot returns.
            window.onNotify(NoticeTestStopped, QString());
            window.onNotify(NoticeTaskEnd, QString());
            return;
        }
        // "Yes" emits exactly one notice, a stop request.
        QCOMPARE(stopRequests.count(), 1);
        QCOMPARE(stopRequests[0][0].toInt(), int(NoticeTestStopped));

        // Counts 100 ms ticks while the close waits. At least 8 ticks means the event loop kept
        // running for roughly 800 ms instead of being blocked.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(100);
        QElapsedTimer waited;
        waited.start();
        // A second close during the wait must not ask again.
        QVERIFY(!window.close()); // asked once only
        QCOMPARE(dialogs.boxes.size(), 1);
        // The closed signal must arrive within CloseWaitMs plus a margin, and the elapsed check
        // below bounds it more tightly.
        QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, MainWindow::CloseWaitMs + 1000);
        QVERIFY2(
            waited.elapsed() <= MainWindow::CloseWaitMs + 200, qPrintable(QString::number(waited.elapsed())));
        QVERIFY2(ticks >= 8, qPrintable(QString::number(ticks))); // the loop ran while the run was ending
        QVERIFY(!window.isVisible());
        QVERIFY(!window.serialWorker());
        QVERIFY(!window.runGoing());
    }

    // Destroys a window while its search is blocked on a port that never answers. The window's
    // destruction must wait for the search, so the search thread object is gone, not left running,
    // once the window is destroyed.
    void destroyedWhileSearching_waitsForTheSearch()
    {
        PtyPair silent; // opens, never answers: the search waits on it
        // Installs providers, one listing only the silent port and one listing none.
        ProviderGuard onlySilent(
            [&silent] { return QStringList { silent.slaveName() }; }, [] { return QStringList(); });
        // The longer timing keeps the search running while the window is destroyed. The usual
        // timing is restored at the end of the slot.
        SearchThread::setTimingForTest(300, 10);
        // The QPointer becomes null when the SearchThread object is deleted, which the check after
        // the block relies on.
        QPointer<SearchThread> search;
        {
            MainWindow window;
            window.searchDevice();
            search = window.findChild<SearchThread *>();
            QVERIFY(search && search->isRunning());
            // A second search request while one is running must not create a second SearchThread
            // child.
            window.searchDevice(); // a tick while the search runs starts no second one
            QCOMPARE(window.findChildren<SearchThread *>().size(), 1);
        } // a search thread deleted while running would abort here
        QVERIFY(search.isNull());
        SearchThread::setTimingForTest(100, 10);
    }
};

// Creates the application object that the widgets need and runs every slot. The moc include that
// follows is required because this file declares a Q_OBJECT class.
QTEST_MAIN(MainWindowTest)
#include "mainwindowtest.moc"
