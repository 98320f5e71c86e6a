/*
 * Drives a Telvo serial link against a pseudo-terminal pair: the test holds the peer end and Telvo
 * opens the slave name. Spies on the notice signal check the codes seen here: 1 on a successful
 * start or echoed reopen, 128 when a start or reopen fails, and 129 when a write finds the link
 * gone. Spies on postdata check received frames. Tests that start a port set a read size of 20
 * first, the length pressureFrame builds, and received blocks are matched by the sequence number
 * pressureFrame stamps and seqOf reads back.
 */
#include "telvo.h"
#include "assistthread.h"
#include "cprotocols.h"
#include "ptypair.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

namespace
{
// Builds a 20-byte frame: head bytes at 0-1, the command low byte first at 2-3, 11 at 4, the
// sequence low byte first at 5-6, zeros through 15, a 16-bit sum at 16-17 and tail bytes at 18-19.
// The sum adds fixed constants to the two sequence bytes. For seq 300 (bytes 0x2C, 0x01) it is 3 +
// 128 + 11 + 44 + 1 = 187, so byte 16 is 0xBB and byte 17 is 0.
QByteArray pressureFrame(quint16 seq)
{
    QByteArray f(20, '\0');
    f[0] = char(0xFA);
    f[1] = char(0xFF);
    f[2] = char(CMD_PRESSURE & 0xFF);
    f[3] = char(CMD_PRESSURE >> 8);
    f[4] = 11;
    f[5] = char(seq & 0xFF);
    f[6] = char(seq >> 8);
    int sum = 0x03 + 0x80 + 11 + quint8(f[5]) + quint8(f[6]);
    f[16] = char(sum & 0xFF);
    f[17] = char(sum >> 8);
    f[18] = char(0xFB);
    f[19] = char(0xFF);
    return f;
}
// Reads the sequence number back from bytes 5-6, low byte first. Each byte is cast to quint8
// first, so a byte above 0x7F is not sign-extended into the high bits.
quint16 seqOf(const QByteArray &f)
{
    return quint16(quint8(f[5]) | (quint8(f[6]) << 8));
}
} // namespace

class TelvoTest : public QObject
{
    Q_OBJECT
private slots:
    // Code 1 and the success text come from the first start. The checks after it read the settings
    // back from the opened QSerialPort, both baud directions included.
    void start_appliesInstrumentSettingsAndReportsConnected()
    {
        PtyPair pty;
        QVERIFY(pty.isValid());
        Telvo telvo;
        telvo.setReadSize(20);
        QSignalSpy notices(&telvo, &Telvo::notice);
        QVERIFY(notices.isValid());
        telvo.start(pty.slaveName());
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices[0][0].toInt(), 1);
        QCOMPARE(notices[0][1].toString(), QStringLiteral("start telvo succeed."));
        QSerialPort *port = telvo.port();
        QCOMPARE(port->baudRate(QSerialPort::Input), 250000);
        QCOMPARE(port->baudRate(QSerialPort::Output), 250000);
        QCOMPARE(port->dataBits(), QSerialPort::Data8);
        QCOMPARE(port->stopBits(), QSerialPort::TwoStop);
        QCOMPARE(port->parity(), QSerialPort::NoParity);
        QCOMPARE(port->flowControl(), QSerialPort::NoFlowControl);
        QCOMPARE(telvo.portName(), pty.slaveName());

