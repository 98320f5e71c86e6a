/*
 * Tests the JSON record file code in RecordFiles and the generic JsonFile wrapper. Writing
 * fixedRecord must give exactly the golden file, and reading the golden file must give fixedRecord
 * back. The optional members leakRate, serialNumber and startTime must round-trip without changing
 * what a reader that looks members up by name finds in the rest. A large table of odd, lax and
 * malformed documents is read both by RecordFiles::parseJsonRecord and by qtJsonRecord, a
 * reference built on Qt's own parser, and the two must agree bit for bit and on readability.
 * Failed saves, whether into a read-only folder or past a file-size limit, must keep the old file
 * and leave no other entry beside it. A forked child checks that a file shrinking during a read is
 * reported as unreadable rather than crashing the process.
 */
#include "qtjsonreference.h"
#include "recordcompare.h"
#include "records/jsonfile.h"
#include "records/recordfiles.h"
#include "writeguards.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>
#include <limits>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// KVR_TEST_DATA is a string literal supplied at build time; the golden file holds fixedRecord as
// the writer must lay it out, byte for byte.
const QString Golden = QStringLiteral(KVR_TEST_DATA "/records/fixed.kvr");

QByteArray readAll(const QString &fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Bit for bit, so -0 and +0 or two neighbouring floats count as different.
template <typename T> QByteArray bits(const T &value)
{
    // Copies the object representation as it sits in memory, so two NaNs with different payloads
    // also count as different.
    return QByteArray(reinterpret_cast<const char *>(&value), sizeof value);
}

QByteArray bits(const FixtureRecord &r)
{
    const TestParameters &p = r.params;
    const UnitSetting &u = r.unitSetting;
    // Strings are joined with '|' and every number is added as raw bits; serialNumber and
    // startTime are not part of these bytes.
    QByteArray b = r.fixtureName.toUtf8() + '|' + r.judgeResult.toUtf8() + '|' + u.unit.toUtf8() + '|'
        + u.xRange.join('|').toUtf8() + '|' + u.yRange.join('|').toUtf8() + '|' + bits(u.rate)
        + bits(u.xTickCount) + bits(u.yTickCount) + bits(p.pressureTarget) + bits(p.pressureMin)
        + bits(p.pressureHoldTime) + bits(p.vacuumTarget) + bits(p.vacuumMin) + bits(p.vacuumHoldTime)
        + bits(r.pressureLeakRate) + bits(r.vacuumLeakRate);
    // Samples follow in order, four bytes each, so a differing count or a single differing sample
    // changes the result.
    for (float f : r.data)
        b += bits(f);
    return b;
}

bool writeBytes(const QString &fileName, const QByteArray &bytes)
{
    QFile f(fileName);
    // True only when every byte was written; used to put hand-made documents on disk exactly as
    // given.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class JsonRecordTest : public QObject
{
    Q_OBJECT

private slots:
    void fixedRecord_writesGoldenBytes();
    void golden_readsBackFixedRecord();
    void noSamples_writtenAsEmptyArrayAndReadBack();
    void leakRate_roundTrips_andOlderReadersSeeTheOldRecord_data();
    void leakRate_roundTrips_andOlderReadersSeeTheOldRecord();
    void serialAndStart_roundTrip_andOlderReadersSeeTheOldRecord();
    void read_data();
    void read();
    void read_missingFile_givesEmptyRecord();
    void read_fileCutShortWhileRead_isUnreadable();
    void nonFiniteSamples_comeBackAsNaN();
    void name_losesUnpairedSurrogates_data();
    void name_losesUnpairedSurrogates();
    void reader_agreesWithJsonLibrary_data();
    void reader_agreesWithJsonLibrary();
    void repeatedContainer_lastOneCounts_data();
    void repeatedContainer_lastOneCounts();
    void write_refusedValue_keepsOldFile_data();
    void write_refusedValue_keepsOldFile();
    void jsonFile_read_codesAndValue();
    void save_failure_keepsOldFile_data();
    void save_failure_keepsOldFile();

private:
    QTemporaryDir m_dir;
};

void JsonRecordTest::fixedRecord_writesGoldenBytes()
{
    const QString out = m_dir.filePath(QStringLiteral("fixed.kvr"));
    QVERIFY(RecordFiles::writeJsonRecord(fixedRecord(), out));
    const QByteArray written = readAll(out);
    // The golden file fixes the whole layout, including indentation, member order and number
    // formatting.
    QCOMPARE(written, readAll(Golden));
    // The float nearest 12.3 goes out widened, not rounded back to 12.3.
    QVERIFY(written.contains("12.300000190734863"));
}

void JsonRecordTest::golden_readsBackFixedRecord()
{
    FixtureRecord record;
    RecordFiles::readJsonRecord(record, Golden);
    COMPARE_RECORD(record, fixedRecord());
}

void JsonRecordTest::noSamples_writtenAsEmptyArrayAndReadBack()
{
    FixtureRecord record = fixedRecord();
    record.data.clear();
    const QString out = m_dir.filePath(QStringLiteral("nosamples.kvr"));
    QVERIFY(RecordFiles::writeJsonRecord(record, out));
    // With no samples, data is still written first, as an empty array whose closing bracket sits
    // on its own indented line.
    QVERIFY(readAll(out).startsWith("{\n    \"data\": [\n    ],\n"));
    FixtureRecord back;
    back.data.append(1.0f); // the reader appends to what the caller left
    RecordFiles::readJsonRecord(back, out);
    // The expected record gets the same trailing 1.0 as back, so the comparison shows that the
    // read added nothing to data.
    record.data.append(1.0f);
    COMPARE_RECORD(back, record);
}

void JsonRecordTest::leakRate_roundTrips_andOlderReadersSeeTheOldRecord_data()
{
    QTest::addColumn<double>("pressure");
    QTest::addColumn<double>("vacuum");
    // NaN marks a hold that was not measured; such a rate is left out of the file, and the member
    // is absent altogether when both are NaN.
    QTest::addColumn<QByteArray>("member"); // as written; empty: none
    const double none = qQNaN();
    QTest::newRow("no hold measured") << none << none << QByteArray();
    QTest::newRow("pressure hold") << 0.0125 << none << QByteArray(R"("leakRate": {"pressure": 0.0125})");
    QTest::newRow("vacuum hold") << none << -0.5 << QByteArray(R"("leakRate": {"vacuum": -0.5})");
    // A rate of 0.0 is measured and written, as a bare 0.
    QTest::newRow("both holds") << 0.25 << 0.0
                                << QByteArray(R"("leakRate": {"pressure": 0.25, "vacuum": 0})");
}

void JsonRecordTest::leakRate_roundTrips_andOlderReadersSeeTheOldRecord()
{
    QFETCH(double, pressure);
    QFETCH(double, vacuum);
    QFETCH(QByteArray, member);
    FixtureRecord record = fixedRecord();
    record.pressureLeakRate = pressure;
    record.vacuumLeakRate = vacuum;
    const QString out = m_dir.filePath(QStringLiteral("leak.kvr"));
    QVERIFY(RecordFiles::writeJsonRecord(record, out));
    const QByteArray written = readAll(out);
    FixtureRecord back;
    QVERIFY(RecordFiles::readJsonRecord(back, out));
    COMPARE_RECORD(back, record);

    // A reader that looks its members up by name and knows no "leakRate"
    // finds exactly the record it always found.
    QJsonObject root = QJsonDocument::fromJson(written).object();
    // leakRate is present exactly when at least one rate is a number.
    QCOMPARE(root.contains(QLatin1String("leakRate")), !member.isEmpty());
    root.remove(QLatin1String("leakRate"));
    // Removing the new member leaves the object equal to the golden one, so a reader that ignores
    // leakRate sees the old record.
    QCOMPARE(root, QJsonDocument::fromJson(readAll(Golden)).object());
    if (member.isEmpty()) {
        // With no rate measured, the whole file is byte for byte the golden one.
        QCOMPARE(written, readAll(Golden));
    } else {
        // leakRate is compared as parsed values rather than text, so spacing and member order
        // inside it do not matter.
        const QJsonObject expected = QJsonDocument::fromJson("{" + member + "}").object();
        QCOMPARE(QJsonDocument::fromJson(written).object().value(QLatin1String("leakRate")),
            expected.value(QLatin1String("leakRate")));
    }
}

void JsonRecordTest::serialAndStart_roundTrip_andOlderReadersSeeTheOldRecord()
{
    FixtureRecord record = fixedRecord();
    record.serialNumber = QStringLiteral("SN.2026.001");
    // The start is 23:59:47 at an offset of +01:00; it is written converted to UTC, as 22:59:47Z.
    record.startTime = QDateTime(QDate(2026, 12, 14), QTime(23, 59, 47), Qt::OffsetFromUTC, 3600);
    const QString out = m_dir.filePath(QStringLiteral("part.kvr"));
    QVERIFY(RecordFiles::writeJsonRecord(record, out));
    const QByteArray written = readAll(out);
    QVERIFY(written.contains(R"("serialNumber": "SN.2026.001")"));
    QVERIFY(written.contains(R"("startTime": "2026-12-14T22:59:47Z")"));
    FixtureRecord back;
    QVERIFY(RecordFiles::readJsonRecord(back, out));
    COMPARE_RECORD(back, record);

    // Without the two members it is the record older programs wrote and read.
    QJsonObject root = QJsonDocument::fromJson(written).object();
    root.remove(QLatin1String("serialNumber"));
    root.remove(QLatin1String("startTime"));
    // Without these two members the document equals the golden one, so older readers that look
    // members up by name are unaffected.
    QCOMPARE(root, QJsonDocument::fromJson(readAll(Golden)).object());
}

void JsonRecordTest::read_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<FixtureRecord>("expected");
    // Readable means only that the root parsed as an object; members of the wrong type are skipped
    // or zeroed without making the document unreadable.
    QTest::addColumn<bool>("readable"); // a JSON object, whatever its members

    FixtureRecord narrowed = emptyRecord();
    // Pressures are held as float precision, so 0.1 reads back as double(0.1f), not as the double
    // nearest 0.1.
    narrowed.params.pressureTarget = double(0.1f);
    narrowed.params.vacuumMin = double(-12.3f);
    QTest::newRow("pressures narrowed to float")
        << QByteArray(R"({"params": {"pressureTarget": 0.1, "vacuumMin": -12.3}})") << narrowed << true;

    FixtureRecord ticks = emptyRecord();
    ticks.unitSetting.unit = QStringLiteral("kPa");
    ticks.unitSetting.rate = 1.0;
    ticks.unitSetting.xRange = QStringList { QStringLiteral("0"), QStringLiteral("100") };
    ticks.unitSetting.yTickCount = 19;
    ticks.params.vacuumHoldTime = 12;
    // An integer member holding 5.5 or 2.5 reads as 0, while the integral 19 and 12 are kept.
    QTest::newRow("non-integral integers read as 0")
        << QByteArray(R"({"unit": {"unit": "kPa", "rate": 1, "xRange_Min": "0", "xRange_Max": "100",
                                     "xTickCount": 5.5, "yTickCount": 19},
                          "params": {"pressureHoldTime": 2.5, "vacuumHoldTime": 12}})")
        << ticks << true;

    QTest::newRow("no params, no data") << QByteArray(R"({"fixtureName": ""})") << emptyRecord() << true;

    FixtureRecord samples = emptyRecord();
    samples.fixtureName = QStringLiteral("F");
    samples.data = { 1.5f, 0.0f, 12.3f, 0.0f };
    // A sample that is not a number becomes 0 but keeps its slot, so four values in give four
    // samples out.
    QTest::newRow("samples, non-numbers read as 0")
        << QByteArray(R"({"fixtureName": "F", "data": [1.5, "2", 12.3, true]})") << samples << true;

    QTest::newRow("members of the wrong type")
        << QByteArray(R"({"fixtureName": 7, "judgeResult": ["Test pass"], "unit": [1, 2],
                          "params": "none", "data": {"0": 1}})")
        << emptyRecord() << true;
    // Ranges stored as numbers instead of strings, and a rate stored as a string, are ignored and
    // leave their defaults.
    QTest::newRow("ranges held as numbers")
        << QByteArray(R"({"unit": {"xRange_Min": 0, "xRange_Max": 100, "rate": "1"}})") << emptyRecord()
        << true;
    FixtureRecord manyTicks = emptyRecord();
    manyTicks.unitSetting.xTickCount = UnitSetting::MaxTickCount;
    manyTicks.unitSetting.yTickCount = UnitSetting::MaxTickCount;
    // Counts that are within int range but above UnitSetting::MaxTickCount are clamped to that
    // maximum: both 20000 and 2147483647 become it.
    QTest::newRow("tick counts beyond an axis held to its most")
        << QByteArray(R"({"unit": {"xTickCount": 20000, "yTickCount": 2147483647}})") << manyTicks << true;
    QTest::newRow("negative tick counts read as 0")
        << QByteArray(R"({"unit": {"xTickCount": -5, "yTickCount": -1}})") << emptyRecord() << true;
    // Values that do not fit an int at all, such as 1e300 or -3000000000, read as 0 rather than
    // being clamped.
    QTest::newRow("huge integers read as 0")
        << QByteArray(R"({"unit": {"xTickCount": 1e300, "yTickCount": -3000000000}})") << emptyRecord()
        << true;
    FixtureRecord leak = emptyRecord();
    leak.pressureLeakRate = 0.5;
    // Unknown members inside leakRate are skipped, and the missing vacuum rate stays unmeasured.
    QTest::newRow("leak rate, one hold")
        << QByteArray(R"({"leakRate": {"pressure": 0.5, "other": [1]}})") << leak << true;
    QTest::newRow("leak rates that are not numbers")
        << QByteArray(R"({"leakRate": {"pressure": "0.5", "vacuum": null}})") << emptyRecord() << true;
    FixtureRecord part = emptyRecord();
    part.serialNumber = QStringLiteral("LOT/26/17");
    part.startTime = QDateTime(QDate(2026, 12, 14), QTime(22, 59, 47), Qt::UTC);
    QTest::newRow("serial number and start")
        << QByteArray(R"({"serialNumber": "LOT/26/17", "startTime": "2026-12-14T22:59:47Z"})") << part
        << true;
    // An offset start is converted to UTC on reading, so 23:59:47+01:00 gives the same record as
    // 22:59:47Z.
    QTest::newRow("start with an offset, held in UTC")
        << QByteArray(R"({"serialNumber": "LOT/26/17", "startTime": "2026-12-14T23:59:47+01:00"})") << part
        << true;
    QTest::newRow("start that is no time, serial of the wrong type")
        << QByteArray(R"({"serialNumber": 17, "startTime": "yesterday"})") << emptyRecord() << true;
    QTest::newRow("leak rate not an object") << QByteArray(R"({"leakRate": 0.5})") << emptyRecord() << true;
    // Every unreadable row still expects emptyRecord, so the fields prefilled by read() must be
    // reset even when the read fails.
    QTest::newRow("root is an array") << QByteArray(R"([{"fixtureName": "F"}])") << emptyRecord() << false;
    QTest::newRow("truncated") << QByteArray(R"({"fixtureName": "F", "data": [1, 2)") << emptyRecord()
                               << false;
    QTest::newRow("empty file") << QByteArray() << emptyRecord() << false;
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe{\x01\"", 6) << emptyRecord() << false;
    // 200000 opening brackets with no closing ones must be refused without exhausting the stack.
    QTest::newRow("deeply nested") << QByteArray(200000, '[') << emptyRecord() << false;
    // 5000 levels of arrays under an object member are balanced, yet still too deep to be read.
    QTest::newRow("deeply nested object")
        << QByteArray("{\"data\":").append(QByteArray(5000, '[')).append(QByteArray(5000, ']')).append('}')
        << emptyRecord() << false;
}

