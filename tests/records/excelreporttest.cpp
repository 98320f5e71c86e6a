/*
 * Checks how ExcelReport::exportExcel puts a report on disk rather than what the report contains.
 * A failed write, whether from a read-only folder or a file-size limit, must leave the earlier
 * report unchanged with no stray files. A replaced file keeps its permission bits, a path through
 * symbolic links writes to their target, and a new file's mode follows the umask. The header cells
 * of the Chart sheet must show the part's serial and the run's start in local time. Every slot
 * writes under its own name into the one temporary folder m_dir, and chartCell reads a single cell
 * back through an external python3 run.
 */
#include "records/excelreport.h"
#include "engine/fixturerecord.h"
#include "writeguards.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <time.h>

namespace
{

// The samples cycle through i % 200 - 90.5, so i = 0 gives -90.5 and i = 199 gives 108.5 before
// the cycle repeats; only the count matters, since it sets how large the written workbook grows.
FixtureRecord record(int samples)
{
    FixtureRecord r;
    r.fixtureName = QStringLiteral("Valve-7");
    r.unitSetting = UnitSetting::kPa();
    for (int i = 0; i < samples; ++i)
        r.data.append(float(i % 200) - 90.5f);
    return r;
}

// A marker instead of an empty array on failure keeps a file that vanished from comparing equal to
// an empty one.
QByteArray readAll(const QString &fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The text of a cell of the Chart sheet (the workbook's first), as the
// workbook writer stores it inline.
QString chartCell(const QString &path, const QString &cell)
{
    // python3's zipfile module pulls the first worksheet's XML out of the workbook archive and
    // prints it raw, so the test needs no zip code of its own.
    QProcess unzip;
    unzip.start(QStringLiteral("python3"),
        { QStringLiteral("-c"),
            QStringLiteral(
                "import sys, zipfile\n"
                "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml'))"),
            path });
    // After a 30 second timeout or a non-zero exit, the marker makes the following comparison fail
    // visibly instead of matching an empty expectation.
    if (!unzip.waitForFinished(30000) || unzip.exitCode() != 0)
        return QStringLiteral("<unreadable>");
    const QString xml = QString::fromUtf8(unzip.readAllStandardOutput());
    // Matches the first text run of an inline-string cell whose reference is exactly the given
    // one; a cell stored any other way yields no match, and captured(1) then gives an empty
    // string.
    const QRegularExpression text(QStringLiteral("<c r=\"%1\"[^>]*><is><t[^>]*>([^<]*)</t>").arg(cell));
    return text.match(xml).captured(1);
}

} // namespace

// What the spreadsheet reader cannot see: how the report file reaches the disk.
class ExcelReportTest : public QObject
{
    Q_OBJECT

private slots:
    void failedExport_keepsOldFile_data();
    void failedExport_keepsOldFile();
    void export_overExistingFile_replacesItKeepingPermissions();
    void export_throughALink_replacesWhatItPointsTo();
    void export_newFile_followsTheUmask();
    void export_intoMissingFolder_fails();
    void export_tooManySamplesForOneSheet_isRefused();
    void header_namesThePartAndTheRunsStart_data();
    void header_namesThePartAndTheRunsStart();

private:
    // Shared by all slots, so each test picks a distinct file or folder name to keep the rows from
    // seeing one another's files.
    QTemporaryDir m_dir;
};

// Two ways for a replacement write to fail: refused from the start, or cut off after some bytes
// went out.
void ExcelReportTest::failedExport_keepsOldFile_data()
{
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::newRow("folder refuses writes") << true;
    QTest::newRow("disk full part-way") << false;
}

void ExcelReportTest::failedExport_keepsOldFile()
{
    QFETCH(bool, readOnlyFolder);
    // One folder per row, so the folder listing checked at the end holds only this row's files.
    const QString folder = m_dir.filePath(QStringLiteral("fail-%1").arg(readOnlyFolder));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/report.xlsx");
    // A three-sample report first, whose bytes are the ones that must survive the failed export.
    QVERIFY(ExcelReport::exportExcel(record(3), file));
    const QByteArray before = readAll(file);

    bool exported = true;
    if (readOnlyFolder) {
        // The guard lives only inside this block, so the export runs under it and the checks below
        // run after it has gone.
        ReadOnlyFolder guard(folder);
        if (!guard.effective())
            QSKIP("this platform lets the test write into a read-only folder");
        exported = ExcelReport::exportExcel(record(20000), file);
    } else {
        // With a limit of 8192 bytes, a 20000-sample report cannot be written completely, so the
        // failure comes part-way through.
        FileSizeLimit limit(8192);
        QVERIFY(limit.effective());
        exported = ExcelReport::exportExcel(record(20000), file);
    }
    QVERIFY(!exported);
    QCOMPARE(readAll(file), before);
    // The folder listing holds only the report itself, so the failed write left nothing behind
    // under another name.
    QCOMPARE(folderEntries(folder), QStringList { QStringLiteral("report.xlsx") });
}

void ExcelReportTest::export_overExistingFile_replacesItKeepingPermissions()
{
    const QString file = m_dir.filePath(QStringLiteral("over.xlsx"));
    {
        // The old file is plain text with owner read/write and group read, so both a content
        // change and a permission change can be told apart.
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("not a workbook");
    }
    const auto perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(file, perms));

    QVERIFY(ExcelReport::exportExcel(record(3), file));
    QVERIFY(readAll(file).startsWith("PK\x03\x04"));
    // The mask 0xf0ff drops the 0x0f00 bits Qt uses for the current user's rights, which merely
    // repeat one of the other classes.
    QCOMPARE(QFile::permissions(file) & 0xf0ff, perms); // owner, group, other
    // After a successful export, no entry whose name contains ".over.xlsx" remains in the folder.
    QVERIFY(!folderEntries(m_dir.path()).join(' ').contains(QLatin1String(".over.xlsx")));
}

void ExcelReportTest::export_throughALink_replacesWhatItPointsTo()
{
    const QString target = m_dir.filePath(QStringLiteral("real.xlsx"));
    const QString link = m_dir.filePath(QStringLiteral("link.xlsx"));
    QVERIFY(ExcelReport::exportExcel(record(3), target));
    const QByteArray before = readAll(target);
    const QString middle = m_dir.filePath(QStringLiteral("middle.xlsx"));
    // Two links deep, so a single step of link resolution is not enough to reach the real file.
    QVERIFY(QFile::link(target, middle));
    QVERIFY(QFile::link(middle, link)); // link -> middle -> real
    QVERIFY(ExcelReport::exportExcel(record(7), link));
    // Both links are still links afterwards; the export replaced the final target, not the link
    // files themselves.
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(QFileInfo(middle).isSymLink());
    QVERIFY(readAll(target) != before); // the seven-sample report went where the link points
    QVERIFY(readAll(target).startsWith("PK\x03\x04"));

    // A folder in the report's place is not a file to replace.
    const QString folder = m_dir.filePath(QStringLiteral("taken.xlsx"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(!ExcelReport::exportExcel(record(3), folder));
    QVERIFY(QFileInfo(folder).isDir());
}

void ExcelReportTest::export_newFile_followsTheUmask()
{
    // The umask is process-wide, so it is set just around the export and restored before any check
    // that could return early; 0666 & ~027 gives 0640, which is owner read/write plus group read,
    // as compared below.
    const mode_t old = ::umask(027);
    const QString file = m_dir.filePath(QStringLiteral("masked.xlsx"));
    const bool exported = ExcelReport::exportExcel(record(3), file);
    ::umask(old);
    QVERIFY(exported);
    const auto perms = QFile::permissions(file) & 0xf0ff; // owner, group, other
    QCOMPARE(perms, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
}

void ExcelReportTest::export_intoMissingFolder_fails()
{
    // Nothing creates the missing parent folders, so the export has to report failure.
    QVERIFY(!ExcelReport::exportExcel(record(3), m_dir.filePath(QStringLiteral("no/such/folder/r.xlsx"))));
}

void ExcelReportTest::export_tooManySamplesForOneSheet_isRefused()
{
    const QString file = m_dir.filePath(QStringLiteral("big.xlsx"));
    FixtureRecord big;
    // One sample past ExcelReport::MaxSamples; the refusal must come before any file is created at
    // the path.
    big.data = QVector<float>(ExcelReport::MaxSamples + 1, 1.0f).toList();
    QVERIFY(!ExcelReport::exportExcel(big, file));
    QVERIFY(!QFile::exists(file));
}

// Columns: the record's serial and start, the file name the report is saved as, and the expected
// text of cells D2 and B4.
void ExcelReportTest::header_namesThePartAndTheRunsStart_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("shownSerial");
    QTest::addColumn<QString>("shownDate");

    // Saved a minute after a run that began a minute before midnight, local time (UTC+1 here).
    const QDateTime start(QDate(2026, 12, 14), QTime(22, 59, 47), Qt::UTC);
    // Under TZ CET-1 the run's start of 22:59:47 UTC is 23:59:47 local, shown to the minute as
    // 23:59.
    QTest::newRow("dotted serial") << "SN.2026.001" << start << "SN.2026.001.xlsx"
                                   << "SN.2026.001"
                                   << "14-12-2026 23:59";
    QTest::newRow("serial with slashes") << "LOT/26/17" << start << "LOT_26_17.xlsx"
                                         << "LOT/26/17"
                                         << "14-12-2026 23:59";
    // With an empty serial, D2 takes the file's base name up to its first dot, so AB.12.xlsx shows
    // as AB.
    QTest::newRow("no serial: the file's base name") << "" << start << "AB.12.xlsx"
                                                     << "AB"
                                                     << "14-12-2026 23:59";
    // With no start time, B4 shows the save moment passed to exportExcel, 00:01:10 local, as 00:01
    // on the following day.
    QTest::newRow("no start time: the save's") << "SN-1" << QDateTime() << "x.xlsx"
                                               << "SN-1"
                                               << "15-12-2026 00:01";
}

void ExcelReportTest::header_namesThePartAndTheRunsStart()
{
    QFETCH(QString, serial);
    QFETCH(QDateTime, start);
    QFETCH(QString, file);
    QFETCH(QString, shownSerial);
    QFETCH(QString, shownDate);
    // TZ is saved, set and applied with tzset around the export only, then restored before any
    // QVERIFY, since a failing check returns at once and would leave the zone changed for later
    // slots.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "CET-1");
    tzset();
    FixtureRecord r = record(3);
    r.serialNumber = serial;
    r.startTime = start;
    const QString path = m_dir.filePath(file);
    const bool exported
        = ExcelReport::exportExcel(r, path, QDateTime(QDate(2026, 12, 15), QTime(0, 1, 10), Qt::LocalTime));
    zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone);
    tzset();
    QVERIFY(exported);
    QCOMPARE(chartCell(path, QStringLiteral("D2")), shownSerial);
    QCOMPARE(chartCell(path, QStringLiteral("B4")), shownDate);
}

QTEST_GUILESS_MAIN(ExcelReportTest)
#include "excelreporttest.moc"
