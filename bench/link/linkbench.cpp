// Link throughput: a pseudo-terminal peer writes CMD_PRESSURE frames at the
// line-rate limit of 250000 baud (1250 frames/s) in random chunk sizes; the
// serial link worker delivers them through postdata. Prints frames sent,
// delivered, lost, out of order, and write-to-delivery latency, next to the
// same figures for a bare reader of the same pseudo-terminal (no Qt at all),
// measured in the same run: the machine's own wake-up stalls show there too.
//
// Usage: linkbench [seconds=10] [frames-per-second=1250]

#include "ptypair.h"
#include "telvo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <poll.h>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// Builds one 20-byte frame: fixed bytes at 0..4 and 18..19, seq little-endian in bytes 5..8, zeros
// in 9..15, and in 16..17 the low 16 bits, little-endian, of the sum of bytes 2..15. For seq 1
// that sum is 0x03 + 0x80 + 11 + 1 = 143.
QByteArray pressureFrame(quint32 seq)
{
    QByteArray f(20, '\0');
    f[0] = char(0xFA);
    f[1] = char(0xFF);
    f[2] = 0x03;
    f[3] = char(0x80);
    f[4] = 11;
    for (int i = 0; i < 4; ++i)
        f[5 + i] = char((seq >> (8 * i)) & 0xFF);
    int sum = 0x03 + 0x80 + 11;
    for (int i = 0; i < 11; ++i)
        sum += quint8(f[5 + i]);
    f[16] = char(sum & 0xFF);
    f[17] = char((sum >> 8) & 0xFF);
    f[18] = char(0xFB);
    f[19] = char(0xFF);
    return f;
}

// Reads back the little-endian seq that pressureFrame puts at bytes 5..8, so the caller must hand
// it at least 9 readable bytes of a frame that starts at the pointer.
quint32 seqOf(const char *frame)
{
    quint32 seq = 0;
    for (int i = 0; i < 4; ++i)
        seq |= quint32(quint8(frame[5 + i])) << (8 * i);
    return seq;
}

// Takes a sorted copy and rounds p*(n-1) to an index. For 100 values, p 0.99 gives 98.01 + 0.5, so
// index 98; p 1.0 always gives the maximum. An empty list gives 0.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// One measured stream: the writer side and what the reader records.
struct Run {
    quint32 total = 0;
    int rate = 0;
    Clock::time_point epoch = Clock::now();
    // A stamp of 0 means the frame's bytes have not all been written yet, which deliver() waits
    // out.
    std::vector<std::atomic<qint64>> written; // ns since epoch when the frame's last byte went out
    std::vector<double> latencyMs;
    // Only the reading side updates these. lastSeq starts at -1 so that seq 0 counts as in order.
    quint32 delivered = 0, outOfOrder = 0;
    qint64 lastSeq = -1;
    std::atomic<bool> writerDone { false };

    Run(quint32 total, int rate)
        : total(total)
        , rate(rate)
        , written(total)
    {
        latencyMs.reserve(total);
    }

    qint64 now() const
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - epoch).count();
    }

    void deliver(quint32 seq)
    {
        // The arrival time is taken before any bookkeeping, so the counting below does not add to
        // the latency.
        const qint64 at = now();
        // A seq outside 0..total-1 is dropped and not counted. A seq not above the previous one, a
        // repeat included, counts as out of order.
        if (seq >= total)
            return;
        ++delivered;
        if (qint64(seq) <= lastSeq)
            ++outOfOrder;
        lastSeq = seq;
        // The writer stamps right after its write returns; the frame may be here first.
        qint64 sent = written[seq].load();
        while (sent == 0)
            sent = written[seq].load();
        // at was taken before the writer's stamp may have been stored, so at - sent can come out
        // negative. It is clamped to 0.
        latencyMs.push_back(std::max(0.0, double(at - sent) / 1e6));
    }

    void write(PtyPair &pty)
    {
        // Fixed seed: every Run draws the same sequence of chunk sizes, 1 to 64 bytes.
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> chunkSize(1, 64);
        QByteArray pending;
        quint64 streamWritten = 0;
        quint32 next = 0, stamped = 0;
        const auto start = Clock::now();
        while (next < total || !pending.isEmpty()) {
            // Frame k is due k/rate seconds after start. At 1250 frames/s that is one frame every
            // 800 µs.
            const auto due = start + std::chrono::microseconds(qint64(next) * 1000000 / rate);
            // Due frames are queued before any bytes go out, so after a late wake-up every overdue
            // frame joins pending at once.
            if (next < total && Clock::now() >= due) {
                pending += pressureFrame(next++);
                continue;
            }
            if (!pending.isEmpty()) {
                const int n = std::min<int>(chunkSize(rng), pending.size());
                pty.write(pending.left(n));
                pending.remove(0, n);
                streamWritten += quint64(n);
                const qint64 at = now();
                // A frame counts as sent once the stream holds all of its bytes. After 45 bytes,
                // frames 0 and 1 (ending at 20 and 40) get this time, and frame 2 waits for byte
                // 60.
                while (stamped < next && (quint64(stamped) + 1) * 20 <= streamWritten)
                    written[stamped++].store(at);
                continue;
            }
            // Reached only when nothing is pending and the next frame is not yet due.
            std::this_thread::sleep_until(due);
        }
        // Lets the readers end on silence: no more bytes will come.
        writerDone = true;
    }

    void print(const char *title) const
    {
        std::printf("%s\n", title);
        std::printf("  frames sent        %u\n", total);
        std::printf("  frames delivered   %u\n", delivered);
        std::printf("  lost               %u\n", total - delivered);
        std::printf("  out of order       %u\n", outOfOrder);
        std::printf("  latency median     %.3f ms\n", percentile(latencyMs, 0.5));
        std::printf("  latency p99        %.3f ms\n", percentile(latencyMs, 0.99));
        std::printf("  latency max        %.3f ms\n", percentile(latencyMs, 1.0));
    }
};