void JsonRecordTest::read()
{
    QFETCH(QByteArray, json);
    QFETCH(FixtureRecord, expected);
    QFETCH(bool, readable);
    const QString file = m_dir.filePath(QStringLiteral("in.kvr"));
    QVERIFY(writeBytes(file, json));

    // The caller clears verdict and samples only; every other field must be assigned by the read.
    FixtureRecord record = fixedRecord();
    record.judgeResult.clear();
    record.data.clear();
    // Sentinel values (rates of 9.0, an earlier serial, the current time) show up as a mismatch if
    // the read leaves any of these fields untouched.
    record.pressureLeakRate = record.vacuumLeakRate = 9.0;
    record.serialNumber = QStringLiteral("earlier part");
    record.startTime = QDateTime::currentDateTimeUtc();
    QCOMPARE(RecordFiles::readJsonRecord(record, file), readable);
    COMPARE_RECORD(record, expected);

    // Parsing the same bytes from memory must give the same record and the same verdict as reading
    // them from a file.
    FixtureRecord fromBytes;
    QCOMPARE(RecordFiles::parseJsonRecord(fromBytes, json), readable);
    COMPARE_RECORD(fromBytes, expected);
}

void JsonRecordTest::read_missingFile_givesEmptyRecord()
{
    FixtureRecord record = fixedRecord();
    record.data.clear();
    // A missing file reports failure and resets the record's fields, with fixedRecord's values no
    // longer present.
    QVERIFY(!RecordFiles::readJsonRecord(record, m_dir.filePath(QStringLiteral("absent.kvr"))));
    COMPARE_RECORD(record, emptyRecord());
}

