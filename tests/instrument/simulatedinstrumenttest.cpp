// The simulated instrument seen from the host's side of its pseudo-terminal: every
// exchange the program relies on, and the faults that tests of the program need.

#include "simulatedinstrument.h"
#include "simclient.h"
#include "simframe.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cmath>

namespace
{

// Spaces are removed before decoding, so byte tables can be written with separators.
QByteArray fromHex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Written out here rather than taken from the simulator, so the two check each other.
QByteArray hostFrame(quint16 command, const QByteArray &payload)
{
    // The payload is cut or zero-padded to exactly 11 bytes, and the length byte is always 11,
    // whatever the caller passes.
    QByteArray p = payload.left(11);
    p.append(QByteArray(11 - p.size(), '\0'));
    // The checksum is the plain sum of both command bytes, the length and the 11 payload bytes,
    // written low byte first. For hostFrame(0x8002, {}): 0x02 + 0x80 + 0x0B = 0x8D, giving 8D 00.
    int sum = (command & 0xFF) + (command >> 8) + 11;
    for (char c : p)
        sum += quint8(c);
    QByteArray f = QByteArray::fromHex("FEFF") + char(command & 0xFF) + char(command >> 8) + char(11) + p;
    return f + char(sum & 0xFF) + char((sum >> 8) & 0xFF) + QByteArray::fromHex("FCFF");
}

// Reads a little-endian 16-bit value, such as the command at offset 2 or the checksum at offset
// 16.
quint16 u16(const QByteArray &f, int at)
{
    return quint16(quint8(f[at]) | (quint8(f[at + 1]) << 8));
}

// This is the same sum as hostFrame's, taken over bytes 2 to 15 of a 20-byte frame and compared
// with the stored 16-bit value.
bool checksumOk(const QByteArray &f)
{
    int sum = 0;
    for (int i = 2; i < 16; ++i)
        sum += quint8(f[i]);
    return u16(f, 16) == (sum & 0xFFFF);
}

// The four bytes at offset 7 are payload bytes 2 to 5.
float pressureOf(const QByteArray &f)
{
    const QByteArray bytes = f.mid(5 + 2, 4);
    // The top byte is widened to quint32 before the shift by 24, so the shift is done on an
    // unsigned value rather than an int.
    quint32 bits = quint8(bytes[0]) | (quint8(bytes[1]) << 8) | (quint8(bytes[2]) << 16)
        | (quint32(quint8(bytes[3])) << 24);
    float v;
    // memcpy reinterprets the assembled bits as a float.
    memcpy(&v, &bits, 4);
    return v;
}

// Half a second of pumping keeps the run tests short.
SimOptions quick()
{
    SimOptions o;
    o.pumpSeconds = 0.5;
    o.noise = 0.05;
    return o;
}

} // namespace

// Each slot calls begin with its own options. cleanup then closes the client and stops the
// simulator, in that order.
class SimulatedInstrumentTest : public QObject
{
    Q_OBJECT

private:
    // A running simulator with a client on its port.
    bool begin(const SimOptions &options)
    {
        // If start fails, the reason is logged and no client is made, so the slot's
        // QVERIFY(begin(...)) fails with an explanation.
        sim.reset(new SimulatedInstrument(options));
        if (!sim->start()) {
            qWarning("start: %s", qPrintable(sim->errorString()));
            return false;
        }
        client.reset(new SimClient);
        return client->open(sim->portName());
    }
    // The client is declared after the simulator, so it is also destroyed first if cleanup has not
    // already reset both.
    QScopedPointer<SimulatedInstrument> sim;
    QScopedPointer<SimClient> client;

private slots:
    void cleanup()
    {
        client.reset();
        sim.reset();
    }

