// The line interfaces from the cell's side.
//
// Latencies, over `runs` parts the PLC runs one after the other: from the
// PLC's start command (the write of the holding registers) to the PLC reading
// "busy" in the state register, and from the run being stored (the moment
// the results store answers; the PLC reads "done" from then on) to the
// plant's subscriber reading the result off its pipe. Both in one process:
// the simulated instrument, the bench session with its line services as the
// window and `tester --serve` make them (controller tick shortened to 100 ms,
// holds of one tick), Qt's Modbus client as the PLC; the broker and the
// subscriber (mosquitto, mosquitto_sub) are processes of their own.
//
// CPU: the real `tester --serve` with both interfaces on, kvr-sim as its
// instrument, idle (no run) for `seconds`, first unpolled, then with the PLC
// reading the input registers every 100 ms; utime + stime from /proc/PID/stat.
//
// usage: linebench [runs=200] [seconds=20]

#include "benchsession.h"
#include "ccontroller.h"
#include "cfixture.h"
#include "lineservices.h"
#include "linestation.h"
#include "modbusline.h"
#include "modbusplc.h"
#include "mosquittobroker.h"
#include "mqttpublisher.h"
#include "simulatedinstrument.h"
#include "telvo.h"
#include "templatefile.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <unistd.h>
#include <vector>

using namespace ModbusPlc;

namespace
{
// Every MQTT topic the bench publishes or subscribes to starts with this prefix; the same value
// goes into the config.
const QString Prefix = QStringLiteral("kvr/bench-line");

// A steady clock, so differences between two readings stay correct even if the wall clock is
// changed.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Nearest rank.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t rank = size_t(std::ceil(p * double(v.size())));
    // p = 0 would give rank 0; it is mapped to index 0 and does not underflow.
    return v[std::min(v.size() - 1, rank > 0 ? rank - 1 : 0)];
}

void printFigure(const char *what, const std::vector<double> &ms, const char *goal)
{
    std::printf("%-44s p50 %6.2f ms   p99 %6.2f ms   max %6.2f ms   (%zu runs; goal p99 < %s)\n", what,
        percentile(ms, 0.5), percentile(ms, 0.99), percentile(ms, 1.0), ms.size(), goal);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Success needs both the open and a write of every byte.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray configIni(int modbusPort, int brokerPort)
{
    // program1 must match the fixture name that writeTemplate writes, "Bench part", for program 1
    // to find its template.
    return QStringLiteral("[DefaultUnits]\nunits=kPa, psi\ncurrent-unit=kPa\n\n"
                          "[results]\nfile=results.sqlite\n\n"
                          "[line]\nmodbusPort=%1\nprogram1=Bench part\n\n"
                          "[mqtt]\nhost=127.0.0.1\nport=%2\ntopicPrefix=%3\n")
        .arg(modbusPort)
        .arg(brokerPort)
        .arg(Prefix)
        .toUtf8();
}

bool writeTemplate(const QString &folder)
{
    TemplateContent part;
    part.fixtureName = QStringLiteral("Bench part");
    part.params.pressureTarget = 30;
    part.params.pressureMin = 27;
    part.params.pressureHoldTime = 1;
    part.params.vacuumTarget = -30;
    part.params.vacuumMin = -27;
    part.params.vacuumHoldTime = 1;
    // Holds of 1 combined with the 100 ms tick set in latencies() keep each part short.
    return QDir().mkpath(folder) && TemplateFile::write(folder + QStringLiteral("/bench.tp"), part);
}

// done() is tested before the timeout, and qWait lets events be handled between tests about once a
// millisecond; the result is false only after more than ms milliseconds without success.
bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QTest::qWait(1);
    }
    return true;
}