// A stick pulled out or a share rewritten while a record is read. The child
// process keeps a crash (as a mapped file gives) from taking the test down.
void JsonRecordTest::read_fileCutShortWhileRead_isUnreadable()
{
    FixtureRecord record = fixedRecord();
    // 200000 samples make the file larger than 2 MB, so cutting it to 64 KiB removes nearly all of
    // it.
    for (int i = 0; i < 200000; ++i)
        record.data.append(float(i) / 7.0f);
    const QString file = m_dir.filePath(QStringLiteral("shrinking.kvr"));
    QVERIFY(RecordFiles::writeJsonRecord(record, file));
    QVERIFY(QFileInfo(file).size() > 2000000);

    // The child only calls the reader and leaves through _exit, which skips the handlers and
    // buffer flushing that would otherwise run in both processes.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // A crash must show as one, not go through the test library's own handler.
        std::signal(SIGBUS, SIG_DFL);
        std::signal(SIGSEGV, SIG_DFL);
        // Cut at a page boundary, so that a mapping of the file would fault on the next byte.
        RecordFiles::setReadHookForTest([](QFile &opened) {
            if (::truncate(QFile::encodeName(opened.fileName()), 65536) != 0)
                ::_exit(3);
        });
        FixtureRecord back;
        const bool read = RecordFiles::readJsonRecord(back, file);
        ::_exit(read ? 1 : !back.data.isEmpty() ? 2 : 0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // A child killed by a signal did not exit, and the message names the signal.
    QVERIFY2(WIFEXITED(status), qPrintable(QStringLiteral("killed by signal %1").arg(WTERMSIG(status))));
    QCOMPARE(WEXITSTATUS(status), 0); // 1: reported as read, 2: samples of a partial file kept
    // Checked in the parent after the child ended: the file is 65536 bytes long, proving the
    // truncation was done.
    QCOMPARE(QFileInfo(file).size(), 65536); // the hook ran
}

void JsonRecordTest::nonFiniteSamples_comeBackAsNaN()
{
    const float inf = std::numeric_limits<float>::infinity();
    FixtureRecord record = fixedRecord();
    // NaN and both infinities have no JSON number form; each is written as null, so exactly three
    // nulls appear in the file.
    record.data = { 1.5f, std::nanf(""), inf, -inf, -2.0f };
    const QString file = m_dir.filePath(QStringLiteral("nan.kvr"));
    QVERIFY(RecordFiles::writeJsonRecord(record, file));
    const QByteArray written = readAll(file);
    QVERIFY2(written.count("null") == 3, written.constData());

    FixtureRecord viaFile;
    QVERIFY(RecordFiles::readJsonRecord(viaFile, file));
    // qtJsonRecord reads the same bytes through Qt's parser; both readers must turn each null back
    // into NaN in its own slot.
    const FixtureRecord viaLibrary = qtJsonRecord(written);
    for (const FixtureRecord &back : { viaFile, viaLibrary }) {
        QCOMPARE(back.data.size(), 5);
        QCOMPARE(back.data[0], 1.5f);
        QVERIFY(std::isnan(back.data[1]));
        QVERIFY(std::isnan(back.data[2]));
        QVERIFY(std::isnan(back.data[3]));
        QCOMPARE(back.data[4], -2.0f);
    }
}

void JsonRecordTest::name_losesUnpairedSurrogates_data()
{
    QTest::addColumn<QByteArray>("name"); // as the JSON document spells it
    QTest::addColumn<QString>("expected");
    // Names are given as JSON escape text: a lone high or low surrogate is dropped, and a
    // well-formed pair survives as one character.
    QTest::newRow("high alone") << QByteArray(R"(\ud800x)") << QStringLiteral("x");
    QTest::newRow("low alone at the end") << QByteArray(R"(V7\udc00)") << QStringLiteral("V7");
    // Only the first high surrogate is unpaired; the second one forms a pair with the following
    // low surrogate.
    QTest::newRow("two highs, then a pair")
        << QByteArray(R"(\ud800\ud83d\ude00)") << QString::fromUtf8("\xf0\x9f\x98\x80");
    QTest::newRow("pair kept") << QByteArray(R"(a\ud83d\ude00b)")
                               << QString::fromUtf8("a\xf0\x9f\x98\x80"
                                                    "b");
}

// A name from a record goes into templates and file names; XML cannot hold a lone surrogate.
void JsonRecordTest::name_losesUnpairedSurrogates()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, expected);
    // A one-sample data array is added alongside the name so the document is an ordinary record.
    const QByteArray json = R"({"fixtureName": ")" + name + R"(", "data": [1]})";
    const QString file = m_dir.filePath(QStringLiteral("name.kvr"));
    QVERIFY(writeBytes(file, json));
    FixtureRecord viaFile;
    QVERIFY(RecordFiles::readJsonRecord(viaFile, file));
    QCOMPARE(viaFile.fixtureName, expected);
    // The reference reader built on Qt must drop the same surrogates.
    QCOMPARE(qtJsonRecord(json).fixtureName, expected);
}