    void portName_isShortSlavePath()
    {
        QVERIFY(begin(quick()));
        QVERIFY(sim->portName().startsWith(QLatin1String("/dev/pts/")));
        // The name must fit into the 11-byte payload of a probe frame, because the probe below
        // carries the port name as its payload.
        QVERIFY2(sim->portName().toUtf8().size() <= 11, qPrintable(sim->portName()));
        QVERIFY(sim->isPresent());
    }

    // Both frames are recorded in hostFrames and signalled. Only the one with a payload is
    // answered, and the empty one counts as a heartbeat.
    void linkFrames_probeIsEchoedHeartbeatIsNot()
    {
        QVERIFY(begin(quick()));
        QSignalSpy received(sim.data(), &SimulatedInstrument::hostFrameReceived);
        QVERIFY(received.isValid());
        const QByteArray name = sim->portName().toLatin1();

        QElapsedTimer timer;
        timer.start();
        client->send(hostFrame(0x8004, name));
        const QByteArray echo = client->frame(100);
        QVERIFY2(!echo.isEmpty(), "no echo within 100 ms");
        QCOMPARE(u16(echo, 2), quint16(0x8004));
        // Byte 4 is the length byte. The echo keeps the fixed length of 11.
        QCOMPARE(quint8(echo[4]), quint8(11));
        QCOMPARE(echo.mid(5, name.size()), name);
        QVERIFY(checksumOk(echo));

        client->send(hostFrame(0x8004, {}));
        // readRaw returning nothing within 300 ms means the heartbeat got no answer at all.
        QCOMPARE(client->readRaw(300), QByteArray());
        QCOMPARE(sim->heartbeatCount(), 1);
        QCOMPARE(received.count(), 2);
        QCOMPARE(sim->hostFrames(), QList<QByteArray>({ hostFrame(0x8004, name), hostFrame(0x8004, {}) }));
    }

    void reopenedClient_isStillServed()
    {
        // The simulator holds its own slave open, so a client closing must not end the service.
        QVERIFY(begin(quick()));
        // Each round closes and reopens the client on the same name. Its echo must still carry
        // that round's marker, for example R0 in the first round.
        for (int round = 0; round < 3; ++round) {
            client->close();
            QVERIFY(client->open(sim->portName()));
            client->send(hostFrame(0x8004, "R" + QByteArray::number(round)));
            const QByteArray echo = client->frame(500);
            QCOMPARE(echo.mid(5, 2), "R" + QByteArray::number(round));
        }
    }

