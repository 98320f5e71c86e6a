/*
 * Exercises the result store end to end on SQLite or on a PostgreSQL server, as ResultBackend
 * chooses once in initTestCase. Before each test function and data row, init opens m_store on
 * settings for an empty database, and cleanup closes it, so no test sees another's rows. Results
 * come from makeResult and are varied per data row. The tests then check the add/load round trip,
 * repeated ids, the pending queue, filtered totals and listings, the paged list model, and CSV
 * export read back by Python's csv module. They also cover schema creation and migration and
 * reading settings from an INI file. main sets the process time zone first because day filters and
 * exported times are local.
 */
#include "resultstore.h"
#include "resultbackend.h"
#include "resultlistmodel.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlError>
#include <QtTest>

#include <time.h>

namespace
{
// Parses a wall-clock text in the process's local zone, which main sets, and converts it to UTC,
// so a stored row falls on the local day written in the table. A text that does not match the
// format gives an invalid QDateTime.
QDateTime local(const QString &text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUTC();
}

// Each call draws a new random id, so two results from it never share a primary key. The first 20
// samples fall from 55.5 and the last 20 rise from -60.5, and the hold phases index into those two
// ranges (2..19 and 22..39).
TestResult makeResult()
{
    TestResult r;
    r.id = QUuid::createUuid();
    r.timeUtc = QDateTime(QDate(2026, 5, 4), QTime(7, 30, 15, 250), Qt::UTC);
    r.host = QStringLiteral("bench-07");
    r.port = QStringLiteral("/dev/ttyUSB0");
    r.fixtureName = QStringLiteral("Valve body 12");
    r.unit = QStringLiteral("psi");
    r.rate = 0.145038;
    r.params = { 55.5, 50.25, 12, -60.5, -55.75, 9 };
    r.mode = QString::fromLatin1(ResultMode::Combined);
    r.verdict = QStringLiteral("Test pass");
    r.serialNumber = QStringLiteral("SN-2026-000123");
    r.operatorName = QStringLiteral("Jana Nováková");
    for (int i = 0; i < 40; ++i)
        r.samples << (i < 20 ? 55.5f - 0.01f * i : -60.5f + 0.02f * (i - 20));
    // Negative zero equals +0.0 under ==, so only the bytewise memcmp in addLoad_keepsEveryField
    // shows whether the sign bit came back.
    r.samples[3] = -0.0f;
    r.samples[4] = 1.17549435e-38f; // smallest normal float: byte order and precision must survive
    // sampleCount is a field of its own, separate from the list; here it is set to 40 to match.
    r.sampleCount = r.samples.size();
    r.pressureHold = { 2, 19, 55.48, 55.31, 0.0101 };
    r.vacuumHold = { 22, 39, -60.46, -60.12, 0.0198 };
    return r;
}

// Treats two NaNs as equal, because NaN == NaN is false and leak rates can be NaN, as the migrated
// row's missing vacuum leak rate shows.
bool sameDouble(double a, double b)
{
    return (qIsNaN(a) && qIsNaN(b)) || a == b;
}

// QCOMPARE and QVERIFY return from this helper, not from the calling test, so the caller keeps
// running after a mismatch while QTest still records the failure.
void compareHold(const HoldPhase &a, const HoldPhase &b)
{
    QCOMPARE(a.firstSample, b.firstSample);
    QCOMPARE(a.lastSample, b.lastSample);
    QVERIFY(sameDouble(a.startPressure, b.startPressure));
    QVERIFY(sameDouble(a.endPressure, b.endPressure));
    QVERIFY(sameDouble(a.leakRate, b.leakRate));
}
} // namespace

// QTest runs the private slots in declaration order, with init and cleanup around each one; each
// *_data slot supplies the rows for the test of the same name.
class ResultStoreTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void addLoad_keepsEveryField_data();
    void addLoad_keepsEveryField();
    void add_sameIdTwice_keepsFirstRowOnly();
    void pending_isMarkedOnceAndCleared();
    void totals_followFilter_data();
    void totals_followFilter();
    void listModel_pagesThroughEveryRowOnce_data();
    void listModel_pagesThroughEveryRowOnce();
    void exportCsv_readsBackInCsvReader_data();
    void exportCsv_readsBackInCsvReader();
    void open_newStore_currentSchema();
    void open_newerSchema_isRefused();
    void open_version1_isMigrated();
    void fixtures_listedOnceSorted();
    void fromConfig_readsResultsGroup_data();
    void fromConfig_readsResultsGroup();