void JsonRecordTest::reader_agreesWithJsonLibrary_data()
{
    QTest::addColumn<QByteArray>("json");

    QTest::newRow("golden") << readAll(Golden);
    // Integers on both sides of the 64-bit limits, values beyond float range, subnormals and the
    // halfway point below the least double must all come out as Qt's parser makes them.
    QTest::newRow("number forms") << QByteArray(
        R"({"data": [-0, 0, -0.0, 0e5, 1e5, 1E+2, 2.5e-3, 0.1, 9223372036854775807, 9223372036854775808,
                     -9223372036854775809, 123456789012345678901234567890, 3.4028235e38, 1e39,
                     -1.17549435e-38, 1e-30, 1e-310, 4.9e-324, 2.4703282292062328e-324, 1.5e308]})");
    QTest::newRow("integers at the edges")
        << QByteArray(R"({"unit": {"xTickCount": 2147483647, "yTickCount": -2147483648, "rate": -0},
                          "params": {"pressureHoldTime": 2147483648, "vacuumHoldTime": 7.0}})");
    QTest::newRow("strings with escapes and UTF-8")
        << QByteArray(R"({"fixtureName": "a\"b\\c\u00e9\ud83d\ude00 \u00d8", "judgeResult": "\u0000\uFFFE",
                          "unit": {"unit": "k\/Pa", "xRange_Min": "\t\b\f\n\r", "yRange_Max": "\u00"}})");
    QTest::newRow("strings with escapes and UTF-8, valid")
        << QByteArray("{\"fixtureName\": \"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbe\", "
                      "\"unit\": {\"unit\": \"\\u00e9\\u20AC\"}}");
    QTest::newRow("scalars of other types")
        << QByteArray(R"({"fixtureName": null, "judgeResult": true, "unit": {"rate": "1", "unit": 3},
                          "data": [null, "x", false, 2, {"a": [1]}, []]})");
    QTest::newRow("empty containers") << QByteArray(" {\r\n\t\"unit\": {}, \"params\": {}, \"data\": []} ");
    QTest::newRow("unknown members, nested")
        << QByteArray(R"({"extra": {"a": [1, {"b": null}], "c": "\ud800"}, "data": [1], "more": [true]})");
    QTest::newRow("escaped key") << QByteArray(R"({"fixture\u004eame": "F", "d\ata": [3]})");
    QTest::newRow("unit as array") << QByteArray(R"({"unit": [1], "params": 5})");
    QTest::newRow("nested sample") << QByteArray(R"({"data": [[1], 2]})");
    // Where simdjson and Qt part ways: the record is what Qt gave.
    QTest::newRow("repeated key") << QByteArray(R"({"fixtureName": "a", "fixtureName": "b"})");
    QTest::newRow("repeated inner key") << QByteArray(R"({"unit": {"rate": 1, "rate": 2}})");
    // Qt sorts members without keeping their order, so of a key repeated among
    // more than 16 members it may be an earlier one that counts.
    QTest::newRow("repeated key among many members") << QByteArray(
        R"({"unit": {"": "", "xu": 1, "": "", "": "", "": 1, "u": "", "": "", "": "", "": "", "": "",)"
        R"( "y": 1, "": "", "": "", "": 1, "xRange_Min": 1, "": "", "xRange_Min": "0", "y": 1}})");
    // More than 16 members, with fixtureName spelled both plainly and with an escape, and keys
    // whose raw and escaped spellings may or may not meet, so that Qt's member sorting decides
    // which value counts.
    QTest::newRow("repeated key, escaped and not") << QByteArray(
        R"({"fixtureName": "a", "\u00e9": 1, "\u00c3\u00a9": 2, "fixture\u004eame": "b", "\ud800": 3,)"
        "\"\xef\xbf\xbd\": 4, \"\\ufffd\": 5, \"\xc3\xa9\": 6, \"a\": 7, \"b\": 8, \"c\": 9, \"d\": 10, "
        "\"e\": 11, \"f\": 12, \"g\": 13, \"h\": 14, \"i\": 15, \"fixtureName\": \"c\", \"judgeResult\": 1}");
    // Digits beyond what a double holds must round the way Qt rounds them.
    QTest::newRow("more digits than a double holds") << QByteArray(
        R"({"data": [0.100066666666666666625, -0.100066666666666666625e3, 0.10006666666666666662,
                                   1.00066666666666666625, 0.000012345678901234567890123]})");
    QTest::newRow("beyond double range") << QByteArray(R"({"data": [1e400]})");
    QTest::newRow("beyond double range, negative") << QByteArray(R"({"params": {"pressureTarget": -1e400}})");
    QTest::newRow("underflow to zero") << QByteArray(R"({"data": [1e-400]})");
    QTest::newRow("zero written small") << QByteArray(R"({"data": [0e-400, 0.000e-999]})");
    QTest::newRow("halfway below the least subnormal")
        << QByteArray(R"({"data": [2.4703282292062327e-324]})");
    // Number forms that strict JSON forbids; the test asks only that the reader agree with Qt,
    // whatever Qt makes of them.
    QTest::newRow("lax numbers") << QByteArray(
        R"({"data": [1., .5, -.5, 1.e5, 1.E-1], "unit": {"rate": .25}})");
    QTest::newRow("not numbers") << QByteArray(R"({"data": [-]})");
    QTest::newRow("exponent without digits") << QByteArray(R"({"data": [1e]})");
    QTest::newRow("leading zero") << QByteArray(R"({"data": [01]})");
    QTest::newRow("plus sign") << QByteArray(R"({"data": [+1]})");
    QTest::newRow("invalid UTF-8") << QByteArray("{\"fixtureName\": \"\xff\"}");
    QTest::newRow("UTF-8 of a surrogate") << QByteArray("{\"fixtureName\": \"\xed\xa0\x80\"}");
    QTest::newRow("overlong UTF-8") << QByteArray("{\"fixtureName\": \"\xc0\x80\"}");
    QTest::newRow("UTF-8 beyond U+10FFFF") << QByteArray("{\"fixtureName\": \"\xf4\x90\x80\x80\"}");
    QTest::newRow("invalid UTF-8 in an unknown member") << QByteArray("{\"x\": \"\xe2\x82\", \"data\": [1]}");
    QTest::newRow("escaped unpaired surrogates")
        << QByteArray(R"({"fixtureName": "V\ud800-\udc00", "judgeResult": "\udbff", "data": [1]})");
    QTest::newRow("unknown escape") << QByteArray(R"({"fixtureName": "\x\q\'", "data": [1]})");
    QTest::newRow("escaped UTF-8 lead byte") << QByteArray("{\"fixtureName\": \"\\\xc3\xa9\"}");
    QTest::newRow("escaped byte that is not UTF-8")
        << QByteArray("{\"fixtureName\": \"a\\\xdc\", \"\\\xff\": 1, \"data\": [1]}");
    QTest::newRow("escaped byte, then invalid UTF-8") << QByteArray("{\"fixtureName\": \"\\\xdc\xff\"}");
    QTest::newRow("short \\u escape") << QByteArray(R"({"fixtureName": "\u12"})");
    QTest::newRow("control characters in strings") << QByteArray(
        "{\"fixtureName\": \"a\tb\x01\", \"judgeResult\": \"\0\\\x1f\", \"k\ney\": 1, \"data\": [1]}", 69);
    QTest::newRow("control character outside a string") << QByteArray("{\"data\": [1\x01]}");
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf{\"data\": [1]}");
    QTest::newRow("byte order mark inside strings") << QByteArray(
        "{\"fixtureName\": \"\xef\xbb\xbf\xef\xbb\xbfV\", \"judgeResult\": \"\xef\xbb\xbf\\u00e9\", "
        "\"unit\": {\"unit\": \"\\ufeffkPa\", \"xRange_Min\": \"0\xef\xbb\xbf\"}, "
        "\"\xef\xbb\xbf"
        "data\": [1], \"params\": {\"\xef\xbb\xbfpressureMin\": 2}}");
    QTest::newRow("byte order mark alone") << QByteArray("\xef\xbb\xbf");
    QTest::newRow("two byte order marks") << QByteArray("\xef\xbb\xbf\xef\xbb\xbf{}");
    QTest::newRow("lone backslash at end") << QByteArray("{\"fixtureName\": \"\\");
    QTest::newRow("garbage after the root") << QByteArray(R"({"data": [1]} x)");
    QTest::newRow("second root") << QByteArray(R"({"data": [1]} {})");
    // Length 14 keeps the trailing NUL inside the array for the same reason.
    QTest::newRow("trailing NUL") << QByteArray("{\"data\": [1]}\0", 14);
    QTest::newRow("trailing comma") << QByteArray(R"({"data": [1,]})");
    QTest::newRow("colon after a string") << QByteArray(R"({"x": "b": }})");
    QTest::newRow("colon after a name") << QByteArray(R"({"fixtureName": "b": }, "data": [1]})");
    QTest::newRow("colon after a lax number") << QByteArray(R"({"x": 1.: }})");
    QTest::newRow("missing value") << QByteArray(R"({"data": [1,,2]})");
    QTest::newRow("broken literal in an unknown member") << QByteArray(R"({"x": [tru], "data": [1]})");
    QTest::newRow("broken literal in data") << QByteArray(R"({"data": [nul]})");
    QTest::newRow("literal run on") << QByteArray(R"({"data": [nullx]})");
    QTest::newRow("unclosed string") << QByteArray(R"({"fixtureName": "F)");
    QTest::newRow("root is a number") << QByteArray("5");
    QTest::newRow("root is a string") << QByteArray(R"("x")");
    // One level of nesting apart from the row at the end, so the depth at which the reader gives
    // up must match where Qt's parser gives up.
    QTest::newRow("nested 1024 deep")
        << QByteArray("{\"x\":").append(QByteArray(1023, '[')).append(QByteArray(1023, ']')).append('}');
    QTest::newRow("leak rate forms") << QByteArray(
        R"({"leakRate": {"pressure": -0, "vacuum": 7, "pressure": 2.5e-3}, "x": 1})");
    // Each on its own: Qt's parser leaks a repeated member whose value is a container.
    QTest::newRow("leak rates of the wrong kinds")
        << QByteArray(R"({"leakRate": {"pressure": true, "vacuum": {"a": 1}}})");
    QTest::newRow("leak rate as an array") << QByteArray(R"({"leakRate": [0.5]})");
    QTest::newRow("nested 1025 deep")
        << QByteArray("{\"x\":").append(QByteArray(1024, '[')).append(QByteArray(1024, ']')).append('}');
}

