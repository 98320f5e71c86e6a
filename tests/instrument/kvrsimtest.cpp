// The kvr-sim program as scripts use it: the port name on the first line, an upload
// printed on request, a clean exit on SIGTERM that writes the firmware file.

#include "simfixture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// Starts the built simulator program at KVR_SIM_PATH as a child process and checks only what shows
// from outside: its output streams, its exit status and code, and the files and links it leaves
// behind.
class KvrSimTest : public QObject
{
    Q_OBJECT

private slots:
    void program_servesPrintsAndExitsCleanly_data()
    {
        QTest::addColumn<bool>("sendFirmware");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("firmware received") << true << 0;
        // Asked for a firmware file but none came: the exit code says so.
        QTest::newRow("no firmware") << false << 1;
    }
    void program_servesPrintsAndExitsCleanly()
    {
        QFETCH(bool, sendFirmware);
        QFETCH(int, exitCode);
        // The temporary directory is removed when the test function returns, so the firmware file
        // is read back before then.
        QTemporaryDir dir;
        const QString fwPath = dir.filePath(QStringLiteral("fw.bin"));
        QProcess sim;
        sim.start(QStringLiteral(KVR_SIM_PATH),
            { QStringLiteral("--print-upload"), QStringLiteral("--firmware-out"), fwPath,
                QStringLiteral("--pump-seconds"), QStringLiteral("0.2") });
        QVERIFY(sim.waitForStarted());
        // The port name is the first line of standard output; QTRY_VERIFY keeps the event loop
        // running and polls until a whole line is buffered.
        QTRY_VERIFY(sim.canReadLine());
        const QString port = QString::fromLocal8Bit(sim.readLine()).trimmed();
        QVERIFY2(port.startsWith(QLatin1String("/dev/pts/")), qPrintable(port));

        SimClient client;
        QVERIFY(client.open(port));
        // The echo of a probe carries the name from byte 5 on, after the two head bytes, the two
        // command bytes and byte 4.
        client.send(hostFrame(0x8004, port.toLatin1()));
        QCOMPARE(client.frame(500).mid(5, port.size()), port.toLatin1());
        // Only upload steps 0, 1, 2 and the end step FF are sent, so with steps 3 to 7 missing the
        // program must print complete=false; the step 1 and step 2 payloads are what its output
        // later shows as ABC and 20.
        for (const QByteArray &payload : { QByteArray(1, 0x00), QByteArray::fromHex("01414243"),
                 QByteArray::fromHex("020000A041"), QByteArray::fromHex("FF") }) {
            client.send(hostFrame(0x8006, payload));
            QVERIFY(!client.frame(500).isEmpty());
        }
        const QByteArray info = loaderPacket(0xA9, "info");
        const QByteArray chunk = QByteArray(32, 'z');
        // An info packet, one 32-byte chunk numbered 0001, then 0xAB and 0xAC, all in one write.
        if (sendFirmware)
            client.send(loaderPacket(0xA8, {}) + info
                + loaderPacket(0xAA, QByteArray::fromHex("0001") + chunk) + loaderPacket(0xAB, {})
                + loaderPacket(0xAC, {}));

        QByteArray output;
        // Appends standard output to `output` until `text` appears or 3 s pass, waiting at most
        // 100 ms per read; because `output` keeps what earlier calls read, the plain contains()
        // checks below see every line read so far.
        const auto printed = [&sim, &output](const char *text) {
            QElapsedTimer timer;
            timer.start();
            while (!output.contains(text) && timer.elapsed() < 3000) {
                sim.waitForReadyRead(100);
                output += sim.readAllStandardOutput();
            }
            return output.contains(text);
        };
        QVERIFY(printed("complete=false"));
        // Not waited for: these lines must already have arrived by the time complete=false was
        // read.
        QVERIFY(output.contains("upload ended with steps missing"));
        QVERIFY(output.contains("fixtureName=ABC"));
        QVERIFY(output.contains("pressureTarget=20"));
        if (sendFirmware)
            QVERIFY(printed("closed"));

        ::kill(pid_t(sim.processId()), SIGTERM);
        QVERIFY(sim.waitForFinished(5000));
        // NormalExit means the program handled SIGTERM and returned a code instead of being ended
        // by the signal.
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.exitCode(), exitCode);
        if (sendFirmware) {
            QFile file(fwPath);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The file holds the whole info packet as sent, then the chunk data without its
            // two-byte chunk number.
            QCOMPARE(file.readAll(), info + chunk);
        }
    }

    // The name scripts hand to tester: a link of the program's own, gone with it.
    void stableLink_isTheNamePrintedAndGoesOnExit()
    {
        QProcess sim;
        sim.start(QStringLiteral(KVR_SIM_PATH), { QStringLiteral("--stable-link") });
        QVERIFY(sim.waitForStarted());
        QTRY_VERIFY(sim.canReadLine());
        const QString port = QString::fromLocal8Bit(sim.readLine()).trimmed();
        QVERIFY2(port.startsWith(QLatin1String("/tmp/kvr")) && port.toUtf8().size() <= 11, qPrintable(port));
        QVERIFY(QFileInfo(port).isSymLink());
        {
            // The client lives in its own block so its port is closed before the signal is sent.
            SimClient client;
            QVERIFY(client.open(port));
            client.send(hostFrame(0x8004, port.toLatin1()));
            QCOMPARE(client.frame(500).mid(5, port.size()), port.toLatin1());
        }
        ::kill(pid_t(sim.processId()), SIGTERM);
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitCode(), 0);
        QVERIFY(!QFileInfo(port).isSymLink());
    }

    void badOption_isRefused()
    {
        QProcess sim;
        // `fast` is refused as a value for --rate: the program exits by itself with code 2 and
        // names the option on standard error.
        sim.start(QStringLiteral(KVR_SIM_PATH), { QStringLiteral("--rate"), QStringLiteral("fast") });
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitCode(), 2);
        QVERIFY(sim.readAllStandardError().contains("--rate"));
    }
};

QTEST_GUILESS_MAIN(KvrSimTest)
#include "kvrsimtest.moc"
