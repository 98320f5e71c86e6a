/*
 * Drives the History dialog of a MainWindow against a SQLite results store that initTestCase fills
 * once with the six runs from sampleRuns. The tests cover the filters, totals, table, compare,
 * export, reports, and the handling of results that could not be stored. init builds a fresh
 * window on the store settings for each test and cleanup destroys it. Each test therefore opens
 * the dialog through the home page's history button and starts with empty ScriptedPrompts. Several
 * tests point the window at a store of their own, lock the file from a second connection named
 * "other", change the locale or shrink the file size limit, and undo it before they end.
 */
#include "cfixture.h"
#include "ctesterctrlwidget.h"
#include "customwidget.h"
#include "historydialog.h"
#include "homepage.h"
#include "benchsession.h"
#include "notices.h"
#include "pdftext.h"
#include "reportfolder.h"
#include "mainwindow.h"
#include "portlist.h"
#include "resultjournal.h"
#include "resultrecorder.h"
#include "resultstore.h"
#include "scriptedprompts.h"
#include "searchthread.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableView>
#include <QThreadPool>
#include <QtTest>

#include <memory>

#include <signal.h>
#include <sys/resource.h>

namespace
{
// Six runs over two fixtures, three days and every kind of ending. Times are
// local noon, so a day filter never depends on the machine's time zone.
QList<TestResult> sampleRuns(const QDate &today)
{
    // One stored run per row, given as its age in days, fixture, serial and verdict; the rest is
    // filled alike below, apart from the time and the last sample.
    struct Row {
        int daysAgo;
        const char *fixture;
        const char *serial;
        const char *verdict;
    };
    // Serials differ in case and one holds a comma and quotes; the verdicts give two passes, two
    // fails and two endings counted as neither, as the expected totals 6, 2, 2 show.
    const Row rows[] = {
        { 0, "Valve V20", "SN-AB-001", "Test pass" },
        { 0, "Valve V20", "sn-ab-002", "Pressure fail" },
        { 1, "Pump housing", "PH,\"7\"", "Test pass" },
        { 1, "Valve V20", "XY-100", "stopped" },
        { 2, "Pump housing", "PH-8", "Test timeout" },
        { 2, "Pump housing", "", "link lost" },
    };
    QList<TestResult> runs;
    int n = 0;
    for (const Row &row : rows) {
        TestResult r;
        r.id = QUuid::createUuid();
        // The seconds taken from n make every time distinct, so newest first is a fixed order:
        // runs[1], runs[0], runs[3], runs[2], runs[5], runs[4].
        r.timeUtc = QDateTime(today.addDays(-row.daysAgo), QTime(12, 0, n++)).toUTC();
        r.host = QStringLiteral("bench-1");
        r.port = QStringLiteral("ttyUSB0");
        r.fixtureName = QString::fromUtf8(row.fixture);
        r.unit = QStringLiteral("kPa");
        r.rate = 1.0;
        r.params.pressureTarget = 30;
        r.params.pressureMin = 27;
        r.params.pressureHoldTime = 3;
        r.mode = QString::fromLatin1(ResultMode::Pressure);
        r.verdict = QString::fromUtf8(row.verdict);
        r.serialNumber = QString::fromUtf8(row.serial);
        r.operatorName = QStringLiteral("Ann");
        // The last sample is the run's index, so comparing samples tells any two runs apart.
        r.samples = { 5.0f, 20.0f, 30.5f, 30.3f, 30.1f, 29.9f, float(runs.size()) };
        r.sampleCount = r.samples.size();
        r.pressureHold.firstSample = 2;
        r.pressureHold.lastSample = 5;
        r.pressureHold.startPressure = 30.5;
        r.pressureHold.endPressure = 29.9;
        // 0.2 with unit kPa is what the table and the reports are expected to show as 200.0 Pa/s.
        r.pressureHold.leakRate = 0.2;
        runs << r;
    }
    return runs;
}

// A SQL-backed model may load its rows in batches; fetching until nothing is left makes rowCount
// the full number of matches.
int allRows(QAbstractItemModel *model)
{
    while (model->canFetchMore(QModelIndex()))
        model->fetchMore(QModelIndex());
    return model->rowCount();
}
} // namespace