// Qt's parser read every record so far; whatever it made of a document, the
// reader makes the same, bit for bit, and calls the same documents readable.
void JsonRecordTest::reader_agreesWithJsonLibrary()
{
    QFETCH(QByteArray, json);
    const FixtureRecord viaLibrary = qtJsonRecord(json);
    FixtureRecord viaReader;
    // The reader's verdict must match whether Qt's parser produced an object root.
    QCOMPARE(RecordFiles::parseJsonRecord(viaReader, json), QJsonDocument::fromJson(json).isObject());
    COMPARE_RECORD(viaReader, viaLibrary); // names the field first, then bit for bit
    // Comparing raw bits catches what field comparison may let through, such as -0 against +0 or
    // two different NaNs.
    QCOMPARE(bits(viaReader), bits(viaLibrary));
}

void JsonRecordTest::repeatedContainer_lastOneCounts_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<FixtureRecord>("expected");
    // Qt's parser leaks the first of two containers under one key, so these
    // are spelled out here rather than asked of it.
    FixtureRecord later = emptyRecord();
    later.unitSetting.unit = QStringLiteral("psi");
    // The second object replaces the first entirely rather than merging with it, so rate keeps its
    // default.
    QTest::newRow("object, then object")
        << QByteArray(R"({"unit": {"unit": "kPa", "rate": 1}, "unit": {"unit": "psi"}})") << later;
    QTest::newRow("object, then number")
        << QByteArray(R"({"params": {"pressureTarget": 3}, "params": 4})") << emptyRecord();
    // A later non-array value clears the samples that the earlier array gave.
    QTest::newRow("array, then string") << QByteArray(R"({"data": [1, 2], "data": "none"})") << emptyRecord();
    FixtureRecord samples = emptyRecord();
    samples.data = { 3.0f };
    // Only the last array's samples are kept, not the two arrays' samples joined.
    QTest::newRow("array, then array") << QByteArray(R"({"data": [1, 2], "data": [3]})") << samples;
    QTest::newRow("string, then array") << QByteArray(R"({"data": "none", "data": [3]})") << samples;
}

