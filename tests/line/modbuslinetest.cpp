/*
 * Drives ModbusLine, the Modbus TCP server over a LineStation, from a Plc client as a cell's PLC
 * would, on a BenchSession that talks to a SimulatedInstrument over its serial port. makeConfig
 * writes two templates and the program table into a temporary directory; bringUp builds
 * instrument, session, station and server in that order and connects the client; cleanup tears
 * them down in reverse after every test. Tests write starts and commands into the holding
 * registers and read state, verdict, error, leak rates and counters back from the input registers
 * and discrete inputs. They cover the full cycle, refused starts, stops during upload, requests
 * outside the register map, other unit identifiers, a dropped client, runs from the window,
 * refused peers, a port clash and the alive counter.
 */
#include "modbusline.h"
#include "benchsession.h"
#include "ccontroller.h"
#include "cfixture.h"
#include "linestation.h"
#include "modbusplc.h"
#include "notices.h"
#include "runstarter.h"
#include "simulatedinstrument.h"
#include "telvo.h"
#include "templatefile.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace
{
// Upper bound in milliseconds for any wait on a state; the waits return as soon as the state is
// reached.
constexpr int Wait = 15000;
} // namespace

using namespace ModbusPlc;

// The bench as the cell's PLC drives it: Qt's Modbus TCP client against the
// server, on a bench session with the simulated instrument, short hold times
// and a shortened controller tick.
class ModbusLineTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    // Held in unique_ptr so cleanup can destroy them in a fixed order and the next test starts
    // from nothing.
    std::unique_ptr<SimulatedInstrument> sim;
    std::unique_ptr<BenchSession> session;
    std::unique_ptr<LineStation> station;
    std::unique_ptr<ModbusLine> line;
    std::unique_ptr<Plc> plc;
    // Tests may edit this after makeConfig and before bringUp, which hands it to the station and
    // to the Plc.
    LineConfig config;

    // The template folder and settings a cell's config.ini would name.
    void makeConfig()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        // The test object lives across all slots, so the settings are reset here and one test's
        // requireSerial or client list cannot reach the next.
        config = LineConfig();
        config.templateDir = dir->filePath(QStringLiteral("templates"));
        QVERIFY(QDir().mkpath(config.templateDir));
        TemplateContent valve;
        valve.fixtureName = QStringLiteral("Valve V20");
        valve.params.pressureTarget = 30;
        valve.params.pressureMin = 27;
        valve.params.pressureHoldTime = 5;
        valve.params.vacuumTarget = -30;
        valve.params.vacuumMin = -27;
        valve.params.vacuumHoldTime = 5;
        QVERIFY(TemplateFile::write(config.templateDir + QStringLiteral("/valve.tp"), valve));
        TemplateContent pump = valve;
        pump.fixtureName = QStringLiteral("Pump housing");
        // With no vacuum phase, program 2 can only run pressure-only; start_refused checks that an
        // automatic start of it is refused.
        pump.params.vacuumTarget = pump.params.vacuumMin = 0; // pressure tests only
        QVERIFY(TemplateFile::write(config.templateDir + QStringLiteral("/pump.tp"), pump));
        // Program 3 names a fixture no template carries; cycle_startToAcknowledge uses it for the
        // unknown-program refusal.
        config.programs = { { 1, QStringLiteral("Valve V20") }, { 2, QStringLiteral("Pump housing") },
            { 3, QStringLiteral("Not a template") } };
        // Each configuration gets its own port, since each test starts its own server.
        config.modbusPort = freePort();
    }

    // The session's client, as the window or the service is: every notice
    // reaches the session first. `connectLink` false leaves the port closed.
    void bringUp(double leakRate = 0.0, bool connectLink = true)
    {
        // Tests that must edit the config call makeConfig themselves first; the others get a fresh
        // one here.
        if (!dir)
            makeConfig();
        SimOptions options;
        options.leakRate = leakRate;
        options.pumpSeconds = 0.6;
        sim = std::make_unique<SimulatedInstrument>(options);
        QVERIFY2(sim->start(), qPrintable(sim->errorString()));
        session = std::make_unique<BenchSession>();
        StoreSettings store;
        store.sqlitePath = dir->filePath(QStringLiteral("results.sqlite"));
        session->setStoreSettings(store);
        BenchSession *s = session.get();
        // Both notice sources go to takeNotice as in the window, so the station sees the same
        // stops and link changes as in use.
        connect(s->serialWorker(), &Telvo::notice, s,
            [s](int code, const QString &text) { s->takeNotice(code, text); });
        connect(s->fixture(), &CFixture::notice, s,
            [s](int code, const QString &text) { s->takeNotice(code, text); });
        // The station wraps the session and the server wraps the station, so they are built in
        // this order and destroyed in reverse.
        station = std::make_unique<LineStation>(s, config);
        line = std::make_unique<ModbusLine>(station.get());
        QString error;
        QVERIFY2(line->listen(&error), qPrintable(error));
        // The client uses the configured unit; otherUnit_getsNoAnswer builds one with unit 2
        // instead.
        plc = std::make_unique<Plc>(config.modbusPort, config.modbusUnit);
        QVERIFY(plc->connect());
        // Before the serial link is opened the state register already reads NoInstrument.
        QCOMPARE(plc->input(ModbusLine::StateInput), int(LineStation::NoInstrument));
        // Without the link the instrument port stays closed and the station never leaves
        // NoInstrument; the "never" row and the alive counter test rely on this.
        if (connectLink) {
            s->serialWorker()->start(sim->portName());
            QTRY_COMPARE_WITH_TIMEOUT(station->state(), LineStation::Ready, Wait);
        }
    }

    // Waits until the state register reads `state`.
    bool waitForState(LineStation::State state, int ms = Wait)
    {
        // Polls the register over Modbus rather than station->state(), so it checks what the PLC
        // actually reads; qWait keeps the event loop turning so the server and the run go on
        // between polls.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            if (plc->input(ModbusLine::StateInput) == int(state))
                return true;
            QTest::qWait(20);
        }
        // Timed out; callers wrap this in QVERIFY.
        return false;
    }

