/*
 * Runs a LinkKeeper against a simulated instrument and checks that it finds the port, beats once a
 * period, reopens the port after the instrument vanishes and stops beating when stopped.
 * Heartbeats are counted by matching the simulator's recorded host frames against the packed
 * CMD_LINK bytes.
 */
#include "cprotocols.h"
#include "engine/notices.h"
#include "linkkeeper.h"
#include "portlist.h"
#include "searchthread.h"
#include "simulatedinstrument.h"
#include "telvo.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

// The link kept alive without a window: found, beaten once a period, and
// taken up again after the instrument has been away.
class LinkKeeperTest : public QObject
{
    Q_OBJECT

    static int heartbeatsIn(const QList<QByteArray> &frames)
    {
        CProtocols codec;
        // A frame counts as a heartbeat only if it equals, byte for byte, a freshly packed
        // CMD_LINK command.
        const QByteArray beat = CProtocols::bytes(codec.pack(CMD_LINK));
        return int(std::count(frames.begin(), frames.end(), beat));
    }

private slots:
    void initTestCase()
    {
        SearchThread::setTimingForTest(100, 10);
        Telvo::setEchoTimeoutForTest(500);
    }
    void cleanupTestCase() { PortList::setProviderForTest({}); }

    void findsBeatsAndReopens()
    {
        SimulatedInstrument sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        const QString port = sim.portName();
        PortList::setProviderForTest([port] { return QStringList { port }; });

        Telvo serial;
        serial.setReadSize(20);
        QSignalSpy connected(&serial, &Telvo::notice);
        LinkKeeper keeper(&serial);
        keeper.setHeartbeatForTest(200);
        QSignalSpy reports(&keeper, &LinkKeeper::notice);
        keeper.start();
        QTRY_VERIFY_WITH_TIMEOUT(serial.isOpen(), 5000);
        QCOMPARE(reports.first().at(0).toInt(), int(NoticeDeviceFound));
        QCOMPARE(connected.first().at(0).toInt(), int(NoticeConnected));

        // One heartbeat a period, never two.
        const int before = heartbeatsIn(sim.hostFrames());
        // With a 200 ms heartbeat, 1100 ms holds about five beats; 4 to 6 allows for the window's
        // edges falling between beats, while two per period would give about ten.
        QTest::qWait(1100);
        const int beats = heartbeatsIn(sim.hostFrames()) - before;
        QVERIFY2(beats >= 4 && beats <= 6, qPrintable(QString::number(beats)));

        // Away and back on the same name: the port is reopened and echoes again.
        connected.clear();
        // The instrument is away for 600 ms: the port must first close, then reopen with its echo
        // answered, and a fresh NoticeConnected must follow.
        sim.vanish(600);
        QTRY_VERIFY_WITH_TIMEOUT(!serial.isOpen(), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(serial.isOpen() && !serial.awaitingEcho(), 8000);
        QTRY_VERIFY_WITH_TIMEOUT(!connected.isEmpty() && connected.last().at(0).toInt() == NoticeConnected, 3000);

        keeper.stop();
        QVERIFY(!keeper.isRunning());
        const int stopped = heartbeatsIn(sim.hostFrames());
        // The count taken at stop must not grow over the next 500 ms, more than two heartbeat
        // periods.
        QTest::qWait(500);
        QCOMPARE(heartbeatsIn(sim.hostFrames()), stopped);
    }
};

QTEST_GUILESS_MAIN(LinkKeeperTest)
#include "linkkeepertest.moc"
