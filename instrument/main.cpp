// kvr-sim: the simulated leak-test instrument on a pseudo-terminal. Prints the port
// name on its first line, then a line per event, until SIGINT or SIGTERM.

#include "simulatedinstrument.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// Two connected socket ends used as a self-pipe: the signal handler writes to end 1, and a
// notifier on end 0 turns each signal into an ordinary event in the main loop.
int signalPipe[2] = { -1, -1 };

// The handler only calls write(), which may be called from a signal handler. Each signal queues
// one byte, and a failed write is ignored because there is nothing useful to do from here.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// Each line is flushed at once, so a process reading stdout gets the port name and every event as
// soon as it is printed, not when the buffer fills.
void printLine(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kvr-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated leak-test instrument on a pseudo-terminal.\n"
                       "Prints the port name to open on its first line, then one line per event."));
    parser.addHelpOption();
    // Default options supply both the defaults shown in --help and the fallbacks for options that
    // are not given.
    const SimOptions d;
    const QCommandLineOption rate({ QStringLiteral("rate") },
        QStringLiteral("Pressure frames per second (1-1000)."), QStringLiteral("n"),
        QString::number(d.pressureRate));
    const QCommandLineOption leak({ QStringLiteral("leak") }, QStringLiteral("Leak while holding, kPa/s."),
        QStringLiteral("kPa/s"), QString::number(d.leakRate));
    const QCommandLineOption noise({ QStringLiteral("noise") },
        QStringLiteral("Noise on reported pressures, kPa."), QStringLiteral("kPa"), QString::number(d.noise));
    const QCommandLineOption pump({ QStringLiteral("pump-seconds") },
        QStringLiteral("Seconds from CMD_START until the target is reached."), QStringLiteral("s"),
        QString::number(d.pumpSeconds));
    const QCommandLineOption lateLeak({ QStringLiteral("late-leak") },
        QStringLiteral("A leak that starts late in each hold, kPa/s (see --late-leak-after)."),
        QStringLiteral("kPa/s"), QString::number(d.lateLeakRate));
    const QCommandLineOption lateLeakAfter({ QStringLiteral("late-leak-after") },
        QStringLiteral("Seconds into the hold the late leak starts."), QStringLiteral("s"),
        QString::number(d.lateLeakAfter));
    const QCommandLineOption creep({ QStringLiteral("creep") },
        QStringLiteral("Pressure creeping away from 0 while holding, kPa/s (a warming part)."),
        QStringLiteral("kPa/s"), QString::number(d.creepRate));
    const QCommandLineOption silent({ QStringLiteral("silent") }, QStringLiteral("Never answer or report."));
    const QCommandLineOption badChecksum(
        { QStringLiteral("bad-checksum") }, QStringLiteral("Send every frame with a wrong checksum."));
    const QCommandLineOption wrongStep({ QStringLiteral("wrong-step") },
        QStringLiteral("Answer upload steps with a step that was not taken."));
    const QCommandLineOption wrongHead(
        { QStringLiteral("wrong-head") }, QStringLiteral("Send frames with head F9 FF."));
    const QCommandLineOption wrongTail(
        { QStringLiteral("wrong-tail") }, QStringLiteral("Send frames with tail F8 FF."));
    const QCommandLineOption wrongCommand(
        { QStringLiteral("wrong-command") }, QStringLiteral("Send frames with another command code."));
    const QCommandLineOption split(
        { QStringLiteral("split") }, QStringLiteral("Write frames in random pieces with short pauses."));
    const QCommandLineOption merge(
        { QStringLiteral("merge") }, QStringLiteral("Write several frames at once."));
    const QCommandLineOption noiseBytes(
        { QStringLiteral("noise-bytes") }, QStringLiteral("Put random bytes between frames."));
    const QCommandLineOption stopAfter({ QStringLiteral("stop-pressure-after") },
        QStringLiteral("Stop reporting pressure this long after CMD_START."), QStringLiteral("s"));
    const QCommandLineOption grossLeak(
        { QStringLiteral("gross-leak") }, QStringLiteral("Gross leak: the target is never reached."));
    const QCommandLineOption vanishAfter({ QStringLiteral("vanish-after") },
        QStringLiteral("Close the port this long after start."), QStringLiteral("s"));
    const QCommandLineOption vanishFor({ QStringLiteral("vanish-for") },
        QStringLiteral("Come back on the same port name after this long."), QStringLiteral("s"));
    const QCommandLineOption freezeAfter({ QStringLiteral("freeze-after") },
        QStringLiteral("Stop reading and hold the line this long after start."), QStringLiteral("s"));
    const QCommandLineOption stableLink({ QStringLiteral("stable-link") },
        QStringLiteral("Offer the port under a short link of its own that keeps its name "
                       "while the simulator is away and follows it to its next terminal."));
    const QCommandLineOption seed({ QStringLiteral("seed") },
        QStringLiteral("Seed for noise and fault shapes."), QStringLiteral("n"), QString::number(d.seed));
    const QCommandLineOption firmwareOut({ QStringLiteral("firmware-out") },
        QStringLiteral("On exit, write the received firmware (info packet, then "
                       "payload in chunk order) to this file."),
        QStringLiteral("file"));
    const QCommandLineOption printUpload({ QStringLiteral("print-upload") },
        QStringLiteral("Print the uploaded parameters when an upload ends."));
    const QCommandLineOption verbose(
        { QStringLiteral("verbose") }, QStringLiteral("Print every host frame in hex."));
    parser.addOptions({ rate, leak, noise, pump, lateLeak, lateLeakAfter, creep, silent, badChecksum,
        wrongStep, wrongHead, wrongTail, wrongCommand, split, merge, noiseBytes, stopAfter, grossLeak,
        vanishAfter, vanishFor, freezeAfter, stableLink, seed, firmwareOut, printUpload, verbose });
    parser.process(app);

    bool ok = true;
    // An option that is not set yields its fallback. A set option that does not parse prints an
    // error and clears ok, but parsing goes on, so every bad option is reported before the single
    // exit with code 2. For example, --rate abc --leak x prints two messages.
    const auto number = [&](const QCommandLineOption &o, double fallback) {
        if (!parser.isSet(o))
            return fallback;
        bool good = false;
        const double v = parser.value(o).toDouble(&good);
        if (!good) {
            std::fprintf(stderr, "kvr-sim: --%s needs a number\n", qPrintable(o.names().first()));
            ok = false;
        }
        return v;
    };
    SimOptions o;
    // The conversion to int truncates, so --rate 2.9 becomes 2. The 1 to 1000 range is checked
    // only after all numbers have parsed.
    o.pressureRate = int(number(rate, d.pressureRate));
    o.leakRate = number(leak, d.leakRate);
    o.noise = number(noise, d.noise);
    o.pumpSeconds = number(pump, d.pumpSeconds);
    o.lateLeakRate = number(lateLeak, d.lateLeakRate);
    o.lateLeakAfter = number(lateLeakAfter, d.lateLeakAfter);
    o.creepRate = number(creep, d.creepRate);
    // Flag options take no value and only record whether they were given.
    o.silent = parser.isSet(silent);
    o.badChecksum = parser.isSet(badChecksum);
    o.wrongStep = parser.isSet(wrongStep);
    o.wrongHead = parser.isSet(wrongHead);
    o.wrongTail = parser.isSet(wrongTail);
    o.wrongCommand = parser.isSet(wrongCommand);
    o.splitFrames = parser.isSet(split);
    o.mergeFrames = parser.isSet(merge);
    o.noiseBytes = parser.isSet(noiseBytes);
    o.stopPressureAfter = number(stopAfter, d.stopPressureAfter);
    o.grossLeak = parser.isSet(grossLeak);
    o.vanishAfter = number(vanishAfter, d.vanishAfter);
    o.vanishFor = number(vanishFor, d.vanishFor);
    o.freezeAfter = number(freezeAfter, d.freezeAfter);
    o.stableLink = parser.isSet(stableLink);
    o.seed = quint32(number(seed, d.seed));
    // Exit code 2 means bad arguments; code 1 further down means a runtime failure.
    if (!ok)
        return 2;
    if (o.pressureRate < 1 || o.pressureRate > 1000) {
        std::fprintf(stderr, "kvr-sim: --rate must be between 1 and 1000\n");
        return 2;
    }

    // The socket pair is created before the handlers are installed, so a signal never finds the
    // write end still at -1.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        std::perror("kvr-sim: socketpair");
        return 1;
    }
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // With SA_RESTART, system calls interrupted by SIGINT or SIGTERM are restarted rather than
    // failing with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Quitting through the event loop, not in the handler, lets app.exec() return normally so that
    // sim.stop() and the firmware write below still run after a signal.
    QSocketNotifier quitNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&quitNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    SimulatedInstrument sim(o);
    const bool print = parser.isSet(printUpload);
    const bool hexFrames = parser.isSet(verbose);
    // Lines come from the simulator's thread; hand them to the main thread so they never interleave.
    QObject::connect(
        &sim, &SimulatedInstrument::statusMessage, &app,
        [print](const QString &text) {
            // Without --print-upload, a multi-line message that starts with "upload " is cut to
            // its first line. For example, "upload done\na=1\nb=2" prints only "upload done".
            if (!print && text.startsWith(QLatin1String("upload ")))
                printLine(text.section(QLatin1Char('\n'), 0, 0));
            else
                printLine(text);
        },
        Qt::QueuedConnection);
    // With --verbose, every host frame is printed as space-separated hex bytes, such as "host: f9
    // ff 01". These lines also travel through the queued connection into the main thread.
    if (hexFrames)
        QObject::connect(
            &sim, &SimulatedInstrument::hostFrameReceived, &app,
            [](const QByteArray &frame) {
                printLine(QStringLiteral("host: ") + QString::fromLatin1(frame.toHex(' ')));
            },
            Qt::QueuedConnection);
    // On failure nothing is printed to stdout, so a caller that reads the first line sees a port
    // name only when start succeeded.
    if (!sim.start()) {
        std::fprintf(stderr, "kvr-sim: %s\n", qPrintable(sim.errorString()));
        return 1;
    }
    // The port name is always the first stdout line, before any event line.
    printLine(sim.portName());
    // The limit counts UTF-8 bytes, not characters. The warning goes to stderr so the stdout
    // protocol stays unchanged.
    if (sim.portName().toUtf8().size() > 11)
        std::fprintf(stderr, "kvr-sim: warning: %s is longer than 11 bytes; a probe cannot carry it\n",
            qPrintable(sim.portName()));

    const int result = app.exec();
    // The simulator is stopped before its firmware is written out, so the file is produced only
    // after the simulator has been stopped.
    sim.stop();
    // Firmware is written only when --firmware-out is given. A failed write turns the exit code
    // into 1 even if the event loop itself returned 0.
    if (parser.isSet(firmwareOut)) {
        QString error;
        const QString path = parser.value(firmwareOut);
        if (!sim.writeFirmware(path, &error)) {
            std::fprintf(stderr, "kvr-sim: firmware file %s: %s\n", qPrintable(path), qPrintable(error));
            return 1;
        }
    }
    // The event loop's result is the exit code; a quit caused by a signal makes it 0.
    return result;
}