private slots:
    // Shortens the controller's timing for every test; cleanup passes an empty set to restore the
    // defaults.
    void init() { CController::setTimingForTest({ 200, 20000, 100 }); }
    void cleanup()
    {
        // The client goes first, then the server and station, then the session is shut down and
        // its recorder released before it is destroyed, then the instrument, and last the
        // directory holding the SQLite file.
        plc.reset();
        line.reset();
        station.reset();
        if (session) {
            session->shutDown();
            session->releaseRecorder();
        }
        session.reset();
        sim.reset();
        dir.reset();
        CController::setTimingForTest({});
    }

    // Start, busy, done with the verdict and leak rates, acknowledge: one
    // write carries the whole start. On the way, a refused start sets the
    // error and the next taken one clears it, and starts while busy or while
    // the result waits are refused without disturbing the run.
    void cycle_startToAcknowledge_data()
    {
        QTest::addColumn<double>("leak");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("stopMidRun");
        QTest::addColumn<int>("verdict");
        // mode 0 is automatic (pressure, then vacuum) and mode 1 pressure-only, as the leak-rate
        // checks below bear out.
        QTest::newRow("pass, automatic") << 0.0 << 0 << false << int(LineStation::Pass);
        // A leak of 5.0 on the simulator drops below the minimum during the hold, so the pressure
        // phase fails.
        QTest::newRow("leak, pressure only") << 5.0 << 1 << false << int(LineStation::PressureFail);
        QTest::newRow("stopped by the PLC") << 0.0 << 1 << true << int(LineStation::Stopped);
    }
    void cycle_startToAcknowledge()
    {
        QFETCH(double, leak);
        QFETCH(int, mode);
        QFETCH(bool, stopMidRun);
        QFETCH(int, verdict);
        bringUp(leak);
        QSignalSpy setups(station.get(), &LineStation::setupChanged);
        QSignalSpy stored(session.get(), &BenchSession::resultRecorded);
        QVERIFY(stored.isValid() && setups.isValid());

        // A refusal is reported in the input registers, not as a Modbus exception: the write
        // itself still succeeds.
        QCOMPARE(plc->write(0, startWrite(3, mode, "SN-0001")), 0); // its template does not exist
        QCOMPARE(plc->input(ModbusLine::StateInput), int(LineStation::Error));
        QCOMPARE(plc->input(ModbusLine::ErrorInput), int(LineStation::ErrorUnknownProgram));

        // startWrite fills the block from register 0, so command, program, mode and serial arrive
        // in one request and are taken together.
        QCOMPARE(plc->write(0, startWrite(1, mode, "SN-0001")), 0);
        QVector<quint16> holding = plc->holding();
        QCOMPARE(holding.value(ModbusLine::CommandRegister), quint16(0));
        // A taken start clears the command and the serial registers but keeps the program number.
        QCOMPARE(holding.mid(ModbusLine::SerialRegister), QVector<quint16>(ModbusLine::SerialRegisters, 0));
        QCOMPARE(holding.value(ModbusLine::ProgramRegister), quint16(1));
        // Input 0 is the state and input 1 the verdict, which reads NoVerdict while running; the
        // error from the refused start is cleared by this taken one.
        QCOMPARE(plc->inputs().mid(0, 2), (QVector<quint16> { LineStation::Busy, LineStation::NoVerdict }));
        QCOMPARE(plc->input(ModbusLine::ErrorInput), 0);
        // By the patterns checked in these tests, the five discrete inputs are ready, busy, done,
        // pass and fail in that order.
        QCOMPARE(plc->discrete(), (QVector<quint16> { 0, 1, 0, 0, 0 }));
        // The refused start before did not touch the setup; only the taken one changed it, once.
        QCOMPARE(setups.count(), 1);
        QCOMPARE(setups[0][0].toString(), QStringLiteral("Valve V20"));

        // Samples come in while it runs; a second start changes nothing.
        QTRY_VERIFY_WITH_TIMEOUT(floatAt(plc->inputs(), ModbusLine::PressureInput) > 10.0f, Wait);
        // Program 2 in mode 1 would be a valid start, so the only reason for the refusal is that a
        // run is on.
        QCOMPARE(plc->write(0, startWrite(2, 1, "SN-0002")), 0);
        QCOMPARE(plc->input(ModbusLine::ErrorInput), int(LineStation::ErrorBusy));
        QCOMPARE(plc->input(ModbusLine::StateInput), int(LineStation::Busy));
        // A serial is packed two bytes to a register, high byte first, so the first word of
        // "SN-0002" is 'S' << 8 | 'N'; the refused start's serial stays for a retry.
        QCOMPARE(
            plc->holding().value(ModbusLine::SerialRegister), quint16('S' << 8 | 'N')); // kept: not taken
        // A stop still ends in Done with a verdict, so the PLC's cycle looks the same as for a
        // finished run.
        if (stopMidRun)
            QCOMPARE(plc->write(ModbusLine::CommandRegister, { ModbusLine::StopCommand }), 0);

        QVERIFY(waitForState(LineStation::Done));
        // Exactly one row recorded for the run, whatever its verdict.
        QCOMPARE(stored.count(), 1);
        const QVector<quint16> in = plc->inputs();
        QCOMPARE(int(in[ModbusLine::VerdictInput]), verdict);
        // The run counter spans two registers, high word first, so one run reads 0 and 1.
        QCOMPARE(in[ModbusLine::RunsInput], quint16(0));
        QCOMPARE(in[ModbusLine::RunsInput + 1], quint16(1));
        // The pressure hold ran (and had samples) unless the run was stopped; the vacuum phase only in
        // automatic.
        QCOMPARE(std::isnan(floatAt(in, ModbusLine::PressureLeakInput)), stopMidRun);
        QCOMPARE(std::isnan(floatAt(in, ModbusLine::VacuumLeakInput)), mode != 0 || stopMidRun);
        // The leak as the instrument drifts: 1 kPa a (shortened) second, next to none.
        const float pressureLeak = floatAt(in, ModbusLine::PressureLeakInput);
        // The two bounds sit far apart, so the simulator's drift in a passing run cannot be taken
        // for the leaking one.
        if (verdict == LineStation::PressureFail)
            QVERIFY2(pressureLeak > 700.0f, qPrintable(QString::number(double(pressureLeak))));
        if (verdict == LineStation::Pass)
            QVERIFY2(std::fabs(pressureLeak) < 300.0f, qPrintable(QString::number(double(pressureLeak))));
        const bool pass = verdict == LineStation::Pass;
        const bool fail = verdict == LineStation::PressureFail;
        // A stopped run sets done but neither pass nor fail.
        QCOMPARE(plc->discrete(), (QVector<quint16> { 0, 0, 1, pass, fail }));
        const TestResult result = session->lastResult();
        QCOMPARE(result.serialNumber, QStringLiteral("SN-0001"));
        QCOMPARE(result.fixtureName, QStringLiteral("Valve V20"));
        // The recorded signal carries the id of the result the session kept last.
        QCOMPARE(stored[0][0].toUuid(), result.id);

        // Done waits: a start is refused until the acknowledge.
        QCOMPARE(plc->write(0, startWrite(1, mode, "SN-0002")), 0);
        QCOMPARE(plc->input(ModbusLine::ErrorInput), int(LineStation::ErrorBusy));
        QCOMPARE(plc->input(ModbusLine::StateInput), int(LineStation::Done));
        QCOMPARE(plc->write(ModbusLine::CommandRegister, { ModbusLine::AcknowledgeCommand }), 0);
        // After the acknowledge the verdict of the last run stays readable while the state is
        // Ready.
        QCOMPARE(plc->inputs().mid(0, 2), (QVector<quint16> { LineStation::Ready, quint16(verdict) }));
        QCOMPARE(plc->holding().value(ModbusLine::CommandRegister), quint16(0));
        // The ready bit is set again, and busy and done are cleared.
        QCOMPARE(plc->discrete().mid(0, 3), (QVector<quint16> { 1, 0, 0 }));
    }

    // Starts that start nothing: the command register returns to 0, register
    // 11 says why, the serial stays for a corrected retry, and no run begins.
    void start_refused_data()
    {
        QTest::addColumn<int>("program");
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<bool>("requireSerial");
        QTest::addColumn<QString>("link"); // up, never (no instrument found), closed (by the client)
        // Error codes are compared as plain numbers, fixing the values the PLC sees: 1 for program
        // faults, 6 for serial faults, 3 for no instrument.
        QTest::addColumn<int>("error");
        QTest::newRow("program not in config.ini") << 7 << QByteArray("A1") << false << "up" << 1;
        QTest::newRow("program 0, nothing set up") << 0 << QByteArray("A1") << false << "up" << 1;
        QTest::newRow("template without a vacuum, automatic") << 2 << QByteArray("A1") << false << "up" << 1;
        // The literal is split so the hex escape \x07 cannot take the following '1' as one more
        // hex digit.
        QTest::newRow("control character") << 1
                                           << QByteArray("A\x07"
                                                         "1")
                                           << false << "up" << 6;
        QTest::newRow("byte above 0x7E") << 1 << QByteArray("A\xE9") << false << "up" << 6;
        // The explicit length keeps the bytes after the NUL in the array.
        QTest::newRow("NUL inside") << 1 << QByteArray("AB\0CD", 5) << false << "up" << 6;
        QTest::newRow("empty, requireSerial") << 1 << QByteArray() << true << "up" << 6;
        QTest::newRow("blanks only, requireSerial") << 1 << QByteArray("   ") << true << "up" << 6;
        QTest::newRow("no instrument") << 1 << QByteArray("A1") << false << "never" << 3;
        QTest::newRow("port closed") << 1 << QByteArray("A1") << false << "closed" << 3;
    }
    void start_refused()
    {
        QFETCH(int, program);
        QFETCH(QByteArray, serial);
        QFETCH(bool, requireSerial);
        QFETCH(QString, link);
        QFETCH(int, error);
        makeConfig();
        // Set before bringUp because the station is built from the config there.
        config.requireSerial = requireSerial;
        bringUp(0.0, link != QLatin1String("never"));
        if (link == QLatin1String("closed"))
            session->serialWorker()->stop(); // as before a firmware update: no notice comes
        const bool up = link == QLatin1String("up");
        QSignalSpy started(session.get(), &BenchSession::runStarted);
        QSignalSpy uploads(session->runStarter(), &RunStarter::uploadStarted);

        QCOMPARE(plc->write(0, startWrite(program, 0, serial)), 0);
        const QVector<quint16> holding = plc->holding();
        QCOMPARE(holding.value(ModbusLine::CommandRegister), quint16(0));
        // The serial stays in the registers as written so the PLC can correct and retry.
        QCOMPARE(holding.mid(ModbusLine::SerialRegister), serialWords(serial));
        QCOMPARE(plc->input(ModbusLine::ErrorInput), error);
        // With the link up a refusal shows as Error; without an instrument the state stays
        // NoInstrument and only the code tells why.
        QCOMPARE(
            plc->input(ModbusLine::StateInput), int(up ? LineStation::Error : LineStation::NoInstrument));
        // The ready bit is set only while the instrument is there.
        QCOMPARE(plc->discrete().mid(0, 3), (QVector<quint16> { quint16(up), 0, 0 }));
        // Gives a wrongly begun upload or run time to show before checking that none did.
        QTest::qWait(300);
        QCOMPARE(uploads.count() + started.count(), 0);
        // An acknowledge lets go of the error state; the code stays until a start is taken.
        QCOMPARE(plc->write(ModbusLine::CommandRegister, { ModbusLine::AcknowledgeCommand }), 0);
        QCOMPARE(
            plc->input(ModbusLine::StateInput), int(up ? LineStation::Ready : LineStation::NoInstrument));
        // The acknowledge changes the state only; the error code is cleared by the next taken
        // start.
        QCOMPARE(plc->input(ModbusLine::ErrorInput), error);
    }

    // A start stopped before its run began (the instrument still taking the
    // program) ends in ready with no error: nothing failed, nothing ran.
    void stopDuringUpload_endsReadyWithoutError_data()
    {
        QTest::addColumn<bool>("fromPlc");
        QTest::newRow("PLC's stop command") << true;
        QTest::newRow("window's stop button") << false;
    }
    void stopDuringUpload_endsReadyWithoutError()
    {
        QFETCH(bool, fromPlc);
        bringUp();
        SimOptions silent = sim->options();
        // With no answers from the instrument the upload stays pending, so the stop lands during
        // it.
        silent.silent = true; // the upload waits for answers
        sim->setOptions(silent);
        QSignalSpy uploads(session->runStarter(), &RunStarter::uploadFinished);
        QSignalSpy started(session.get(), &BenchSession::runStarted);
        QCOMPARE(plc->write(0, startWrite(1, 1, "SN-9")), 0);
        QCOMPARE(plc->input(ModbusLine::StateInput), int(LineStation::Busy));
        if (fromPlc)
            QCOMPARE(plc->write(ModbusLine::CommandRegister, { ModbusLine::StopCommand }), 0);
        else
            emit session->fixture()->notice(NoticeTestStopped, QString());
        QCOMPARE(uploads.count(), 1);
        // The upload finished once and reported failure, so no run follows it.
        QCOMPARE(uploads[0][0].toBool(), false);
        // The state returns to Ready with no verdict and error 0, not to Done or Error, since
        // nothing failed and nothing ran.
        QVERIFY(waitForState(LineStation::Ready, 2000));
        QCOMPARE(plc->inputs().mid(0, 2), (QVector<quint16> { LineStation::Ready, LineStation::NoVerdict }));
        QCOMPARE(plc->input(ModbusLine::ErrorInput), 0);
        QCOMPARE(started.count(), 0);
    }

    // Every request is checked against the map; a refused write stores nothing.
    void request_outsideMapOrRange_data()
    {
        QTest::addColumn<int>("function");
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<int>("exception");
        // exception is the Modbus exception code expected, 0 for a normal reply; 2 and 3 are the
        // standard illegal data address and illegal data value. Going by the row names, holding
        // registers end at 25 and input registers at 11, and there are no coils.
        const int readHolding = QModbusPdu::ReadHoldingRegisters, readInput = QModbusPdu::ReadInputRegisters,
                  writeOne = QModbusPdu::WriteSingleRegister, writeMany = QModbusPdu::WriteMultipleRegisters;
        QTest::newRow("read all holding") << readHolding << QByteArray("0000001a") << 0;
        QTest::newRow("read holding past 25") << readHolding << QByteArray("00140007") << 2;
        QTest::newRow("read all inputs") << readInput << QByteArray("0000000c") << 0;
        QTest::newRow("read input 12") << readInput << QByteArray("000c0001") << 2;
        QTest::newRow("read 6 discrete inputs")
            << int(QModbusPdu::ReadDiscreteInputs) << QByteArray("00000006") << 2;
        QTest::newRow("read a coil") << int(QModbusPdu::ReadCoils) << QByteArray("00000001") << 2;
        QTest::newRow("write a coil") << int(QModbusPdu::WriteSingleCoil) << QByteArray("0000ff00") << 2;
        QTest::newRow("write holding 26") << writeOne << QByteArray("001a0001") << 2;
        QTest::newRow("write 24..26") << writeMany << QByteArray("0018000306000000000000") << 2;
        // Writes are checked for value as well as address: an unknown command, a mode outside the
        // range or a non-zero reserved register is refused.
        QTest::newRow("command 4") << writeOne << QByteArray("00000004") << 3;
        QTest::newRow("mode 3") << writeOne << QByteArray("00020003") << 3;
        QTest::newRow("reserved 5 non-zero") << writeOne << QByteArray("00050001") << 3;
        QTest::newRow("reserved 9 zero") << writeOne << QByteArray("00090000") << 0;
        // The program number is not checked on write; an unknown one is refused only when a start
        // takes it.
        QTest::newRow("program 999 is taken") << writeOne << QByteArray("000103e7") << 0;
        // One bad value refuses the whole multi-register write, so none of its registers change.
        QTest::newRow("program and a bad mode") << writeMany << QByteArray("000100020400070005") << 3;
        QTest::newRow("a reserved one among 1..9") << writeMany
                                                   << QByteArray("0001000912"
                                                                 "0007"
                                                                 "0000"
                                                                 "0000"
                                                                 "0000"
                                                                 "0000"
                                                                 "0000"
                                                                 "0001"
                                                                 "0000"
                                                                 "0000")
                                                   << 3;
        // A mask write is judged by the value it would leave in the register.
        QTest::newRow("mask write makes mode 3") << int(QModbusPdu::MaskWriteRegister)
                                                 << QByteArray("00020000"
                                                               "0003")
                                                 << 3;
        // In a combined read/write, an out-of-map write part refuses the whole request.
        QTest::newRow("read/write, write past 25") << int(QModbusPdu::ReadWriteMultipleRegisters)
                                                   << QByteArray("00000001"
                                                                 "001a0001"
                                                                 "020000")
                                                   << 2;
    }
    void request_outsideMapOrRange()
    {
        QFETCH(int, function);
        QFETCH(QByteArray, hex);
        QFETCH(int, exception);
        bringUp();
        // Taken before the request so a refused one can be shown to have stored nothing.
        const QVector<quint16> before = plc->holding();
        QCOMPARE(plc->raw(QModbusPdu::FunctionCode(function), hex), exception);
        if (exception != 0)
            QCOMPARE(plc->holding(), before);
        // Registers 3 to 9 read zero after every row, the accepted writes included.
        QCOMPARE(plc->holding().mid(3, 7), QVector<quint16>(7, 0));
    }

    // Another unit identifier is not this server: no answer, as from a gateway's other device.
    void otherUnit_getsNoAnswer()
    {
        bringUp();
        Plc other(config.modbusPort, 2);
        QVERIFY(other.connect());
        // -1 means no reply came; the configured unit on the same connection setup still gets an
        // answer below.
        QCOMPARE(other.raw(QModbusPdu::ReadInputRegisters, "00000001"), -1);
        QCOMPARE(plc->raw(QModbusPdu::ReadInputRegisters, "00000001"), 0);
    }

    // The cable to the PLC goes mid-run: the run goes on and its result waits for the next acknowledge.
    void plcDisconnect_midRun_resultWaitsInDone()
    {
        bringUp();
        QCOMPARE(plc->write(0, startWrite(1, 1, "SN-7")), 0);
        QCOMPARE(plc->input(ModbusLine::StateInput), int(LineStation::Busy));
        // The client is gone entirely, with no acknowledge to come, while the run goes on.
        plc->disconnect();
        plc.reset();
        // The station reaches Done on its own and keeps the result there until some client
        // acknowledges.
        QTRY_COMPARE_WITH_TIMEOUT(station->state(), LineStation::Done, Wait);
        QCOMPARE(session->lastResult().verdict, QStringLiteral("Test pass"));
        plc = std::make_unique<Plc>(config.modbusPort);
        QVERIFY(plc->connect());
        // A new connection finds the held result as it was.
        QCOMPARE(plc->inputs().mid(0, 2), (QVector<quint16> { LineStation::Done, LineStation::Pass }));
        QCOMPARE(plc->write(ModbusLine::CommandRegister, { ModbusLine::AcknowledgeCommand }), 0);
        QCOMPARE(plc->input(ModbusLine::StateInput), int(LineStation::Ready));
    }

    // A run started at the window shows as busy and ends in ready, not done.
    void windowRun_showsBusyAndEndsReady()
    {
        bringUp();
        QSignalSpy states(station.get(), &LineStation::stateChanged);
        // As the test screen after "Setup project".
        QCOMPARE(plc->write(ModbusLine::ProgramRegister, { 1 }), 0);
        RunStarter *starter = session->runStarter();
        QCOMPARE(starter->setupName(), QStringLiteral("Valve V20"));
        session->fixture()->serialNumber = QStringLiteral("W-1");
        // start on the RunStarter is the window's path, not a Modbus start, yet the PLC still sees
        // Busy.
        QCOMPARE(starter->start(1), RunStarter::Uploading);
        QCOMPARE(plc->input(ModbusLine::StateInput), int(LineStation::Busy));
        // A window run ends in Ready, since no PLC acknowledge is awaited, but its verdict and the
        // run counter are still published.
        QVERIFY(waitForState(LineStation::Ready));
        const QVector<quint16> in = plc->inputs();
        QCOMPARE(in.mid(0, 2), (QVector<quint16> { LineStation::Ready, LineStation::Pass }));
        QCOMPARE(in[ModbusLine::RunsInput + 1], quint16(1));
        // Done must never appear, not even briefly, or a PLC could take the window's run for its
        // own.
        for (const QList<QVariant> &change : states)
            QVERIFY(change[0].value<LineStation::State>() != LineStation::Done);
    }

    void refusedPeer_isTurnedAway()
    {
        makeConfig();
        config.modbusClients = { { QHostAddress(QStringLiteral("10.9.8.7")), 32 } };
        sim = std::make_unique<SimulatedInstrument>();
        session = std::make_unique<BenchSession>();
        station = std::make_unique<LineStation>(session.get(), config);
        line = std::make_unique<ModbusLine>(station.get());
        QSignalSpy refused(line.get(), &ModbusLine::peerRefused);
        QString error;
        QVERIFY2(line->listen(&error), qPrintable(error));
        Plc stranger(config.modbusPort);
        // Its result is not checked: the refusal shows in the missing answer and in the signal.
        stranger.connect();
        QCOMPARE(stranger.raw(QModbusPdu::ReadInputRegisters, "00000001"), -1);
        QTRY_COMPARE(refused.count(), 1);
        // The signal names the refused peer's address.
        QCOMPARE(refused[0][0].toString(), QStringLiteral("127.0.0.1"));
    }

    // One process serves a port: the second says so and serves nothing.
    void secondServer_samePort_servesNothing()
    {
        bringUp();
        LineStation otherStation(session.get(), config);
        ModbusLine other(&otherStation);
        QString error;
        // The port is already served by bringUp's server, so listen fails.
        QVERIFY(!other.listen(&error));
        // The error names the port, so the message tells the operator which setting clashes.
        QVERIFY2(error.contains(QString::number(config.modbusPort)), qPrintable(error));
        QVERIFY(!other.isListening());
        // The failed second server leaves the first one answering.
        QCOMPARE(plc->input(ModbusLine::StateInput), int(LineStation::Ready)); // the first still serves
    }

    void aliveCounter_countsSeconds()
    {
        // No instrument link: the counter runs whatever the instrument's state.
        bringUp(0.0, false);
        const int first = plc->input(ModbusLine::AliveInput);
        QTest::qWait(2100);
        const int later = plc->input(ModbusLine::AliveInput);
        // About two seconds passed; allowing 2 or 3 covers the first read falling just before or
        // just after a tick.
        QVERIFY2(later - first >= 2 && later - first <= 3,
            qPrintable(QStringLiteral("%1 -> %2").arg(first).arg(later)));
    }
};

// Runs the slots under a QCoreApplication, whose event loop the server, the client and the serial
// link need.
QTEST_GUILESS_MAIN(ModbusLineTest)
#include "modbuslinetest.moc"