private:
    void addFilterRows();

    // Provides the temporary folder checked in initTestCase and, through fresh(), settings for an
    // empty database.
    ResultBackend m_backend;
    // True when ResultBackend picks PostgreSQL; it also selects BYTEA over BLOB in the migration
    // test and skips the SQLite journal check.
    bool m_remote = false;
    // The settings m_store was last opened with, kept so a second store or ResultBackend::exec can
    // reach the same database.
    StoreSettings m_settings;
    // Opened in init and closed in cleanup; tests that close it themselves either reopen it or
    // leave it closed for cleanup.
    ResultStore m_store;
};

void ResultStoreTest::initTestCase()
{
    // When PostgreSQL is chosen but cannot be reached, the whole test case is skipped rather than
    // failed.
    m_remote = ResultBackend::postgres();
    if (m_remote && !ResultBackend::unavailableReason().isEmpty())
        QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + ResultBackend::unavailableReason()));
    QVERIFY(m_backend.dir.isValid());
    qInfo() << "results store on" << (m_remote ? "PostgreSQL" : "SQLite");
}

void ResultStoreTest::init()
{
    // Every test function and every data row starts on an empty database.
    m_settings = m_backend.fresh(m_remote);
    QString error;
    QVERIFY2(m_store.open(m_settings, &error), qPrintable(error));
}

void ResultStoreTest::cleanup()
{
    m_store.close();
}

void ResultStoreTest::addLoad_keepsEveryField_data()
{
    QTest::addColumn<TestResult>("result");
    QTest::newRow("combined run") << makeResult();

    TestResult pressureOnly = makeResult();
    pressureOnly.mode = QString::fromLatin1(ResultMode::Pressure);
    pressureOnly.verdict = QStringLiteral("Pressure fail");
    // A default HoldPhase stands for a phase that was not measured; compareHold's NaN-aware
    // equality lets it round-trip.
    pressureOnly.vacuumHold = HoldPhase();
    pressureOnly.params.vacuumTarget = 0.0;
    QTest::newRow("pressure run, no vacuum hold") << pressureOnly;

    TestResult noted = makeResult();
    noted.bandNote = QStringLiteral("outside the learned band at 7 s, 3 samples");
    QTest::newRow("curve outside its band") << noted;

    TestResult stopped = makeResult();
    stopped.verdict = QString::fromLatin1(ResultVerdict::Stopped);
    // A run with no samples at all must store and load an empty sample list with a count of 0.
    stopped.samples.clear();
    stopped.sampleCount = 0;
    stopped.pressureHold = HoldPhase();
    stopped.vacuumHold = HoldPhase();
    stopped.operatorName.clear();
    QTest::newRow("stopped before any sample") << stopped;

    // Quotes, backslash, percent, underscore and a newline must all come back exactly as written.
    TestResult hostile = makeResult();
    hostile.serialNumber = QStringLiteral("x'); DROP TABLE results; --");
    hostile.fixtureName = QStringLiteral("Ventil \"Ø12\" \\ 100%_");
    hostile.operatorName = QStringLiteral("O'Brien\nnight shift");
    QTest::newRow("texts that look like SQL") << hostile;
}

void ResultStoreTest::addLoad_keepsEveryField()
{
    QFETCH(TestResult, result);
    QString error;
    QVERIFY2(m_store.add(result, &error), qPrintable(error));

    TestResult back;
    QVERIFY2(m_store.load(result.id, &back, &error), qPrintable(error));
    QCOMPARE(back.id, result.id);
    QCOMPARE(back.timeUtc, result.timeUtc);
    // The loaded time must be UTC, not merely the same instant expressed in local time.
    QCOMPARE(back.timeUtc.timeSpec(), Qt::UTC);
    QCOMPARE(back.host, result.host);
    QCOMPARE(back.port, result.port);
    QCOMPARE(back.fixtureName, result.fixtureName);
    QCOMPARE(back.unit, result.unit);
    // Compared exactly, so the store must keep doubles without rounding.
    QCOMPARE(back.rate, result.rate);
    QVERIFY(back.params == result.params);
    QCOMPARE(back.mode, result.mode);
    QCOMPARE(back.verdict, result.verdict);
    QCOMPARE(back.serialNumber, result.serialNumber);
    QCOMPARE(back.operatorName, result.operatorName);
    QCOMPARE(back.bandNote, result.bandNote);
    QCOMPARE(back.sampleCount, result.sampleCount);
    QCOMPARE(back.samples.size(), result.samples.size());
    // Compared bytewise so that -0.0 and the smallest normal float must survive bit for bit, not
    // just compare equal.
    for (int i = 0; i < result.samples.size(); ++i)
        QVERIFY2(memcmp(&back.samples.at(i), &result.samples.at(i), sizeof(float)) == 0,
            qPrintable(QString::number(i)));
    compareHold(back.pressureHold, result.pressureHold);
    compareHold(back.vacuumHold, result.vacuumHold);
    // Confirms that one add wrote exactly one row.
    QCOMPARE(m_store.totals({}).count, 1);
}

