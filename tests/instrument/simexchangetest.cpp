// The exchanges the program relies on, seen from the host's side of the simulator's
// pseudo-terminal: probe and heartbeat, parameter upload, firmware loader.

#include "simfixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

namespace
{

// Sums user and system CPU time of this whole process in seconds; the simulator runs inside the
// test process, so its threads' time counts too.
double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

// Runs a SimulatedInstrument inside the test process through SimFixture and talks to it with
// SimClient, then checks both the bytes the client gets back and what the simulator recorded.
class SimExchangeTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls cleanup after each test function and each data row, so every case starts from
    // its own f.begin().
    void cleanup() { f.end(); }

    void portName_isShortSlavePath()
    {
        QVERIFY(f.begin(quickOptions()));
        QVERIFY(f.sim->portName().startsWith(QLatin1String("/dev/pts/")));
        // The slave path may be at most 11 bytes long.
        QVERIFY2(f.sim->portName().toUtf8().size() <= 11, qPrintable(f.sim->portName()));
        QVERIFY(f.sim->isPresent());
    }

    void linkFrames_probeIsEchoedHeartbeatIsNot()
    {
        QVERIFY(f.begin(quickOptions()));
        // The spy counts every host frame the simulator accepts, the unanswered heartbeat
        // included.
        QSignalSpy received(f.sim.data(), &SimulatedInstrument::hostFrameReceived);
        QVERIFY(received.isValid());
        const QByteArray name = f.sim->portName().toLatin1();

        QElapsedTimer timer;
        timer.start();
        f.client->send(hostFrame(0x8004, name));
        // The echo must arrive within 100 ms of sending.
        const QByteArray echo = f.client->frame(100);
        QVERIFY2(!echo.isEmpty(), "no echo within 100 ms");
        QCOMPARE(u16(echo, 2), quint16(0x8004));
        QCOMPARE(quint8(echo[4]), quint8(11));
        QCOMPARE(echo.mid(5, name.size()), name);
        QVERIFY(checksumOk(echo));

        // A probe with an empty payload is a heartbeat: counted, recorded, but nothing is sent
        // back within 300 ms.
        f.client->send(hostFrame(0x8004, {}));
        QCOMPARE(f.client->readRaw(300), QByteArray());
        QCOMPARE(f.sim->heartbeatCount(), 1);
        QCOMPARE(received.count(), 2);
        // Both frames are recorded whole and in arrival order.
        QCOMPARE(f.sim->hostFrames(), QList<QByteArray>({ hostFrame(0x8004, name), hostFrame(0x8004, {}) }));
    }

    void reopenedClient_isStillServed()
    {
        // The simulator holds its own slave open, so a client closing must not end the
        // service, nor leave the master reporting a hang-up over and over.
        QVERIFY(f.begin(quickOptions()));
        for (int round = 0; round < 3; ++round) {
            f.client->close();
            const double cpuBefore = processCpuSeconds();
            QTest::qWait(200);
            // Less than 0.05 s of CPU over the 200 ms wait.
            QVERIFY2(processCpuSeconds() - cpuBefore < 0.05, "busy while no client is attached");
            QVERIFY(f.client->open(f.sim->portName()));
            f.client->send(hostFrame(0x8004, "R" + QByteArray::number(round)));
            const QByteArray echo = f.client->frame(500);
            // The round number in the echo shows the answer belongs to this round's probe.
            QCOMPARE(echo.mid(5, 2), "R" + QByteArray::number(round));
        }
    }

