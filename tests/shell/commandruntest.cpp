/*
 * Runs the tester program's command-line --run mode end to end against the kvr-sim simulator and
 * checks what a line computer would see. initTestCase copies the tester binary into a temporary
 * folder with two templates, init rewrites its config.ini before every test, and cleanup stops the
 * simulator afterwards. Each test starts the simulator, reads the port it announces, and then
 * starts tester with that port in KVR_EXTRA_PORTS. It judges the run by the exit code (0, 1, 2, 3,
 * 4, 5 or 64 across the tests), the progress lines on standard error, the JSON object on standard
 * output, the host frames the simulator printed, and the row read back from the SQLite results
 * store.
 */
#include "childprocess.h"
#include "cprotocols.h"
#include "records/recordfiles.h"
#include "resultstore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

namespace
{
// A template whose run takes a few seconds with the simulator's fast pump.
QByteArray templateText(const char *name, int holdSeconds)
{
    // QString::arg fills the lowest-numbered placeholder first, so the name replaces %1 and the
    // hold time replaces both %2 markers; templateText("Quick", 2) therefore gives a pressure hold
    // and a vacuum hold of 2 seconds each.
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<Kelvane version="1.0">
    <Information>
        <Member property="fixtureName">%1</Member>
    </Information>
    <Parameter>
        <Item property="airPressure">30</Item>
        <Item property="pressureHoldTime">%2</Item>
        <Item property="pressureReference">27</Item>
        <Item property="airVacuum">-30</Item>
        <Item property="vacuumHoldTime">%2</Item>
        <Item property="vacuumReference">-27</Item>
    </Parameter>
</Kelvane>
)")
        .arg(QLatin1String(name))
        .arg(holdSeconds)
        .toUtf8();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as failure, because write returns the number of bytes written. Truncate
    // lets a later call replace a longer earlier file without leaving stale bytes behind.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The line kvr-sim --verbose prints for a host frame without payload.
QByteArray frameLine(quint16 command)
{
    CProtocols codec;
    // pack is called with no payload, and toHex(' ') turns the bytes into space-separated
    // lowercase hex pairs. The tests count these exact lines in the simulator's output.
    return "host: " + CProtocols::bytes(codec.pack(command)).toHex(' ');
}
} // namespace

