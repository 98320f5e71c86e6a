#include "copytree.h"
#include "cprotocols.h"
#include "customwidget.h"
#include "homepaths.h"
#include "mainwindow.h"
#include "portlist.h"
#include "ptypair.h"
#include "scriptedprompts.h"
#include "searchthread.h"
#include "simulatedinstrument.h"
#include "telvo.h"

#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace
{
bool isHeartbeat(const QByteArray &frame)
{
    CProtocols codec;
    return frame == CProtocols::bytes(codec.pack(CMD_LINK));
}
// The search's probe: a link frame that names a port.
bool isProbe(const QByteArray &frame)
{
    CProtocols codec;
    const ProtocolFrame f = codec.fromByteArray(frame);
    return f.command == CMD_LINK && !isHeartbeat(frame);
}
} // namespace

// An upload clicked at any moment after the window has reported the
// connection goes through whole, and the link keeps one heartbeat per tick.
class ConnectUploadTest : public QObject
{
    Q_OBJECT
    QTemporaryDir files;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QVERIFY(copyTree(QStringLiteral(KVR_SHIPPED_DIR), files.path()));
        HomePaths::setBaseDir(files.path());
    }

    void uploadAfterConnecting_goesThroughWhole_data()
    {
        QTest::addColumn<int>("delayMs");
        // Found by the search, or reopened by the heartbeat after a loss (the
        // port then has to echo the probe while the upload may be starting).
        QTest::addColumn<bool>("reopened");
        for (int ms = 0; ms <= 1000; ms += 50)
            QTest::newRow(qPrintable(QStringLiteral("%1 ms").arg(ms))) << ms << false;
        for (int ms = 0; ms <= 1000; ms += 100)
            QTest::newRow(qPrintable(QStringLiteral("reopened, %1 ms").arg(ms))) << ms << true;
    }
    void uploadAfterConnecting_goesThroughWhole()
    {
        QFETCH(int, delayMs);
        QFETCH(bool, reopened);
        SimOptions options;
        options.stableLink = true;
        SimulatedInstrument sim(options);
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        // Terminals that never answer ahead of the instrument make the search take a while.
        PtyPair silent[3];
        QStringList ports;
        for (const PtyPair &pty : silent)
            ports << pty.slaveName();
        ports << sim.portName();
        qputenv(PortList::EnvironmentVariable, ports.join(QLatin1Char(',')).toLatin1());
        ScriptedPrompts dialogs;
        MainWindow window;
        window.setPrompts(&dialogs);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *list = window.findChild<QListWidget *>(QStringLiteral("listWidget"));
        QVERIFY(list);
        const QList<QListWidgetItem *> found = list->findItems(QStringLiteral("Valve V20"), Qt::MatchExactly);
        QCOMPARE(found.size(), 1);
        list->setCurrentItem(found[0]);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found[0]).center());
        auto *upload = window.findChild<QPushButton *>(QStringLiteral("btn_tpConfigure"));
        QVERIFY(upload);

        // As at start-up: the search a second after the window shows, with the heartbeat running.
        QSignalSpy link(window.serialWorker(), &Telvo::notice);
        QTimer::singleShot(1000, &window, &MainWindow::searchDevice);
        QTRY_VERIFY_WITH_TIMEOUT(!link.isEmpty() && link.last()[0].toInt() == 1, 10000);
        if (reopened) {
            link.clear();
            sim.vanish(300);
            QTRY_VERIFY_WITH_TIMEOUT(!link.isEmpty(), 5000);
            QCOMPARE(link[0][0].toInt(), 129);
            QTRY_VERIFY_WITH_TIMEOUT(link.last()[0].toInt() == 1, 8000);
        }
        QTest::qWait(delayMs);
        QTest::mouseClick(upload, Qt::LeftButton);

        // Nine answered steps take a fraction of a second; the bound only
        // keeps a loaded machine from passing for a stalled dialogue.
        QTRY_COMPARE_WITH_TIMEOUT(
            window.toastWidget()->message(), QStringLiteral("Upload\nsuccesfully."), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(sim.uploaded().complete, 2000);
        QCOMPARE(sim.uploaded().fixtureName, QStringLiteral("Valve V20"));

        // Afterwards one heartbeat per 2 s tick, not two: the times the
        // instrument's count of them went up, looked at every 20 ms.
        const auto heartbeats = [&sim] {
            const QList<QByteArray> frames = sim.hostFrames();
            return int(std::count_if(frames.begin(), frames.end(), isHeartbeat));
        };
        QList<qint64> beats;
        QElapsedTimer clock;
        clock.start();
        for (int seen = heartbeats(); clock.elapsed() < 4500;) {
            QTest::qWait(20);
            const int now = heartbeats();
            for (; seen < now; ++seen)
                beats.append(clock.elapsed());
        }
        QVERIFY2(beats.size() >= 2, qPrintable(QString::number(beats.size())));
        for (int i = 1; i < beats.size(); ++i)
            QVERIFY2(beats[i] - beats[i - 1] > 1500,
                qPrintable(QStringLiteral("heartbeats %1 ms apart").arg(beats[i] - beats[i - 1])));
        qunsetenv(PortList::EnvironmentVariable);
    }

    // The start-up search may come after the first tick has already found and
    // opened the port (a slow start): it must leave the connected link alone.
    void searchWhileConnected_leavesTheLinkAlone()
    {
        SimOptions options;
        options.stableLink = true;
        SimulatedInstrument sim(options);
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        qputenv(PortList::EnvironmentVariable, sim.portName().toLatin1());
        ScriptedPrompts dialogs;
        MainWindow window;
        window.setPrompts(&dialogs);
        QSignalSpy link(window.serialWorker(), &Telvo::notice);
        window.searchDevice();
        QTRY_VERIFY_WITH_TIMEOUT(!link.isEmpty() && link.last()[0].toInt() == 1, 10000);
        const auto searching = [&window] {
            const QList<SearchThread *> searches = window.findChildren<SearchThread *>();
            return std::any_of(
                searches.begin(), searches.end(), [](SearchThread *s) { return s->isRunning(); });
        };
        // The search that connected has ended (after its pause).
        QTRY_VERIFY_WITH_TIMEOUT(!searching(), 5000);
        const int probes = sim.hostFrames().size();

        // The instrument also under the name its link points at, as a port
        // list may give it twice.
        const QString target = QFileInfo(sim.portName()).symLinkTarget();
        qputenv(PortList::EnvironmentVariable, (sim.portName() + QLatin1Char(',') + target).toLatin1());
        window.searchDevice();
        QTRY_VERIFY_WITH_TIMEOUT(!searching(), 20000);
        QTest::qWait(100); // a search's last notice is queued
        QVERIFY(window.serialWorker()->isOpen());
        const QList<QByteArray> frames = sim.hostFrames().mid(probes);
        QVERIFY2(std::none_of(frames.begin(), frames.end(), [](const QByteArray &f) { return isProbe(f); }),
            "a probe reached the connected instrument");
        QVERIFY(window.toastWidget()->message() != QStringLiteral("No available\ndevice."));
        qunsetenv(PortList::EnvironmentVariable);
    }
};

QTEST_MAIN(ConnectUploadTest)
#include "connectuploadtest.moc"
