// Prints how fast the bench answers a PLC over Modbus TCP: from the start
// command to the state register reading busy, and a whole cycle (start to
// done), p50 and p99 over many runs against the simulated instrument with a
// shortened controller tick; then the CPU the process spends while a PLC
// polls every 100 ms and nothing runs.
//
//   modbusbench [runs]      (default 200)

#include "benchsession.h"
#include "ccontroller.h"
#include "cfixture.h"
#include "linestation.h"
#include "modbusline.h"
#include "simulatedinstrument.h"
#include "telvo.h"
#include "templatefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QModbusReply>
#include <QModbusTcpClient>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    // The rank is p times (n - 1), rounded to nearest: with 200 values, p = 0.5 gives index 100
    // and p = 0.99 gives 197.51, which is index 197.
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// User plus system time of the whole process, which includes the client, the server and the
// simulator thread.
double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Waits up to 3 s for a reply that has not finished yet. Values are copied out only on success,
// and the reply is always handed to deleteLater, so the caller must not use it after the call.
bool finish(QModbusReply *reply, QVector<quint16> *values = nullptr)
{
    if (!reply)
        return false;
    if (!reply->isFinished()) {
        QSignalSpy done(reply, &QModbusReply::finished);
        done.wait(3000);
    }
    const bool ok = reply->error() == QModbusDevice::NoError;
    if (ok && values)
        *values = reply->result().values();
    reply->deleteLater();
    return ok;
}

int readState(QModbusTcpClient &plc)
{
    QVector<quint16> values;
    // The function reads one input register at address 0 from server 1; a failed request or an
    // empty result gives -1.
    if (!finish(plc.sendReadRequest(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, 1), 1), &values))
        return -1;
    return values.value(0, -1);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200;
    QLoggingCategory::setFilterRules(
        QStringLiteral("*.debug=false\nkvr.line.info=false\nkvr.line.warning=false\nqt.modbus*=false"));
    // The controller tick is 100 ms for this run, as the printed cycle line says.
    CController::setTimingForTest({ 100, 20000, 50 });

    QTemporaryDir dir;
    LineConfig config;
    config.templateDir = dir.filePath(QStringLiteral("templates"));
    QDir().mkpath(config.templateDir);
    TemplateContent valve;
    valve.fixtureName = QStringLiteral("Valve V20");
    valve.params = { 30, 27, 2, -30, -27, 2 };
    TemplateFile::write(config.templateDir + QStringLiteral("/valve.tp"), valve);
    config.programs.insert(1, valve.fixtureName);
    {
        // Listening on port 0 gets a free port from the system; the probe closes at the end of
        // this block so that ModbusLine can bind the same port.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        config.modbusPort = probe.serverPort();
    }

    SimOptions options;
    options.pumpSeconds = 0.2;
    SimulatedInstrument sim(options);
    if (!sim.start()) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(sim.errorString()));
        return 1;
    }
    BenchSession session;
    StoreSettings store;
    store.sqlitePath = dir.filePath(QStringLiteral("results.sqlite"));
    session.setStoreSettings(store);
    QObject::connect(session.serialWorker(), &Telvo::notice, &session,
        [&session](int code, const QString &text) { session.takeNotice(code, text); });
    QObject::connect(session.fixture(), &CFixture::notice, &session,
        [&session](int code, const QString &text) { session.takeNotice(code, text); });
    LineStation station(&session, config);
    ModbusLine line(&station);
    QString error;
    if (!line.listen(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    session.serialWorker()->start(sim.portName());
    // Ready means the station has a working link to the simulated instrument; the wait allows up
    // to 10 s.
    if (!QTest::qWaitFor([&] { return station.state() == LineStation::Ready; }, 10000)) {
        std::fprintf(stderr, "the simulated instrument did not answer\n");
        return 1;
    }

    QModbusTcpClient plc;
    plc.setConnectionParameter(QModbusDevice::NetworkAddressParameter, QStringLiteral("127.0.0.1"));
    plc.setConnectionParameter(QModbusDevice::NetworkPortParameter, config.modbusPort);
    plc.connectDevice();
    if (!QTest::qWaitFor([&] { return plc.state() == QModbusDevice::ConnectedState; }, 3000)) {
        std::fprintf(stderr, "the client did not connect\n");
        return 1;
    }

    std::vector<double> toBusy;
    std::vector<double> cycle;
    for (int i = 0; i < runs; ++i) {
        QVector<quint16> regs(ModbusLine::HoldingCount, 0);
        regs[0] = ModbusLine::StartCommand;
        regs[1] = 1;
        regs[2] = 1;
        const QByteArray serial = QByteArray("B-") + QByteArray::number(i);
        for (int c = 0; c < serial.size(); ++c)
            regs[ModbusLine::SerialRegister + c / 2] |= quint16(quint8(serial[c])) << (c % 2 ? 0 : 8);
        QElapsedTimer clock;
        clock.start();
        // The clock is started before the write, and finish waits for the write to be confirmed,
        // so the busy figure includes the write's round trip.
        finish(plc.sendWriteRequest(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, regs), 1));
        int state = readState(plc);
        // The loop stops on Busy, on a failed read (-1) or after 2 s; anything except Busy ends
        // the program.
        while (state != LineStation::Busy && state != -1 && clock.elapsed() < 2000)
            state = readState(plc);
        if (state != LineStation::Busy) {
            std::fprintf(stderr, "run %d: the start was not taken (state %d)\n", i, state);
            return 1;
        }
        toBusy.push_back(clock.nsecsElapsed() / 1e6);
        // Done is polled every 5 ms or so on the same clock, so the cycle time includes the time
        // to busy.
        while (readState(plc) != LineStation::Done && clock.elapsed() < 20000)
            QTest::qWait(5);
        cycle.push_back(clock.nsecsElapsed() / 1e6);
        // A single-register write at address 0 acknowledges the finished run.
        finish(plc.sendWriteRequest(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0,
                                        QVector<quint16> { ModbusLine::AcknowledgeCommand }),
            1));
    }
    std::printf("modbus start command -> state busy, %d runs: p50 %.2f ms, p99 %.2f ms (goal p99 < 50 ms)\n",
        runs, percentile(toBusy, 0.5), percentile(toBusy, 0.99));
    std::printf("modbus start command -> state done (run stored), tick 100 ms: p50 %.0f ms, p99 %.0f ms\n",
        percentile(cycle, 0.5), percentile(cycle, 0.99));

    // Idle: a PLC reads the input registers every 100 ms; the figure includes
    // the client's own work and the simulator's thread, so it is an upper bound.
    const double seconds = 10.0;
    QTimer poll;
    poll.setInterval(100);
    // Each tick sends one read of all the input registers; its reply deletes itself when finished,
    // and a request that could not be sent is skipped.
    QObject::connect(&poll, &QTimer::timeout, &plc, [&plc] {
        if (QModbusReply *reply = plc.sendReadRequest(
                QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, ModbusLine::InputCount), 1))
            QObject::connect(reply, &QModbusReply::finished, reply, &QObject::deleteLater);
    });
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    poll.start();
    QTest::qWait(int(seconds * 1000));
    const double cpu = cpuSeconds() - cpuBefore;
    std::printf("idle with a PLC polling every 100 ms: %.2f %% of a core (process total, client included; "
                "goal < 1 %%)\n",
        100.0 * cpu / (wall.nsecsElapsed() / 1e9));
    // Polling stops and the client disconnects before the Modbus server closes and the session
    // shuts down.
    poll.stop();
    plc.disconnectDevice();
    line.close();
    session.shutDown();
    session.releaseRecorder();
    return 0;
}