        // A second start on the open port cannot open it again.
        telvo.start(pty.slaveName());
        // The failed second start is a separate notice with code 128, so the spy then holds two
        // entries.
        QCOMPARE(notices.count(), 2);
        QCOMPARE(notices[1][0].toInt(), 128);
        QCOMPARE(notices[1][1].toString(), QStringLiteral("start telvo fatel!"));
    }

    void start_onMissingPort_reportsNoDevice()
    {
        Telvo telvo;
        QSignalSpy notices(&telvo, &Telvo::notice);
        // A path that does not exist gives code 128 and leaves portName empty, unlike stop, which
        // keeps the name.
        telvo.start(QStringLiteral("/dev/nonexistent-kvr"));
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices[0][0].toInt(), 128);
        QVERIFY(telvo.portName().isEmpty());
    }

    void writeData_reachesThePeer()
    {
        PtyPair pty;
        Telvo telvo;
        telvo.setReadSize(20);
        telvo.start(pty.slaveName());
        // The heartbeat is the CMD_LINK frame packed with no payload; it must reach the peer byte
        // for byte.
        const QByteArray heartbeat = CProtocols::bytes(CProtocols().pack(CMD_LINK));
        telvo.writeData(heartbeat);
        QCOMPARE(pty.read(1000, 20), heartbeat);
    }

    void writeData_onClosedPort_reportsOneLinkLost()
    {
        Telvo telvo;
        QSignalSpy notices(&telvo, &Telvo::notice);
        // writeData on a never-started port makes the port log a warning. ignoreMessage both
        // expects this warning and keeps it from failing the test, and the notice carries code
        // 129.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("device not open"));
        telvo.writeData(QByteArray(20, '\0'));
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices[0][0].toInt(), 129);
        QVERIFY(notices[0][1].toString().startsWith("Error: Operation time out or an error occurred,"));
    }

    // A writer that keeps going after the line is gone, as the heartbeat and a run do.
    void lostLink_isReportedOnceUntilReopened_data()
    {
        QTest::addColumn<bool>("unplug");
        QTest::newRow("peer vanishes") << true;
        QTest::newRow("port stopped") << false;
    }
    void lostLink_isReportedOnceUntilReopened()
    {
        QFETCH(bool, unplug);
        auto pty = std::make_unique<PtyPair>();
        Telvo telvo;
        telvo.setReadSize(20);
        QSignalSpy notices(&telvo, &Telvo::notice);
        QVERIFY(notices.isValid());
        // Counts only code-129 notices, so the start notice with code 1 stays out of the tally.
        const auto lost = [&notices] {
            return std::count_if(
                notices.begin(), notices.end(), [](const QList<QVariant> &n) { return n[0].toInt() == 129; });
        };
        const QByteArray heartbeat = CProtocols::bytes(CProtocols().pack(CMD_LINK));
        telvo.start(pty->slaveName());
        // There are two ways to lose the link. Closing the peer end means Telvo must notice on its
        // own and close. Stopping the port makes each write hit a closed device and log the
        // warning ignored below.
        if (unplug) {
            pty->close();
            QTRY_VERIFY_WITH_TIMEOUT(!telvo.isOpen(), 2000);
        } else {
            telvo.stop();
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("device not open"));
        }
        // Ten writes on a lost link must yield one loss notice, not ten.
        for (int i = 0; i < 10; ++i)
            telvo.writeData(heartbeat);
        QCOMPARE(lost(), 1);

        // Opened again: the next loss is news again.
        pty = std::make_unique<PtyPair>();
        // stop comes before the second start so that start does not meet an already open port. In
        // the unplug row the port is already closed.
        telvo.stop();
        telvo.start(pty->slaveName());
        QVERIFY(telvo.isOpen());
        telvo.writeData(heartbeat);
        // A write on the fresh link succeeds, so the count stays 1. The next stop and two writes
        // then add exactly one more.
        QCOMPARE(lost(), 1);
        telvo.stop();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("device not open"));
        telvo.writeData(heartbeat);
        telvo.writeData(heartbeat);
        QCOMPARE(lost(), 2);
    }

    void receivedStream_arrivesWholeAndInOrder_data()
    {
        QTest::addColumn<int>("framesPerWrite");
        QTest::addColumn<bool>("garbage");
        QTest::addColumn<bool>("cutEverywhere");
        QTest::newRow("one per write") << 1 << false << false;
        QTest::newRow("several per write") << 7 << false << false;
        QTest::newRow("garbage between") << 3 << true << false;
        QTest::newRow("cut at every byte boundary") << 3 << false << true;
    }
    void receivedStream_arrivesWholeAndInOrder()
    {
        QFETCH(int, framesPerWrite);
        QFETCH(bool, garbage);
        QFETCH(bool, cutEverywhere);
        PtyPair pty;
        Telvo telvo;
        telvo.setReadSize(20);
        QSignalSpy blocks(&telvo, &Telvo::postdata);
        telvo.start(pty.slaveName());

        quint16 seq = 0;
        // With cuts, the number of writes is one less than the chunk length, and write w splits
        // its chunk after w + 1 bytes, so every interior byte boundary is tried once. With 3
        // frames per write the chunk is 60 bytes, giving 59 writes cut after 1 to 59 bytes and 177
        // frames in all. Without cuts 20 writes are made.
        int writes = cutEverywhere ? 20 * framesPerWrite - 1 : 20;
        for (int w = 0; w < writes; ++w) {
            QByteArray chunk;
            for (int i = 0; i < framesPerWrite; ++i) {
                // In the garbage row three stray bytes precede each frame. They must be skipped
                // without losing the frame behind them.
                if (garbage)
                    chunk.append("\x01\xFA\x33", 3);
                chunk.append(pressureFrame(seq++));
            }
            if (cutEverywhere) {
                const int cut = w + 1;
                pty.write(chunk.left(cut));
                // The short waits give the reader a chance to see each piece as a separate arrival
                // rather than one merged read.
                QTest::qWait(2);
                pty.write(chunk.mid(cut));
            } else {
                pty.write(chunk);
            }
            QTest::qWait(2);
        }
        // Each frame must become one postdata block. The count must reach seq, the number of
        // frames sent, and block i must carry sequence i, so a dropped, doubled or reordered frame
        // fails.
        QTRY_COMPARE_WITH_TIMEOUT(blocks.count(), int(seq), 5000);
        for (int i = 0; i < blocks.count(); ++i)
            QCOMPARE(seqOf(blocks[i][0].toByteArray()), quint16(i));
    }

    void writingWhileReceiving_keepsTheLink()
    {
        // The port's write wait can take bytes its read notifier then misses;
        // that must not be taken for a vanished adapter.
        PtyPair pty;
        Telvo telvo;
        telvo.setReadSize(20);
        QSignalSpy notices(&telvo, &Telvo::notice);
        QSignalSpy blocks(&telvo, &Telvo::postdata);
        telvo.start(pty.slaveName());
        const QByteArray heartbeat = CProtocols::bytes(CProtocols().pack(CMD_LINK));
        quint16 seq = 0;
        // 200 rounds of three frames send 600 frames in all, and each round is paired with one
        // queued heartbeat write.
        for (int round = 0; round < 200; ++round) {
            QByteArray chunk;
            for (int i = 0; i < 3; ++i)
                chunk += pressureFrame(seq++);
            // As from a worker thread: the write is queued and may be handled in
            // the same turn of the event loop as the port's read notification.
            QMetaObject::invokeMethod(
                &telvo, "writeData", Qt::QueuedConnection, Q_ARG(QByteArray, heartbeat));
            pty.write(chunk);
            QTest::qWait(1);
            // Reads from the peer side with no wait, taking the heartbeats Telvo has written off
            // the pair.
            pty.read(0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(blocks.count(), int(seq), 5000);
        QCOMPARE(notices.count(), 1); // only the start
        QVERIFY(telvo.isOpen());
        for (int i = 0; i < blocks.count(); ++i)
            QCOMPARE(seqOf(blocks[i][0].toByteArray()), quint16(i));
    }

    // The window waits for this when it closes, lets the updater have the
    // port or loses the link: the reader's wait must not hold it up.
    void stop_endsTheAssistThreadAtOnce()
    {
        PtyPair pty;
        Telvo telvo;
        telvo.setReadSize(20);
        telvo.start(pty.slaveName());
        // start creates an AssistThread child; after stop none may remain.
        QVERIFY(telvo.findChild<AssistThread *>());
        QElapsedTimer timer;
        timer.start();
        telvo.stop();
        // stop must return in under 200 ms, and the elapsed time is printed on failure.
        QVERIFY2(timer.elapsed() < 200, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!telvo.isOpen());
        QVERIFY(!telvo.findChild<AssistThread *>());
        QCOMPARE(telvo.portName(), pty.slaveName()); // kept for the heartbeat's reopen
    }

    // The heartbeat reopens a remembered port: it is the instrument only once
    // the instrument has echoed the search's probe. Each entry is what comes back.
    void reopen_isConnectedOnlyOnTheProbesEcho_data()
    {
        QTest::addColumn<QString>("answer"); // "echo", "other name", "heartbeat echo", "nothing"
        QTest::addColumn<bool>("connected");
        QTest::newRow("echo") << "echo" << true;
        QTest::newRow("echo split in two reads") << "split echo" << true;
        QTest::newRow("another name echoed") << "other name" << false;
        QTest::newRow("a pressure frame") << "pressure" << false;
        QTest::newRow("nothing") << "nothing" << false;
    }
    void reopen_isConnectedOnlyOnTheProbesEcho()
    {
        QFETCH(QString, answer);
        QFETCH(bool, connected);
        // The echo time-out is set through a static call before the Telvo is built. It is set back
        // to 1000 at the end of the test.
        Telvo::setEchoTimeoutForTest(300);
        PtyPair pty;
        Telvo telvo;
        telvo.setReadSize(20);
        const QString portName = pty.shortName(); // the probe carries at most 11 bytes
        QVERIFY(!portName.isEmpty());
        telvo.start(portName);
        telvo.stop(); // the link was lost; the name is kept
        QSignalSpy notices(&telvo, &Telvo::notice);
        QVERIFY(notices.isValid());

        // reopen opens the remembered port and writes a link frame carrying the port name as
        // payload. The peer reads that frame as the expected probe.
        telvo.reopen();
        QVERIFY(telvo.isOpen());
        QCOMPARE(notices.count(), 0); // not yet "connected"
        const QByteArray name = portName.toUtf8();
        CProtocols codec;
        const QByteArray probe = CProtocols::bytes(codec.pack(CMD_LINK, name.constData(), name.size()));
        QCOMPARE(pty.read(1000, 20), probe);

        // The reply is the probe with bytes 0 and 18 replaced. Other rows replace it with a link
        // frame naming another port or with a pressure frame, and the nothing row writes no reply
        // at all.
        QByteArray reply = probe;
        reply[0] = char(0xFA); // the instrument's head and tail
        reply[18] = char(0xFB);
        if (answer == QLatin1String("other name")) {
            const QByteArray other("/dev/pts/99");
            reply = CProtocols::bytes(codec.pack(CMD_LINK, other.constData(), other.size()));
            reply[0] = char(0xFA);
            reply[18] = char(0xFB);
        }
        if (answer == QLatin1String("pressure"))
            reply = pressureFrame(1);
        if (answer == QLatin1String("split echo")) {
            // The split row sends the first 7 bytes, waits 50 ms and sends the rest, so the echo
            // must be recognised across two reads.
            pty.write(reply.left(7));
            QTest::qWait(50);
            pty.write(reply.mid(7));
        } else if (answer != QLatin1String("nothing")) {
            pty.write(reply);
        }

        // On a matching echo, notice 1 arrives within 1000 ms. The later 500 ms wait outlasts the
        // 300 ms echo time-out set above.
        if (connected) {
            QTRY_COMPARE_WITH_TIMEOUT(notices.count(), 1, 1000);
            QCOMPARE(notices[0][0].toInt(), 1);
            QTest::qWait(500); // and the echo time-out does not undo it
            QCOMPARE(notices.count(), 1);
            QVERIFY(telvo.isOpen());
            QCOMPARE(telvo.portName(), portName);
        } else {
            // No echo in time: closed, forgotten, so that the next tick searches.
            QTRY_COMPARE_WITH_TIMEOUT(notices.count(), 1, 2000);
            // A failed reopen gives 128 and drops both the name and the assist thread.
            QCOMPARE(notices[0][0].toInt(), 128);
            QVERIFY(!telvo.isOpen());
            QVERIFY(telvo.portName().isEmpty());
            QVERIFY(!telvo.findChild<AssistThread *>());
        }
        Telvo::setEchoTimeoutForTest(1000);
    }

    void vanishedPeer_closesThePortAndReportsOnce()
    {
        auto pty = std::make_unique<PtyPair>();
        Telvo telvo;
        telvo.setReadSize(20);
        QSignalSpy notices(&telvo, &Telvo::notice);
        telvo.start(pty->slaveName());
        QCOMPARE(notices.count(), 1);
        pty->close(); // the adapter is unplugged
        QTRY_VERIFY_WITH_TIMEOUT(!telvo.isOpen(), 2000);
        // The extra 200 ms after the close leaves room for a duplicate report, which the count of
        // 2 rules out; the second notice is the 129 loss.
        QTest::qWait(200);
        QCOMPARE(notices.count(), 2);
        QCOMPARE(notices[1][0].toInt(), 129);
        telvo.stop();
    }
};

QTEST_GUILESS_MAIN(TelvoTest)
#include "telvotest.moc"