void ResultStoreTest::add_sameIdTwice_keepsFirstRowOnly()
{
    const TestResult first = makeResult();
    TestResult again = first;
    again.verdict = QStringLiteral("Test fail");
    QString error;
    QVERIFY2(m_store.add(first, &error), qPrintable(error));
    // Adding an id that is already stored still reports success but does not overwrite the row;
    // the first verdict is what load returns.
    QVERIFY2(m_store.add(again, &error), qPrintable(error));
    // A batch that repeats an id is taken whole, without the repeat.
    TestResult other = makeResult();
    // Here again is already stored and other appears twice, so the batch adds one row and the
    // total goes from 1 to 2.
    QVERIFY2(m_store.addBatch({ other, again, other }, &error), qPrintable(error));

    QCOMPARE(m_store.totals({}).count, 2);
    TestResult back;
    QVERIFY(m_store.load(first.id, &back));
    QCOMPARE(back.verdict, first.verdict);

    TestResult noId = makeResult();
    noId.id = QUuid();
    // A null id is refused with a message, and nothing is written.
    QVERIFY(!m_store.add(noId, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(m_store.totals({}).count, 2);
}

void ResultStoreTest::pending_isMarkedOnceAndCleared()
{
    const TestResult a = makeResult();
    TestResult b = makeResult();
    b.timeUtc = a.timeUtc.addSecs(-60);
    QString error;
    QVERIFY2(m_store.addPending(a, &error), qPrintable(error));
    // Queuing the same result twice leaves a single pending entry, so the count below is 2, not 3.
    QVERIFY2(m_store.addPending(a, &error), qPrintable(error));
    // b is 60 s older than a, which puts b first in the oldest-first order.
    QVERIFY2(m_store.addPending(b, &error), qPrintable(error));
    QCOMPARE(m_store.pendingCount(), 2);
    QCOMPARE(m_store.pendingIds(), (QList<QUuid> { b.id, a.id })); // oldest first
    // A limit keeps the oldest n ids.
    QCOMPARE(m_store.pendingIds(1), QList<QUuid> { b.id });

    // markSent takes ids off the pending list only; the rows themselves remain.
    QVERIFY2(m_store.markSent({ b.id }, &error), qPrintable(error));
    QCOMPARE(m_store.pendingIds(), QList<QUuid> { a.id });
    QCOMPARE(m_store.totals({}).count, 2); // sent results stay in the local store
}

// Rows tagged by host letter; times are local (the test runs in Europe/Berlin).
void ResultStoreTest::addFilterRows()
{
    struct Row {
        const char *tag, *fixture, *time, *verdict, *serial;
    };
    const Row rows[] = {
        { "A", "Valve-A", "2026-03-01 00:00:00", "Test pass", "SN-001" },
        { "B", "Valve-A", "2026-03-15 12:00:00", "Pressure fail", "sn-002" },
        { "C", "Valve-A", "2026-03-31 23:59:59", "Test pass", "SN-003" },
        { "D", "Valve-A", "2026-04-01 00:00:00", "Test pass", "SN-004" },
        { "E", "Valve-B", "2026-03-10 08:00:00", "Vacuum fail", "X%_1" },
        { "F", "Valve-B", "2026-03-11 08:00:00", "stopped", "XA1" },
        { "G", "Valve-B", "2026-02-28 23:59:59", "Test timeout", "SN-005" },
        { "H", "Valve-A", "2026-03-20 09:00:00", "link lost", "SN-006" },
        { "I", "Valve-A", "2026-03-21 09:00:00", "Test fail", "" },
    };
    QList<TestResult> results;
    for (const Row &row : rows) {
        TestResult r = makeResult();
        r.host = QString::fromLatin1(row.tag);
        r.fixtureName = QString::fromLatin1(row.fixture);
        // Converted from local time, so the filters' day bounds are local days.
        r.timeUtc = local(QString::fromLatin1(row.time));
        r.verdict = QString::fromLatin1(row.verdict);
        r.serialNumber = QString::fromLatin1(row.serial);
        results << r;
    }
    QString error;
    QVERIFY2(m_store.addBatch(results, &error), qPrintable(error));
}

void ResultStoreTest::totals_followFilter_data()
{
    QTest::addColumn<ResultFilter>("filter");
    QTest::addColumn<QString>("rows"); // host tags, newest first
    QTest::addColumn<int>("pass");
    QTest::addColumn<int>("fail");

    const QDate march1(2026, 3, 1), march31(2026, 3, 31);
    QTest::newRow("everything") << ResultFilter() << "DCIHBFEAG" << 3 << 4;
    // The fields are, in order: from day, to day, fixture, verdict, serial part and row limit,
    // where 0 means no limit.
    QTest::newRow("one fixture") << ResultFilter { {}, {}, "Valve-A", {}, {}, 0 } << "DCIHBA" << 3 << 2;
    // C, at the last second of the last day, is included; D, at the next midnight, and G, one
    // second before the first day, are left out.
    QTest::newRow("one month, days inclusive")
        << ResultFilter { march1, march31, {}, {}, {}, 0 } << "CIHBFEA" << 2 << 3;
    QTest::newRow("fixture and month")
        << ResultFilter { march1, march31, "Valve-A", {}, {}, 0 } << "CIHBA" << 2 << 2;
    QTest::newRow("until a day") << ResultFilter { {}, QDate(2026, 2, 28), {}, {}, {}, 0 } << "G" << 0 << 1;
    QTest::newRow("from a day") << ResultFilter { QDate(2026, 4, 1), {}, {}, {}, {}, 0 } << "D" << 1 << 0;
    QTest::newRow("verdict") << ResultFilter { {}, {}, {}, "Test pass", {}, 0 } << "DCA" << 3 << 0;
    // Matches SN-001 and sn-002 alike but not XA1, X%_1 or I's empty serial; this gives pass D, C,
    // A and fail B, G.
    QTest::newRow("serial part, any case")
        << ResultFilter { {}, {}, {}, {}, "sn-00", 0 } << "DCHBAG" << 3 << 2;
    QTest::newRow("serial percent is plain") << ResultFilter { {}, {}, {}, {}, "%", 0 } << "E" << 0 << 1;
    // Only X%_1 contains a literal "_1"; XA1 would match as well if _ were a one-character
    // wildcard.
    QTest::newRow("serial underscore is plain") << ResultFilter { {}, {}, {}, {}, "_1", 0 } << "E" << 0 << 1;
    // A lone quote finds nothing and must not cause a query error.
    QTest::newRow("serial quote") << ResultFilter { {}, {}, {}, {}, "'", 0 } << "" << 0 << 0;
    QTest::newRow("unknown fixture") << ResultFilter { {}, {}, "Valve-C", {}, {}, 0 } << "" << 0 << 0;
    // A limit of 2 lists D and C, the newest Valve-A rows, while the totals still count all six.
    QTest::newRow("limit lists the newest, counts all")
        << ResultFilter { {}, {}, "Valve-A", {}, {}, 2 } << "DC|DCIHBA" << 3 << 2;
}

void ResultStoreTest::totals_followFilter()
{
    QFETCH(ResultFilter, filter);
    QFETCH(QString, rows);
    QFETCH(int, pass);
    QFETCH(int, fail);
    addFilterRows();

    // "listed|counted" where a limit makes them differ.
    const QString listed = rows.section(QLatin1Char('|'), 0, 0);
    // With no bar, the listed and counted rows are the same tags.
    const QString counted = rows.contains(QLatin1Char('|')) ? rows.section(QLatin1Char('|'), 1, 1) : rows;

    QString error;
    const ResultTotals t = m_store.totals(filter, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Each tag is one letter, so the string's length is the expected row count.
    QCOMPARE(t.count, counted.size());
    QCOMPARE(t.pass, pass);
    QCOMPARE(t.fail, fail);
    // passRate is pass / (pass + fail), or 0 when both are 0; for "everything" that is 3 / 7,
    // about 0.43.
    QCOMPARE(t.passRate(), pass + fail ? double(pass) / (pass + fail) : 0.0);

    // The listing comes newest first; ColHost reads back the tag stored in host.
    QSqlQuery q = m_store.listQuery(filter, &error);
    QVERIFY2(q.isActive(), qPrintable(error));
    QString seen;
    while (q.next())
        seen += q.value(ResultStore::ColHost).toString();
    QCOMPARE(seen, listed);
}

void ResultStoreTest::listModel_pagesThroughEveryRowOnce_data()
{
    QTest::addColumn<ResultFilter>("filter");
    QTest::addColumn<int>("expected");
    QTest::newRow("everything") << ResultFilter() << 700;
    // Odd indexes get Valve-B, so 350 of the 700 rows match.
    QTest::newRow("one fixture") << ResultFilter { {}, {}, "Valve-B", {}, {}, 0 } << 350;
    // The limit must cap the total even when more pages are fetched.
    QTest::newRow("limit inside a page") << ResultFilter { {}, {}, {}, {}, {}, 300 } << 300;
    QTest::newRow("nothing") << ResultFilter { {}, {}, "none", {}, {}, 0 } << 0;
}

void ResultStoreTest::listModel_pagesThroughEveryRowOnce()
{
    QFETCH(ResultFilter, filter);
    QFETCH(int, expected);
    // 400 runs share one millisecond, so pages break inside a run of equal times.
    QList<TestResult> results;
    const QDateTime base(QDate(2026, 6, 1), QTime(8, 0), Qt::UTC);
    for (int i = 0; i < 700; ++i) {
        TestResult r = makeResult();
        r.samples.clear();
        // The first 400 rows share one time, and the others are i seconds after it, so paging must
        // not skip or repeat rows whose sort times tie.
        r.timeUtc = i < 400 ? base : base.addSecs(i);
        r.fixtureName = i % 2 ? QStringLiteral("Valve-B") : QStringLiteral("Valve-A");
        results << r;
    }
    QString error;
    QVERIFY2(m_store.addBatch(results, &error), qPrintable(error));

    ResultListModel model;
    QVERIFY2(model.setFilter(&m_store, filter, &error), qPrintable(error));
    // Right after setFilter the model holds only its first page.
    QCOMPARE(model.rowCount(), qMin(expected, int(ResultListModel::PageSize)));
    QCOMPARE(model.columnCount(), int(ResultStore::ColumnCount));
    while (model.canFetchMore())
        model.fetchMore();
    QCOMPARE(model.rowCount(), expected);

    QSet<QUuid> seen;
    // Starts at the largest qint64 so that the first row always passes the newest-first check.
    qint64 previous = std::numeric_limits<qint64>::max();
    for (int row = 0; row < model.rowCount(); ++row) {
        const qint64 t = model.data(model.index(row, ResultStore::ColTime)).toLongLong();
        QVERIFY(t <= previous);
        previous = t;
        seen.insert(model.id(row));
        if (!filter.fixture.isEmpty())
            QCOMPARE(model.data(model.index(row, ResultStore::ColFixture)).toString(), filter.fixture);
    }
    // With the row count already equal to expected, this many distinct ids means no row appeared
    // twice.
    QCOMPARE(seen.size(), expected);
    if (expected > 0) {
        // The record exposes columns by name and by index alike.
        QCOMPARE(QUuid(model.record(0).value("id").toString()), model.id(0));
        // Every result carries makeResult's serial, so this checks the column mapping, not the row
        // order.
        QCOMPARE(model.record(0).value(ResultStore::ColSerial).toString(), results.first().serialNumber);
    }
    QVERIFY(model.setHeaderData(ResultStore::ColSerial, Qt::Horizontal, "Serial No."));
    QCOMPARE(
        model.headerData(ResultStore::ColSerial, Qt::Horizontal).toString(), QStringLiteral("Serial No."));
}

void ResultStoreTest::exportCsv_readsBackInCsvReader_data()
{
    // True takes the separator and decimal point of a German locale.
    QTest::addColumn<bool>("own"); // for German spreadsheets, or portable
    QTest::newRow("portable") << false;
    QTest::newRow("German spreadsheets") << true;
}

void ResultStoreTest::exportCsv_readsBackInCsvReader()
{
    QFETCH(bool, own);
    const CsvFormat format
        = own ? CsvFormat::forLocale(QLocale(QStringLiteral("de_DE"))) : CsvFormat::portable();
    // Passed to Python as argv[1] so the reader splits on the same separator.
    const QString separator = QString(QLatin1Char(format.separator));
    // A number as the reader finds it, back in C form.
    auto value = [&](const QJsonObject &row, const char *key) {
        return row.value(QLatin1String(key))
            .toString()
            .replace(format.decimalPoint, QStringLiteral("."))
            .toDouble();
    };
    // Quotes, commas, embedded line breaks, CR LF and outer spaces must all survive CSV quoting.
    TestResult awkward = makeResult();
    awkward.fixtureName = QStringLiteral("Valve \"A\", left");
    awkward.serialNumber = QStringLiteral("line1\nline2,\"x\"");
    awkward.operatorName = QStringLiteral(" O'Brien, Pat ");
    awkward.host = QStringLiteral("bench\r\n7");
    awkward.pressureHold.leakRate = 0.0125;
    TestResult formula = makeResult();
    // One second newer than awkward; the export lists awkward first, so its rows run oldest first.
    formula.timeUtc = awkward.timeUtc.addSecs(1);
    formula.fixtureName = QStringLiteral("Ø12 µ-Ventil");
    formula.serialNumber = QStringLiteral("=HYPERLINK(\"http://x\")");
    formula.vacuumHold = HoldPhase();
    formula.operatorName = QStringLiteral("x;=2*3;");
    QString error;
    QVERIFY2(m_store.addBatch({ awkward, formula }, &error), qPrintable(error));

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY2(m_store.exportCsv({}, &buffer, &error, format), qPrintable(error));
    const QByteArray csv = buffer.data();
    // The file begins with the UTF-8 byte order mark and then the header, id before time.
    QVERIFY(csv.startsWith("\xEF\xBB\xBFid" + QByteArray(1, format.separator) + "time"));
    QVERIFY(csv.contains("pressure_leak_rate_pa_s"));

    // Needs /usr/bin/python3; strict=True makes bad quoting raise an error, which turns into a
    // non-zero exit code.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral("-c"),
            QStringLiteral("import csv, io, json, sys\n"
                           "text = sys.stdin.buffer.read().decode('utf-8-sig')\n"
                           "rows = list(csv.DictReader(io.StringIO(text, newline=''), strict=True,"
                           " delimiter=sys.argv[1]))\n"
                           "print(json.dumps(rows))\n"),
            separator });
    QVERIFY(python.waitForStarted());
    python.write(csv);
    python.closeWriteChannel();
    QVERIFY(python.waitForFinished(10000));
    QCOMPARE(python.exitCode(), 0);
    const QJsonArray rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    QCOMPARE(rows.size(), 2);

    const QJsonObject a = rows.at(0).toObject();
    QCOMPARE(a.value("id").toString(), awkward.id.toString(QUuid::WithoutBraces));
    QCOMPARE(a.value("fixture").toString(), awkward.fixtureName);
    QCOMPARE(a.value("serial_number").toString(), awkward.serialNumber);
    QCOMPARE(a.value("operator").toString(), awkward.operatorName);
    QCOMPARE(a.value("host").toString(), awkward.host);
    // The time column is local time, starting with the date and time followed by a space.
    QCOMPARE(a.value("time").toString(), ResultCsv::localTime(awkward.timeUtc));
    QVERIFY(a.value("time").toString().startsWith(
        awkward.timeUtc.toLocalTime().toString("yyyy-MM-dd HH:mm:ss ")));
    QCOMPARE(value(a, "pressure_leak_rate_kpa_s"), 0.0125);
    // The same 0.0125 kPa/s leak rate is also given in Pa/s, multiplied by 1000 to 12.5.
    QCOMPARE(value(a, "pressure_leak_rate_pa_s"), 12.5);
    QCOMPARE(value(a, "unit_rate"), awkward.rate);
    QCOMPARE(value(a, "pressure_min_kpa"), awkward.params.pressureMin);

    const QJsonObject b = rows.at(1).toObject();
    QCOMPARE(b.value("fixture").toString(), formula.fixtureName);
    // A spreadsheet must show the scanned text, not run it.
    QCOMPARE(b.value("serial_number").toString(), QStringLiteral("'") + formula.serialNumber);
    // A quote is placed before the '=' that follows a ';' too, whichever separator the format
    // uses.
    QCOMPARE(b.value("operator").toString(), QStringLiteral("x;'=2*3;"));
    // An unmeasured hold phase exports an empty cell.
    QCOMPARE(b.value("vacuum_leak_rate_kpa_s").toString(), QString());
    QCOMPARE(value(b, "vacuum_target_kpa"), formula.params.vacuumTarget);

    // The filter applies to the export too.
    QBuffer one;
    one.open(QIODevice::WriteOnly);
    QVERIFY(m_store.exportCsv({ {}, {}, formula.fixtureName, {}, {}, 0 }, &one, &error));
    // Only the formula row passes the filter, so the header and one row give two CR LF endings;
    // awkward's host, which contains one, is filtered out.
    QCOMPARE(one.data().count("\r\n"), 2);

    QBuffer closed;
    // Writing to a buffer that was never opened fails and sets a message.
    QVERIFY(!m_store.exportCsv({}, &closed, &error));
    QVERIFY(!error.isEmpty());
}

void ResultStoreTest::open_newStore_currentSchema()
{
    QCOMPARE(m_store.schemaVersion(), ResultStore::SchemaVersion);
    if (!m_remote) {
        QSqlQuery q(m_store.database());
        QVERIFY(q.exec("PRAGMA journal_mode") && q.next());
        // A new SQLite store is put in write-ahead log mode.
        QCOMPARE(q.value(0).toString().toLower(), QStringLiteral("wal"));
    }
    // A second program opening the same store finds it ready and leaves it be.
    ResultStore second;
    QString error;
    QVERIFY2(second.open(m_settings, &error), qPrintable(error));
    QCOMPARE(second.schemaVersion(), ResultStore::SchemaVersion);
    QVERIFY(second.add(makeResult(), &error));
    QCOMPARE(m_store.totals({}).count, 1);
}

void ResultStoreTest::open_newerSchema_isRefused()
{
    QVERIFY(m_store.add(makeResult(), nullptr));
    m_store.close();
    // Raises the stored version past SchemaVersion while the store is closed.
    QVERIFY(ResultBackend::exec(m_settings, { "UPDATE schema_version SET version = 99" }));
    QString error;
    // Opening must fail, name the stored version in its message and leave the store closed.
    QVERIFY(!m_store.open(m_settings, &error));
    QVERIFY2(error.contains("99"), qPrintable(error));
    QVERIFY(!m_store.isOpen());
}

void ResultStoreTest::open_version1_isMigrated()
{
    m_store.close();
    // An empty database into which the first schema is written by hand.
    m_settings = m_backend.fresh(m_remote);
    // The first schema as the first release created it.
    const QString blob = m_remote ? QStringLiteral("BYTEA") : QStringLiteral("BLOB");
    // The seed row has no serial, band note, samples or hold sample indexes, because these columns
    // do not exist in this version; its time is epoch milliseconds in a BIGINT.
    QVERIFY(ResultBackend::exec(m_settings,
        { "CREATE TABLE schema_version (version INTEGER NOT NULL)",
            "INSERT INTO schema_version (version) VALUES (1)",
            "CREATE TABLE results (id VARCHAR(36) PRIMARY KEY, time_utc BIGINT NOT NULL,"
            " host TEXT NOT NULL DEFAULT '', port TEXT NOT NULL DEFAULT '', fixture TEXT NOT NULL DEFAULT '',"
            " unit TEXT NOT NULL DEFAULT '', unit_rate DOUBLE PRECISION,"
            " pressure_target DOUBLE PRECISION, pressure_min DOUBLE PRECISION, pressure_hold_time INTEGER,"
            " vacuum_target DOUBLE PRECISION, vacuum_min DOUBLE PRECISION, vacuum_hold_time INTEGER,"
            " mode TEXT NOT NULL DEFAULT '', verdict TEXT NOT NULL DEFAULT '',"
            " sample_count INTEGER NOT NULL DEFAULT 0, samples "
                + blob
                + ","
                  " pressure_leak_rate DOUBLE PRECISION, vacuum_leak_rate DOUBLE PRECISION)",
            "CREATE INDEX results_time ON results (time_utc)",
            "CREATE INDEX results_fixture ON results (fixture, time_utc)",
            "CREATE INDEX results_verdict ON results (verdict, time_utc)",
            "INSERT INTO results (id, time_utc, host, port, fixture, unit, unit_rate, pressure_target,"
            " pressure_min, pressure_hold_time, vacuum_target, vacuum_min, vacuum_hold_time, mode, verdict,"
            " sample_count, pressure_leak_rate)"
            " VALUES ('6f1c3a52-0d55-4c4e-9b6a-2f3c1d0e9a11', 1767225600000, 'bench-01', 'COM3', 'Old "
            "fixture',"
            " 'kPa', 1.0, 50, 45, 10, 0, 0, 1, 'pressure', 'Test pass', 12, 0.012)" }));

    QString error;
    // Opening migrates the old tables up to SchemaVersion.
    QVERIFY2(m_store.open(m_settings, &error), qPrintable(error));
    QCOMPARE(m_store.schemaVersion(), ResultStore::SchemaVersion);

    TestResult old;
    QVERIFY2(m_store.load(QUuid(QStringLiteral("6f1c3a52-0d55-4c4e-9b6a-2f3c1d0e9a11")), &old, &error),
        qPrintable(error));
    QCOMPARE(old.fixtureName, QStringLiteral("Old fixture"));
    QCOMPARE(old.timeUtc, QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));
    QCOMPARE(old.pressureHold.leakRate, 0.012);
    // Values the old schema could not hold come back as -1 for sample indexes, NaN for the vacuum
    // leak rate and an empty serial, while the stored count of 12 is kept without samples.
    QCOMPARE(old.pressureHold.firstSample, -1);
    QVERIFY(qIsNaN(old.vacuumHold.leakRate));
    QCOMPARE(old.serialNumber, QString());
    QCOMPARE(old.sampleCount, 12);

    QCOMPARE(old.bandNote, QString());
    // The migrated store takes new results with every field; the band note's
    // column is added beside the schema version, which stays as it was.
    TestResult fresh = makeResult();
    fresh.bandNote = QStringLiteral("outside the learned band at 2 s, 1 sample");
    QVERIFY2(m_store.add(fresh, &error), qPrintable(error));
    TestResult back;
    QVERIFY(m_store.load(fresh.id, &back, &error));
    QCOMPARE(back.bandNote, fresh.bandNote);
    const ResultTotals bySerial = m_store.totals({ {}, {}, {}, {}, fresh.serialNumber, 0 });
    QCOMPARE(bySerial.count, 1);
    // The old row and the new one both have the verdict "Test pass".
    QCOMPARE(m_store.totals({ {}, {}, {}, "Test pass", {}, 0 }).count, 2);

    // Opened again, nothing is migrated twice.
    m_store.close();
    QVERIFY2(m_store.open(m_settings, &error), qPrintable(error));
    // A second open migrates nothing and duplicates nothing, so there are still two rows.
    QCOMPARE(m_store.totals({}).count, 2);
}

