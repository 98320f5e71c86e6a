#include "records/excelreport.h"
#include "engine/fixturerecord.h"
#include "writeguards.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace
{

FixtureRecord record(int samples)
{
    FixtureRecord r;
    r.fixtureName = QStringLiteral("Valve-7");
    r.unitSetting = UnitSetting::kPa();
    for (int i = 0; i < samples; ++i)
        r.data.append(float(i % 200) - 90.5f);
    return r;
}

QByteArray readAll(const QString &fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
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

private:
    QTemporaryDir m_dir;
};

void ExcelReportTest::failedExport_keepsOldFile_data()
{
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::newRow("folder refuses writes") << true;
    QTest::newRow("disk full part-way") << false;
}

void ExcelReportTest::failedExport_keepsOldFile()
{
    QFETCH(bool, readOnlyFolder);
    const QString folder = m_dir.filePath(QStringLiteral("fail-%1").arg(readOnlyFolder));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/report.xlsx");
    QVERIFY(ExcelReport::exportExcel(record(3), file));
    const QByteArray before = readAll(file);

    bool exported = true;
    if (readOnlyFolder) {
        ReadOnlyFolder guard(folder);
        if (!guard.effective())
            QSKIP("this platform lets the test write into a read-only folder");
        exported = ExcelReport::exportExcel(record(20000), file);
    } else {
        FileSizeLimit limit(8192);
        QVERIFY(limit.effective());
        exported = ExcelReport::exportExcel(record(20000), file);
    }
    QVERIFY(!exported);
    QCOMPARE(readAll(file), before);
    QCOMPARE(folderEntries(folder), QStringList { QStringLiteral("report.xlsx") });
}

void ExcelReportTest::export_overExistingFile_replacesItKeepingPermissions()
{
    const QString file = m_dir.filePath(QStringLiteral("over.xlsx"));
    {
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("not a workbook");
    }
    const auto perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(file, perms));

    QVERIFY(ExcelReport::exportExcel(record(3), file));
    QVERIFY(readAll(file).startsWith("PK\x03\x04"));
    QCOMPARE(QFile::permissions(file) & 0xf0ff, perms); // owner, group, other
    QVERIFY(!folderEntries(m_dir.path()).join(' ').contains(QLatin1String(".over.xlsx")));
}

void ExcelReportTest::export_throughALink_replacesWhatItPointsTo()
{
    const QString target = m_dir.filePath(QStringLiteral("real.xlsx"));
    const QString link = m_dir.filePath(QStringLiteral("link.xlsx"));
    QVERIFY(ExcelReport::exportExcel(record(3), target));
    const QByteArray before = readAll(target);
    const QString middle = m_dir.filePath(QStringLiteral("middle.xlsx"));
    QVERIFY(QFile::link(target, middle));
    QVERIFY(QFile::link(middle, link)); // link -> middle -> real
    QVERIFY(ExcelReport::exportExcel(record(7), link));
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
    QVERIFY(!ExcelReport::exportExcel(record(3), m_dir.filePath(QStringLiteral("no/such/folder/r.xlsx"))));
}

void ExcelReportTest::export_tooManySamplesForOneSheet_isRefused()
{
    const QString file = m_dir.filePath(QStringLiteral("big.xlsx"));
    FixtureRecord big;
    big.data = QVector<float>(ExcelReport::MaxSamples + 1, 1.0f).toList();
    QVERIFY(!ExcelReport::exportExcel(big, file));
    QVERIFY(!QFile::exists(file));
}

QTEST_GUILESS_MAIN(ExcelReportTest)
#include "excelreporttest.moc"
