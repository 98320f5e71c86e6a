// Faults on request: answers that are wrong in exactly one way, silence, frames
// split, merged or among noise, and an instrument that disappears and comes back.

#include "simfixture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QtTest>

// Turns on one SimOptions fault at a time in a SimFixture and checks how answers, timing and
// presence of the port change.
class SimFaultTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls cleanup after each test function and data row, so each starts from its own
    // f.begin().
    void cleanup() { f.end(); }

    // Each row names one fault and the one field expected to differ; the rest keep FA FF, FB FF,
    // the sent command and a valid checksum; step -1 marks probe rows, where the echoed name is
    // checked instead.
    void faults_shapeTheAnswer_data()
    {
        QTest::addColumn<QString>("fault");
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
        SimOptions o = quickOptions();
        o.badChecksum = fault == QLatin1String("badChecksum");
        o.wrongHead = fault == QLatin1String("wrongHead");
        o.wrongTail = fault == QLatin1String("wrongTail");
        o.wrongCommand = fault == QLatin1String("wrongCommand");
        o.wrongStep = fault == QLatin1String("wrongStep");
        QVERIFY(f.begin(o));
        f.client->send(upload ? hostFrame(0x8006, QByteArray(1, 0)) : hostFrame(0x8004, "COM3"));
        // Read raw, not with frame(), which would skip an answer whose head or tail is wrong.
        const QByteArray answer = f.client->readRaw(500, 20);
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
        SimOptions o = quickOptions();
        o.silent = true;
        QVERIFY(f.begin(o));
        f.client->send(hostFrame(0x8004, "COM3") + hostFrame(0x8006, QByteArray(1, 0))
            + hostFrame(0x8001, QByteArray(1, 0)));
        // Probe, upload and a 0x8001 frame are all recorded, yet no byte comes back.
        QCOMPARE(f.client->readRaw(400), QByteArray());
        QCOMPARE(f.sim->hostFrames().size(), 3);

        o.silent = false; // faults change at run time
        f.sim->setOptions(o);
        // Polls, as the new options may not show at once.
        QTRY_VERIFY(f.sim->options().silent == false);
        f.client->send(hostFrame(0x8004, "COM3"));
        QVERIFY(!f.client->frames(1, 500).isEmpty());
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
        SimOptions o = quickOptions();
        o.splitFrames = split;
        o.mergeFrames = merge;
        o.noiseBytes = noise;
        o.seed = 7;
        QVERIFY(f.begin(o));
        QByteArray probes;
        for (int i = 1; i <= 6; ++i)
            probes += hostFrame(0x8004, "P" + QByteArray::number(i));
        f.client->send(probes);
        // frames() resynchronises past stray bytes, counting them in `skipped`.
        const QList<QByteArray> answers = f.client->frames(6, 1500);
        QCOMPARE(answers.size(), 6);
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(answers[i].mid(5, 3), "P" + QByteArray::number(i + 1) + '\0');
            QVERIFY(checksumOk(answers[i]));
        }
        const SimStats stats = f.sim->stats();
        QCOMPARE(stats.framesSent, 6);
        // Split alone needs at least 12 writes for 6 frames; merged alone exactly 2.
        if (split && !merge)
            QVERIFY2(stats.writes >= 12, qPrintable(QString::number(stats.writes)));
        if (merge && !split)
            QCOMPARE(stats.writes, 2);
        // With noise at least 6 stray bytes are dropped; without, none.
        if (noise)
            QVERIFY(f.client->skipped >= 6);
        else
            QCOMPARE(f.client->skipped, 0);
    }

    void mergedAnswer_stillComesWithin100ms()
    {
        SimOptions o = quickOptions();
        o.mergeFrames = true;
        o.splitFrames = true;
        QVERIFY(f.begin(o));
        QElapsedTimer timer;
        timer.start();
        f.client->send(hostFrame(0x8004, "COM3"));
        QVERIFY(!f.client->frame(100).isEmpty());
        // Even with merging and splitting on, the answer arrives within 100 ms.
        QVERIFY(timer.elapsed() < 100);
    }

    void vanish_returnsOnTheSameName_data()
    {
        QTest::addColumn<bool>("byOption");
        QTest::newRow("vanish()") << false;
        QTest::newRow("vanishAfter and vanishFor") << true;
    }
    void vanish_returnsOnTheSameName()
    {
        QFETCH(bool, byOption);
        SimOptions o = quickOptions();
        if (byOption) {
            // By option the port goes after 0.3 s for 0.1 s; the other row calls vanish(100).
            o.vanishAfter = 0.3;
            o.vanishFor = 0.1;
        }
        QVERIFY(f.begin(o));
        const QString name = f.sim->portName();
        if (!byOption)
            f.sim->vanish(100);
        QTRY_VERIFY_WITH_TIMEOUT(!f.sim->isPresent(), 1000);
        // The name cannot come back while our client still holds it.
        QTest::qWait(400);
        QVERIFY(!f.sim->isPresent());
        f.client->close();
        // Once the client lets go, the port returns within 5 s under the same name.
        QTRY_VERIFY_WITH_TIMEOUT(f.sim->isPresent(), 5000);
        QCOMPARE(f.sim->portName(), name);
        QVERIFY(f.client->open(name));
        f.client->send(hostFrame(0x8004, "BACK"));
        QCOMPARE(f.client->frame(500).mid(5, 4), QByteArray("BACK"));
    }

    // A link of the simulator's own keeps the name: the return does not wait
    // for the old terminal's number, which a client (or anyone) may still hold.
    void stableLink_keepsTheNameThroughAVanish()
    {
        SimOptions o = quickOptions();
        o.stableLink = true;
        QVERIFY(f.begin(o));
        const QString name = f.sim->portName();
        QVERIFY2(name.startsWith(QLatin1String("/tmp/kvr")) && name.toUtf8().size() <= 11, qPrintable(name));
        // A second simulator with the same options must get a different link name; it lives until
        // the test function returns.
        SimulatedInstrument other(o);
        QVERIFY(other.start());
        QVERIFY(other.portName() != name); // one name per simulator

        f.sim->vanish(200);
        QTRY_VERIFY_WITH_TIMEOUT(!f.sim->isPresent(), 1000);
        SimClient away;
        // While away, the link exists but opening it fails.
        QVERIFY(!away.open(name)); // the name opens no terminal meanwhile
        QVERIFY(QFileInfo::exists(name)); // but stays taken
        // Back while our client still holds the old terminal.
        QTRY_VERIFY_WITH_TIMEOUT(f.sim->isPresent(), 2000);
        // Unlike a plain terminal name, the link returns while the old client is still open.
        QCOMPARE(f.sim->portName(), name);
        f.client->close(); // a host lets go of a lost port before it opens the name again
        SimClient back;
        QVERIFY(back.open(name));
        back.send(hostFrame(0x8004, "BACK"));
        QCOMPARE(back.frame(500).mid(5, 4), QByteArray("BACK"));

        // The fixture is ended here to check that the link is gone.
        f.end();
        QVERIFY(!QFileInfo(name).isSymLink()); // removed with the simulator
    }

    void vanishForever_staysAway()
    {
        QVERIFY(f.begin(quickOptions()));
        // -1 keeps the port away even after the client closes and 300 ms pass.
        f.sim->vanish(-1);
        f.client->close();
        QTest::qWait(300);
        QVERIFY(!f.sim->isPresent());
    }

private:
    SimFixture f;
};

QTEST_GUILESS_MAIN(SimFaultTest)
#include "simfaulttest.moc"