void JsonRecordTest::repeatedContainer_lastOneCounts()
{
    QFETCH(QByteArray, json);
    QFETCH(FixtureRecord, expected);
    FixtureRecord record;
    // Each document is an object, so it is readable even when the repeated member ends up with the
    // wrong type.
    QVERIFY(RecordFiles::parseJsonRecord(record, json));
    COMPARE_RECORD(record, expected);
}

void JsonRecordTest::write_refusedValue_keepsOldFile_data()
{
    // Null and scalar values; write refuses each of them with -3, while an array is written
    // without complaint further below.
    QTest::addColumn<QJsonValue>("value");
    QTest::newRow("null") << QJsonValue();
    QTest::newRow("string") << QJsonValue(QStringLiteral("text"));
    QTest::newRow("number") << QJsonValue(3.5);
    QTest::newRow("bool") << QJsonValue(true);
}

void JsonRecordTest::write_refusedValue_keepsOldFile()
{
    QFETCH(QJsonValue, value);
    const QString file = m_dir.filePath(QStringLiteral("old.kvr"));
    QVERIFY(writeBytes(file, "{\"old\": 1}"));
    JsonFile json;
    json.setValue(value);
    QCOMPARE(json.write(file), -3);
    // A refused write leaves the existing file with its old bytes.
    QCOMPARE(readAll(file), QByteArray("{\"old\": 1}"));
}