void ResultStoreTest::fixtures_listedOnceSorted()
{
    // An empty store gives an empty list, not an error.
    QCOMPARE(m_store.fixtures(), QStringList());
    addFilterRows();
    // Nine rows name two fixtures; each is listed once, in sorted order.
    QCOMPARE(m_store.fixtures(), (QStringList { "Valve-A", "Valve-B" }));
}

void ResultStoreTest::fromConfig_readsResultsGroup_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("file"); // relative to the config folder; empty: the default path
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("outbox");

    // Without a [results] group the defaults apply: SQLite at the default path, no host, port
    // 5432, no outbox.
    QTest::newRow("no group") << QByteArray("[unit]\nname=kPa\n") << "QSQLITE"
                              << ""
                              << "" << 5432 << false;
    // A relative file path is resolved against the folder that holds the config file.
    QTest::newRow("sqlite beside the program")
        << QByteArray("[results]\ndriver=sqlite\nfile=data/results.sqlite\n") << "QSQLITE"
        << "data/results.sqlite"
        << "" << 5432 << false;
    // "PostgreSQL" and "QPSQL" both map to the QPSQL driver, and "sqlite" maps to QSQLITE.
    QTest::newRow("server") << QByteArray("[results]\ndriver=PostgreSQL\nhost=db.line3\nport=6543\n"
                                          "database=kvr\nuser=bench\npassword=s3cret\n")
                            << "QPSQL"
                            << ""
                            << "db.line3" << 6543 << false;
    // 99999 is outside the port range, so 5432 is kept.
    QTest::newRow("bad port keeps the default")
        << QByteArray("[results]\ndriver=QPSQL\nhost=db\nport=99999\n") << "QPSQL"
        << ""
        << "db" << 5432 << false;
    // An unknown driver falls back to SQLite, but the host is still read.
    QTest::newRow("unknown driver stays local")
        << QByteArray("[results]\ndriver=mysql\nhost=db\n") << "QSQLITE"
        << ""
        << "db" << 5432 << false;
    // Results for the broker are queued with every result once a broker is named.
    QTest::newRow("broker named") << QByteArray("[results]\nfile=r.sqlite\n[mqtt]\nhost=broker.plant\n")
                                  << "QSQLITE"
                                  << "r.sqlite"
                                  << "" << 5432 << true;
    // An empty broker host leaves the outbox off.
    QTest::newRow("broker group without host")
        << QByteArray("[mqtt]\nport=1883\nhost=\n") << "QSQLITE"
        << ""
        << "" << 5432 << false;
}

