/*
 * Runs one upload without a window. parse turns the arguments into UpdaterOptions, and run loads
 * and checks the image, prints its summary, picks and opens a port, then drives a FirmwareUpload
 * in an event loop of its own until it reports finished. Each way it can end maps to an ExitCode,
 * and every line for the operator goes through the print callback. On Unix, StopSignals turns
 * SIGINT or SIGTERM into a call to FirmwareUpload::stop from inside that loop, so a stop arrives
 * between two packets.
 */
#include "updatebatch.h"

#include "adapterports.h"
#include "cfwxprotocol.h"
#include "telvo.h"

#include <QDebug>
#include <QEventLoop>

#include <memory>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

UpdaterOptions UpdateBatch::parse(const QStringList &arguments)
{
    UpdaterOptions o;
    QStringList files;
    // Index 0 is the program name. An argument that is exactly "-" falls through to the file list.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QLatin1String("--batch")) {
            o.batch = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.help = true;
        } else if (a == QLatin1String("--port")) {
            if (i + 1 >= arguments.size() || arguments.at(i + 1).isEmpty()) {
                o.error = QStringLiteral("--port needs a port name");
                return o;
            }
            // "--port" takes the next argument as the name, whatever it looks like, and skips over
            // it.
            o.port = arguments.at(++i);
        } else if (a.startsWith(QLatin1String("--port="))) {
            // Seven is the length of "--port=", so "--port=ttyUSB0" gives "ttyUSB0".
            o.port = a.mid(7);
            if (o.port.isEmpty()) {
                o.error = QStringLiteral("--port needs a port name");
                return o;
            }
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            o.error = QStringLiteral("unknown option %1").arg(a);
            return o;
        } else {
            files.append(a);
        }
    }
    // With help asked for, no file or port rule is checked, so "--help a b" still shows the usage.
    if (o.help)
        return o;
    // Only the first broken rule is reported, in this order: "--batch a.fwx b.fwx" gives "one
    // image file at most", not a port error. The file is taken even when an error is set.
    if (files.size() > 1)
        o.error = QStringLiteral("one image file at most");
    else if (o.batch && files.isEmpty())
        o.error = QStringLiteral("--batch needs an image file");
    else if (!o.batch && !o.port.isEmpty())
        o.error = QStringLiteral("--port goes with --batch");
    if (!files.isEmpty())
        o.file = files.first();
    return o;
}

QString UpdateBatch::usage()
{
    return QStringLiteral("Usage: Telvo [FILE.fwx]\n"
                          "       Telvo --batch [--port NAME] FILE.fwx\n"
                          "Sends a firmware image to the instrument's loader. A .fwx file is the firmware\n"
                          "image file that the instrument's maker supplies for this instrument model; the\n"
                          "updater shows the model it names before sending. With --batch, no window:\n"
                          "messages and progress go to standard output. Exit codes: 0 every packet left\n"
                          "the port, 1 bad image, 2 no matching port or it cannot be opened, 3 a packet\n"
                          "not written or not sent within a second, 4 stopped by SIGINT or SIGTERM,\n"
                          "64 wrong arguments.");
}

namespace
{

#ifdef Q_OS_UNIX
// Ctrl-C or a kill while packets go out: the handler only writes a byte to a socket
// pair, and the event loop stops the upload between two packets, so the loader never
// gets half a packet and the operator is told the instrument needs the update again.
// Restores the previous handlers when it goes.
class StopSignals
{
public:
    explicit StopSignals(const std::function<void()> &onSignal)
    {
        // The handler may only call async-signal-safe functions, so it writes a byte to one end
        // and the event loop reads it from the other.
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
            qWarning("socketpair failed: stop signals end the program at once");
            // No handlers are installed on this path, so SIGINT and SIGTERM keep their previous
            // action.
            fds[0] = fds[1] = -1;
            return;
        }
        writeEnd = fds[1];
        notifier = std::make_unique<QSocketNotifier>(fds[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this, onSignal] {
            char drained[16];
            // Up to 16 pending bytes are drained at once so the notifier stops firing. Several
            // quick signals end in one or a few stop calls, which only ask the upload to stop.
            [[maybe_unused]] const ssize_t n = ::read(fds[0], drained, sizeof drained);
            onSignal();
        });
        struct sigaction sa = {};
        sa.sa_handler = onStopSignal;
        sigemptyset(&sa.sa_mask);
        // SA_RESTART resumes system calls the signal interrupts instead of failing them with
        // EINTR.
        sa.sa_flags = SA_RESTART;
        sigaction(SIGINT, &sa, &previousInt);
        sigaction(SIGTERM, &sa, &previousTerm);
    }
    ~StopSignals()
    {
        if (fds[0] < 0)
            return;
        // The handlers are restored and writeEnd cleared before the sockets close, so a late
        // signal never writes to a closed or reused descriptor.
        sigaction(SIGINT, &previousInt, nullptr);
        sigaction(SIGTERM, &previousTerm, nullptr);
        writeEnd = -1;
        notifier.reset();
        ::close(fds[0]);
        ::close(fds[1]);
    }
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

private:
    static void onStopSignal(int)
    {
        // write may change errno, and the interrupted code may be about to read it.
        const int saved = errno;
        if (writeEnd >= 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t n = ::write(writeEnd, &byte, 1);
        }
        errno = saved;
    }

