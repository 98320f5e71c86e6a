/*
 * Exercises SearchThread and DeviceProbe against simulated instruments, hand-driven
 * pseudo-terminals and ports held open by a Telvo. runSearch installs a port list, runs one search
 * to its end and returns the first notice, optionally with the time it took and the ports reported
 * busy. FakeResponder answers each probe with chosen bytes, so tests can shape echoes, noise,
 * split writes and endless streams. A found instrument is checked as code 2 with the echoed name;
 * failures as code 128 with the no-device text or as a named notice code. Whether a port was
 * probed is read from the simulator's recorded host frames.
 */
#include "searchthread.h"
#include "devicelock.h"
#include "deviceprobe.h"
#include "engine/notices.h"
#include "portlist.h"
#include "ptypair.h"
#include "simulatedinstrument.h"
#include "telvo.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// Plays an instrument that answers every probe with the given bytes.
class FakeResponder
{
public:
    // With a stream, the fake also sends that frame every 5 ms without pause,
    // like an instrument whose run was never ended. With splitAt > 0 the answer
    // goes out in two writes, 30 ms apart.
    explicit FakeResponder(QByteArray answer, QByteArray stream = {}, int splitAt = 0)
        : reply(std::move(answer))
    {
        // The worker runs until the destructor sets done and joins it; it reaches pty and reply
        // through this, so it must not outlive the object.
        worker = std::thread([this, stream, splitAt] {
            while (!done) {
                // A read yielding 20 bytes is taken as a probe and answered; while streaming, the
                // short wait lets the stream frame below go out about every 5 ms.
                if (pty.read(stream.isEmpty() ? 50 : 5, 20).size() >= 20) {
                    // With splitAt, the first splitAt bytes go out, then the rest 30 ms later, so
                    // the searcher must join an echo that arrives in two reads.
                    if (splitAt > 0) {
                        pty.write(reply.left(splitAt));
                        std::this_thread::sleep_for(std::chrono::milliseconds(30));
                        pty.write(reply.mid(splitAt));
                    } else {
                        pty.write(reply);
                    }
                }
                // The stream frame is written on every pass, answered or not, so an echo lands
                // among stream frames.
                if (!stream.isEmpty())
                    pty.write(stream);
            }
        });
    }
    ~FakeResponder()
    {
        // done must be set before join, or the loop would never end and the join would wait
        // forever.
        done = true;
        worker.join();
    }
    QString portName() const { return pty.slaveName(); }

private:
    PtyPair pty;
    QByteArray reply;
    std::atomic<bool> done { false };
    std::thread worker;
};

// Builds a 20-byte answer: the two-byte head, the command at byte 2 (the streaming test swaps it),
// a fixed byte 3, the name length at byte 4, up to 11 name bytes from offset 5 with zero padding,
// then the two-byte tail. For ("COM37", 4) all five bytes are copied but the length says COM3.
QByteArray linkAnswer(const QByteArray &payload, int length)
{
    QByteArray f(20, '\0');
    f[0] = char(0xFA);
    f[1] = char(0xFF);
    f[2] = 0x04;
    f[3] = char(0x80);
    f[4] = char(length);
    for (int i = 0; i < payload.size() && i < 11; ++i)
        f[5 + i] = payload[i];
    f[18] = char(0xFB);
    f[19] = char(0xFF);
    return f;
}

