// Times the record files and the Excel report on large runs and prints medians.
// The .kvr read is compared with Python's json.load on the same file, timed in
// the same run. Each Excel export runs in a child process so its peak memory
// can be read back on its own.
//
// usage: records_bench [runs]      (default 5)

#include "benchtiming.h"
#include "engine/fixturerecord.h"
#include "records/excelreport.h"
#include "records/recordfiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

// The environment handed to posix_spawn, so the child sees the same variables as this process.
extern char **environ;

namespace
{

// A pressure curve with some noise, so samples have as many digits as real ones.
FixtureRecord makeRecord(int samples)
{
    FixtureRecord r;
    r.fixtureName = QStringLiteral("Bench fixture");
    r.judgeResult = QStringLiteral("Test pass");
    r.unitSetting = UnitSetting::kPa();
    r.params = TestParameters { 30.0, 28.5, 10, -50.0, -45.5, 5 };
    r.data.reserve(samples);
    // A 32-bit linear congruential generator. (noise >> 8) keeps 24 bits, and dividing by 2^24
    // gives noise in [0, 1) on top of a sine of amplitude 30 with a period of about 1885 samples.
    quint32 noise = 12345;
    for (int i = 0; i < samples; ++i) {
        noise = noise * 1664525u + 1013904223u;
        r.data.append(float(30.0 * std::sin(i / 300.0) + (noise >> 8) / double(1 << 24)));
    }
    return r;
}

// Returns the number after the field label in /proc/self/status. For example, "VmRSS:   51200 kB"
// gives 51200. Returns -1 when the file or the field is missing.
long rssKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Child mode: build the record, export it once, print "seconds rssBeforeKiB peakKiB".
int excelChild(int samples, const QString &out)
{
    // The record is built before the first reading, so its memory falls into 'before' and the
    // difference counts the export alone.
    const FixtureRecord record = makeRecord(samples);
    const long before = rssKiB("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    const bool ok = ExcelReport::exportExcel(record, out);
    const double seconds = clock.nsecsElapsed() / 1e9;
    // One line that runExcelChild parses. VmHWM is this process's peak resident size.
    std::printf("%.6f %ld %ld\n", seconds, before, rssKiB("VmHWM:"));
    return ok ? 0 : 1;
}

struct ExcelRun {
    double seconds = 0;
    double peakMiB = 0; // whole child process
    double exportMiB = 0; // peak minus resident size just before the export
};

// The program's own file, also when it was started through PATH.
QByteArray selfPath(const char *argv0)
{
    // /proc/self/exe resolves even when argv[0] is a bare name found through PATH. posix_spawn
    // does not search PATH, so such a name would not start. argv0 is the fallback when the link
    // cannot be read.
    const QByteArray link = QFile::encodeName(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    return link.isEmpty() ? QByteArray(argv0) : link;
}

ExcelRun runExcelChild(const char *self, int samples, const QString &out)
{
    // count and file must live until posix_spawn returns, because argv points into their data.
    const QByteArray count = QByteArray::number(samples);
    const QByteArray file = QFile::encodeName(out);
    char *argv[] = { const_cast<char *>(self), const_cast<char *>("--excel-child"),
        const_cast<char *>(count.data()), const_cast<char *>(file.data()), nullptr };
    int pipeFd[2];
    if (pipe(pipeFd) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe's write end, and the child drops the read end.
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its copy of the write end, so the read below returns once the child exits,
    // even if the child printed nothing.
    close(pipeFd[1]);
    ExcelRun run;
    // When the spawn fails, every figure stays 0.
    if (spawned != 0) {
        close(pipeFd[0]);
        return run;
    }
    char buf[256] = {};
    // A single read of at most 255 bytes leaves a terminating zero for sscanf.
    const ssize_t n = read(pipeFd[0], buf, sizeof buf - 1);
    close(pipeFd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // The child's own high-water mark: its rusage would also count the memory of
    // this process, which the child shared until it started the new program.
    long before = 0, hwm = 0;
    // If the line does not hold all three numbers, the figures stay 0.
    if (n > 0 && std::sscanf(buf, "%lf %ld %ld", &run.seconds, &before, &hwm) == 3) {
        run.peakMiB = hwm / 1024.0;
        run.exportMiB = (hwm - before) / 1024.0;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::printf("  export child failed\n");
    return run;
}

void putLe32(std::vector<char> &b, size_t at, quint32 v)
{
    for (size_t i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}

// Lays out a .kpa image: a 128-byte header with the name (at most 31 UTF-8 bytes) at 40, "kPa" at
// 72 and the file size at 80, then 8 bytes per sample with the float's bits in the last four. One
// million samples give 8,000,128 bytes.
std::vector<char> kpaBytes(const FixtureRecord &r)
{
    std::vector<char> b(128 + 8 * size_t(r.data.size()), '\0');
    const QByteArray name = r.fixtureName.toUtf8().left(31);
    std::copy(name.begin(), name.end(), b.begin() + 40);
    std::copy_n("kPa", 3, b.begin() + 72);
    putLe32(b, 80, quint32(b.size()));
    size_t at = 128;
    for (float s : r.data) {
        quint32 bits;
        std::memcpy(&bits, &s, 4);
        putLe32(b, at + 4, bits);
        at += 8;
    }
    return b;
}

// Times json.load in a separate python3, runs times, and prints the middle of the sorted times.
// Returns 0 if python3 cannot start or fails, and main then prints a ratio of 0.
double pythonJsonLoad(const QString &file, int runs)
{
    const QString code = QStringLiteral("import json, sys, time\n"
                                        "ts = []\n"
                                        "for _ in range(int(sys.argv[2])):\n"
                                        "    t = time.perf_counter()\n"
                                        "    with open(sys.argv[1]) as f:\n"
                                        "        json.load(f)\n"
                                        "    ts.append(time.perf_counter() - t)\n"
                                        "print(sorted(ts)[len(ts) // 2])\n");
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), code, file, QString::number(runs) });
    if (!py.waitForFinished(-1) || py.exitCode() != 0)
        return 0.0;
    return py.readAllStandardOutput().trimmed().toDouble();
}

} // namespace

int main(int argc, char **argv)
{
    // Child mode is checked first, so a spawned child creates no QCoreApplication and runs only
    // the export.
    if (argc == 4 && qstrcmp(argv[1], "--excel-child") == 0)
        return excelChild(std::atoi(argv[2]), QFile::decodeName(argv[3]));

    QCoreApplication app(argc, argv);
    // A run count below 1 is raised to 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir dir;
    const int million = 1000000;
    const FixtureRecord record = makeRecord(million);

    std::printf("records_bench: medians of %d runs, 1,000,000 samples unless stated\n", runs);

    const QString kvr = dir.filePath(QStringLiteral("bench.kvr"));
    const double kvrWrite = timeRuns(runs, [&] { RecordFiles::writeJsonRecord(record, kvr); });
    const double kvrMiB = QFileInfo(kvr).size() / 1048576.0;
    FixtureRecord readBack;
    const double kvrRead = timeRuns(runs, [&] {
        // Reset on every run, so each read starts from an empty record. Afterwards readBack holds
        // the last read, which is compared with the original.
        readBack = FixtureRecord();
        RecordFiles::readJsonRecord(readBack, kvr);
    });
    const double python = pythonJsonLoad(kvr, runs);
    std::printf(".kvr write     %8.3f s   (%.1f MiB)\n", kvrWrite, kvrMiB);
    std::printf(".kvr read      %8.3f s   samples read back: %d%s\n", kvrRead, readBack.data.size(),
        readBack.data == record.data ? "" : "  MISMATCH");
    std::printf("python json    %8.3f s   ratio .kvr read / json.load = %.2f (target <= 0.70)\n", python,
        python > 0 ? kvrRead / python : 0.0);

    const QString kpa = dir.filePath(QStringLiteral("bench.kpa"));
    {
        QFile f(kpa);
        const std::vector<char> bytes = kpaBytes(record);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes.data(), qint64(bytes.size())) < 0)
            return 1;
    }
    FixtureRecord kpaBack;
    const double kpaRead = timeRuns(runs, [&] {
        kpaBack = FixtureRecord();
        RecordFiles::readBinaryRecord(kpaBack, kpa);
    });
    std::printf(".kpa read      %8.3f s   %.0f MB/s (target >= 200)%s\n", kpaRead,
        QFileInfo(kpa).size() / 1e6 / kpaRead, kpaBack.data == record.data ? "" : "  MISMATCH");

    for (int samples : { 100000, million }) {
        std::vector<double> secs, peak, delta;
        // At most three children per size. Each is a new process, so one export's peak cannot
        // carry over into the next.
        for (int i = 0; i < std::min(runs, 3); ++i) {
            const ExcelRun r = runExcelChild(
                selfPath(argv[0]).constData(), samples, dir.filePath(QStringLiteral("bench.xlsx")));
            secs.push_back(r.seconds);
            peak.push_back(r.peakMiB);
            delta.push_back(r.exportMiB);
        }
        std::printf("excel %7d %8.3f s   peak RSS %.1f MiB, of which the export %.1f MiB (target 1M: < 4 s, "
                    "< 100 MB)\n",
            samples, median(secs), median(peak), median(delta));
    }
    return 0;
}
