#include "customwidget.h"
#include "mainwindow.h"
#include "portlist.h"
#include "providerguard.h"
#include "simulatedinstrument.h"
#include "telvo.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <atomic>

// The window finds the simulated instrument through KVR_EXTRA_PORTS, as an
// operator's machine finds a bridged one, and keeps the link through a loss.
class EndToEndTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void window_findsSimulator_keepsLinkAlive_andRecoversOnSameName()
    {
        SimulatedInstrument sim;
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
        QTRY_VERIFY_WITH_TIMEOUT(link.count() >= 3, 8000);
        QCOMPARE(link[1][0].toInt(), 128);
        QCOMPARE(link[2][0].toInt(), 128); // a tick later, again
        QTRY_COMPARE_WITH_TIMEOUT(
            window.toastWidget()->message(), QStringLiteral("No available\ndevice."), 3000);

        // Back on the same name: the heartbeat reopens it without a new search.
        // (The simulator waits until the kernel hands its pty number out again,
        // which takes longer while other programs open terminals.)
        QTRY_VERIFY_WITH_TIMEOUT(sim.isPresent(), 30000);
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