    // Frames are written out byte for byte rather than built with hostFrame; they are 20, 21, 23
    // and 20 bytes long, the fixed frames padding the name with zero bytes.
    void upload_answersEveryStepAndKeepsValues_data()
    {
        QTest::addColumn<QByteArray>("nameFrame");
        QTest::addColumn<QString>("name");
        QTest::newRow("name AB in a fixed frame")
            << fromHex("FE FF 06 80 0B 01 41 42 00 00 00 00 00 00 00 00 15 01 FC FF") << "AB";
        QTest::newRow("name A to K in the 21-byte frame")
            << fromHex("FE FF 06 80 0C 01 41 42 43 44 45 46 47 48 49 4A 4B 95 03 FC FF") << "ABCDEFGHIJK";
        QTest::newRow("UTF-8 name, signed checksum")
            << fromHex("FE FF 06 80 0E 01 44 C3 BC 73 65 20 C3 98 31 32 20 6D 6D 08 02 FC FF")
            << QString::fromUtf8("Düse Ø12 mm");
        QTest::newRow("UTF-8 name in a fixed frame")
            << fromHex("FE FF 06 80 0B 01 C3 98 31 32 00 00 00 00 00 00 50 02 FC FF")
            << QString::fromUtf8("Ø12");
    }
    void upload_answersEveryStepAndKeepsValues()
    {
        QFETCH(QByteArray, nameFrame);
        QFETCH(QString, name);
        QVERIFY(f.begin(quickOptions()));
        // Each host frame is paired with the step byte expected in the answer.
        const QList<QPair<QByteArray, quint8>> dialogue = {
            { fromHex("FE FF 06 80 0B 00 00 00 00 00 00 00 00 00 00 00 91 00 FC FF"), 0x00 },
            { nameFrame, 0x01 },
            { fromHex("FE FF 06 80 0B 02 00 00 48 42 00 00 00 00 00 00 1D 01 FC FF"), 0x02 }, // 50.0
            { fromHex("FE FF 06 80 0B 03 1E 00 00 00 00 00 00 00 00 00 B2 00 FC FF"), 0x03 }, // 30 s
            { fromHex("FE FF 06 80 0B 04 00 00 34 42 00 00 00 00 00 00 0B 01 FC FF"), 0x04 }, // 45.0
            { fromHex("FE FF 06 80 0B 05 00 00 48 C2 00 00 00 00 00 00 A0 01 FC FF"), 0x05 }, // -50.0
            { fromHex("FE FF 06 80 0B 06 14 00 00 00 00 00 00 00 00 00 AB 00 FC FF"), 0x06 }, // 20 s
            { fromHex("FE FF 06 80 0B 07 00 00 34 C2 00 00 00 00 00 00 8E 01 FC FF"), 0x07 }, // -45.0
            { fromHex("FE FF 06 80 0B FF 00 00 00 00 00 00 00 00 00 00 90 01 FC FF"), 0xFF },
        };
        for (const auto &exchange : dialogue) {
            f.client->send(exchange.first);
            const QByteArray answer = f.client->frame(500);
            QVERIFY2(!answer.isEmpty(), qPrintable("no answer to " + exchange.first.toHex(' ')));
            // The answer must equal a host upload frame carrying just the step byte, with FA in
            // byte 0 and FB in byte 18 in place of the host's head and tail bytes.
            QByteArray expected = hostFrame(0x8006, QByteArray(1, char(exchange.second)));
            expected[0] = char(0xFA);
            expected[18] = char(0xFB);
            // Compared as hex text so a failure prints both frames readably.
            QCOMPARE(answer.toHex(' '), expected.toHex(' '));
        }
        const UploadedParameters up = f.sim->uploaded();
        QCOMPARE(up.fixtureName, name);
        // The raw name bytes are kept as UTF-8 next to the decoded name.
        QCOMPARE(up.nameBytes, name.toUtf8());
        QCOMPARE(up.pressureTarget, 50.0f);
        QCOMPARE(up.pressureHoldTime, 30);
        QCOMPARE(up.pressureMin, 45.0f);
        QCOMPARE(up.vacuumTarget, -50.0f);
        QCOMPARE(up.vacuumHoldTime, 20);
        QCOMPARE(up.vacuumMin, -45.0f);
        QCOMPARE(up.steps, QList<int>({ 0, 1, 2, 3, 4, 5, 6, 7, 0xFF }));
        QVERIFY(up.complete);
        QVERIFY(up.toText().contains(QStringLiteral("fixtureName=") + name));
        // Exactly one recorded host frame per exchange.
        QCOMPARE(f.sim->hostFrames().size(), dialogue.size());
    }

