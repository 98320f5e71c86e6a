// Batch mode: the arguments, the exit code for each outcome, and the real program run
// without a display against the simulated instrument.

#include "updatebatch.h"
#include "fwximage.h"
#include "portsguard.h"
#include "simloader.h"
#include "telvo.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>

// Checks batch mode three ways: UpdateBatch::parse on argument lists, UpdateBatch::run in-process
// against the simulator with a scripted port list, and the built program started from
// KVR_TELVO_PATH with no display.
class UpdateBatchTest : public QObject
{
    Q_OBJECT

private:
    // Every test function in this class shares this directory, and each rewrites the image files
    // it needs in it.
    QTemporaryDir dir;

    // As on a production line: no display, the simulator's port as the only extra one.
    static QProcessEnvironment headless(const QString &port)
    {
        // Starts from this process's environment and removes each display variable, so the child
        // cannot reach a window system.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // A child process does not see PortsGuard's provider, so the simulator's pseudo-terminal
        // reaches it through this variable instead.
        env.insert(QStringLiteral("KVR_EXTRA_PORTS"), port);
        return env;
    }

private slots:
    // Silences the packet log category for every test function in this class.
    void initTestCase() { SimLoader::quietPackets(); }

    void arguments_areReadOrRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("batch");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("wrong");
        // Each row gives the arguments after the program name and what parse must yield. When
        // wrong is true only the presence of an error is checked, and batch, port and file are not
        // compared.
        QTest::newRow("none: the window as started by tester") << QStringList() << false << ""
                                                               << "" << false;
        QTest::newRow("a file for the window") << QStringList { "a.fwx" } << false << ""
                                               << "a.fwx" << false;
        QTest::newRow("batch") << QStringList { "--batch", "a.fwx" } << true << ""
                               << "a.fwx" << false;
        QTest::newRow("batch with port")
            << QStringList { "--batch", "--port", "ttyUSB1", "a.fwx" } << true << "ttyUSB1"
            << "a.fwx" << false;
        // Options may come in any order, and --port=value is read like --port value.
        QTest::newRow("port=") << QStringList { "a.fwx", "--port=/dev/pts/3", "--batch" } << true
                               << "/dev/pts/3"
                               << "a.fwx" << false;
        QTest::newRow("batch without file") << QStringList { "--batch" } << true << ""
                                            << "" << true;
        // A trailing --port has no value to take, which parse must report as an error.
        QTest::newRow("port without name") << QStringList { "--batch", "a.fwx", "--port" } << true << ""
                                           << "" << true;
        // Batch is false and the row is still wrong: a port named without --batch is refused.
        QTest::newRow("port without batch") << QStringList { "--port", "x", "a.fwx" } << false << "x"
                                            << "a.fwx" << true;
        QTest::newRow("two files") << QStringList { "--batch", "a.fwx", "b.fwx" } << true << ""
                                   << "" << true;
        // An option parse does not know is an error, not a file name.
        QTest::newRow("unknown option") << QStringList { "--batch", "--force", "a.fwx" } << true << ""
                                        << "" << true;
    }
    void arguments_areReadOrRefused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, batch);
        QFETCH(QString, port);
        QFETCH(QString, file);
        QFETCH(bool, wrong);
        // parse takes a whole argument list, so the program name goes first.
        const UpdaterOptions o = UpdateBatch::parse(QStringList { "Telvo" } + arguments);
        // Any non-empty error counts as a refusal; its wording is not compared.
        QCOMPARE(!o.error.isEmpty(), wrong);
        if (wrong)
            return;
        QCOMPARE(o.batch, batch);
        QCOMPARE(o.port, port);
        QCOMPARE(o.file, file);
    }

    void run_exitsWithTheOutcome_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("ports");
        QTest::addColumn<QString>("portArgument");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("lastLine");
        // Rows name an image in dir, a port setup read by the test, a --port value ("sim" stands
        // for the simulator's own port), the exit code and the text the last line must hold. Codes
        // here: 0 success, 1 bad image, 2 no usable port, 3 upload broken off.
        QTest::newRow("whole upload") << "good.fwx"
                                      << "sim"
                                      << "" << 0 << "Update completely!";
        QTest::newRow("named port among two") << "good.fwx"
                                              << "two"
                                              << "sim" << 0 << "Update completely!";
        QTest::newRow("missing image") << "missing.fwx"
                                       << "sim"
                                       << "" << 1 << "Cannot read";
        QTest::newRow("short image") << "short.fwx"
                                     << "sim"
                                     << "" << 1 << "less than the 128-byte header";
        QTest::newRow("header without firmware") << "header.fwx"
                                                 << "sim"
                                                 << "" << 1 << "holds no firmware";
        QTest::newRow("no adapter") << "good.fwx"
                                    << "others"
                                    << "" << 2 << "No USB serial adapter";
        QTest::newRow("named port is another device")
            << "good.fwx"
            << "others"
            << "ttyUSB0" << 2 << "ttyUSB0 is not an adapter of the instrument";
        QTest::newRow("two adapters, none named") << "good.fwx"
                                                  << "two"
                                                  << "" << 2 << "name one with --port";
        QTest::newRow("port cannot be opened") << "good.fwx"
                                               << "absent"
                                               << "" << 2 << "Cannot open";
        QTest::newRow("line breaks") << "good.fwx"
                                     << "vanish"
                                     << "" << 3 << "the instrument needs the update again";
        // The kernel would take the whole image from a loader that only stopped reading.
        QTest::newRow("loader freezes") << "good.fwx"
                                        << "freeze"
                                        << "" << 3 << "the instrument needs the update again";
        // The output-queue hook set below always reports 37 bytes pending, so the wait for the
        // adapter to drain runs out.
        QTest::newRow("bytes stay in the adapter")
            << "good.fwx"
            << "undrained"
            << "" << 3 << "still not sent after 1000 ms): the update is incomplete";
    }
    void run_exitsWithTheOutcome()
    {
        QFETCH(QString, file);
        QFETCH(QString, ports);
        QFETCH(QString, portArgument);
        QFETCH(int, exitCode);
        QFETCH(QString, lastLine);
        // A fresh simulator per row, so its statistics and received firmware start empty.
        SimLoader loader;
        if (ports == QLatin1String("freeze")) {
            SimOptions frozen;
            frozen.freezeAfter = 0.1; // amid the wake-up packets
            loader.sim.setOptions(frozen);
        }
        QVERIFY(loader.start());
        FwxImage image;
        // 150 payload bytes make 5 chunks of 32, the last one padded. That gives 41 + 1 + 5 + 2 =
        // 49 packets, matching the progress line and closedWith(5) below.
        image.payload = FwxImage::pattern(150);
        QVERIFY(image.write(dir.filePath(QStringLiteral("good.fwx"))));
        // A default image holds only its 128-byte header and no payload.
        QVERIFY(FwxImage().write(dir.filePath(QStringLiteral("header.fwx"))));
        QFile shortFile(dir.filePath(QStringLiteral("short.fwx")));
        // Two bytes of a valid image, far short of the header.
        QVERIFY(shortFile.open(QIODevice::WriteOnly) && shortFile.write(image.bytes().left(2)) == 2);
        shortFile.close();
        // By default only the simulator's port is listed, as an extra entry without USB ids.
        QList<AdapterPorts::Entry> entries { PortsGuard::extra(loader.port()) };
        // "two" puts an adapter with the instrument's ids ahead of the simulator. "others" leaves
        // one adapter with other ids. "absent" leaves a path that cannot be opened.
        if (ports == QLatin1String("two"))
            entries.prepend(PortsGuard::usb(QStringLiteral("ttyUSB0"), 0x1A86, 0x5523));
        else if (ports == QLatin1String("others"))
            entries = { PortsGuard::usb(QStringLiteral("ttyUSB0"), 0x0403, 0x6001) };
        else if (ports == QLatin1String("absent"))
            entries = { PortsGuard::extra(QStringLiteral("/nonexistent/tty")) };
        // Lives until the row ends; its destructor removes the provider.
        PortsGuard guard(entries);

        UpdaterOptions options;
        options.batch = true;
        options.file = dir.filePath(file);
        // "sim" becomes the simulator's actual port name; any other value passes through
        // unchanged.
        options.port = portArgument == QLatin1String("sim") ? loader.port() : portArgument;
        QStringList lines;
        // Context object for the timer: if run returns within 100 ms, destroying breaker at the
        // end of the row drops the pending vanish.
        QObject breaker;
        if (ports == QLatin1String("vanish"))
            QTimer::singleShot(100, &breaker, [&loader] { loader.sim.vanish(-1); });
        if (ports == QLatin1String("undrained"))
            Telvo::setOutputQueueForTest([](qintptr) { return 37; });
        // run reports each line through the callback, so lines.last() is the final outcome it
        // gave.
        QElapsedTimer clock;
        clock.start();
        const int code
            = UpdateBatch::run(options, [&lines](const QString &line) { lines.append(line); }, { 5, 0 });
        // Cleared right after run, so later rows see the real output queue.
        Telvo::setOutputQueueForTest({});
        // Holds for every row, including the undrained and freeze ones: each ends well within ten
        // seconds.
        QVERIFY2(clock.elapsed() < 10000, "a port that takes no bytes is given up within a bound");
        QCOMPARE(code, exitCode);
        QVERIFY2(lines.last().contains(lastLine), qPrintable(lines.join('\n')));
        // On success the whole padded image and both closing packets reached the simulator. Status
        // lines arrive queued, hence QTRY.
        if (code == 0) {
            QVERIFY(lines.contains(QStringLiteral("Progress: 49 of 49 packets")));
            QVERIFY(lines.contains(QStringLiteral("Port: %1").arg(loader.port())));
            QTRY_VERIFY(loader.closedWith(5));
            QCOMPARE(loader.sim.firmwarePayload(), image.paddedPayload());
        } else {
            // On failure no upload may have been closed off.
            QVERIFY(!lines.contains(QStringLiteral("Update completely!")));
            QVERIFY(!loader.closedWith(5));
        }
        // The freeze row also requires that the simulator actually reached its frozen state.
        if (ports == QLatin1String("freeze"))
            QTRY_VERIFY(loader.status.contains(QStringLiteral("frozen")));
        // Codes 1 and 2 refuse before the port is written. After a short wait for stray bytes, the
        // simulator must have discarded nothing and received no firmware information.
        if (code == 1 || code == 2) {
            QTest::qWait(50);
            QCOMPARE(loader.sim.stats().discardedBytes + loader.sim.firmwareInfo().size(), 0);
        }
    }

    // Runs the built program as a separate process and checks its output, its exit code and its
    // log file.
    void program_runsWithoutADisplay()
    {
        SimLoader loader;
        QVERIFY(loader.start());
        FwxImage image;
        // 64 bytes make exactly two 32-byte chunks, hence closedWith(2).
        image.payload = FwxImage::pattern(64);
        const QString path = dir.filePath(QStringLiteral("cli.fwx"));
        QVERIFY(image.write(path));

        QTemporaryDir data;
        QProcessEnvironment env = headless(loader.port());
        // Points the data directory at a fresh temporary one, so the log the program writes is the
        // one read below.
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        QProcess telvo;
        telvo.setProcessEnvironment(env);
        telvo.start(QStringLiteral(KVR_TELVO_PATH), { QStringLiteral("--batch"), path });
        QVERIFY(telvo.waitForFinished(15000));
        const QString out = QString::fromLocal8Bit(telvo.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(telvo.readAllStandardError());
        QCOMPARE(telvo.exitStatus(), QProcess::NormalExit);
        QVERIFY2(telvo.exitCode() == 0, qPrintable(out + err));
        QVERIFY2(out.contains(QLatin1String("Port: ") + loader.port()), qPrintable(out));
        QVERIFY(out.contains(QLatin1String("Update completely!")));
        QTRY_VERIFY(loader.closedWith(2));
        QCOMPARE(loader.sim.firmwarePayload(), image.paddedPayload());
        // Standard error is the line controller's; the port diagnostics are in the log.
        QVERIFY2(err.isEmpty(), qPrintable(err));
        // The program creates the log under XDG_DATA_HOME/Telvo/log.
        QFile log(data.filePath(QStringLiteral("Telvo/log/Telvo.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logged = QString::fromUtf8(log.readAll());
        QVERIFY2(logged.contains(QLatin1String("Com9 open succee!")), qPrintable(logged));
        QVERIFY(logged.contains(QLatin1String("I output: Update completely!")));

        // --batch without a file is an argument error, which exits with 64.
        telvo.start(QStringLiteral(KVR_TELVO_PATH), { QStringLiteral("--batch") });
        QVERIFY(telvo.waitForFinished(5000));
        QCOMPARE(telvo.exitCode(), 64);
    }

    // What a wrong path names is refused at once by the program itself, saying what it is;
    // a named pipe must not wait for a writer.
    void program_refusesWhatIsNoImage_data()
    {
        // Each row names a kind of path and the text that must follow that path on the program's
        // last output line.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("said");
        QTest::newRow("named pipe") << "pipe"
                                    << "is a named pipe, not a firmware image file";
        QTest::newRow("folder") << "folder"
                                << "is a folder, not a firmware image";
        // 3 << 30 is 3221225472 bytes; less the 128-byte header, that leaves 3221225344 payload
        // bytes.
        QTest::newRow("3 GB file") << "large"
                                   << "holds 3221225344 payload bytes, more than the loader can number";
    }
    void program_refusesWhatIsNoImage()
    {
        QFETCH(QString, kind);
        QFETCH(QString, said);
        SimLoader loader;
        QVERIFY(loader.start());
        QTemporaryDir place;
        QString path = place.filePath(QStringLiteral("image.fwx"));
        if (kind == QLatin1String("pipe")) {
            // A FIFO with no writer: a plain open for reading would block, so the program must
            // refuse it before opening it.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("folder")) {
            path = place.path();
        } else {
            QFile sparse(path); // no blocks on disk: a hole of 3 GB
            QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(3LL << 30));
        }
        QProcess telvo;
        telvo.setProcessEnvironment(headless(loader.port()));
        telvo.start(QStringLiteral(KVR_TELVO_PATH), { QStringLiteral("--batch"), path });
        // A hung process is killed before the verify fails, so it never outlives the row.
        const bool ended = telvo.waitForFinished(5000);
        if (!ended) {
            telvo.kill();
            telvo.waitForFinished();
        }
        QVERIFY2(ended, "still waiting on the image");
        const QString out = QString::fromLocal8Bit(telvo.readAllStandardOutput());
        QCOMPARE(telvo.exitCode(), 1);
        // Only the final non-empty line of standard output is compared.
        const QString last = out.trimmed().section(QLatin1Char('\n'), -1);
        QVERIFY2(last.startsWith(path + QLatin1Char(' ') + said)
                && last.endsWith(QLatin1String("; nothing was sent.")),
            qPrintable(out));
        // Nothing reached the simulator: no discarded bytes and no firmware information.
        QCOMPARE(loader.sim.stats().discardedBytes + loader.sim.firmwareInfo().size(), 0);
    }

    // Ctrl-C at the terminal or a kill from the line's controller, amid the data packets.
    void program_stopsOnASignalAfterTheCurrentPacket_data()
    {
        QTest::addColumn<int>("signalNumber");
        // Both signals must lead to the same exit code, 4.
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void program_stopsOnASignalAfterTheCurrentPacket()
    {
        QFETCH(int, signalNumber);
        SimLoader loader;
        QVERIFY(loader.start());
        FwxImage image;
        // 40000 bytes make 1250 chunks; the signal number as seed varies the pattern per row.
        image.payload = FwxImage::pattern(40000, signalNumber);
        const QString path = dir.filePath(QStringLiteral("long.fwx"));
        QVERIFY(image.write(path));
        // The packets ahead of the data, then 1250 data packets and the two closing ones: 1294 in
        // all.
        const int total = 41 + 1 + 1250 + 2;

        QProcess telvo;
        telvo.setProcessEnvironment(headless(loader.port()));
        telvo.start(QStringLiteral(KVR_TELVO_PATH), { QStringLiteral("--batch"), path });
        QVERIFY(telvo.waitForStarted(5000));
        QString out;
        QElapsedTimer clock;
        clock.start();
        // Polls standard output in 100 ms steps, for at most ten seconds, until the upload has
        // begun.
        while (!out.contains(QLatin1String("File is uploading")) && clock.elapsed() < 10000) {
            telvo.waitForReadyRead(100);
            out += QString::fromLocal8Bit(telvo.readAllStandardOutput());
        }
        QVERIFY2(out.contains(QLatin1String("File is uploading")), qPrintable(out));
        QTest::qWait(300); // some 30 data packets on
        // Signals the child's process id directly, as a terminal or the line's controller would.
        QCOMPARE(::kill(pid_t(telvo.processId()), signalNumber), 0);
        QVERIFY(telvo.waitForFinished(5000));
        out += QString::fromLocal8Bit(telvo.readAllStandardOutput());

        // NormalExit means the program caught the signal and returned its own code.
        QCOMPARE(telvo.exitStatus(), QProcess::NormalExit); // not killed by the signal
        QCOMPARE(telvo.exitCode(), 4);
        const QStringList lines = out.trimmed().split(QLatin1Char('\n'));
        const QRegularExpressionMatch stopped
            = QRegularExpression(QStringLiteral("^Update stopped after (\\d+) of %1 packets: the instrument "
                                                "needs the update again\\.$")
                                     .arg(total))
                  .match(lines.last());
        QVERIFY2(stopped.hasMatch(), qPrintable(out));
        QVERIFY(!out.contains(QLatin1String("Update completely!")));
        const int sent = stopped.captured(1).toInt();
        // sent must lie past the 42 packets ahead of the data and short of the closing pair, so
        // the stop fell among data packets.
        QVERIFY2(sent > 42 && sent < total - 2, qPrintable(lines.last()));

        // The loader has whole packets up to the last one counted, and nothing after it.
        const int chunks = sent - 42;
        // Each counted data packet is 32 bytes at the loader; for example, sent = 72 gives 30
        // chunks and 960 bytes.
        QTRY_COMPARE(loader.sim.firmwarePayload().size(), chunks * 32);
        // Another pause shows that no bytes arrive after the stop.
        QTest::qWait(100);
        QCOMPARE(loader.sim.firmwarePayload(), image.payload.left(chunks * 32));
        QCOMPARE(loader.sim.firmwareBadPackets(), 0);
        // No closing packets followed the stop.
        QVERIFY(!loader.closedWith(chunks));
    }
};

QTEST_GUILESS_MAIN(UpdateBatchTest)
#include "updatebatchtest.moc"
