#include "mainwindow.h"
#include "cfixture.h"
#include "cprotocols.h"
#include "customwidget.h"
#include "portlist.h"
#include "providerguard.h"
#include "ptypair.h"
#include "searchthread.h"
#include "telvo.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

class MainWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        PortList::setProviderForTest([] { return QStringList(); });
        SearchThread::setTimingForTest(100, 10);
    }

    void construction_setsTitleSizesAndResetsPaths()
    {
        {
            QSettings stale;
            stale.setValue(QStringLiteral("lastOpenFilePath"), QStringLiteral("/somewhere/else"));
        }
        MainWindow window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Vandor 1.0.2"));
        QCOMPARE(window.minimumSize(), QSize(800, 600));
        QCOMPARE(window.size(), QSize(1280, 720));
        QCOMPARE(window.pages()->count(), 2);
        QVERIFY(window.heartbeatTimerId() > 0);
        for (const char *key : { "lastOpenFilePath", "lastSaveFilePath", "lastPicFilePath" })
            QCOMPARE(window.settingsStore().value(QLatin1String(key)).toString(), DefaultDocumentsPath);
        QVERIFY(DefaultDocumentsPath.endsWith(QLatin1Char('/')));
    }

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

    void heartbeat_sendsOneLinkFrameEvery2s_andNoneWhenStopped()
    {
        PtyPair pty;
        MainWindow window;
        window.show();
        window.onNotify(2, pty.slaveName()); // as if the search had found it
        QVERIFY(window.serialWorker()->isOpen());
        QCOMPARE(window.toastWidget()->message(), QStringLiteral("Connected\n successfully."));

        const QByteArray beat = QByteArray::fromHex("FEFF04800B00000000000000000000008F00FCFF");
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 4500) {
            QTest::qWait(50);
            got += pty.read(0);
        }
        QCOMPARE(got, beat + beat);

        window.killTimer(window.heartbeatTimerId());
        QTest::qWait(2500);
        QCOMPARE(pty.read(0), QByteArray());
    }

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

    void linkLost_stopsTheWorkerAndShowsHome()
    {
        PtyPair pty;
        MainWindow window;
        window.show();
        window.onNotify(2, pty.slaveName());
        window.pages()->setCurrentIndex(1);
        window.onNotify(129, QStringLiteral("Error: gone"));
        QVERIFY(!window.serialWorker()->isOpen());
        QCOMPARE(window.serialWorker()->portName(), pty.slaveName());
        QCOMPARE(window.pages()->currentIndex(), 0);
        QCOMPARE(window.toastWidget()->message(), QStringLiteral("Lost connection."));
        // The next tick reopens the remembered port instead of searching.
        window.keepHeart2Device();
        QVERIFY2(window.serialWorker()->isOpen(), qPrintable(window.serialWorker()->port()->errorString()));
    }

    void engineNotices_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<bool>("workerStopped");
        QTest::newRow("upload done") << 3 << "upload ok"
                                     << "Upload\nsuccesfully."
                                     << "" << true;
        QTest::newRow("upload failed") << 131 << "upload failed"
                                       << "Upload\nfailed."
                                       << "" << true;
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
        QCOMPARE(fixture->serial, window.serialWorker());
        fixture->startController(1); // idle: sends nothing until a run is ordered
        window.onNotify(code, text);
        QCOMPARE(fixture->workThread == nullptr, workerStopped);
        QCOMPARE(window.toastWidget()->message(), toast);
        QCOMPARE(fixture->judgeResult, verdict);
    }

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

    void destroyedWhileSearching_waitsForTheSearch()
    {
        PtyPair silent; // opens, never answers: the search waits on it
        ProviderGuard onlySilent(
            [&silent] { return QStringList { silent.slaveName() }; }, [] { return QStringList(); });
        SearchThread::setTimingForTest(300, 10);
        QPointer<SearchThread> search;
        {
            MainWindow window;
            window.searchDevice();
            search = window.findChild<SearchThread *>();
            QVERIFY(search && search->isRunning());
            window.searchDevice(); // a tick while the search runs starts no second one
            QCOMPARE(window.findChildren<SearchThread *>().size(), 1);
        } // a search thread deleted while running would abort here
        QVERIFY(search.isNull());
        SearchThread::setTimingForTest(100, 10);
    }
};

QTEST_MAIN(MainWindowTest)
#include "mainwindowtest.moc"
