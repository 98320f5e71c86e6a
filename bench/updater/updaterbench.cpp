// Firmware upload time: a 64 KiB image sent to the simulated instrument's loader with
// the production pauses, next to the sequence's own lower bound (41 wake-ups at 40 ms,
// then 10 ms for every later packet; a pseudo-terminal adds no wire time). Prints the
// median of several runs and checks each time that the image arrived whole.
//
// Usage: updaterbench [runs=3] [payload-bytes=65536]

#include "cfwxprotocol.h"
#include "firmwareupload.h"
#include "fwximage.h"
#include "simulatedinstrument.h"
#include "telvo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("kvr.updater.packets.debug=false\ndefault.debug=false"));
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int payloadSize = argc > 2 ? std::max(0, atoi(argv[2])) : 65536;

    QTemporaryDir dir;
    FwxImage image;
    image.payload = FwxImage::pattern(payloadSize);
    const QString path = dir.filePath(QStringLiteral("bench.fwx"));
    CFwxProtocol fwx;
    if (!image.write(path) || !fwx.load(path.toLocal8Bit().constData())) {
        std::fprintf(stderr, "updaterbench: cannot write the image\n");
        return 1;
    }
    const int packets = 41 + 1 + fwx.chunkCount() + 2;
    const double boundMs = 41 * 40.0 + (packets - 41) * 10.0;
    const double wireMs = packets * 37 * 11 / 250000.0 * 1000.0;

    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        SimulatedInstrument sim;
        if (!sim.start()) {
            std::fprintf(stderr, "updaterbench: simulator: %s\n", qPrintable(sim.errorString()));
            return 1;
        }
        Telvo telvo;
        if (!telvo.open(sim.portName())) {
            std::fprintf(stderr, "updaterbench: cannot open %s\n", qPrintable(sim.portName()));
            return 1;
        }
        FirmwareUpload upload(&telvo);
        QEventLoop loop;
        FirmwareUpload::Outcome outcome = FirmwareUpload::Stopped;
        QObject::connect(&upload, &FirmwareUpload::finished, &loop, [&](FirmwareUpload::Outcome o) {
            outcome = o;
            loop.quit();
        });
        QElapsedTimer clock;
        clock.start();
        upload.start(fwx);
        loop.exec();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        telvo.close();
        // Let the simulator read the last packets before looking at what it kept.
        QElapsedTimer settle;
        settle.start();
        while (sim.firmwarePayload() != image.paddedPayload() && settle.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const bool whole = outcome == FirmwareUpload::Completed && sim.firmwareInfo() == image.infoPacket()
            && sim.firmwarePayload() == image.paddedPayload() && sim.firmwareBadPackets() == 0;
        std::printf("run %d: %.0f ms%s\n", run + 1, ms, whole ? "" : "  (image NOT whole)");
        std::fflush(stdout);
        if (!whole)
            return 1;
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("payload %d bytes, %d packets, %d run(s)\n", payloadSize, packets, runs);
    std::printf("upload median  %8.0f ms\n", median);
    std::printf("lower bound    %8.0f ms   (41 x 40 ms + %d x 10 ms)\n", boundMs, packets - 41);
    std::printf("ratio          %8.3f    (target <= 1.2)\n", median / boundMs);
    std::printf(
        "on a real line the bound grows by %.0f ms of wire time (37 bytes x 11 bits / 250000)\n", wireMs);
    return 0;
}