    void upload_endWithStepsMissing_isNotComplete()
    {
        QVERIFY(f.begin(quickOptions()));
        // Steps 0, 2 and FF only; each answer carries the step back in byte 5.
        for (const QByteArray &payload : { QByteArray(1, 0x00), fromHex("02 00 00 A0 41"), fromHex("FF") }) {
            f.client->send(hostFrame(0x8006, payload));
            QCOMPARE(f.client->frame(500).mid(5, 1), payload.left(1));
        }
        // Step 2's value is kept although steps are missing, and the upload is still not complete.
        QCOMPARE(f.sim->uploaded().steps, QList<int>({ 0, 2, 0xFF }));
        QCOMPARE(f.sim->uploaded().pressureTarget, 20.0f);
        QVERIFY(!f.sim->uploaded().complete);
    }

    void hostFrameWithBadChecksum_isRejected()
    {
        QVERIFY(f.begin(quickOptions()));
        QByteArray probe = hostFrame(0x8004, "COM3");
        // Byte 16 is changed so the first frame fails its checksum; both frames go out in one
        // write.
        probe[16] = char(probe[16] + 1);
        f.client->send(probe + hostFrame(0x8004, "COM4"));
        QCOMPARE(f.client->frame(500).mid(5, 4), QByteArray("COM4"));
        // No answer comes for the corrupt frame, which is counted as rejected and not recorded.
        QCOMPARE(f.client->readRaw(150), QByteArray());
        QCOMPARE(f.sim->stats().rejectedHostFrames, 1);
        QCOMPARE(f.sim->hostFrames().size(), 1);
    }

    void firmware_isCollectedInChunkOrder()
    {
        QVERIFY(f.begin(quickOptions()));
        const auto packet = loaderPacket;
        QByteArray image;
        for (int i = 0; i < 70; ++i)
            image.append(char(i * 7 + 0x80));
        QByteArray padded = image + QByteArray(96 - 70, char(0xFF));
        QByteArray wake;
        for (int off = 2; off < 36; off += 2)
            wake += char(0xA9 + off / 2) + QByteArray(1, char(0xA8));
        QByteArray stream;
        for (int i = 0; i < 3; ++i)
            stream += packet(0xA8, wake);
        const QByteArray info = packet(0xA9, QByteArray(2, '\0') + char(5) + "QuillarexQZ123");
        stream += info;
        for (int chunk = 1; chunk <= 3; ++chunk) {
            QByteArray body
                = QByteArray(1, char(chunk >> 8)) + char(chunk & 0xFF) + padded.mid((chunk - 1) * 32, 32);
            stream += packet(0xAA, body);
            if (chunk == 2)
                stream += hostFrame(0x8004, {}); // a heartbeat in between does not disturb the loader
        }
        // One byte of a packet reusing chunk number 1 is changed, so it is counted bad and its 'x'
        // data must not replace chunk 1.
        QByteArray broken = packet(0xAA, QByteArray::fromHex("0001") + QByteArray(32, 'x'));
        broken[36] = char(broken[36] + 1);
        stream += broken + packet(0xAB, {}) + packet(0xAC, {});
        f.client->send(stream);

        // Polls until the simulator has worked through the whole stream.
        QTRY_COMPARE(f.sim->firmwareBadPackets(), 1);
        QCOMPARE(f.sim->firmwareInfo(), info);
        QCOMPARE(f.sim->firmwarePayload(), padded);
        QCOMPARE(f.sim->heartbeatCount(), 1);
        QCOMPARE(f.client->readRaw(150), QByteArray()); // the loader never answers
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fw.bin"));
        QVERIFY(f.sim->writeFirmware(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file is the info packet as sent followed by the padded payload.
        QCOMPARE(file.readAll(), info + padded);
    }

private:
    SimFixture f;
};

QTEST_GUILESS_MAIN(SimExchangeTest)
#include "simexchangetest.moc"