// tester --run as a line computer starts it: a copy of the program with its
// own config.ini and templates, no display, the simulated instrument on a
// pseudo-terminal, and the exit code, the JSON on standard output, the results
// row and the frames the instrument saw to judge it by.
class CommandRunTest : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    // The full path of the copied tester binary inside programDir, as set by initTestCase.
    QString program;
    QString programDir;
    // This holds the current simulator, if there is one. startSim replaces it and cleanup
    // terminates and resets it, so each test has at most one simulator running.
    std::unique_ptr<Child> sim;
    // The first line the simulator prints, trimmed. It is passed to tester through KVR_EXTRA_PORTS
    // and compared with the port reported in the JSON and in the row.
    QString simPort;

    QString path(const QString &name) const { return home.filePath(name); }

    // This rewrites the whole config.ini, so the text after the [results] header is exactly the
    // caller's. On failure, QVERIFY returns only from this helper.
    void writeConfig(const QByteArray &results)
    {
        QVERIFY(writeFile(QDir(programDir).filePath(QStringLiteral("config.ini")),
            "[DefaultUnits]\nunits=kPa, psi\ncurrent-unit=kPa\n\n[results]\n" + results));
    }

    // readRow opens the store at this path, so the tests expect the relative file=results.sqlite
    // from init to end up beside the copied program.
    StoreSettings store() const
    {
        StoreSettings s;
        s.sqlitePath = QDir(programDir).filePath(QStringLiteral("results.sqlite"));
        return s;
    }

    // kvr-sim on a port of its own, printing every host frame; a pump of one second.
    void startSim(const QStringList &extra = {})
    {
        sim = std::make_unique<Child>();
        sim->process.start(QStringLiteral(KVR_SIM_BINARY),
            QStringList { QStringLiteral("--stable-link"), QStringLiteral("--verbose"),
                QStringLiteral("--pump-seconds"), QStringLiteral("1") }
                + extra);
        QVERIFY(sim->process.waitForStarted());
        // The simulator's first output line is its port name. The test waits up to 5 s for it
        // before going on.
        QTRY_VERIFY_WITH_TIMEOUT(sim->out.contains('\n'), 5000);
        simPort = QString::fromLocal8Bit(sim->out.left(sim->out.indexOf('\n')).trimmed());
        QVERIFY(!simPort.isEmpty());
    }

    // HOME and the XDG folders point into the temporary directory, so anything tester stores there
    // stays inside the test folder. extraPorts may be empty, as in the --port case.
    QProcessEnvironment environment(const QString &extraPorts) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A line computer may have no display at all.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("KVR_EXTRA_PORTS"), extraPorts);
        return env;
    }

    // A failed start is recorded by QVERIFY, but it returns only from this helper, so the caller
    // goes on to wait on a process that never ran.
    void startTester(Child &tester, const QStringList &arguments, const QString &extraPorts)
    {
        tester.process.setProcessEnvironment(environment(extraPorts));
        tester.process.start(program, arguments);
        QVERIFY(tester.process.waitForStarted());
    }

    // Runs tester to its end; its exit code, -1 when it crashed or hung.
    int runTester(Child &tester, const QStringList &arguments, const QString &extraPorts, int ms = 30000)
    {
        startTester(tester, arguments, extraPorts);
        const bool ended = tester.waitForEnd(ms);
        // A crash or a timeout gives -1. No test expects -1, so such a run always fails the
        // exit-code check.
        if (!ended || tester.process.exitStatus() != QProcess::NormalExit)
            return -1;
        return tester.process.exitCode();
    }


    // The one JSON object on standard output.
    static QJsonObject report(const Child &tester)
    {
        const QByteArray out = tester.out.trimmed();
        // Anything other than exactly one line (nothing, or extra lines) gives an empty object.
        // Invalid JSON gives an empty object too, since fromJson then returns a null document.
        if (out.isEmpty() || out.contains('\n'))
            return {};
        return QJsonDocument::fromJson(out).object();
    }


    // The results row the run reported, read back from the store.
    void readRow(const QJsonObject &json, TestResult *row)
    {
        // A missing or malformed resultId parses to a null QUuid, which the next check rejects.
        const QUuid id(json.value(QStringLiteral("resultId")).toString());
        QVERIFY(!id.isNull());
        // A separate store is opened after tester has exited, so the row is read exactly as the
        // other process committed it.
        ResultStore back;
        QString error;
        QVERIFY2(back.open(store(), &error), qPrintable(error));
        QVERIFY2(back.load(id, row, &error), qPrintable(error));
        // The checks in this helper only return from readRow, which is why each caller tests
        // QTest::currentTestFailed before using the row.
        QCOMPARE(row->id, id);
    }

    // Waits for a progress line on tester's standard error.
    static bool waitForLine(Child &tester, const QByteArray &line, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        // qWait runs the event loop every 20 ms while polling. The trailing newline in the match
        // means only a complete line counts.
        while (clock.elapsed() < ms && tester.process.state() == QProcess::Running) {
            if (tester.err.contains(line + '\n'))
                return true;
            QTest::qWait(20);
        }
        // The final check catches a line that arrived just as the process stopped running or the
        // time ran out.
        return tester.err.contains(line + '\n');
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        // The program reads config.ini and templates/ beside itself: a copy of its own.
        programDir = path(QStringLiteral("program"));
        program = QDir(programDir).filePath(QStringLiteral("tester"));
        // Makes the program folder and its templates subfolder in one call.
        QVERIFY(QDir().mkpath(programDir + QStringLiteral("/templates")));
        QVERIFY(QFile::copy(QStringLiteral(TESTER_BINARY), program));
        // Quick's 2-second holds keep the passing runs short.
        QVERIFY(writeFile(programDir + QStringLiteral("/templates/Quick.tp"), templateText("Quick", 2)));
        // Holds until it is stopped or the link goes.
        QVERIFY(writeFile(programDir + QStringLiteral("/templates/Long.tp"), templateText("Long", 60)));
    }

    // init runs before every test function and every data row. It restores the default store
    // settings after tests that rewrote config.ini.
    void init() { writeConfig("requireSerial=false\nfile=results.sqlite\n"); }

    void cleanup()
    {
        if (sim) {
            // The simulator gets up to 5 s to finish before the pointer is reset.
            sim->process.terminate();
            sim->process.waitForFinished(5000);
            sim.reset();
        }
    }

    // The whole run as a line computer sees it: progress on standard error,
    // the JSON and the results row agreeing with each other and with what the
    // instrument was given.
    void pass_reportsAndStoresTheRun()
    {
        // --print-upload makes the simulator print each uploaded value as a name=value line, which
        // the test checks further down.
        startSim({ QStringLiteral("--print-upload") });
        Child tester;
        const int code = runTester(tester,
            { QStringLiteral("--run"), QStringLiteral("Quick"), QStringLiteral("--serial"),
                QStringLiteral("SN-0042"), QStringLiteral("--operator"), QStringLiteral("Line 3"),
                QStringLiteral("--json") },
            simPort);
        QVERIFY2(code == 0, qPrintable(tester.why()));

        // One line a phase, in order.
        int at = 0;
        // The phases are searched in order. Each search starts just past the previous match, so a
        // line that is missing or out of order gives -1 or an earlier index and fails found >= at.
        for (const QString &line :
            { QStringLiteral("searching for the instrument"), QStringLiteral("instrument on ") + simPort,
                QStringLiteral("uploading Quick"), QStringLiteral("uploaded"), QStringLiteral("pressurising"),
                QStringLiteral("holding pressure"), QStringLiteral("evacuating"),
                QStringLiteral("holding vacuum"), QStringLiteral("verdict: Test pass") }) {
            const int found = tester.err.indexOf(line.toUtf8() + '\n', at);
            QVERIFY2(
                found >= at, qPrintable(line + QStringLiteral(" missing or out of order\n") + tester.why()));
            at = found + 1;
        }
        // The template's values reached the instrument.
        QTRY_VERIFY_WITH_TIMEOUT(sim->out.contains("fixtureName=Quick\n"), 2000);
        QVERIFY(sim->out.contains("pressureHoldTime=2\n"));

        const QJsonObject json = report(tester);
        QVERIFY2(!json.isEmpty(), qPrintable(tester.why()));
        QCOMPARE(json.value(QStringLiteral("verdict")).toString(), QStringLiteral("Test pass"));
        QCOMPARE(json.value(QStringLiteral("serial")).toString(), QStringLiteral("SN-0042"));
        QCOMPARE(json.value(QStringLiteral("fixture")).toString(), QStringLiteral("Quick"));
        QCOMPARE(json.value(QStringLiteral("mode")).toString(), QStringLiteral("combined"));
        QCOMPARE(json.value(QStringLiteral("operator")).toString(), QStringLiteral("Line 3"));
        // The bench is expected to be this machine's host name.
        QCOMPARE(json.value(QStringLiteral("bench")).toString(), QSysInfo::machineHostName());
        QCOMPARE(json.value(QStringLiteral("port")).toString(), simPort);
        const QJsonObject values = json.value(QStringLiteral("parameters")).toObject();
        // These values come from the Quick template: airPressure 30 becomes pressureTarget,
        // vacuumReference -27 becomes vacuumMin, and vacuumHoldTime is 2.
        QCOMPARE(values.value(QStringLiteral("pressureTarget")).toDouble(), 30.0);
        QCOMPARE(values.value(QStringLiteral("vacuumMin")).toDouble(), -27.0);
        QCOMPARE(values.value(QStringLiteral("vacuumHoldTime")).toInt(), 2);
        QVERIFY(json.value(QStringLiteral("pressureLeakRate")).isDouble());
        QVERIFY(json.value(QStringLiteral("vacuumLeakRate")).isDouble());
        const QDateTime started
            = QDateTime::fromString(json.value(QStringLiteral("startedAt")).toString(), Qt::ISODateWithMs);
        const QDateTime ended
            = QDateTime::fromString(json.value(QStringLiteral("endedAt")).toString(), Qt::ISODateWithMs);
        QVERIFY(started.isValid() && ended.isValid());
        // A string parsed with Qt::ISODateWithMs gets the UTC time spec only when it carries a Z
        // or a zero offset, so this checks the form of the timestamp.
        QCOMPARE(started.timeSpec(), Qt::UTC);
        QVERIFY(started < ended);
        QVERIFY(json.value(QStringLiteral("stored")).toBool());
        QCOMPARE(json.value(QStringLiteral("pending")).toBool(), false);
        QVERIFY(json.value(QStringLiteral("error")).isNull());
        const QJsonArray samples = json.value(QStringLiteral("samples")).toArray();
        // Both holds and the ticks that reached their targets, at the least.
        QVERIFY2(samples.size() >= 6, qPrintable(tester.why()));

        TestResult row;
        readRow(json, &row);
        // If readRow failed, the test stops here instead of comparing an unloaded row.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(row.verdict, QStringLiteral("Test pass"));
        QCOMPARE(row.mode, QStringLiteral("combined"));
        QCOMPARE(row.serialNumber, QStringLiteral("SN-0042"));
        QCOMPARE(row.operatorName, QStringLiteral("Line 3"));
        QCOMPARE(row.host, QSysInfo::machineHostName());
        QCOMPARE(row.port, simPort);
        QCOMPARE(row.fixtureName, QStringLiteral("Quick"));
        // The stored time must equal the JSON startedAt to the millisecond.
        QCOMPARE(row.timeUtc, started);
        // The store keeps kPa/s, the JSON Pa/s.
        QCOMPARE(
            row.pressureHold.leakRatePaPerS(), json.value(QStringLiteral("pressureLeakRate")).toDouble());
        QCOMPARE(row.vacuumHold.leakRatePaPerS(), json.value(QStringLiteral("vacuumLeakRate")).toDouble());
        QCOMPARE(row.sampleCount, samples.size());
        QCOMPARE(row.samples.size(), samples.size());
        // Each stored sample is formatted to 6 significant digits before the comparison, so
        // 29.98765 becomes 29.9877. The JSON is expected to carry samples at that precision.
        for (int i = 0; i < samples.size(); ++i)
            QCOMPARE(samples[i].toDouble(), QString::number(double(row.samples[i]), 'g', 6).toDouble());
    }

    // A run that is judged: the verdict's exit code and what was measured.
    void judged_exitsWithTheVerdictsCode_data()
    {
        QTest::addColumn<QStringList>("simOptions");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("verdict");
        // leakMeasured says whether the JSON must hold a pressure leak rate or null.
        QTest::addColumn<bool>("leakMeasured");
        // 2 kPa/s from 30 kPa: out of 27 kPa within two seconds of a long hold.
        QTest::newRow("leak") << QStringList { QStringLiteral("--leak"), QStringLiteral("2") } << 1
                              << QStringLiteral("Pressure fail") << true;
        // The simulator stops building pressure after 0.5 s, so the target is never reached. The
        // verdict is a timeout with exit 2, and no rate is measured.
        QTest::newRow("no pressure") << QStringList { QStringLiteral("--stop-pressure-after"),
            QStringLiteral("0.5") } << 2
                                     << QStringLiteral("Test timeout") << false;
    }
    void judged_exitsWithTheVerdictsCode()
    {
        QFETCH(QStringList, simOptions);
        QFETCH(int, exitCode);
        QFETCH(QString, verdict);
        QFETCH(bool, leakMeasured);
        startSim(simOptions);
        Child tester;
        // The Long template is used so that the verdict comes from the fault and not from a hold
        // ending. Pressure mode leaves the vacuum rate null.
        const int code = runTester(tester,
            { QStringLiteral("--run"), QStringLiteral("Long"), QStringLiteral("--mode"),
                QStringLiteral("pressure"), QStringLiteral("--json") },
            simPort);
        QVERIFY2(code == exitCode, qPrintable(tester.why()));
        QVERIFY(tester.err.contains("verdict: " + verdict.toUtf8() + '\n'));
        const QJsonObject json = report(tester);
        QCOMPARE(json.value(QStringLiteral("verdict")).toString(), verdict);
        QCOMPARE(json.value(QStringLiteral("mode")).toString(), QStringLiteral("pressure"));
        QVERIFY(json.value(QStringLiteral("vacuumLeakRate")).isNull());
        const QJsonValue rate = json.value(QStringLiteral("pressureLeakRate"));
        if (leakMeasured)
            // Pa/s: about the simulator's 2 kPa/s.
            QVERIFY2(rate.isDouble() && qAbs(rate.toDouble() - 2000.0) < 400.0, qPrintable(tester.why()));
        else
            QVERIFY(rate.isNull());
        QVERIFY(json.value(QStringLiteral("stored")).toBool());
        TestResult row;
        readRow(json, &row);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(row.verdict, verdict);
        QCOMPARE(row.mode, QStringLiteral("pressure"));
    }

    // Nothing answers: exit 3 within the search time, and no run.
    void noInstrument_exitsThreeWithinTheSearchTime_data()
    {
        QTest::addColumn<bool>("namedPort");
        QTest::newRow("searched") << false;
        QTest::newRow("--port") << true;
    }
    void noInstrument_exitsThreeWithinTheSearchTime()
    {
        QFETCH(bool, namedPort);
        // This path is never created, so searching it finds nothing. It is passed as an extra port
        // when searching, or by --port with no extra ports.
        const QString nowhere = path(QStringLiteral("no-such-port"));
        QStringList arguments { QStringLiteral("--run"), QStringLiteral("Quick"),
            QStringLiteral("--search-seconds"), QStringLiteral("1"), QStringLiteral("--json") };
        if (namedPort)
            arguments << QStringLiteral("--port") << nowhere;
        Child tester;
        QElapsedTimer clock;
        clock.start();
        const int code = runTester(tester, arguments, namedPort ? QString() : nowhere);
        const qint64 took = clock.elapsed();
        // Exit 3 means no instrument was found.
        QVERIFY2(code == 3, qPrintable(tester.why()));
        // One second of search, not the default ten.
        QVERIFY2(took < 5000, qPrintable(QString::number(took)));
        const QJsonObject json = report(tester);
        // Nothing was run, so there is no verdict, no result id, no port and no row, but the JSON
        // still carries an error text.
        QVERIFY2(json.value(QStringLiteral("verdict")).isNull(), qPrintable(tester.why()));
        QVERIFY(json.value(QStringLiteral("resultId")).isNull());
        QVERIFY(json.value(QStringLiteral("port")).isNull());
        QCOMPARE(json.value(QStringLiteral("stored")).toBool(), false);
        QVERIFY(!json.value(QStringLiteral("error")).toString().isEmpty());
        QVERIFY(tester.err.contains("error: "));
    }

    // The instrument goes away in the middle of a hold: exit 3, kept as "link lost".
    void linkLost_midRun_exitsThreeAndStoresIt()
    {
        startSim();
        Child tester;
        startTester(tester,
            { QStringLiteral("--run"), QStringLiteral("Long"), QStringLiteral("--mode"),
                QStringLiteral("pressure"), QStringLiteral("--json") },
            simPort);
        // The simulator is ended only once the hold phase has begun, up to 20 s in. This way the
        // run is mid-hold when the link goes.
        QVERIFY2(waitForLine(tester, "holding pressure", 20000), qPrintable(tester.why()));
        sim->process.terminate();
        QVERIFY(sim->process.waitForFinished(5000));
        QVERIFY(tester.waitForEnd(10000));
        // Only the exit code is checked here; the exit status is not.
        QVERIFY2(tester.process.exitCode() == 3, qPrintable(tester.why()));
        const QJsonObject json = report(tester);
        QCOMPARE(json.value(QStringLiteral("verdict")).toString(), QStringLiteral("link lost"));
        QVERIFY(json.value(QStringLiteral("error")).toString().startsWith(QLatin1String("link lost")));
        QVERIFY(json.value(QStringLiteral("stored")).toBool());
        TestResult row;
        readRow(json, &row);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(row.verdict, QStringLiteral("link lost"));
    }

    // SIGTERM in the middle of a hold stops the run as the stop button does:
    // the instrument is told to hold and end (the fixture vents), and the run
    // is kept as "stopped".
    void sigterm_midRun_stopsTheInstrumentAndExitsFour()
    {
        startSim();
        Child tester;
        startTester(tester,
            { QStringLiteral("--run"), QStringLiteral("Long"), QStringLiteral("--mode"),
                QStringLiteral("pressure"), QStringLiteral("--json") },
            simPort);
        QVERIFY2(waitForLine(tester, "holding pressure", 20000), qPrintable(tester.why()));
        // The hold that began the hold phase has reached the instrument.
        const QByteArray hold = frameLine(CMD_HOLD);
        const QByteArray end = frameLine(CMD_END);
        QTRY_COMPARE_WITH_TIMEOUT(sim->out.count(hold), 1, 3000);
        QCOMPARE(sim->out.count(end), 0);

        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(tester.process.processId()), SIGTERM);
        QVERIFY(tester.waitForEnd(10000));
        // NormalExit with code 4 means tester handled the signal and exited by itself rather than
        // being killed by it.
        QVERIFY2(tester.process.exitStatus() == QProcess::NormalExit && tester.process.exitCode() == 4,
            qPrintable(tester.why()));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        // After the signal, a second hold frame and one end frame must arrive, with the end after
        // the last hold.
        QTRY_COMPARE_WITH_TIMEOUT(sim->out.count(hold), 2, 3000);
        QCOMPARE(sim->out.count(end), 1);
        QVERIFY(sim->out.indexOf(end) > sim->out.lastIndexOf(hold));

        const QJsonObject json = report(tester);
        QCOMPARE(json.value(QStringLiteral("verdict")).toString(), QStringLiteral("stopped"));
        QVERIFY(json.value(QStringLiteral("stored")).toBool());
        TestResult row;
        readRow(json, &row);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(row.verdict, QStringLiteral("stopped"));
    }

    // A store that cannot be opened never stops a run: the verdict is still
    // reported, and the exit code says the row was not kept.
    void unwritableStore_stillReportsTheVerdictAndExitsFive()
    {
        // The results file= setting names a directory, so the store cannot be opened. This config
        // lasts only until init runs before the next test.
        QVERIFY(QDir().mkpath(QDir(programDir).filePath(QStringLiteral("a-folder"))));
        writeConfig("file=a-folder\n");
        startSim();
        Child tester;
        const int code = runTester(tester,
            { QStringLiteral("--run"), QStringLiteral("Quick"), QStringLiteral("--mode"),
                QStringLiteral("pressure"), QStringLiteral("--json") },
            simPort);
        // Exit 5, yet the verdict still appears on standard error and in the JSON.
        QVERIFY2(code == 5, qPrintable(tester.why()));
        QVERIFY(tester.err.contains("verdict: Test pass\n"));
        const QJsonObject json = report(tester);
        QCOMPARE(json.value(QStringLiteral("verdict")).toString(), QStringLiteral("Test pass"));
        QCOMPARE(json.value(QStringLiteral("stored")).toBool(), false);
        // A result id is still reported even though stored is false and an error is given.
        QVERIFY(!json.value(QStringLiteral("resultId")).toString().isEmpty());
        QVERIFY(!json.value(QStringLiteral("error")).toString().isEmpty());
    }

    // --record keeps the run as a record file the window opens.
    void record_writesTheRunsRecord()
    {
        // The records folder must exist, because a record aimed at a missing folder is refused as
        // a wrong argument.
        QVERIFY(QDir().mkpath(path(QStringLiteral("records"))));
        const QString file = path(QStringLiteral("records/part.kvr"));
        startSim();
        Child tester;
        const int code = runTester(tester,
            { QStringLiteral("--run"), QStringLiteral("Quick"), QStringLiteral("--mode"),
                QStringLiteral("pressure"), QStringLiteral("--serial"), QStringLiteral("SN-7"),
                QStringLiteral("--record"), file, QStringLiteral("--json") },
            simPort);
        QVERIFY2(code == 0, qPrintable(tester.why()));
        // tester names the file with native separators, so the expected text is built the same
        // way.
        QVERIFY(tester.err.contains("record written to " + QDir::toNativeSeparators(file).toUtf8()));
        FixtureRecord record;
        QString error;
        // The record is read back as JSON through RecordFiles, and any error text goes into the
        // failure message.
        QVERIFY2(RecordFiles::readJsonRecord(record, file, &error), qPrintable(error));
        QCOMPARE(record.judgeResult, QStringLiteral("Test pass"));
        QCOMPARE(record.fixtureName, QStringLiteral("Quick"));
        QCOMPARE(record.serialNumber, QStringLiteral("SN-7"));
        // Quick's template gives a pressure hold of 2 seconds.
        QCOMPARE(record.params.pressureHoldTime, 2);
        const QJsonArray samples = report(tester).value(QStringLiteral("samples")).toArray();
        QVERIFY(!samples.isEmpty());
        QCOMPARE(record.data.size(), samples.size());
        for (int i = 0; i < samples.size(); ++i)
            QCOMPARE(samples[i].toDouble(), QString::number(double(record.data[i]), 'g', 6).toDouble());
    }

    // Wrong arguments are found before any port is touched: exit 64 with the
    // reason, and not one frame (not even a probe) reaches the instrument.
    void wrongArguments_exit64WithoutAFrame_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("requireSerial");
        QTest::addColumn<QString>("reason");
        const QString run = QStringLiteral("--run");
        const QString quick = QStringLiteral("Quick");
        // Each row's reason is a piece of text that must appear on standard error. The leading
        // --run is missing only in the last two rows.
        QTest::newRow("unknown template")
            << QStringList { run, QStringLiteral("Nope") } << false << QStringLiteral("Nope");
        // %home is replaced by the temporary folder at run time, and the test creates folder.tp
        // there as a directory.
        QTest::newRow("folder as template")
            << QStringList { run, QStringLiteral("%home/folder.tp") } << false << QStringLiteral("folder.tp");
        QTest::newRow("bad mode") << QStringList { run, quick, QStringLiteral("--mode"),
            QStringLiteral("sideways") }
                                  << false << QStringLiteral("sideways");
        // A search time of 0 seconds is rejected.
        QTest::newRow("search-seconds 0") << QStringList { run, quick, QStringLiteral("--search-seconds"),
            QStringLiteral("0") } << false << QStringLiteral("--search-seconds");
        // This is the only row that sets requireSerial, by rewriting config.ini before the run.
        QTest::newRow("serial required") << QStringList { run, quick } << true << QStringLiteral("--serial");
        // A serial of 65 characters is rejected, and the message is expected to mention 65.
        QTest::newRow("serial of 65")
            << QStringList { run, quick, QStringLiteral("--serial"), QString(65, QLatin1Char('7')) } << false
            << QStringLiteral("65");
        // The missing folder is never created, so the record path's parent does not exist.
        QTest::newRow("record into a missing folder") << QStringList { run, quick, QStringLiteral("--record"),
            QStringLiteral("%home/missing/part.kvr") } << false
                                                      << QStringLiteral("missing");
        QTest::newRow("--serial without --run") << QStringList { QStringLiteral("--serial"),
            QStringLiteral("SN-1") } << false << QStringLiteral("--run");
        QTest::newRow("--runs without --learn-band") << QStringList { QStringLiteral("--runs"),
            QStringLiteral("30") } << false << QStringLiteral("--runs goes with --learn-band");
    }
    void wrongArguments_exit64WithoutAFrame()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, requireSerial);
        QFETCH(QString, reason);
        // Making folder.tp on every row is harmless, because mkpath succeeds when the directory
        // already exists.
        QVERIFY(QDir().mkpath(path(QStringLiteral("folder.tp"))));
        arguments.replaceInStrings(QStringLiteral("%home"), home.path());
        if (requireSerial)
            writeConfig("requireSerial=true\nfile=results.sqlite\n");
        startSim();
        Child tester;
        // --json is appended to every row, yet standard output must stay empty below.
        const int code = runTester(tester, arguments + QStringList { QStringLiteral("--json") }, simPort);
        // Exit 64 for every wrong-argument case.
        QVERIFY2(code == 64, qPrintable(tester.why()));
        QVERIFY2(tester.err.contains(reason.toUtf8()), qPrintable(tester.why()));
        QVERIFY2(tester.out.isEmpty(), qPrintable(tester.why()));
        // Time for a frame that went out to be printed.
        QTest::qWait(300);
        // The simulator's first line, its port name, has neither text in it, so any host frame or
        // probe it printed fails the check.
        QVERIFY2(!sim->out.contains("host:") && !sim->out.contains("probe"), sim->out.constData());
    }
};

// QTEST_GUILESS_MAIN starts a QCoreApplication, so the test itself needs no display either.
QTEST_GUILESS_MAIN(CommandRunTest)
#include "commandruntest.moc"