    // The first row uses a length byte of 0x0B with a 20-byte frame. The other rows have larger
    // length bytes: 0x0C gives a step byte plus 11 name bytes, and 0x0E gives a step byte plus 13
    // UTF-8 bytes, so the frame grows beyond 20 bytes.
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
        QVERIFY(begin(quick()));
        // Each entry pairs a host upload frame with the step byte that the instrument must send
        // back. The steps run from 0 to 7 and end with 0xFF.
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
            client->send(exchange.first);
            const QByteArray answer = client->frame(500);
            QVERIFY2(!answer.isEmpty(), qPrintable("no answer to " + exchange.first.toHex(' ')));
            // The expected answer is the host frame for the same step with head byte 0xFA and tail
            // byte 0xFB. The checksum stays valid because the head and tail are not part of the
            // sum.
            QByteArray expected = hostFrame(0x8006, QByteArray(1, char(exchange.second)));
            expected[0] = char(0xFA);
            expected[18] = char(0xFB);
            // The frames are compared as hex text, so a mismatch prints readable bytes.
            QCOMPARE(answer.toHex(' '), expected.toHex(' '));
        }
        const UploadedParameters up = sim->uploaded();
        QCOMPARE(up.fixtureName, name);
        // nameBytes holds the raw bytes, and fixtureName holds their UTF-8 decoding.
        QCOMPARE(up.nameBytes, name.toUtf8());
        QCOMPARE(up.pressureTarget, 50.0f);
        QCOMPARE(up.pressureHoldTime, 30);
        QCOMPARE(up.pressureMin, 45.0f);
        QCOMPARE(up.vacuumTarget, -50.0f);
        QCOMPARE(up.vacuumHoldTime, 20);
        QCOMPARE(up.vacuumMin, -45.0f);
        // The steps are recorded in the order they arrived, which is what lets the next test
        // detect gaps.
        QCOMPARE(up.steps, QList<int>({ 0, 1, 2, 3, 4, 5, 6, 7, 0xFF }));
        QVERIFY(up.complete);
        QVERIFY(up.toText().contains(QStringLiteral("fixtureName=") + name));
        // Each upload frame is recorded exactly once.
        QCOMPARE(sim->hostFrames().size(), dialogue.size());
    }

    void upload_endWithStepsMissing_isNotComplete()
    {
        QVERIFY(begin(quick()));
        // Only steps 0, 2 and 0xFF are sent. Each answer's first payload byte must repeat the step
        // that was sent.
        for (const QByteArray &payload : { QByteArray(1, 0x00), fromHex("02 00 00 A0 41"), fromHex("FF") }) {
            client->send(hostFrame(0x8006, payload));
            QCOMPARE(client->frame(500).mid(5, 1), payload.left(1));
        }
        QCOMPARE(sim->uploaded().steps, QList<int>({ 0, 2, 0xFF }));
        // The step-2 value is stored as the pressure target even though the upload is not
        // complete.
        QCOMPARE(sim->uploaded().pressureTarget, 20.0f);
        // With steps 1 and 3 to 7 missing, the closing 0xFF does not make the upload complete.
        QVERIFY(!sim->uploaded().complete);
    }

    void hostFrameWithBadChecksum_isRejected()
    {
        QVERIFY(begin(quick()));
        QByteArray probe = hostFrame(0x8004, "COM3");
        // Raising the low checksum byte by one makes the first probe fail its check. Both frames
        // go out in one write, so the parser must reject the first and still find the second.
        probe[16] = char(probe[16] + 1);
        client->send(probe + hostFrame(0x8004, "COM4"));
        QCOMPARE(client->frame(500).mid(5, 4), QByteArray("COM4"));
        // No second answer may follow, because the broken probe was not answered.
        QCOMPARE(client->readRaw(150), QByteArray());
        QCOMPARE(sim->stats().rejectedHostFrames, 1);
        // The rejected frame is counted in stats but is not kept among the host frames.
        QCOMPARE(sim->hostFrames().size(), 1);
    }

    void run_reachesTargetHoldsDriftsAndVents_data()
    {
        QTest::addColumn<bool>("vacuum");
        QTest::addColumn<QByteArray>("upload"); // CMD_PARAM payload that sets the target, or empty
        QTest::addColumn<double>("target");
        QTest::addColumn<bool>("afterPressure");
        QTest::newRow("pressure, default target") << false << QByteArray() << 50.0 << false;
        QTest::newRow("vacuum, uploaded target") << true << fromHex("05 00 00 F0 C1") << -30.0 << false;
        QTest::newRow("vacuum phase after a pressure hold") << true << QByteArray() << -50.0 << true;
    }
    void run_reachesTargetHoldsDriftsAndVents()
    {
        QFETCH(bool, vacuum);
        QFETCH(QByteArray, upload);
        QFETCH(double, target);
        QFETCH(bool, afterPressure);
        SimOptions o = quick();
        o.pumpSeconds = 0.3;
        o.leakRate = 4.0;
        o.pressureRate = 20;
        QVERIFY(begin(o));
        if (!upload.isEmpty()) {
            client->send(hostFrame(0x8006, upload));
            QVERIFY(!client->frame(500).isEmpty());
        }
        if (afterPressure) {
            client->send(hostFrame(0x8001, QByteArray(1, 0)));
            QTRY_VERIFY_WITH_TIMEOUT(sim->pressure() >= 50.0, 2000);
            client->send(hostFrame(0x8002, {}));
            client->frames(1000, 200);
        }
        const double dir = vacuum ? -1.0 : 1.0;
        QElapsedTimer timer;
        timer.start();
        client->send(hostFrame(0x8001, QByteArray(1, vacuum ? 1 : 0)));
        qint64 reachedAt = -1;
        float first = 0;
        bool seen = false;
        while (reachedAt < 0 && timer.elapsed() < 2000) {
            const QByteArray f = client->frame(200);
            if (f.isEmpty() || u16(f, 2) != 0x8003)
                continue;
            QVERIFY(checksumOk(f));
            if (!seen)
                first = pressureOf(f), seen = true;
            if (dir * pressureOf(f) >= dir * target)
                reachedAt = timer.elapsed();
        }
        QVERIFY2(reachedAt >= 0, "target never reported");
        QVERIFY2(reachedAt <= 300 + 150, qPrintable(QString::number(reachedAt)));
        QVERIFY2(dir * first < dir * target - 10, "the curve jumps straight to the target");

        // This version sleeps 50 ms instead of waiting for the host frame count, so that pause
        // must cover the simulator taking the hold command.
        client->send(hostFrame(0x8002, {}));
        QThread::msleep(50);
        const double p0 = sim->pressure();
        timer.restart();
        QThread::msleep(250);
        const double p1 = sim->pressure();
        // As in the run test, magnitudes are used, so the leak reads as a positive rate for vacuum
        // too, measured here over about 250 ms.
        const double rate = (std::fabs(p0) - std::fabs(p1)) / (timer.elapsed() / 1000.0);
        // The tolerance is 0.4 per second around the configured 4.0.
        QVERIFY2(std::fabs(rate - 4.0) < 0.4, qPrintable(QString::number(rate)));
        const QList<QByteArray> holding = client->frames(1000, 120);
        QVERIFY(!holding.isEmpty());
        QVERIFY(std::fabs(pressureOf(holding.last()) - sim->pressure()) < 1.0);

        // Vented, the instrument falls quiet until the next run.
        client->send(hostFrame(0x8005, {}));
        timer.restart();
        while (!client->frames(1000, 250).isEmpty() && timer.elapsed() < 3000) { }
        QVERIFY(timer.elapsed() < 3000);
        QCOMPARE(sim->pressure(), 0.0);
    }

    void pressureFrames_comeAtTheSetRate_data()
    {
        QTest::addColumn<int>("rate");
        QTest::newRow("5 per second") << 5;
        QTest::newRow("25 per second") << 25;
    }
    void pressureFrames_comeAtTheSetRate()
    {
        QFETCH(int, rate);
        SimOptions o = quick();
        o.pressureRate = rate;
        QVERIFY(begin(o));
        client->send(hostFrame(0x8001, QByteArray(1, 0)));
        // Taking the first sample here keeps it out of the one-second count below.
        QVERIFY(!client->frame(300).isEmpty()); // the first sample goes out at once
        const int got = client->frames(1000, 1000).size();
        // The allowed error is 1 plus a tenth of the rate in integer division. At 5/s that accepts
        // 4 to 6, at 25/s 22 to 28.
        QVERIFY2(std::abs(got - rate) <= 1 + rate / 10, qPrintable(QString::number(got)));
    }

    void stopPressureAfter_endsTheStream()
    {
        SimOptions o = quick();
        o.pressureRate = 20;
        o.stopPressureAfter = 0.3;
        QVERIFY(begin(o));
        client->send(hostFrame(0x8001, QByteArray(1, 0)));
        QVERIFY(client->frames(1000, 250).size() >= 4);
        client->frames(1000, 150);
        // After the first 400 ms the stream must be silent, while the model keeps going.
        QCOMPARE(client->frames(1, 400).size(), 0);
        QVERIFY(sim->pressure() > 10.0); // the model runs on; only the reports stop
    }

    void grossLeak_neverReachesTarget()
    {
        SimOptions o = quick();
        o.grossLeak = true;
        QVERIFY(begin(o));
        client->send(hostFrame(0x8001, QByteArray(1, 0)));
        float highest = -1000;
        for (const QByteArray &f : client->frames(1000, 1200))
            highest = qMax(highest, pressureOf(f));
        // The peak must be above 10 but below the default 50 target.
        QVERIFY2(highest > 10 && highest < 50, qPrintable(QString::number(highest)));
    }

    void faults_shapeTheAnswer_data()
    {
        QTest::addColumn<QString>("fault");
        // Each row switches on one fault and describes the expected 20-byte answer: its head,
        // command, whether the checksum holds, its tail and, for the upload, the step byte.
        QTest::addColumn<bool>("upload"); // ask with an upload opening instead of a probe
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<quint16>("command");
        QTest::addColumn<bool>("checksumValid");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<int>("step");
        const QByteArray fa = fromHex("FA FF"), fb = fromHex("FB FF");
        QTest::newRow("bad checksum") << "badChecksum" << false << fa << quint16(0x8004) << false << fb << -1;
        QTest::newRow("wrong head") << "wrongHead" << false << fromHex("F9 FF") << quint16(0x8004) << true
                                    << fb << -1;
        QTest::newRow("wrong tail") << "wrongTail" << false << fa << quint16(0x8004) << true
                                    << fromHex("F8 FF") << -1;
        QTest::newRow("wrong command")
            << "wrongCommand" << false << fa << quint16(0x8104) << true << fb << -1;
        // When asked with an upload opening of step 0, the wrongStep fault must answer with step
        // 0x80.
        QTest::newRow("wrong step") << "wrongStep" << true << fa << quint16(0x8006) << true << fb << 0x80;
    }
    void faults_shapeTheAnswer()
    {
        QFETCH(QString, fault);
        QFETCH(bool, upload);
        QFETCH(QByteArray, head);
        QFETCH(quint16, command);
        QFETCH(bool, checksumValid);
        QFETCH(QByteArray, tail);
        QFETCH(int, step);
        SimOptions o = quick();
        // Only the option named by the row is set. All others stay off.
        o.badChecksum = fault == QLatin1String("badChecksum");
        o.wrongHead = fault == QLatin1String("wrongHead");
        o.wrongTail = fault == QLatin1String("wrongTail");
        o.wrongCommand = fault == QLatin1String("wrongCommand");
        o.wrongStep = fault == QLatin1String("wrongStep");
        QVERIFY(begin(o));
        client->send(upload ? hostFrame(0x8006, QByteArray(1, 0)) : hostFrame(0x8004, "COM3"));
        // The answer is read raw, up to 20 bytes, so even a frame with a broken head, tail or
        // checksum is checked byte for byte.
        const QByteArray answer = client->readRaw(500, 20);
        QCOMPARE(answer.size(), 20);
        QCOMPARE(answer.left(2), head);
        QCOMPARE(u16(answer, 2), command);
        QCOMPARE(checksumOk(answer), checksumValid);
        QCOMPARE(answer.right(2), tail);
        if (step >= 0)
            QCOMPARE(int(quint8(answer[5])), step);
        else
            QCOMPARE(answer.mid(5, 4), QByteArray("COM3"));
    }

    void silent_answersNothingButListens()
    {
        SimOptions o = quick();
        o.silent = true;
        QVERIFY(begin(o));
        // One write holds three frames: a probe, an upload opening and a start. None of them may
        // be answered, but all three must be recorded.
        client->send(hostFrame(0x8004, "COM3") + hostFrame(0x8006, QByteArray(1, 0))
            + hostFrame(0x8001, QByteArray(1, 0)));
        QCOMPARE(client->readRaw(400), QByteArray());
        QCOMPARE(sim->hostFrames().size(), 3);

        o.silent = false; // faults change at run time
        sim->setOptions(o);
        // The test waits until options() reports the change before probing, so the probe is judged
        // under the new setting.
        QTRY_VERIFY(sim->options().silent == false);
        client->send(hostFrame(0x8004, "COM3"));
        QVERIFY(!client->frames(1, 500).isEmpty());
    }

    void shapes_deliverTheSameFrames_data()
    {
        QTest::addColumn<bool>("split");
        QTest::addColumn<bool>("merge");
        QTest::addColumn<bool>("noise");
        QTest::newRow("split") << true << false << false;
        QTest::newRow("merged") << false << true << false;
        QTest::newRow("split and merged") << true << true << false;
        QTest::newRow("noise bytes") << false << false << true;
    }
    void shapes_deliverTheSameFrames()
    {
        QFETCH(bool, split);
        QFETCH(bool, merge);
        QFETCH(bool, noise);
        SimOptions o = quick();
        o.splitFrames = split;
        o.mergeFrames = merge;
        o.noiseBytes = noise;
        // The seed is fixed for the split, merge and noise shaping of this row.
        o.seed = 7;
        QVERIFY(begin(o));
        QByteArray probes;
        for (int i = 1; i <= 6; ++i)
            probes += hostFrame(0x8004, "P" + QByteArray::number(i));
        client->send(probes);
        const QList<QByteArray> answers = client->frames(6, 1500);
        QCOMPARE(answers.size(), 6);
        for (int i = 0; i < 6; ++i) {
            // The echo keeps hostFrame's zero padding, so the byte after the marker must be zero.
            // The check also covers answer order.
            QCOMPARE(answers[i].mid(5, 3), "P" + QByteArray::number(i + 1) + '\0');
            QVERIFY(checksumOk(answers[i]));
        }
        const SimStats stats = sim->stats();
        QCOMPARE(stats.framesSent, 6);
        // Split alone means at least two writes per frame, so at least 12 for 6 answers. Merge
        // alone must pack the six answers into exactly 2 writes.
        if (split && !merge)
            QVERIFY2(stats.writes >= 12, qPrintable(QString::number(stats.writes)));
        if (merge && !split)
            QCOMPARE(stats.writes, 2);
        // The client's skipped counter counts the noise bytes it had to step over, which must be
        // at least 6 here.
        if (noise)
            QVERIFY(client->skipped >= 6);
        else
            QCOMPARE(client->skipped, 0);
    }

    // With merging and splitting both on, a lone probe's answer must still arrive within 100 ms.
    void mergedAnswer_stillComesWithin100ms()
    {
        SimOptions o = quick();
        o.mergeFrames = true;
        o.splitFrames = true;
        QVERIFY(begin(o));
        QElapsedTimer timer;
        timer.start();
        client->send(hostFrame(0x8004, "COM3"));
        QVERIFY(!client->frame(100).isEmpty());
        QVERIFY(timer.elapsed() < 100);
    }

    void vanish_returnsOnTheSameName_data()
    {
        QTest::addColumn<bool>("byOption");
        QTest::newRow("vanish()") << false;
        QTest::newRow("vanishAfter and vanishFor") << true;
    }
    // vanish() is called directly in one row. In the other, vanishAfter 0.3 and vanishFor 0.1
    // trigger the same absence through options.
    void vanish_returnsOnTheSameName()
    {
        QFETCH(bool, byOption);
        SimOptions o = quick();
        if (byOption) {
            o.vanishAfter = 0.3;
            o.vanishFor = 0.1;
        }
        QVERIFY(begin(o));
        const QString name = sim->portName();
        if (!byOption)
            sim->vanish(100);
        QTRY_VERIFY_WITH_TIMEOUT(!sim->isPresent(), 1000);
        // The name cannot come back while our client still holds it.
        QTest::qWait(400);
        QVERIFY(!sim->isPresent());
        client->close();
        // Once the client closes, the port must come back under the same name and answer again.
        QTRY_VERIFY_WITH_TIMEOUT(sim->isPresent(), 5000);
        QCOMPARE(sim->portName(), name);
        QVERIFY(client->open(name));
        client->send(hostFrame(0x8004, "BACK"));
        QCOMPARE(client->frame(500).mid(5, 4), QByteArray("BACK"));
    }

    void vanishForever_staysAway()
    {
        QVERIFY(begin(quick()));
        // After vanish(-1), the port stays absent even after the client closes.
        sim->vanish(-1);
        client->close();
        QTest::qWait(300);
        QVERIFY(!sim->isPresent());
    }

    void firmware_isCollectedInChunkOrder()
    {
        QVERIFY(begin(quick()));
        // A loader packet is 0xA9, a type byte and a 34-byte body, which is cut or zero-padded.
        // The 37th byte is the sum of the first 36 modulo 256.
        const auto packet = [](quint8 type, const QByteArray &body) {
            QByteArray p = QByteArray(1, char(0xA9)) + char(type) + body.left(34);
            p.append(QByteArray(36 - p.size(), '\0'));
            int sum = 0;
            for (char c : p)
                sum += quint8(c);
            return p + char(sum & 0xFF);
        };
        QByteArray image;
        for (int i = 0; i < 70; ++i)
            image.append(char(i * 7 + 0x80));
        // The 70-byte image is padded with 0xFF to 96 bytes, which is three 32-byte chunks. The
        // collected payload must equal this padded form.
        QByteArray padded = image + QByteArray(96 - 70, char(0xFF));
        QByteArray wake;
        // This builds 17 two-byte pairs, 34 bytes in all, exactly one packet body, sent three
        // times as type 0xA8.
        for (int off = 2; off < 36; off += 2)
            wake += char(0xA9 + off / 2) + QByteArray(1, char(0xA8));
        QByteArray stream;
        for (int i = 0; i < 3; ++i)
            stream += packet(0xA8, wake);
        // The whole 37-byte 0xA9 packet is expected back from firmwareInfo, not just its body.
        const QByteArray info = packet(0xA9, QByteArray(2, '\0') + char(5) + "QuillarexQZ123");
        stream += info;
        for (int chunk = 1; chunk <= 3; ++chunk) {
            // Each chunk body is a two-byte chunk number, high byte first, followed by that
            // chunk's 32 image bytes, 34 bytes in total.
            QByteArray body
                = QByteArray(1, char(chunk >> 8)) + char(chunk & 0xFF) + padded.mid((chunk - 1) * 32, 32);
            stream += packet(0xAA, body);
            if (chunk == 2)
                stream += hostFrame(0x8004, {}); // a heartbeat in between does not disturb the loader
        }
        // This claims chunk number 1 with 'x' bytes, and its sum is raised by one. It must be
        // counted as bad and must not overwrite chunk 1, since the payload is still compared with
        // padded.
        QByteArray broken = packet(0xAA, QByteArray::fromHex("0001") + QByteArray(32, 'x'));
        broken[36] = char(broken[36] + 1);
        stream += broken + packet(0xAB, {}) + packet(0xAC, {});
        client->send(stream);

        // This waits until the broken packet has been counted, after which the packets ahead of it
        // in the stream have been handled too.
        QTRY_COMPARE(sim->firmwareBadPackets(), 1);
        QCOMPARE(sim->firmwareInfo(), info);
        QCOMPARE(sim->firmwarePayload(), padded);
        // The heartbeat sent between chunks 2 and 3 is still counted as one.
        QCOMPARE(sim->heartbeatCount(), 1);
        QCOMPARE(client->readRaw(150), QByteArray()); // the loader never answers
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fw.bin"));
        QVERIFY(sim->writeFirmware(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The written file holds the info packet followed by the padded payload.
        QCOMPARE(file.readAll(), info + padded);
    }
};

QTEST_GUILESS_MAIN(SimulatedInstrumentTest)
#include "simulatedinstrumenttest.moc"