// Runs one search over exactly these ports; returns the notice (code, text).
// The notice is taken the way the window takes it: queued into this thread.
QPair<int, QString> runSearch(const QStringList &ports, qint64 *elapsed = nullptr,
    QStringList *busy = nullptr, const QStringList *only = nullptr)
{
    // The provider is global to PortList and stays installed after return; cleanupTestCase clears
    // it.
    PortList::setProviderForTest([ports] { return ports; });
    SearchThread search;
    if (only)
        search.setCandidates(*only);
    QObject receiver;
    QList<QPair<int, QString>> notices;
    // A queued connection delivers the notice only while this thread runs its event loop, which
    // qWaitFor does while polling, the same way the window receives it.
    QObject::connect(
        &search, &SearchThread::notice, &receiver,
        [&](int code, const QString &text) {
            notices.append({ code, text });
        },
        Qt::QueuedConnection);
    QElapsedTimer timer;
    timer.start();
    search.start();
    // With no notice within 10 s the result is (-1, empty), which fails whatever comparison the
    // caller makes.
    if (!QTest::qWaitFor([&] { return !notices.isEmpty(); }, 10000))
        return { -1, QString() };
    if (elapsed)
        *elapsed = timer.elapsed();
    // Waiting for the thread to end before reading busyPorts means the search has finished writing
    // the list.
    search.wait();
    if (busy)
        *busy = search.busyPorts();
    return notices.first();
}

// Starts a simulator with the given faults and hands ownership to the caller, who wraps it in a
// unique_ptr; a failed start ends the run through qFatal.
SimulatedInstrument *startSim(SimOptions options = {})
{
    auto *sim = new SimulatedInstrument(options);
    if (!sim->start())
        qFatal("simulator did not start: %s", qPrintable(sim->errorString()));
    return sim;
}
} // namespace

class SearchThreadTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { SearchThread::setTimingForTest(100, 10); }
    void cleanupTestCase() { PortList::setProviderForTest({}); }
    // Resets the permission seam and the extra-port environment variable after each test, since
    // several rows set one or the other.
    void cleanup()
    {
        PortList::setPermissionSeamForTest({}, {});
        qunsetenv(PortList::EnvironmentVariable);
    }

    void instrument_isFoundByItsEcho_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("found");
        QTest::newRow("healthy") << "" << true;
        // A bad checksum is still accepted as an echo, while silence or a wrong head, tail or
        // command byte is not.
        QTest::newRow("wrong checksum is still found") << "badChecksum" << true;
        QTest::newRow("silent") << "silent" << false;
        QTest::newRow("wrong head") << "wrongHead" << false;
        QTest::newRow("wrong tail") << "wrongTail" << false;
        QTest::newRow("wrong command") << "wrongCommand" << false;
    }
    void instrument_isFoundByItsEcho()
    {
        QFETCH(QString, fault);
        QFETCH(bool, found);
        SimOptions options;
        options.badChecksum = fault == "badChecksum";
        options.silent = fault == "silent";
        options.wrongHead = fault == "wrongHead";
        options.wrongTail = fault == "wrongTail";
        options.wrongCommand = fault == "wrongCommand";
        std::unique_ptr<SimulatedInstrument> sim(startSim(options));
        const auto result = runSearch({ sim->portName() });
        if (found) {
            QCOMPARE(result.first, 2);
            QCOMPARE(result.second, sim->portName());
        } else {
            QCOMPARE(result.first, 128);
            QCOMPARE(result.second, QStringLiteral("could not find out device."));
        }
    }

    void everyPortIsProbed_andTheLastMatchWins()
    {
        std::unique_ptr<SimulatedInstrument> first(startSim());
        std::unique_ptr<SimulatedInstrument> second(startSim());
        const auto result
            = runSearch({ QStringLiteral("/dev/nonexistent-kvr"), first->portName(), second->portName() });
        // The nonexistent path does not end the search, and of two instruments the later one in
        // the list gives the result; reversing the list flips the winner.
        QCOMPARE(result, qMakePair(2, second->portName()));
        const auto reversed = runSearch({ second->portName(), first->portName() });
        QCOMPARE(reversed.second, first->portName());
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("splitAt");
        QTest::addColumn<QString>("name");
        QTest::newRow("COM3 and zeros") << linkAnswer("COM3", 11) << 0 << "COM3";
        // The length byte, not the padding, bounds the name: five bytes sent, length 4, name COM3.
        QTest::newRow("length cuts the name") << linkAnswer("COM37", 4) << 0 << "COM3";
        QTest::newRow("garbage") << QByteArray("\x01\x02garbage-not-a-frame!") << 0 << "";
        // Twelve bytes stop inside the payload, so no tail ever arrives and the search gives up.
        QTest::newRow("half a frame") << linkAnswer("COM3", 11).left(12) << 0 << "";
        QTest::newRow("split inside the head") << linkAnswer("COM3", 11) << 1 << "COM3";
        QTest::newRow("split inside the payload") << linkAnswer("COM3", 11) << 7 << "COM3";
        // The four noise bytes start with a head byte; splitting at 13 puts the cut nine bytes
        // into the real frame, inside its payload.
        QTest::newRow("noise, then the echo in two writes")
            << QByteArray("\xFA\x01zz") + linkAnswer("COM3", 11) << 13 << "COM3";
    }
    void answers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, splitAt);
        QFETCH(QString, name);
        FakeResponder fake(answer, {}, splitAt);
        const auto result = runSearch({ fake.portName() });
        QCOMPARE(result.second, name.isEmpty() ? QStringLiteral("could not find out device.") : name);
    }

    void streamingInstrument_isJudgedWithinADeadline_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::newRow("echo among the stream is found") << true;
        QTest::newRow("stream without echo is given up") << false;
    }
    void streamingInstrument_isJudgedWithinADeadline()
    {
        QFETCH(bool, answers);
        // A frame with another command, sent nonstop, keeps the line full without being an echo;
        // the search must still decide, found or not, within 3000 ms.
        QByteArray pressure = linkAnswer("", 6);
        pressure[2] = 0x03; // CMD_PRESSURE
        FakeResponder fake(answers ? linkAnswer("COM3", 11) : QByteArray(), pressure);
        qint64 elapsed = -1;
        const auto result = runSearch({ fake.portName() }, &elapsed);
        QCOMPARE(result.first, answers ? 2 : 128);
        if (answers)
            QCOMPARE(result.second, QStringLiteral("COM3"));
        QVERIFY2(elapsed < 3000, qPrintable(QString::number(elapsed)));
    }

    void simulatorOnAHighPtyNumber_isStillFound()
    {
        // Hold pseudo-terminals until new ones get three-digit numbers, whose
        // names no longer fit the probe frame.
        std::vector<std::unique_ptr<PtyPair>> held;
        // Each PtyPair stays open in held, so the next one gets a higher number; the loop stops
        // once a slave name exceeds 11 bytes, the most the answer's name field carries, or after
        // 400 pairs.
        while (held.size() < 400) {
            held.push_back(std::make_unique<PtyPair>());
            if (!held.back()->isValid())
                QSKIP("cannot open enough pseudo-terminals here");
            if (held.back()->slaveName().size() > 11)
                break;
        }
        std::unique_ptr<SimulatedInstrument> sim(startSim());
        const QString name = sim->portName();
        // The simulator must then offer a name of at most 11 bytes as a link into /dev/pts; a
        // plain short name means a low number came free and the case cannot be shown.
        if (!QFileInfo(name).isSymLink() && name.toUtf8().size() <= 11)
            QSKIP("a lower pseudo-terminal number came free meanwhile");
        QVERIFY2(name.toUtf8().size() <= 11, qPrintable(name));
        QVERIFY(QFileInfo(name).symLinkTarget().startsWith(QLatin1String("/dev/pts/")));
        QCOMPARE(runSearch({ name }), qMakePair(2, name));
        sim.reset();
        // Destroying the simulator removes its link.
        QVERIFY(!QFileInfo(name).isSymLink());
    }

    void lengthZeroAnswer_erasesAnEarlierName()
    {
        std::unique_ptr<SimulatedInstrument> sim(startSim());
        FakeResponder empty(linkAnswer("X", 0));
        // The instrument answers first with its name, then the later port answers with length 0;
        // the later empty answer wins and leaves no name, so the search reports 128.
        QCOMPARE(runSearch({ sim->portName(), empty.portName() }).first, 128);
    }

    // Another program holding the instrument's device, under the name the
    // search probes or through a link, makes it busy: never "no permission",
    // and never probed. Once it lets go, the search finds it.
    void heldPort_isReportedBusy_data()
    {
        QTest::addColumn<bool>("holderUsesLink");
        QTest::addColumn<bool>("searchUsesLink");
        QTest::addColumn<QString>("kind"); // what makes the port the instrument's
        QTest::addColumn<int>("code");
        QTest::newRow("adapter held under its name") << false << false << "adapter" << int(NoticePortBusy);
        QTest::newRow("adapter held through a link") << true << false << "adapter" << int(NoticePortBusy);
        QTest::newRow("extra port held, searched through its link")
            << false << true << "extra" << int(NoticePortBusy);
        QTest::newRow("extra port held through its link, searched by name")
            << true << false << "extra" << int(NoticePortBusy);
        QTest::newRow("another device's port held") << true << false << "other" << int(NoticeNoDevice);
    }
    void heldPort_isReportedBusy()
    {
        QFETCH(bool, holderUsesLink);
        QFETCH(bool, searchUsesLink);
        QFETCH(QString, kind);
        QFETCH(int, code);
        SimOptions options;
        // stableLink keeps the simulator's name a link to the device, so holder and search can
        // reach one terminal under two names.
        options.stableLink = true;
        std::unique_ptr<SimulatedInstrument> sim(startSim(options));
        const QString link = sim->portName();
        const QString device = QFileInfo(link).symLinkTarget();
        QVERIFY2(device.startsWith(QLatin1String("/dev/pts/")), qPrintable(device));
        const QString probed = searchUsesLink ? link : device;
        // "adapter" marks the probed name through the second seam predicate, "extra" lists it in
        // the environment variable; "other" leaves it unmarked, so the held port is neither probed
        // nor reported busy, only no device.
        if (kind == "adapter")
            PortList::setPermissionSeamForTest({}, [probed](const QString &name) { return name == probed; });
        if (kind == "extra")
            qputenv(PortList::EnvironmentVariable, probed.toUtf8());

        Telvo holder;
        QVERIFY(holder.open(holderUsesLink ? link : device));
        // Frames heard so far; the same count after the search proves the held port was never
        // probed.
        const int heard = sim->hostFrames().size();
        QStringList busy;
        const auto result = runSearch({ probed }, nullptr, &busy);
        QCOMPARE(result.first, code);
        QCOMPARE(busy, code == NoticePortBusy ? QStringList { probed } : QStringList());
        if (code == NoticePortBusy)
            QCOMPARE(result.second, probed);
        QCOMPARE(sim->hostFrames().size(), heard);

        holder.stop();
        // Once the holder lets go, the same name is found and nothing is reported busy.
        QCOMPARE(runSearch({ probed }, nullptr, &busy), qMakePair(2, probed));
        QVERIFY(busy.isEmpty());
    }

    void probe_holdsTheDeviceOnlyWhileProbing()
    {
        PtyPair pty;
        QVERIFY(pty.isValid());
        std::atomic<int> duringProbe { -1 };
        // The player waits up to 5 s for a 20-byte probe, then tries the device's lock while the
        // search still holds it; it never answers, so the search ends with no device.
        std::thread player([&] {
            if (pty.read(5000, 20).size() >= 20) {
                DeviceLock lock;
                duringProbe = lock.take(pty.slaveName());
            }
        });
        const auto result = runSearch({ pty.slaveName() });
        player.join();
        QCOMPARE(result.first, int(NoticeNoDevice));
        QCOMPARE(duringProbe.load(), int(DeviceLock::Busy));
        DeviceLock after;
        // After the search the lock can be taken, so the probe let the device go when it finished.
        QCOMPARE(after.take(pty.slaveName()), DeviceLock::Held);
    }

    void probe_tellsWhatIsBehindThePort_data()
    {
        QTest::addColumn<QString>("holder"); // "", "device" or "link": how a Telvo holds the port
        QTest::addColumn<QString>("probed"); // "device", "link", "silent", "missing" or "file"
        QTest::addColumn<int>("outcome");
        QTest::newRow("instrument") << ""
                                    << "device" << int(ProbeResult::Found);
        QTest::newRow("instrument through a link") << ""
                                                   << "link" << int(ProbeResult::Found);
        QTest::newRow("silent instrument") << ""
                                           << "silent" << int(ProbeResult::NoAnswer);
        QTest::newRow("held, probed by name") << "device"
                                              << "device" << int(ProbeResult::Busy);
        QTest::newRow("held, probed through a link") << "device"
                                                     << "link" << int(ProbeResult::Busy);
        QTest::newRow("held through a link, probed by name") << "link"
                                                             << "device" << int(ProbeResult::Busy);
        QTest::newRow("missing path") << ""
                                      << "missing" << int(ProbeResult::Missing);
        QTest::newRow("plain file") << ""
                                    << "file" << int(ProbeResult::Unusable);
    }
    void probe_tellsWhatIsBehindThePort()
    {
        QFETCH(QString, holder);
        QFETCH(QString, probed);
        QFETCH(int, outcome);
        SimOptions options;
        options.stableLink = true;
        options.silent = probed == "silent";
        std::unique_ptr<SimulatedInstrument> sim(startSim(options));
        const QString link = sim->portName();
        const QString device = QFileInfo(link).symLinkTarget();
        // The temporary file is opened so that it exists on disk for the "file" row; only that row
        // uses its name.
        QTemporaryFile file;
        QVERIFY(file.open());
        QString name = probed == "link" ? link : device;
        if (probed == "missing")
            name = QStringLiteral("/tmp/kvr-missing-%1").arg(QCoreApplication::applicationPid());
        if (probed == "file")
            name = file.fileName();

        Telvo telvo;
        if (!holder.isEmpty())
            QVERIFY(telvo.open(holder == "link" ? link : device));
        const ProbeResult result = DeviceProbe::probe(name, 100);
        QCOMPARE(int(result.outcome), outcome);
        // Only a found instrument returns an echo, and it equals the probed name, whether link or
        // device.
        QCOMPARE(result.echo, outcome == ProbeResult::Found ? name : QString());
        if (!holder.isEmpty()) {
            // A held port is judged without one frame reaching the simulator; once released, the
            // same name is found.
            QVERIFY(sim->hostFrames().isEmpty());
            telvo.stop();
            QCOMPARE(int(DeviceProbe::probe(name, 100).outcome), int(ProbeResult::Found));
        }
    }

    void restrictedSearch_probesOnlyTheGivenNames()
    {
        std::unique_ptr<SimulatedInstrument> given(startSim());
        std::unique_ptr<SimulatedInstrument> other(startSim());
        const QStringList all { given->portName(), other->portName() };
        const QStringList only { given->portName() };
        QStringList busy;
        // Only the given name is probed: the other simulator hears nothing and the given one
        // exactly one frame.
        QCOMPARE(runSearch(all, nullptr, &busy, &only), qMakePair(2, given->portName()));
        QVERIFY(other->hostFrames().isEmpty());
        QCOMPARE(given->hostFrames().size(), 1);

        // A held port that is neither the adapter nor an extra port counts
        // as busy once it was named.
        Telvo holder;
        QVERIFY(holder.open(given->portName()));
        // A named port held by another Telvo counts as busy with no adapter or extra-port marking,
        // and the busy list holds just that name.
        QCOMPARE(runSearch(all, nullptr, &busy, &only), qMakePair(int(NoticePortBusy), given->portName()));
        QCOMPARE(busy, only);
        QVERIFY(other->hostFrames().isEmpty());
    }

    void noPorts_reportsNoDeviceAtOnce()
    {
        qint64 elapsed = -1;
        QCOMPARE(runSearch({}, &elapsed).first, 128);
        // With no ports the notice comes within 100 ms, without waiting out any probe timing.
        QVERIFY(elapsed < 100);
    }
};

QTEST_GUILESS_MAIN(SearchThreadTest)
#include "searchthreadtest.moc"
