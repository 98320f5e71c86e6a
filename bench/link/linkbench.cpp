// Link throughput: a pseudo-terminal peer writes CMD_PRESSURE frames at the
// line-rate limit of 250000 baud (1250 frames/s) in random chunk sizes; the
// serial link worker delivers them through postdata. Prints frames sent,
// delivered, lost, out of order, and write-to-delivery latency.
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
#include <random>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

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

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const int rate = argc > 2 ? std::atoi(argv[2]) : 1250;
    const quint32 total = quint32(seconds * rate);

    qputenv("QT_LOGGING_RULES", "default.debug=false");
    PtyPair pty;
    if (!pty.isValid()) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    Telvo telvo;
    telvo.setReadSize(20);
    telvo.start(pty.slaveName());
    if (!telvo.isOpen()) {
        std::fprintf(stderr, "could not open %s\n", qPrintable(pty.slaveName()));
        return 1;
    }

    // Nanoseconds since `epoch` at which each frame's last byte went to the line.
    const auto epoch = Clock::now();
    std::vector<std::atomic<qint64>> written(total);
    std::vector<double> latencyMs;
    latencyMs.reserve(total);
    quint32 delivered = 0, outOfOrder = 0;
    qint64 lastSeq = -1;
    QObject::connect(&telvo, &Telvo::postdata, [&](const QByteArray &block) {
        const auto now = Clock::now();
        quint32 seq = 0;
        for (int i = 0; i < 4; ++i)
            seq |= quint32(quint8(block[5 + i])) << (8 * i);
        if (seq >= total)
            return;
        ++delivered;
        if (qint64(seq) <= lastSeq)
            ++outOfOrder;
        lastSeq = seq;
        const qint64 ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - epoch).count();
        latencyMs.push_back(double(ns - written[seq].load()) / 1e6);
    });

    std::atomic<bool> writerDone{false};
    std::thread writer([&] {
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> chunkSize(1, 64);
        QByteArray pending;
        quint64 streamWritten = 0; // bytes of the frame stream written so far
        quint32 next = 0, stamped = 0;
        const auto start = Clock::now();
        while (next < total || !pending.isEmpty()) {
            const auto due = start + std::chrono::microseconds(qint64(next) * 1000000 / rate);
            if (next < total && Clock::now() >= due) {
                pending += pressureFrame(next++);
                continue;
            }
            if (!pending.isEmpty()) {
                const int n = std::min<int>(chunkSize(rng), pending.size());
                streamWritten += quint64(n);
                // A frame counts as written when its last byte is (stamped just before the write).
                const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - epoch).count();
                while (stamped < next && (quint64(stamped) + 1) * 20 <= streamWritten)
                    written[stamped++].store(now);
                pty.write(pending.left(n));
                pending.remove(0, n);
                continue;
            }
            std::this_thread::sleep_until(due);
        }
        writerDone = true;
    });

    QElapsedTimer wall;
    wall.start();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (writerDone && (delivered >= total || wall.elapsed() > qint64(seconds * 1000) + 3000))
            app.quit();
    });
    watch.start(20);
    app.exec();
    writer.join();
    telvo.stop();

    std::printf("link throughput over a pseudo-terminal, %.0f s at %d frames/s, random chunks of 1..64 bytes\n",
                seconds, rate);
    std::printf("frames sent        %u\n", total);
    std::printf("frames delivered   %u\n", delivered);
    std::printf("lost               %u\n", total - delivered);
    std::printf("out of order       %u\n", outOfOrder);
    std::printf("latency median     %.3f ms\n", percentile(latencyMs, 0.5));
    std::printf("latency p99        %.3f ms\n", percentile(latencyMs, 0.99));
    std::printf("latency max        %.3f ms\n", percentile(latencyMs, 1.0));
    const bool ok = delivered == total && outOfOrder == 0 && percentile(latencyMs, 0.99) < 5.0;
    std::printf("target (0 lost, 0 out of order, p99 < 5 ms): %s\n", ok ? "met" : "NOT met");
    return 0;
}
