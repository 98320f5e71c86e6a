/*
 * Checks the PDF run report and the folder that stores one report per run. Reports are written
 * through RunReport, then read back as text with pdfText and counted with pdfPages, which need the
 * pdftotext and pdfinfo programs. The expected strings are worked out from the one synthetic run
 * that run() builds. ReportFolder is driven with writeFor and watched through its written and
 * failed signals: one file per call, names from RunReport::fileNameFor, and a single failure
 * signal until a write works again.
 */
#include "kvrversion.h"
#include "pdftext.h"
#include "reportfolder.h"
#include "runreport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// The first 10 samples ramp from 0 to 27 in steps of 3; the rest fall 0.00725 per sample from 30,
// so sample 39 is 30 - 0.00725 * 29 = 29.78975.
TestResult run(const QString &verdict, const QString &unit, double rate, const QString &mode)
{
    TestResult r;
    r.id = QUuid::createUuid();
    r.timeUtc = QDateTime(QDate(2026, 3, 9), QTime(7, 15, 2), Qt::UTC);
    r.endUtc = r.timeUtc.addSecs(41);
    r.host = QStringLiteral("bench-7");
    r.port = QStringLiteral("ttyUSB1");
    r.fixtureName = QStringLiteral("Valve V20");
    r.unit = unit;
    r.rate = rate;
    // Parameters are in kPa; the psi case scales them by rate, e.g. 30 * 0.145038 = 4.35114.
    r.params = TestParameters { 30, 27, 5, -30, -27, 6 };
    r.mode = mode;
    r.verdict = verdict;
    r.serialNumber = QStringLiteral("SN-0042/B");
    r.operatorName = QStringLiteral("Ann Example");
    for (int i = 0; i < 40; ++i)
        r.samples.append(float(i < 10 ? 3.0 * i : 30.0 - 0.00725 * (i - 10)));
    r.sampleCount = r.samples.size();
    r.pressureHold = { 10, 20, 30.0, 29.9, 0.00725 };
    // A pressure-only run gets no vacuum hold, so no vacuum rate text is expected for it.
    if (mode != QLatin1String("pressure"))
        r.vacuumHold = { 25, 39, -30.0, -29.5, -0.0021 };
    return r;
}

} // namespace