    // Static because a plain signal handler cannot reach an instance; sig_atomic_t and volatile
    // make the read in the handler well defined.
    static inline volatile sig_atomic_t writeEnd = -1;
    int fds[2] = { -1, -1 };
    std::unique_ptr<QSocketNotifier> notifier;
    struct sigaction previousInt = {};
    struct sigaction previousTerm = {};
};
#endif

// The port to use: the one named, if it matches, or the only one that matches.
QString portFor(const QString &wanted, const std::function<void(const QString &)> &print)
{
    const QList<AdapterPorts::Entry> entries = AdapterPorts::available();
    const QStringList ports = AdapterPorts::matching(entries);
    const QString ids = AdapterPorts::identifiers();
    // A named port is looked up among all attached entries and is used only when it matches.
    // Exactly one match is needed only when no name is given.
    if (!wanted.isEmpty()) {
        QString name;
        if (AdapterPorts::find(entries, wanted, &name))
            return name;
        print(FirmwareUpload::text("%1 is not an adapter of the instrument (%2); nothing was sent.")
                  .arg(wanted, ids));
        return {};
    }
    if (ports.isEmpty()) {
        print(FirmwareUpload::text("No USB serial adapter of the instrument (%1) found; nothing was sent.")
                  .arg(ids));
        return {};
    }
    if (ports.size() > 1) {
        print(FirmwareUpload::text("Several instrument adapters are attached (%1); name one with --port. "
                                   "Nothing was sent.")
                  .arg(ports.join(QStringLiteral(", "))));
        return {};
    }
    return ports.first();
}

} // namespace

// Each refusal is printed and returned before the port is opened, so a bad image never touches the
// line.
int UpdateBatch::run(const UpdaterOptions &options, const std::function<void(const QString &)> &print,
    const FirmwareUpload::Timing &timing)
{
    CFwxProtocol image;
    const QString refusal = FirmwareUpload::loadImage(image, options.file);
    if (!refusal.isEmpty()) {
        print(refusal);
        return BadImage;
    }
    print(FirmwareUpload::summary(image));

    const QString port = portFor(options.port, print);
    if (port.isEmpty())
        return NoPort;
    print(FirmwareUpload::text("Port: %1").arg(port));
    Telvo telvo;
    if (!telvo.open(port)) {
        print(FirmwareUpload::text("Cannot open %1 (%2); nothing was sent.").arg(port, telvo.errorString()));
        return NoPort;
    }

    FirmwareUpload upload(&telvo);
    upload.setTiming(timing);
    QEventLoop loop;
    // The tenth last printed; -1 makes the first progress report always print.
    int lastTenth = -1;
    QObject::connect(&upload, &FirmwareUpload::message, &loop, [&](const QString &text) { print(text); });
    // A line per tenth: readable in a production log, still shows that it moves.
    QObject::connect(&upload, &FirmwareUpload::progress, &loop, [&](int sent, int total) {
        // With 250 packets, sent 24 gives 0 and sent 25 gives 1, so about eleven lines appear. A
        // total of 0 counts as done.
        const int tenth = total > 0 ? sent * 10 / total : 10;
        if (tenth != lastTenth) {
            lastTenth = tenth;
            print(FirmwareUpload::text("Progress: %1 of %2 packets").arg(sent).arg(total));
        }
    });
    // Starts as Stopped so that a loop left without finished is not taken for success.
    FirmwareUpload::Outcome outcome = FirmwareUpload::Stopped;
    QObject::connect(&upload, &FirmwareUpload::finished, &loop, [&](FirmwareUpload::Outcome o) {
        outcome = o;
        loop.quit();
    });
#ifdef Q_OS_UNIX
    // Set up after the connections and before start, so a signal during the upload already stops
    // it between packets. It lives until run returns, which restores the previous handlers.
    StopSignals stopSignals([&upload] { upload.stop(); });
#endif
    if (!upload.start(image))
        return WriteFailure;
    loop.exec();
    if (outcome == FirmwareUpload::Completed)
        return Success;
    if (outcome == FirmwareUpload::Stopped) {
        print(FirmwareUpload::text("Update stopped after %1 of %2 packets: the instrument needs the update "
                                   "again.")
                  .arg(upload.packetsSent())
                  .arg(upload.packetsTotal()));
        return Interrupted;
    }
    // Any outcome other than Completed or Stopped is reported as a write failure, with the error
    // Telvo kept for it.
    print(FirmwareUpload::text("Writing to the port failed after %1 of %2 packets (%3): the update is "
                               "incomplete and the instrument needs the update again.")
              .arg(upload.packetsSent())
              .arg(upload.packetsTotal())
              .arg(telvo.errorString()));
    return WriteFailure;
}
