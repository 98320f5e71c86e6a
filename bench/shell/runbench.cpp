// tester --run from a line computer's side: the time from starting the
// program with --port to the instrument receiving the first frame of the
// upload, and the program's peak memory during a whole run.
//
// The instrument is the simulated one in this process; the time a host frame
// arrives is taken in the simulator's own thread, where the frame is complete
// (a frame is 20 bytes: its first byte came some microseconds earlier). The
// run is a real one: no display, a template of short holds, results stored in
// a temporary folder. The peak memory is the larger of the last VmHWM read
// while the program ran and the maximum resident size the kernel reports for
// the reaped child.
//
// usage: runbench [runs=7] [combined|pressure|vacuum=pressure]

#include "benchtiming.h"
#include "cprotocols.h"
#include "simulatedinstrument.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The peak resident size of a running process, kB; 0 once it is gone.
long vmHwmKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines)
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

const char *const Template = R"(<?xml version="1.0" encoding="UTF-8"?>
<Kelvane version="1.0">
    <Information>
        <Member property="fixtureName">Bench</Member>
    </Information>
    <Parameter>
        <Item property="airPressure">30</Item>
        <Item property="pressureHoldTime">2</Item>
        <Item property="pressureReference">27</Item>
        <Item property="airVacuum">-30</Item>
        <Item property="vacuumHoldTime">2</Item>
        <Item property="vacuumReference">-27</Item>
    </Parameter>
</Kelvane>
)";

double maxOf(const std::vector<double> &v)
{
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 7;
    const QString mode = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("pressure");

    QTemporaryDir home;
    const QString templateFile = home.filePath(QStringLiteral("Bench.tp"));
    {
        QFile file(templateFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(Template) < 0) {
            std::fprintf(stderr, "runbench: cannot write %s\n", qPrintable(templateFile));
            return 1;
        }
    }

    SimOptions options;
    options.pumpSeconds = 1.0;
    options.stableLink = true;
    SimulatedInstrument sim(options);
    if (!sim.start()) {
        std::fprintf(stderr, "runbench: simulator: %s\n", qPrintable(sim.errorString()));
        return 1;
    }
    std::atomic<qint64> firstFrameNs { 0 };
    std::atomic<qint64> firstUploadNs { 0 };
    QObject::connect(
        &sim, &SimulatedInstrument::hostFrameReceived, &sim,
        [&](const QByteArray &frame) {
            const qint64 t = nowNs();
            qint64 none = 0;
            firstFrameNs.compare_exchange_strong(none, t);
            const bool upload = frame.size() >= 4 && quint8(frame[2]) == (CMD_PARAM & 0xFF)
                && quint8(frame[3]) == (CMD_PARAM >> 8);
            none = 0;
            if (upload)
                firstUploadNs.compare_exchange_strong(none, t);
        },
        Qt::DirectConnection);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    // Also listed for a search, so that the figure is the same whether the
    // program probes the named port alone or looks at every port.
    env.insert(QStringLiteral("KVR_EXTRA_PORTS"), sim.portName());

    std::printf("tester --run %s --port %s --mode %s, %d runs\n", qPrintable(templateFile),
        qPrintable(sim.portName()), qPrintable(mode), runs);
    std::vector<double> toProbe, toUpload, runSeconds;
    long peakKb = 0;
    bool broken = false;
    for (int i = 0; i < runs; ++i) {
        firstFrameNs = 0;
        firstUploadNs = 0;
        QProcess tester;
        tester.setProcessEnvironment(env);
        tester.setProcessChannelMode(QProcess::SeparateChannels);
        const qint64 startNs = nowNs();
        tester.start(QStringLiteral(TESTER_BINARY),
            { QStringLiteral("--run"), templateFile, QStringLiteral("--port"), sim.portName(),
                QStringLiteral("--mode"), mode });
        if (!tester.waitForStarted()) {
            std::fprintf(stderr, "runbench: %s\n", qPrintable(tester.errorString()));
            return 1;
        }
        long hwm = 0;
        while (!tester.waitForFinished(50))
            hwm = std::max(hwm, vmHwmKb(tester.processId()));
        const double total = (nowNs() - startNs) / 1e9;
        peakKb = std::max(peakKb, hwm);
        if (tester.exitStatus() != QProcess::NormalExit || tester.exitCode() != 0 || firstUploadNs == 0) {
            std::fprintf(stderr, "runbench: run %d broken (exit %d):\n%s", i + 1, tester.exitCode(),
                tester.readAllStandardError().constData());
            broken = true;
            continue;
        }
        toProbe.push_back((firstFrameNs - startNs) / 1e6);
        toUpload.push_back((firstUploadNs - startNs) / 1e6);
        runSeconds.push_back(total);
        std::printf(
            "  run %d: first frame %.1f ms, first upload frame %.1f ms, whole run %.2f s, VmHWM %ld kB\n",
            i + 1, toProbe.back(), toUpload.back(), total, hwm);
    }
    rusage children {};
    getrusage(RUSAGE_CHILDREN, &children);
    peakKb = std::max(peakKb, long(children.ru_maxrss));
    sim.stop();

    if (!toUpload.empty()) {
        std::printf("start to first frame (the probe): median %.1f ms, max %.1f ms\n", median(toProbe),
            maxOf(toProbe));
        std::printf("start to first upload frame:      median %.1f ms, max %.1f ms (goal < 500 ms)\n",
            median(toUpload), maxOf(toUpload));
        std::printf("whole run:                        median %.2f s\n", median(runSeconds));
    }
    std::printf("peak memory of tester --run:      %.1f MB (%ld kB)\n", peakKb / 1024.0, peakKb);
    return broken ? 1 : 0;
}