// The run report as a PDF, read back as text; and the folder that takes one
// after every run.
class ReportTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The C locale keeps a point as the decimal separator, so "7.25" and "4.35114" match
        // whatever the system locale is.
        QLocale::setDefault(QLocale::c());
        // QSKIP in initTestCase skips every test of this class.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
            QSKIP("pdftotext and pdfinfo (poppler-utils) are needed to read the report back");
    }

    void pdf_holdsEveryFieldAsText_onOnePage_data()
    {
        QTest::addColumn<TestResult>("result");
        QTest::addColumn<QStringList>("texts");
        const QStringList common { "Leak test report", "Valve V20", "SN-0042/B", "Ann Example", "bench-7",
            "ttyUSB1", "2026-03-09", QString::fromLatin1(KVR_VERSION), "p_target", "p_min.", "v_target",
            "v_min." };
        // Expected times are the UTC start and end (start + 41 s) shown in local time, so the
        // strings hold in any time zone.
        const QString start = QDateTime(QDate(2026, 3, 9), QTime(7, 15, 2), Qt::UTC)
                                  .toLocalTime()
                                  .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        const QString end = QDateTime(QDate(2026, 3, 9), QTime(7, 15, 43), Qt::UTC)
                                .toLocalTime()
                                .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        // A hold rate of 0.00725 kPa/s appears as 7.25 Pa/s, and -0.0021 as a gain of 2.10 Pa/s.
        QTest::newRow("pass, combined, kPa") << run("Test pass", "kPa", 1.0, "combined")
                                             << common
                + QStringList { "Test pass", "pressure loss 7.25 Pa/s", "vacuum gain 2.10 Pa/s", "combined",
                      "30 kPa", "27 kPa", "-30 kPa", "-27 kPa", "5 s", "6 s", start, end };
        // In psi the rate text keeps Pa/s and adds 0.00725 * 0.145038 = 0.00105 psi/s, and 27 *
        // 0.145038 = 3.916026 appears as 3.91603.
        QTest::newRow("fail, pressure, psi") << run("Pressure fail", "psi", 0.145038, "pressure")
                                             << common
                + QStringList { "Pressure fail", "pressure loss 7.25 Pa/s (0.00105 psi/s)", "4.35114 psi",
                      "3.91603 psi", "Pressure (psi)" };
        // Runs that were stopped or lost their link are shown as not judged rather than with a
        // verdict.
        QTest::newRow("stopped") << run("stopped", "kPa", 1.0, "combined")
                                 << common + QStringList { "Stopped \u2014 not judged" };
        QTest::newRow("link lost") << run("link lost", "kPa", 1.0, "vacuum")
                                   << common + QStringList { "Link lost \u2014 not judged" };
    }
    void pdf_holdsEveryFieldAsText_onOnePage()
    {
        QFETCH(TestResult, result);
        QFETCH(QStringList, texts);
        QTemporaryDir dir;
        const QString fileName = dir.filePath(RunReport::fileNameFor(result));
        QString error;
        QVERIFY2(RunReport(result).writePdf(fileName, &error), qPrintable(error));
        const QString text = pdfText(fileName);
        QVERIFY(!text.isEmpty());
        // pdftotext guesses blanks from the glyphs' spacing and misses some
        // after a single digit ("5 s"); the words must be there in order.
        QString packed = text;
        packed.remove(QLatin1Char(' '));
        // wanted is a copy, so dropping its blanks leaves the list alone; a text passes if it
        // appears as is, or once the blanks are dropped from both sides.
        for (QString wanted : texts)
            QVERIFY2(text.contains(wanted) || packed.contains(wanted.remove(QLatin1Char(' '))),
                qPrintable(wanted + QStringLiteral(" not in:\n") + text));
        // The whole report must fit on a single page.
        QCOMPARE(pdfPages(fileName), 1);
    }

    // A stored run (the History's) has no end time: it follows from the samples.
    void pdf_storedRunWithoutEnd_takesItFromTheSamples()
    {
        TestResult r = run("Test pass", "kPa", 1.0, "pressure");
        // With a null end the report estimates one: 40 samples give the start plus 40 s, marked as
        // approximate.
        r.endUtc = QDateTime();
        QTemporaryDir dir;
        const QString fileName = dir.filePath(QStringLiteral("r.pdf"));
        QVERIFY(RunReport(r).writePdf(fileName));
        const QString end
            = r.timeUtc.addSecs(40).toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        QVERIFY2(pdfText(fileName).contains(QStringLiteral("\u2248 ") + end), qPrintable(pdfText(fileName)));
    }

    void fileName_bySerialAndStart_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("plain") << "SN-0042"
                               << "SN-0042_";
        // A slash and a colon each become an underscore.
        QTest::newRow("slash and colon") << "A/7:1"
                                         << "A_7_1_";
        // A leading dot becomes an underscore, so the report is not a hidden file.
        QTest::newRow("leading dot") << ".hidden"
                                     << "_hidden_";
        // Without a serial number the fixture name is used, blank and all.
        QTest::newRow("no serial: the fixture") << ""
                                                << "Valve V20_";
    }
    void fileName_bySerialAndStart()
    {
        QFETCH(QString, serial);
        QFETCH(QString, prefix);
        TestResult r = run("Test pass", "kPa", 1.0, "pressure");
        r.serialNumber = serial;
        // The stamp is in local time, down to the second.
        const QString stamp = r.timeUtc.toLocalTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
        QCOMPARE(RunReport::fileNameFor(r), prefix + stamp + QStringLiteral(".pdf"));
    }

    void folder_writesOnePerRun()
    {
        QTemporaryDir dir;
        // The folder path is nested and contains a blank, and the first write must create it.
        ReportFolder folder(dir.filePath(QStringLiteral("reports/line 2")));
        QSignalSpy written(&folder, &ReportFolder::written);
        QSignalSpy failed(&folder, &ReportFolder::failed);
        QVERIFY(written.isValid() && failed.isValid());
        TestResult first = run("Test pass", "kPa", 1.0, "pressure");
        // This run gets the same file name as first, yet three files are expected, so the second
        // write must neither fail nor overwrite the first.
        TestResult again = first; // the same part in the same second
        TestResult stopped = run("stopped", "kPa", 1.0, "combined");
        stopped.timeUtc = stopped.timeUtc.addSecs(60);
        folder.writeFor(first);
        folder.writeFor(again);
        folder.writeFor(stopped);
        QCOMPARE(written.count(), 3);
        QCOMPARE(failed.count(), 0);
        const QStringList files
            = QDir(folder.folder()).entryList({ QStringLiteral("*.pdf") }, QDir::Files, QDir::Name);
        QCOMPARE(files.size(), 3);
        // Argument 0 of written is the path of the file; entry 2 belongs to the stopped run.
        QVERIFY(
            pdfText(written.at(2).at(0).toString()).contains(QStringLiteral("Stopped \u2014 not judged")));
        // The first write uses fileNameFor's name unchanged.
        QCOMPARE(QFileInfo(written.at(0).at(0).toString()).fileName(), RunReport::fileNameFor(first));
    }

    void folder_unwritable_saidOnceUntilItWorksAgain()
    {
        QTemporaryDir dir;
        // A file where the folder should be: nothing can be written below it.
        QFile blocker(dir.filePath(QStringLiteral("blocked")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // "blocked" is a plain file, so neither the reports folder below it nor any report can be
        // created.
        ReportFolder folder(dir.filePath(QStringLiteral("blocked/reports")));
        QSignalSpy failed(&folder, &ReportFolder::failed);
        QSignalSpy written(&folder, &ReportFolder::written);
        const TestResult r = run("Test pass", "kPa", 1.0, "pressure");
        for (int i = 0; i < 3; ++i)
            folder.writeFor(r);
        // Three failing writes raise failed just once, and its message names the path.
        QCOMPARE(failed.count(), 1);
        QVERIFY(failed.at(0).at(0).toString().contains(QStringLiteral("blocked")));
        QCOMPARE(written.count(), 0);

        // Mended: written again, and a later failure is said again.
        QVERIFY(QFile::remove(blocker.fileName()));
        // With the file gone the write works, which also clears the failure state.
        folder.writeFor(r);
        QCOMPARE(written.count(), 1);
        // Moving the folder away and creating the file again blocks writes once more; the second
        // failure signal shows that the earlier success let a failure be reported again.
        QVERIFY(
            QDir().rename(dir.filePath(QStringLiteral("blocked")), dir.filePath(QStringLiteral("moved"))));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        folder.writeFor(r);
        QCOMPARE(failed.count(), 2);
    }

    void folder_readFromConfig()
    {
        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("config.ini"));
        // A config file that does not exist gives an empty folder path.
        QCOMPARE(ReportFolder::fromConfig(config), QString());
        // The QSettings temporary is destroyed at the end of this statement, which writes the file
        // before fromConfig reads it.
        QSettings(config, QSettings::IniFormat)
            .setValue(QStringLiteral("station/reportFolder"), QStringLiteral("/srv/reports"));
        QCOMPARE(ReportFolder::fromConfig(config), QStringLiteral("/srv/reports"));
    }
};

QTEST_MAIN(ReportTest)
#include "reporttest.moc"