int latencies(int runs)
{
    QTemporaryDir dir;
    // The broker keeps its files in the temporary folder, and the cell's config is written with
    // its port.
    MosquittoBroker broker(dir.filePath(QStringLiteral("broker")));
    const int modbusPort = freePort();
    const QString config = dir.filePath(QStringLiteral("config.ini"));
    if (!writeTemplate(dir.filePath(QStringLiteral("templates")))
        || !writeFile(config, configIni(modbusPort, broker.port())) || !broker.start()) {
        std::fprintf(stderr, "linebench: the cell could not be set up\n");
        return 1;
    }
    Subscriber plant(broker.port(), Prefix + QStringLiteral("/#"), QStringLiteral("plant-bench"));
    // Receiving a message on the probe topic shows that the subscription is active before any part
    // runs.
    if (!plant.started() || !plant.subscribed(broker.port(), Prefix + QStringLiteral("/probe"))) {
        std::fprintf(stderr, "linebench: mosquitto_sub did not subscribe\n");
        return 1;
    }

    // The controller tick is cut to 100 ms for this process; the timing is reset with an empty
    // value once the session is gone.
    CController::setTimingForTest({ 100, 20000, 20 });
    SimOptions options;
    options.pumpSeconds = 0.3;
    options.pressureRate = 50;
    SimulatedInstrument sim(options);
    if (!sim.start()) {
        std::fprintf(stderr, "linebench: simulator: %s\n", qPrintable(sim.errorString()));
        return 1;
    }
    std::vector<double> toBusy, toPlant;
    {
        BenchSession session;
        session.setStoreSettings(StoreSettings::fromConfig(config));
        BenchSession *s = &session;
        // Notices from the serial worker and from the fixture both go to the session, as they
        // would with a window present.
        QObject::connect(s->serialWorker(), &Telvo::notice, s,
            [s](int code, const QString &text) { s->takeNotice(code, text); });
        QObject::connect(s->fixture(), &CFixture::notice, s,
            [s](int code, const QString &text) { s->takeNotice(code, text); });
        QHash<QUuid, qint64> storedAt;
        // Each stored run's id is stamped with the time the session reports it recorded; this
        // stamp starts the store-to-plant latency.
        QObject::connect(s, &BenchSession::resultRecorded, s,
            [&storedAt](const QUuid &id, bool) { storedAt.insert(id, nowNs()); });
        LineServices services(s, config);
        QStringList problems;
        if (!services.start(&problems)) {
            std::fprintf(stderr, "linebench: %s\n", qPrintable(problems.join(QLatin1Char(' '))));
            return 1;
        }
        Plc plc(modbusPort);
        s->serialWorker()->start(sim.portName());
        // The PLC connection, the station reaching Ready and the MQTT connection are each checked
        // in turn, and the waits allow up to 15 s each.
        if (!plc.connect()
            || !waitUntil([&] { return services.station()->state() == LineStation::Ready; }, 15000)
            || !waitUntil([&] { return services.mqtt()->isConnected(); }, 15000)) {
            std::fprintf(stderr, "linebench: the bench did not come up\n");
            return 1;
        }
        std::printf("%d parts through Modbus and MQTT (pressure only, holds of one 100 ms tick)\n", runs);
        for (int n = 0; n < runs; ++n) {
            // The clock starts before the write, so the figure includes the write itself.
            const qint64 start = nowNs();
            plc.write(0, startWrite(1, 1, "BENCH-" + QByteArray::number(n)));
            int state = plc.input(ModbusLine::StateInput);
            // The state is read again and again with no pause, so busy is seen as soon as it
            // appears; the limit is 5 s.
            while (state == LineStation::Ready && nowNs() - start < qint64(5e9))
                state = plc.input(ModbusLine::StateInput);
            // Any state other than Busy after the loop, for example still Ready after 5 s, ends
            // the benchmark.
            if (state != LineStation::Busy) {
                std::fprintf(stderr, "linebench: part %d: state %d after the start\n", n, state);
                return 1;
            }
            toBusy.push_back(double(nowNs() - start) / 1e6);
            if (!waitUntil([&] { return plc.input(ModbusLine::StateInput) == LineStation::Done; }, 15000)) {
                std::fprintf(stderr, "linebench: part %d did not end\n", n);
                return 1;
            }
            // After Done, the session's last result is this part's run, and its id is the one to
            // look for on the plant's side.
            const QUuid id = session.lastResult().id;
            // This scans every message received on the result topic for a matching resultId and
            // returns its receive time, or 0 if none has matched yet.
            const auto arrived = [&] {
                for (const Subscriber::Message &m : plant.messages(QStringLiteral("/result")))
                    if (QUuid(m.payload.value(QStringLiteral("resultId")).toString()) == id)
                        return m.receivedNs;
                return qint64(0);
            };
            // A part counts only when the plant got its result and the session reported storing
            // it.
            if (!waitUntil([&] { return arrived() != 0; }, 10000) || !storedAt.contains(id)) {
                std::fprintf(stderr, "linebench: the result of part %d did not reach the plant\n", n);
                return 1;
            }
            toPlant.push_back(double(arrived() - storedAt.value(id)) / 1e6);
            // The acknowledge is written before the next part starts.
            plc.write(ModbusLine::CommandRegister, { ModbusLine::AcknowledgeCommand });
        }
        // The services are stopped and the session shut down and released while the session still
        // exists, before the scope ends.
        services.stop();
        session.shutDown();
        session.releaseRecorder();
    }
    CController::setTimingForTest({});
    printFigure("Modbus start command -> PLC reads busy:", toBusy, "50 ms");
    printFigure("run stored (done) -> result at subscriber:", toPlant, "100 ms");
    return 0;
}