// The history dialog on a store in a temporary folder, opened from the home
// page of a window that has no instrument.
class HistoryTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Points at results.sqlite in dir and is shared by every test that does not set a store of its
    // own.
    StoreSettings settings;
    QList<TestResult> runs;
    std::unique_ptr<MainWindow> window;
    // Recorded boxes and scripted answers, reset in init so that each test counts boxes from zero.
    ScriptedPrompts dialogs;

    // Stops the whole run with qFatal when the name is missing, so callers never check for null.
    template <typename T> T *child(QWidget *parent, const char *name)
    {
        auto *w = parent->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }

    // With KVR_SCREENSHOTS naming a folder, keeps a picture of the widget as
    // the operator sees it (run under Xvfb for the real look).
    void screenshot(QWidget *widget, const QString &name)
    {
        const QString folder = qEnvironmentVariable("KVR_SCREENSHOTS");
        if (folder.isEmpty())
            return;
        // Lets pending painting finish before the widget is grabbed.
        QTest::qWait(300);
        widget->grab().save(QDir(folder).filePath(name));
    }

    // Opens through the home page's button as an operator would, then returns the window's dialog;
    // reopening gives back the same object, as lockedFile checks.
    HistoryDialog *openHistory()
    {
        QTest::mouseClick(child<QPushButton>(window->homePage(), "historyButton"), Qt::LeftButton);
        return window->historyDialog();
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // One thread for Qt's image pool, as in the other window tests.
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        PortList::setProviderForTest([] { return QStringList(); });
        SearchThread::setTimingForTest(100, 10);
        // Filled once, before any window exists, so every test starts from the same six runs.
        settings.sqlitePath = dir.filePath(QStringLiteral("results.sqlite"));
        ResultStore store;
        QString error;
        QVERIFY2(store.open(settings, &error), qPrintable(error));
        runs = sampleRuns(QDate::currentDate());
        QVERIFY2(store.addBatch(runs, &error), qPrintable(error));
    }
    void init()
    {
        // Resetting the prompts before the window is built clears boxes and answers left by the
        // previous test.
        dialogs = ScriptedPrompts();
        window = std::make_unique<MainWindow>();
        window->setPrompts(&dialogs);
        window->setStoreSettings(settings);
        window->show();
    }
    void cleanup() { window.reset(); }

    void filters_narrowTheTableAndTheTotals_data()
    {
        QTest::addColumn<int>("days"); // the last n days, 0: no date filter
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QList<int>>("totals"); // count, pass, fail
        QTest::addColumn<QString>("passRate");
        // The pass rate is passes over passes plus fails: 2 of 4 here, with the two runs counted
        // as neither left out.
        QTest::newRow("everything") << 0 << ""
                                    << ""
                                    << "" << QList<int> { 6, 2, 2 } << "50.0 %";
        // Valve V20 has a pass, a fail and the stopped run: 3 runs, and 1 of 2 judged gives 50.0
        // %.
        QTest::newRow("one fixture") << 0 << "Valve V20"
                                     << ""
                                     << "" << QList<int> { 3, 1, 1 } << "50.0 %";
        QTest::newRow("one verdict") << 0 << ""
                                     << "Test pass"
                                     << "" << QList<int> { 2, 2, 0 } << "100.0 %";
        // "ab-0" matches SN-AB-001 and sn-ab-002, whatever the case.
        QTest::newRow("serial part, any case") << 0 << ""
                                               << ""
                                               << "ab-0" << QList<int> { 2, 1, 1 } << "50.0 %";
        QTest::newRow("serial with a quote") << 0 << ""
                                             << ""
                                             << "\"7" << QList<int> { 1, 1, 0 } << "100.0 %";
        // Today holds two runs, one pass and one fail.
        QTest::newRow("today only") << 1 << ""
                                    << ""
                                    << "" << QList<int> { 2, 1, 1 } << "50.0 %";
        // From yesterday to today, Pump housing has only the pass with the quoted serial; its runs
        // from two days ago fall outside.
        QTest::newRow("two days, one fixture") << 2 << "Pump housing"
                                               << ""
                                               << "" << QList<int> { 1, 1, 0 } << "100.0 %";
        // With no judged runs the rate is still expected as 0.0 %.
        QTest::newRow("nothing matches") << 0 << ""
                                         << "Vacuum fail"
                                         << "" << QList<int> { 0, 0, 0 } << "0.0 %";
    }
    void filters_narrowTheTableAndTheTotals()
    {
        QFETCH(int, days);
        QFETCH(QString, fixture);
        QFETCH(QString, verdict);
        QFETCH(QString, serial);
        QFETCH(QList<int>, totals);
        QFETCH(QString, passRate);
        HistoryDialog *history = openHistory();
        QVERIFY(history && history->isVisible());
        auto *table = child<QTableView>(history, "resultTable");
        QAbstractItemModel *model = table->model();
        // Before any filter every stored run is listed.
        QCOMPARE(allRows(model), runs.size());

        if (days > 0) {
            child<QCheckBox>(history, "dateCheck")->setChecked(true);
            // The range runs from today + 1 - days to today, so days 1 is today only and days 2
            // covers yesterday and today.
            child<QDateEdit>(history, "fromDate")->setDate(QDate::currentDate().addDays(1 - days));
            child<QDateEdit>(history, "toDate")->setDate(QDate::currentDate());
        }
        auto *fixtures = child<QComboBox>(history, "fixtureCombo");
        // The fixture list fills in after opening, so its count is waited for before an entry is
        // chosen.
        QTRY_COMPARE(fixtures->count(), 3); // all, and the two fixtures stored
        if (!fixture.isEmpty())
            fixtures->setCurrentIndex(fixtures->findText(fixture));
        if (!verdict.isEmpty()) {
            auto *verdicts = child<QComboBox>(history, "verdictCombo");
            verdicts->setCurrentIndex(verdicts->findText(verdict));
        }
        if (!serial.isEmpty()) {
            QTest::keyClicks(child<QLineEdit>(history, "serialFilterEdit"), serial);
            QTest::keyClick(
                child<QLineEdit>(history, "serialFilterEdit"), Qt::Key_Return); // no default button fires
            QVERIFY(history->isVisible());
        }
        // Totals may still be counting, so they are read only once countingTotals is false.
        QTRY_VERIFY(!history->countingTotals());
        QCOMPARE(history->currentTotals().count, qint64(totals[0]));
        QCOMPARE(allRows(model), totals[0]);
        QCOMPARE(history->currentTotals().pass, qint64(totals[1]));
        QCOMPARE(history->currentTotals().fail, qint64(totals[2]));
        const QString shown = child<QLabel>(history, "totalsLabel")->text();
        // For everything the label starts with "Runs: 6 " and ends with "50.0 %".
        QVERIFY2(shown.startsWith(QStringLiteral("Runs: %1 ").arg(totals[0])), qPrintable(shown));
        QVERIFY2(shown.endsWith(passRate), qPrintable(shown));
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString rowSerial = model->index(row, ResultStore::ColSerial).data().toString();
            // An empty serial is contained in every string, so this check also holds when no
            // serial filter is set.
            QVERIFY(rowSerial.contains(serial, Qt::CaseInsensitive));
            if (!fixture.isEmpty())
                QCOMPARE(model->index(row, ResultStore::ColFixture).data().toString(), fixture);
        }
    }

    void table_showsLocalTimesAndLeakRatesInPaPerSecond()
    {
        HistoryDialog *history = openHistory();
        auto *model = child<QTableView>(history, "resultTable")->model();
        // Newest first.
        QCOMPARE(model->index(0, ResultStore::ColSerial).data().toString(), QStringLiteral("sn-ab-002"));
        // Row 0 is runs[1], one second newer than runs[0], and its UTC time is shown through
        // ResultCsv::localTime.
        QCOMPARE(
            model->index(0, ResultStore::ColTime).data().toString(), ResultCsv::localTime(runs[1].timeUtc));
        // The stored 0.2 in kPa shows as 200.0, and a pressure run leaves the vacuum column empty.
        QCOMPARE(
            model->index(0, ResultStore::ColPressureLeakRate).data().toString(), QStringLiteral("200.0"));
        QCOMPARE(model->index(0, ResultStore::ColVacuumLeakRate).data().toString(), QString());
        QCOMPARE(model->headerData(ResultStore::ColPressureLeakRate, Qt::Horizontal).toString(),
            QStringLiteral("Pressure leak (Pa/s)"));
        screenshot(history, QStringLiteral("history.png"));
    }

    void doubleClick_showsTheRunOnTheTestScreen()
    {
        HistoryDialog *history = openHistory();
        auto *table = child<QTableView>(history, "resultTable");
        // Typed before the double-click, so the check at the end can tell the edit apart from the
        // loaded run's serial.
        QTest::keyClicks(child<QLineEdit>(window->testScreen(), "serialEdit"), QStringLiteral("NEXT-PART"));
        const QRect cell
            = table->visualRect(table->model()->index(3, ResultStore::ColFixture)); // newest first: runs[2]
        QVERIFY(!cell.isEmpty());
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center()); // as a double-click begins
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());

        const TestResult &run = runs[2];
        QCOMPARE(window->pages()->currentIndex(), 1);
        // The double-click closes the History and turns to page 1.
        QVERIFY(!history->isVisible());
        CFixture *fixture = window->fixtureObject();
        QCOMPARE(fixture->samples(), run.samples);
        QCOMPARE(fixture->params, run.params);
        QCOMPARE(fixture->fixtureName, run.fixtureName);
        QCOMPARE(fixture->unitSetting.xRange, (QStringList { "0", "100" }));
        // One chart point per stored sample.
        QCOMPARE(window->testScreen()->seriesObject()->count(), run.samples.size());
        QCOMPARE(child<QLabel>(window->testScreen(), "judgmentLabel")->text(), run.verdict);
        QCOMPARE(child<QLabel>(window->testScreen(), "leakRateLabel")->text(),
            QStringLiteral("Leak rate: pressure loss 200.0 Pa/s"));
        QCOMPARE(window->testScreen()->serialNumber(), run.serialNumber);
        // This run's serial holds quotes, so the title is expected to hold its HTML-escaped form.
        QVERIFY(window->testScreen()->chartObject()->title().contains(run.serialNumber.toHtmlEscaped()));
        // The next part's serial, typed meanwhile, stays for the next run.
        QCOMPARE(child<QLineEdit>(window->testScreen(), "serialEdit")->text(), QStringLiteral("NEXT-PART"));
        QVERIFY(dialogs.boxes.isEmpty());
    }

    // "Compare" draws the selected run behind the test screen's curve and
    // leaves the screen's own run as it is.
    void compare_drawsTheSelectedRunBehindTheCurve()
    {
        HistoryDialog *history = openHistory();
        auto *table = child<QTableView>(history, "resultTable");
        auto *compare = child<QPushButton>(history, "compareButton");
        // Compare stays disabled until a row is selected.
        QVERIFY(!compare->isEnabled());
        const QRect cell = table->visualRect(table->model()->index(3, ResultStore::ColFixture)); // runs[2]
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QVERIFY(compare->isEnabled());
        const int shown = window->testScreen()->seriesObject()->count();
        QTest::mouseClick(compare, Qt::LeftButton);
        QtCharts::QLineSeries *earlier = window->testScreen()->earlierRunObject();
        QVERIFY(earlier->isVisible());
        QCOMPARE(earlier->count(), runs[2].samples.size());
        // The second sample sits at x 1.0.
        QCOMPARE(earlier->at(1).x(), 1.0);
        QCOMPARE(window->fixtureObject()->unitSetting.rate, 0.0); // no display unit yet: drawn in kPa
        QCOMPARE(earlier->at(1).y(), double(runs[2].samples.at(1)));
        // The test screen's own series keeps its count; the compared run goes only on the extra
        // series.
        QCOMPARE(window->testScreen()->seriesObject()->count(), shown);
        QVERIFY(dialogs.boxes.isEmpty());
    }

    void export_writesTheFilteredRows_orSaysWhyNot()
    {
        HistoryDialog *history = openHistory();
        auto *fixtures = child<QComboBox>(history, "fixtureCombo");
        QTRY_COMPARE(fixtures->count(), 3);
        fixtures->setCurrentIndex(fixtures->findText(QStringLiteral("Pump housing")));
        const QString target = dir.filePath(QStringLiteral("pump"));
        // Two answers for the two export clicks: a bare name without extension, then a path inside
        // folders that do not exist.
        dialogs.saveAnswers = QStringList { target, dir.filePath(QStringLiteral("missing/folder/x.csv")) };
        QTest::mouseClick(child<QPushButton>(history, "exportButton"), Qt::LeftButton);
        QVERIFY(dialogs.boxes.isEmpty());
        // The first export is expected to add .csv to the bare name.
        QFile csv(target + QStringLiteral(".csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray text = csv.readAll();
        // CRLF line ends: one for the header and one for each Pump housing run.
        QCOMPARE(text.count("\r\n"), 1 + 3); // the header and the fixture's three runs
        // The comma and quotes in the serial force quoting, with the inner quotes doubled.
        QVERIFY(text.contains("\"PH,\"\"7\"\"\""));
        QVERIFY(!text.contains("Valve V20"));

        // The second click takes the path under missing folders and must end in one warning that
        // names it.
        QTest::mouseClick(child<QPushButton>(history, "exportButton"), Qt::LeftButton);
        QCOMPARE(dialogs.boxes.size(), 1);
        QCOMPARE(dialogs.boxes[0].kind, QStringLiteral("warning"));
        QVERIFY(dialogs.boxes[0].text.contains(QLatin1String("missing/folder/x.csv")));
    }

    void export_offersTheFormatOfThisLanguagesSpreadsheets_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("chosen"); // the dialog's file type; empty: as offered first
        QTest::addColumn<QByteArray>("target"); // the pressure target field as written
        QTest::addColumn<char>("separator");
        QTest::newRow("German, as offered") << "de_DE"
                                            << "" << QByteArray("30,25") << ';';
        QTest::newRow("German, portable") << "de_DE"
                                          << "CSV portable (*.csv)" << QByteArray("30.25") << ',';
        QTest::newRow("English, as offered") << "en_GB"
                                             << "" << QByteArray("30.25") << ',';
        QTest::newRow("English spreadsheets")
            << "en_GB"
            << "CSV for spreadsheets in this language (*.csv)" << QByteArray("30.25") << ';';
    }
    void export_offersTheFormatOfThisLanguagesSpreadsheets()
    {
        QFETCH(QString, locale);
        QFETCH(QString, chosen);
        QFETCH(QByteArray, target);
        QFETCH(char, separator);
        StoreSettings own;
        // A store for each data row, named by its tag, so rows never see each other's runs.
        own.sqlitePath = dir.filePath(QStringLiteral("format-%1.sqlite").arg(QTest::currentDataTag()));
        {
            ResultStore store;
            QVERIFY(store.open(own, nullptr));
            TestResult r = runs[0];
            // A target of 30.25 shows the decimal separator in the file; the serial carries both
            // separators and an equals sign.
            r.params.pressureTarget = 30.25;
            r.serialNumber = QStringLiteral("x;=2*3;");
            QVERIFY(store.add(r, nullptr));
        }
        const QLocale before;
        // The default locale is set only while the dialog opens and is restored right after, so
        // the format offered follows the locale at opening and other tests keep the default.
        QLocale::setDefault(QLocale(locale));
        window->setStoreSettings(own);
        HistoryDialog *history = openHistory();
        QLocale::setDefault(before);
        const QString file = dir.filePath(QStringLiteral("format.csv"));
        dialogs.saveAnswers = QStringList { file };
        dialogs.saveFilters = QStringList { chosen };
        QTest::mouseClick(child<QPushButton>(history, "exportButton"), Qt::LeftButton);
        QVERIFY(dialogs.boxes.isEmpty());
        QFile csv(file);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = csv.readAll().split('\n');
        // The first line starts with fixed leading bytes and the first two header names joined by
        // the expected separator.
        QVERIFY(lines[0].startsWith("\xEF\xBB\xBFid" + QByteArray(1, separator) + "time"));
        const QList<QByteArray> header = lines[0].trimmed().split(separator);
        // The fields as a reader splitting at the separator finds them: the
        // serial is guarded in whichever reading.
        const QByteArray row = lines[1].trimmed();
        // German as offered must give ;30,25; and the other rows ,30.25, or ;30.25;, the
        // separators on both sides showing the number as one whole field.
        QVERIFY2(row.contains(separator + target + separator), row.constData());
        QVERIFY2(row.contains("\"x;'=2*3;\""), row.constData());
        // 27 header fields in every data row, whichever separator is used.
        QCOMPARE(header.size(), 27);
    }

    // The export goes to a file that may not grow past a few hundred bytes:
    // the file that was there stays whole and the box says why.
    void export_failing_keepsTheOldFileAndSaysWhy()
    {
        HistoryDialog *history = openHistory();
        const QString file = dir.filePath(QStringLiteral("kept.csv"));
        const QByteArray old = "an older export\r\n";
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        dialogs.saveAnswers = QStringList { file };
        rlimit before {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
        // With SIGXFSZ ignored, going past the limit makes the write fail with an error instead of
        // the signal killing the test.
        const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit small = before;
        // A 600-byte cap makes this export fail part way through.
        small.rlim_cur = 600;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        QTest::mouseClick(child<QPushButton>(history, "exportButton"), Qt::LeftButton);
        // The limit and the handler are put back right after the click, so nothing else in the run
        // is capped.
        setrlimit(RLIMIT_FSIZE, &before);
        signal(SIGXFSZ, oldHandler);

        QCOMPARE(dialogs.boxes.size(), 1);
        const QString said = dialogs.boxes[0].text;
        // The box must name the file and say it is too large.
        QVERIFY2(said.contains(file) && said.contains(QLatin1String("too large"), Qt::CaseInsensitive),
            qPrintable(said));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), old);
        // Only kept.csv matches the pattern, so no other file starting with that name is left
        // beside it.
        QCOMPARE(QDir(dir.path()).entryList({ QStringLiteral("kept.csv*") }, QDir::Files).size(), 1);
    }

    // Another program holds the results file: the History opens without
    // freezing the window, and a look after the lock is gone shows the runs.
    void lockedFile_opensWithoutFreezing_andAgainLater_data()
    {
        QTest::addColumn<QStringList>("lock");
        QTest::addColumn<bool>("readable"); // while the lock is held
        // After BEGIN IMMEDIATE readers can still read; the DELETE on pending makes the
        // transaction actually write.
        QTest::newRow("a writer") << QStringList { "BEGIN IMMEDIATE", "DELETE FROM pending" } << true;
        // Exclusive locking mode with an exclusive transaction keeps readers out, so the table
        // must come up empty with a message.
        QTest::newRow("a writer that shuts readers out") << QStringList { "PRAGMA locking_mode = EXCLUSIVE",
            "BEGIN EXCLUSIVE", "DELETE FROM pending" } << false;
    }
    void lockedFile_opensWithoutFreezing_andAgainLater()
    {
        QFETCH(QStringList, lock);
        QFETCH(bool, readable);
        // A second connection under its own name holds the file, as another program would.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(settings.sqlitePath);
        QVERIFY(other.open());
        QSqlQuery q(other);
        for (const QString &sql : lock)
            QVERIFY2(q.exec(sql), qPrintable(sql));

        QElapsedTimer clock;
        clock.start();
        HistoryDialog *history = openHistory();
        // Opening must return within 2000 ms, whatever the lock.
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(history && history->isVisible());
        auto *model = child<QTableView>(history, "resultTable")->model();
        const QString said = child<QLabel>(history, "storeLabel")->text();
        if (readable) {
            QCOMPARE(allRows(model), runs.size());
        } else {
            QCOMPARE(model->rowCount(), 0);
            QVERIFY2(said.contains(QLatin1String("another program")), qPrintable(said));
        }

        // The rollback drops the DELETE, so the shared store keeps its rows for later tests.
        QVERIFY(q.exec(QStringLiteral("ROLLBACK")));
        q.finish();
        other.close();
        // Every handle to the connection is dropped before removeDatabase, which Qt expects of a
        // connection no longer in use.
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        history->close();
        // Reopening gives the same dialog, which must now list every run and count them all.
        QVERIFY(openHistory() == history);
        QCOMPARE(allRows(model), runs.size());
        QTRY_VERIFY(!history->countingTotals());
        QCOMPARE(history->currentTotals().count, qint64(runs.size()));
    }

    void unstoredResults_countShownUntilStored()
    {
        StoreSettings own;
        own.sqlitePath = dir.filePath(QStringLiteral("unstored.sqlite"));
        window->setStoreSettings(own);
        ResultRecorder *recorder = window->resultRecorder();
        // An hour between retries keeps the recorder from retrying on its own, so only retryNow
        // below stores the waiting runs.
        recorder->setStoreRetryInterval(3600 * 1000);
        // A 200 ms busy timeout makes a store attempt give up quickly while the file is locked.
        recorder->runOnLocalStore({ QStringLiteral("PRAGMA busy_timeout = 200") });
        QSignalSpy recorded(recorder, &ResultRecorder::recorded);
        // One run is stored while nothing locks the file, and no unstored label exists yet.
        recorder->record(runs[0]);
        QTRY_COMPARE(recorded.count(), 1);
        // The status bar stays (it shows the station's state); the count only while results wait.
        QVERIFY(window->statusBar()->isVisible());
        QVERIFY(!window->findChild<QLabel *>(QStringLiteral("unstoredLabel")));

        // Another program keeps the file locked while two runs end.
        {
            QSqlDatabase other
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            other.setDatabaseName(own.sqlitePath);
            QVERIFY(other.open());
            // BEGIN IMMEDIATE holds the write lock, so both of the next runs fail to store and
            // wait.
            QVERIFY(QSqlQuery(other).exec(QStringLiteral("BEGIN IMMEDIATE")));
            recorder->record(runs[1]);
            recorder->record(runs[2]);
            QTRY_VERIFY(window->findChild<QLabel *>(QStringLiteral("unstoredLabel")));
            auto *label = child<QLabel>(window.get(), "unstoredLabel");
            QTRY_VERIFY(label->isVisible());
            // Two runs are waiting, so the label reads ": 2".
            QTRY_VERIFY2(label->text().contains(QLatin1String(": 2")), qPrintable(label->text()));
            QCOMPARE(window->toastWidget()->message(), QStringLiteral("Result not\nrecorded."));
            QVERIFY(QSqlQuery(other).exec(QStringLiteral("ROLLBACK")));
            other.close();
        }
        // Called after the block so that the QSqlDatabase copy is already out of scope.
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        recorder->retryNow();
        // All three runs are stored once the lock is gone, and the label then hides.
        QTRY_COMPARE(recorded.count(), 3);
        QTRY_VERIFY(!child<QLabel>(window.get(), "unstoredLabel")->isVisible());
        QVERIFY(window->statusBar()->isVisible());
    }

    // Runs an earlier session could not store are stored when the window
    // starts, not only after its next run.
    void start_storesWhatAnEarlierSessionKept()
    {
        // The window is destroyed first, so nothing holds the default store while it is removed.
        window.reset();
        const QString store = StoreSettings::defaultSqlitePath();
        const QString journal = ResultJournal::pathFor(store);
        // With the store removed, runs[3] can reach it only through the journal.
        QFile::remove(store);
        {
            ResultJournal kept;
            kept.setPath(journal);
            // The journal object is closed at the end of the block, before the window is built.
            QVERIFY(kept.append(runs[3]));
        }
        window = std::make_unique<MainWindow>();
        // The journal file must go once its runs are stored, with no run in this session.
        QTRY_VERIFY(!QFile::exists(journal));
        // The window is destroyed before the check, so the check opens the store alone.
        window.reset();
        ResultStore check;
        // An empty config is expected to name the same default store.
        QVERIFY(check.open(StoreSettings::fromConfig(QString()), nullptr));
        TestResult back;
        QVERIFY(check.load(runs[3].id, &back));
        QCOMPARE(back.serialNumber, runs[3].serialNumber);
        check.close();
        // The default store is removed again so that no later start finds it.
        QFile::remove(store);
    }

    void operatorName_isTheLoginUserUntilOneIsTyped()
    {
        HistoryDialog *history = openHistory();
        auto *edit = child<QLineEdit>(history, "operatorEdit");
        window->settingsStore().remove(QStringLiteral("operatorName"));
        QVERIFY(!HistoryDialog::loginUser().isEmpty()); // also without USER in the environment
        QCOMPARE(HistoryDialog::operatorName(window->settingsStore()), HistoryDialog::loginUser());
        edit->setFocus();
        // Spaces around the typed name must be trimmed while the apostrophe is kept.
        QTest::keyClicks(edit, QStringLiteral("  Ann O'Neil "));
        QTest::keyClick(edit, Qt::Key_Return);
        // Return stores the name without closing the dialog.
        QVERIFY(history->isVisible());
        QCOMPARE(HistoryDialog::operatorName(window->settingsStore()), QStringLiteral("Ann O'Neil"));
        edit->clear();
        // An emptied field falls back to the login user.
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(HistoryDialog::operatorName(window->settingsStore()), HistoryDialog::loginUser());
    }

    // A selected row of the History gives its run's report, saved or printed.
    void report_fromTheSelectedRow()
    {
        HistoryDialog *history = openHistory();
        QVERIFY(history);
        // Waits until rows are loaded before one is selected.
        QTRY_VERIFY(history->findChild<QTableView *>(QStringLiteral("resultTable"))->model()->rowCount() > 0);
        auto *table = child<QTableView>(history, "resultTable");
        auto *report = child<QPushButton>(history, "reportButton");
        auto *print = child<QPushButton>(history, "printButton");
        // Report and Print stay disabled until a row is selected.
        QVERIFY(!report->isEnabled() && !print->isEnabled());
        table->selectRow(1);
        QVERIFY(report->isEnabled() && print->isEnabled());
        // The run is found by its serial, because the table is ordered by time and not by list
        // position.
        const QString serial = table->model()->index(1, ResultStore::ColSerial).data().toString();
        const auto found = std::find_if(
            runs.begin(), runs.end(), [&serial](const TestResult &r) { return r.serialNumber == serial; });
        QVERIFY2(found != runs.end(), qPrintable(serial));
        const TestResult &run = *found;

        QTemporaryDir out;
        // One save answer for the report; the print answer and the print file are set just before
        // the print click.
        dialogs.saveAnswers = QStringList { out.filePath(QStringLiteral("row.pdf")) };
        QTest::mouseClick(report, Qt::LeftButton);
        dialogs.printAnswers = { true };
        dialogs.printFile = out.filePath(QStringLiteral("printed.pdf"));
        QTest::mouseClick(print, Qt::LeftButton);
        QVERIFY(dialogs.boxes.isEmpty());
        for (const QString &file : { out.filePath(QStringLiteral("row.pdf")), dialogs.printFile }) {
            const QString text = pdfText(file);
            for (const QString &wanted : { run.fixtureName, run.serialNumber, run.operatorName, run.port,
                     QStringLiteral("pressure loss 200.0 Pa/s") })
                QVERIFY2(text.contains(wanted), qPrintable(wanted + QLatin1Char('\n') + text));
            // Each PDF must fit on one page.
            QCOMPARE(pdfPages(file), 1);
        }
    }

    // [station] reportFolder: a report after every recorded run, a stopped
    // one too; a folder that does not take it is said once and the runs are
    // recorded all the same.
    void reportFolder_afterEveryRecordedRun_unwritableSaidOnce()
    {
        QTemporaryDir other;
        StoreSettings own;
        own.sqlitePath = other.filePath(QStringLiteral("own.sqlite"));
        window->setStoreSettings(own);
        QSignalSpy recorded(window->benchSession(), &BenchSession::resultRecorded);
        QVERIFY(recorded.isValid());
        // Sets the fixture and serial, then starts, stops and ends a run, which records a stopped
        // result with no verdict.
        const auto stoppedRun = [this](const QString &serial) {
            window->fixtureObject()->fixtureName = QStringLiteral("Valve V20");
            window->fixtureObject()->serialNumber = serial;
            window->onNotify(NoticeTestStarted, QString());
            window->onNotify(NoticeTestStopped, QString());
            window->onNotify(NoticeTaskEnd, QString());
        };
        const QString folder = other.filePath(QStringLiteral("reports"));
        // The reports folder does not exist yet, and the first report is expected to create it.
        window->reportFolder()->setFolder(folder);
        stoppedRun(QStringLiteral("SN-STOP"));
        const QStringList files = QDir(folder).entryList({ QStringLiteral("*.pdf") }, QDir::Files);
        QCOMPARE(files.size(), 1);
        // Report file names start with the serial and an underscore.
        QVERIFY2(files[0].startsWith(QLatin1String("SN-STOP_")), qPrintable(files[0]));
        const QString text = pdfText(QDir(folder).filePath(files[0]));
        QVERIFY2(text.contains(QStringLiteral("Stopped \u2014 not judged")), qPrintable(text));

        // A plain file named blocked makes blocked/reports impossible to create, so writing
        // reports there must fail.
        QFile blocker(other.filePath(QStringLiteral("blocked")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        window->reportFolder()->setFolder(other.filePath(QStringLiteral("blocked/reports")));
        QSignalSpy failed(window->reportFolder(), &ReportFolder::failed);
        stoppedRun(QStringLiteral("SN-2"));
        stoppedRun(QStringLiteral("SN-3"));
        // Two failing runs give one failed signal, so the failure is reported once.
        QCOMPARE(failed.count(), 1);
        QVERIFY2(window->statusBar()->currentMessage().contains(QLatin1String("blocked")),
            qPrintable(window->statusBar()->currentMessage()));
        // All three runs are still recorded, and the failure shows in the status bar, not in a
        // box.
        QTRY_COMPARE(recorded.count(), 3);
        QVERIFY(dialogs.boxes.isEmpty());
    }
};

QTEST_MAIN(HistoryTest)
#include "historytest.moc"