void JsonRecordTest::jsonFile_read_codesAndValue()
{
    JsonFile json;
    // A missing file gives -4 and leaves the value null.
    QCOMPARE(json.read(m_dir.filePath(QStringLiteral("absent.json"))), -4);
    QVERIFY(json.value().isNull());

    const QString file = m_dir.filePath(QStringLiteral("doc.json"));
    QVERIFY(writeBytes(file, "[1, 2]"));
    QCOMPARE(json.read(file), 0);
    QCOMPARE(json.value(), QJsonValue(QJsonArray { 1, 2 }));

    // Unparsable content still counts as read and leaves the value as it was.
    QVERIFY(writeBytes(file, "{ not json"));
    // Unparsable text still reads with code 0, and the value from the previous read stays in
    // place.
    QCOMPARE(json.read(file), 0);
    QCOMPARE(json.value(), QJsonValue(QJsonArray { 1, 2 }));

    QCOMPARE(json.write(file), 0);
    // The value is written indented by four spaces, with a newline after the closing bracket.
    QCOMPARE(readAll(file), QByteArray("[\n    1,\n    2\n]\n"));
}

void JsonRecordTest::save_failure_keepsOldFile_data()
{
    // The same two failure modes as for the workbook, applied to saving a record.
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::newRow("folder refuses writes") << true;
    QTest::newRow("disk full part-way") << false;
}