// Baseline: a plain blocking reader of the slave side, no Qt.
void runBare(Run &run)
{
    PtyPair pty;
    // Opens the slave side as a plain reader. O_NOCTTY keeps it from becoming this process's
    // controlling terminal.
    const int fd = ::open(pty.slaveName().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    std::thread writer([&] { run.write(pty); });
    QByteArray carry;
    char buf[4096];
    while (run.delivered < run.total) {
        pollfd p { fd, POLLIN, 0 };
        // Waits at most one second for data. A timeout after the writer has finished ends the
        // loop, so lost frames cannot hold it open.
        if (::poll(&p, 1, 1000) <= 0) {
            if (run.writerDone)
                break;
            continue;
        }
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            continue;
        // carry keeps a partial frame across reads. Frames are cut every 20 bytes from the start
        // of the stream, which matches the writer's back-to-back frames.
        carry.append(buf, int(n));
        int pos = 0;
        for (; carry.size() - pos >= 20; pos += 20)
            run.deliver(seqOf(carry.constData() + pos));
        carry.remove(0, pos);
    }
    writer.join();
    ::close(fd);
}

void runLink(Run &run, QCoreApplication &app, double seconds)
{
    PtyPair pty;
    Telvo telvo;
    telvo.setReadSize(20);
    telvo.start(pty.slaveName());
    if (!telvo.isOpen()) {
        std::fprintf(stderr, "could not open %s\n", qPrintable(pty.slaveName()));
        return;
    }
    // Connected before the writer thread starts, so no frame arrives unobserved. Each block is
    // read as one frame starting at its first byte.
    QObject::connect(
        &telvo, &Telvo::postdata, [&](const QByteArray &block) { run.deliver(seqOf(block.constData())); });
    std::thread writer([&] { run.write(pty); });
    QElapsedTimer wall;
    wall.start();
    QTimer watch;
    // Checked every 20 ms. It quits once the writer is done and either every frame has arrived or
    // the wall time passes the test length plus 3 s, so a run with losses still ends.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (run.writerDone && (run.delivered >= run.total || wall.elapsed() > qint64(seconds * 1000) + 3000))
            app.quit();
    });
    watch.start(20);
    app.exec();
    writer.join();
    telvo.stop();
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_LOGGING_RULES", "default.debug=false");
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const int rate = argc > 2 ? std::atoi(argv[2]) : 1250;
    // For example, 10 s at 1250 frames/s gives 12500 frames. Both runs send this same count.
    const quint32 total = quint32(seconds * rate);

    std::printf(
        "link throughput over a pseudo-terminal, %.0f s at %d frames/s, random chunks of 1..64 bytes\n",
        seconds, rate);
    // The baseline runs to completion before the link run starts, so the two never compete for the
    // machine.
    Run bare(total, rate);
    runBare(bare);
    bare.print("bare reader of the same pseudo-terminal (baseline, no Qt):");
    Run link(total, rate);
    runLink(link, app, seconds);
    link.print("serial link worker (port, frame assembly, ring buffer, assist thread, postdata):");

    const double p99 = percentile(link.latencyMs, 0.99), base = percentile(bare.latencyMs, 0.99);
    std::printf("p99 ratio link / baseline: %.2f\n", base > 0 ? p99 / base : 0.0);
    // Met only if every frame was delivered, none was out of order and the link's p99 is under 5
    // ms. The exit status is 0 either way.
    const bool ok = link.delivered == total && link.outOfOrder == 0 && p99 < 5.0;
    std::printf("target (0 lost, 0 out of order, p99 < 5 ms): %s\n", ok ? "met" : "NOT met");
    return 0;
}