void ResultStoreTest::fromConfig_readsResultsGroup()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, driver);
    QFETCH(QString, file);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, outbox);
    // Each row writes its own config into a new temporary folder.
    QTemporaryDir dir;
    QFile config(dir.filePath("config.ini"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(ini);
    config.close();

    const StoreSettings s = StoreSettings::fromConfig(config.fileName());
    QCOMPARE(s.driver, driver);
    QCOMPARE(s.sqlitePath, file.isEmpty() ? StoreSettings::defaultSqlitePath() : dir.filePath(file));
    QCOMPARE(s.host, host);
    QCOMPARE(s.port, port);
    QCOMPARE(s.outbox, outbox);
    // Credentials are checked only for the server row that sets them.
    if (driver == "QPSQL" && host == "db.line3") {
        QCOMPARE(s.database, QStringLiteral("kvr"));
        QCOMPARE(s.user, QStringLiteral("bench"));
        QCOMPARE(s.password, QStringLiteral("s3cret"));
    }
    QVERIFY(StoreSettings::defaultSqlitePath().endsWith("/results.sqlite"));
}

int main(int argc, char **argv)
{
    // Day filters are local days; a zone away from UTC shows a boundary mistake.
    qputenv("TZ", "Europe/Berlin");
    // The C library rereads TZ only when tzset is called, and it is called here before Qt converts
    // any local time.
    tzset();
    QCoreApplication app(argc, argv);
    ResultStoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "resultstoretest.moc"