void JsonRecordTest::save_failure_keepsOldFile()
{
    QFETCH(bool, readOnlyFolder);
    const QString folder = m_dir.filePath(QStringLiteral("save-%1").arg(readOnlyFolder));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/run.kvr");
    QVERIFY(RecordFiles::writeJsonRecord(fixedRecord(), file));
    const QByteArray before = readAll(file);

    FixtureRecord bigger = fixedRecord();
    // 5000 extra samples make the JSON text well over the 4096-byte limit, so the write runs out
    // part-way.
    for (int i = 0; i < 5000; ++i)
        bigger.data.append(float(i) / 7.0f);
    bool saved = true;
    if (readOnlyFolder) {
        ReadOnlyFolder guard(folder);
        if (!guard.effective())
            QSKIP("this platform lets the test write into a read-only folder");
        saved = RecordFiles::writeJsonRecord(bigger, file);
    } else {
        FileSizeLimit limit(4096);
        QVERIFY(limit.effective());
        saved = RecordFiles::writeJsonRecord(bigger, file);
    }
    QVERIFY(!saved);
    QCOMPARE(readAll(file), before);
    // Only the record file remains in the folder, so the failed save left no partial file under
    // another name.
    QCOMPARE(folderEntries(folder), QStringList { QStringLiteral("run.kvr") });
}

QTEST_GUILESS_MAIN(JsonRecordTest)
#include "jsonrecordtest.moc"