// utime + stime of a process, in seconds.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1.0;
    const QByteArray text = stat.readAll();
    // The command name in parentheses may hold blanks: fields count from the last ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1.0;
    // The values are in clock ticks; dividing by ticks per second gives seconds.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

int idleCpu(int seconds)
{
    QTemporaryDir dir;
    const QString programDir = dir.filePath(QStringLiteral("program"));
    // The tester binary is copied into its own folder, and its config.ini and templates are
    // written next to it.
    const QString program = programDir + QStringLiteral("/tester");
    MosquittoBroker broker(dir.filePath(QStringLiteral("broker")));
    const int modbusPort = freePort();
    if (!writeTemplate(programDir + QStringLiteral("/templates"))
        || !QFile::copy(QStringLiteral(TESTER_BINARY), program)
        || !writeFile(programDir + QStringLiteral("/config.ini"), configIni(modbusPort, broker.port()))
        || !broker.start()) {
        std::fprintf(stderr, "linebench: the service could not be set up\n");
        return 1;
    }
    QProcess sim;
    sim.start(QStringLiteral(KVR_SIM_BINARY), { QStringLiteral("--stable-link") });
    if (!sim.waitForStarted() || !waitUntil([&] { return sim.canReadLine(); }, 5000)) {
        std::fprintf(stderr, "linebench: kvr-sim did not start\n");
        return 1;
    }
    // The simulator's first output line is read as the name of its serial port.
    const QString simPort = QString::fromLocal8Bit(sim.readLine().trimmed());

    QProcess serve;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without display variables the service runs headless. HOME and the XDG folders point into the
    // temporary folder, and KVR_EXTRA_PORTS gives it the simulator's port.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("KVR_EXTRA_PORTS"), simPort);
    serve.setProcessEnvironment(env);
    // Standard output is forwarded to this program's output, and standard error goes to serve.log
    // in the temporary folder.
    serve.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    serve.setStandardErrorFile(dir.filePath(QStringLiteral("serve.log")));
    serve.start(program, { QStringLiteral("--serve") });
    Plc plc(modbusPort);
    // Connecting is retried for up to 10 s while the service starts, then Ready is awaited for up
    // to 20 s.
    if (!serve.waitForStarted() || !waitUntil([&] { return plc.connect(); }, 10000)
        || !waitUntil([&] { return plc.input(ModbusLine::StateInput) == LineStation::Ready; }, 20000)) {
        std::fprintf(stderr, "linebench: tester --serve did not come up\n");
        return 1;
    }
    const qint64 pid = serve.processId();
    // Settled: the instrument found, the broker connected.
    QTest::qWait(3000);

    // The service's CPU time over the wall time gives a share of one core; 0.1 s of CPU in 20 s
    // gives 0.5 %. When polled, a read counts only if it returned all the input registers.
    const auto measure = [&](bool polled) {
        QTimer poll;
        int polls = 0;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (plc.inputs().size() == ModbusLine::InputCount)
                ++polls;
        });
        if (polled)
            poll.start(100);
        const double before = cpuSeconds(pid);
        QElapsedTimer wall;
        wall.start();
        QTest::qWait(seconds * 1000);
        const double used = cpuSeconds(pid) - before;
        const double percent = 100.0 * used / (double(wall.elapsed()) / 1000.0);
        std::printf("tester --serve idle, %-30s %5.3f %% of a core (%.2f s CPU in %.1f s%s)\n",
            polled ? "PLC reading every 100 ms:" : "no PLC polling:", percent, used, wall.elapsed() / 1000.0,
            polled ? qPrintable(QStringLiteral(", %1 reads").arg(polls)) : "");
        return percent;
    };
    std::printf("tester --serve with Modbus and MQTT on, the instrument connected, no run\n");
    // The unpolled figure is measured first, so the difference printed below is what the PLC reads
    // add.
    const double quiet = measure(false);
    const double polled = measure(true);
    std::printf("PLC polling adds %.3f %% of a core (goal: < 1 %% in all)\n", polled - quiet);

    ::kill(pid_t(pid), SIGTERM);
    serve.waitForFinished(10000);
    sim.terminate();
    sim.waitForFinished(5000);
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Debug and info output is turned off in every category, so only the figures are printed.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    // The check comes before any setup, because both measurements start a broker.
    if (!MosquittoBroker::available()) {
        std::fprintf(stderr, "linebench: needs Debian's mosquitto broker and clients\n");
        return 1;
    }
    const int latency = latencies(runs);
    // The service started next forwards its output to the same stdout, so the latency figures are
    // flushed first to keep the order.
    std::fflush(stdout);
    const int cpu = idleCpu(seconds);
    // Exit status 1 if either measurement failed, 0 if both succeeded.
    return latency || cpu;
}
