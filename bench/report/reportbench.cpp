// Times writing the one-page PDF report of a 600-sample run and prints the
// median, beside a baseline timed in the same run: an empty one-page PDF,
// the cost of the file format alone.
//
// usage: report_bench [runs] [--keep file.pdf]     (default 9 runs)

#include "benchtiming.h"
#include "runreport.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// Of 600 samples, the first 300 rise to 30 over 20 samples and then fall 0.004 per sample, and the
// rest fall to -50 over 20 samples and stay there. Noise below 0.25 is added. The start time lies
// 600 s before now, one second per sample.
TestResult makeRun(int samples)
{
    TestResult r;
    r.id = QUuid::createUuid();
    r.timeUtc = QDateTime::currentDateTimeUtc().addSecs(-samples);
    r.endUtc = QDateTime::currentDateTimeUtc();
    r.host = QStringLiteral("bench-1");
    r.port = QStringLiteral("ttyUSB0");
    r.fixtureName = QStringLiteral("Bench fixture");
    r.unit = QStringLiteral("psi");
    r.rate = 0.145038;
    r.params = TestParameters { 30.0, 28.5, 250, -50.0, -45.5, 250 };
    r.mode = QStringLiteral("combined");
    r.verdict = QStringLiteral("Test pass");
    r.serialNumber = QStringLiteral("SN-600");
    r.operatorName = QStringLiteral("Bench");
    quint32 noise = 12345;
    for (int i = 0; i < samples; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double curve
            = i < 300 ? 30.0 * std::min(1.0, i / 20.0) - 0.004 * i : -50.0 * std::min(1.0, (i - 300) / 20.0);
        r.samples.append(float(curve + (noise >> 8) / double(1 << 26)));
    }
    r.sampleCount = r.samples.size();
    r.pressureHold = { 20, 299, 30.0, 28.9, 0.004 };
    r.vacuumHold = { 320, 599, -50.0, -49.9, 0.0002 };
    return r;
}
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    int runs = 9;
    QString keep;
    // --keep takes the next argument as its file. Any other argument is read as the run count, and
    // a non-number becomes 1.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc)
            keep = QString::fromLocal8Bit(argv[++i]);
        else
            runs = std::max(1, std::atoi(argv[i]));
    }
    QTemporaryDir dir;
    const TestResult run = makeRun(600);
    const RunReport report(run);
    const QString file = dir.filePath(QStringLiteral("report.pdf"));
    report.writePdf(file); // fonts loaded once, as in a program that has run before

    const double reportMs = timeRunsMs(runs, [&] { report.writePdf(file); });
    // The painter and writer are destroyed when the lambda ends, which finishes the file, so the
    // timed baseline includes writing it out.
    const double emptyMs = timeRunsMs(runs, [&] {
        QPdfWriter pdf(dir.filePath(QStringLiteral("empty.pdf")));
        pdf.setResolution(300);
        QPainter painter(&pdf);
        painter.drawText(100, 100, QStringLiteral("."));
    });
    const qint64 bytes = QFileInfo(file).size();
    std::printf("PDF report, 600-sample run: median %.1f ms over %d runs (goal < 200 ms), %lld bytes\n",
        reportMs, runs, static_cast<long long>(bytes));
    std::printf("baseline, empty one-page PDF: median %.1f ms; report / baseline = %.1f\n", emptyMs,
        emptyMs > 0 ? reportMs / emptyMs : 0.0);
    // Written after timing, so the kept copy does not affect the figures.
    if (!keep.isEmpty())
        report.writePdf(keep);
    return 0;
}
