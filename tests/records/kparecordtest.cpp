/*
 * Checks the binary ".kpa" reader against byte images that the Kpa helper builds field by field,
 * each paired with the record the reader must give. Each data-driven case goes through readBytes.
 * It writes the bytes to one shared temporary file and reads them with readBinaryRecord, then
 * parses the same bytes from memory with parseBinaryRecord and fails if the two readings differ.
 * The cases vary the unit text, the result code, the header's stated total length and the real
 * file length, and add one stored golden file and one missing file.
 */
#include "recordcompare.h"
#include "records/recordfiles.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace
{

// Builds a ".kpa" file: the 128-byte header, then one 8-byte record per sample.
struct Kpa {
    // The name goes to header bytes 40..71; a longer name is cut to 32 bytes, and a shorter one
    // leaves zeros after it.
    QByteArray name = "Valve-7";
    // The unit goes to bytes 72..77 and is cut to 6 bytes.
    QByteArray unit = "kPa";
    float pressureTarget = 30.5f, pressureMin = 28.25f, vacuumTarget = -50.0f, vacuumMin = -45.5f;
    quint16 pressureHoldTime = 10, vacuumHoldTime = 65535;
    quint8 resultCode = 1;
    QList<float> samples = QList<float>() << 1.5f << -2.25f << 99.0f;
    // -1 writes 128 + 8 per sample, e.g. 128 + 8 * 3 = 152 for the three samples; any other value
    // is written as given, so the header can disagree with the file's real length.
    qint64 totalLength = -1; // -1: header plus the samples above

    QByteArray bytes() const
    {
        QByteArray b(128, '\0');
        // Bytes 0..39 get a non-zero filler byte; no expected field is taken from them.
        b.replace(0, 40, QByteArray(40, '\x5a'));
        b.replace(40, qMin(name.size(), 32), name.left(32));
        b.replace(72, qMin(unit.size(), 6), unit.left(6));
        // The quint32 cast keeps the bit pattern, so a value such as 0x80000000 is stored with its
        // high bit set for the sampleCount cases.
        put<quint32>(b, 80, quint32(totalLength < 0 ? 128 + 8 * samples.size() : totalLength));
        put(b, 84, pressureTarget);
        put(b, 88, pressureHoldTime);
        put(b, 90, pressureMin);
        put(b, 94, vacuumTarget);
        put(b, 98, vacuumHoldTime);
        put(b, 100, vacuumMin);
        // The result code at 104 is the last header field; bytes 105..127 stay zero.
        b[104] = char(resultCode);
        for (float s : samples) {
            // Each sample record is 8 bytes: four filler bytes, then the float at offset 4.
            QByteArray rec(8, '\x33');
            put(rec, 4, s);
            b += rec;
        }
        return b;
    }

    // What reading bytes() must give.
    FixtureRecord record() const
    {
        FixtureRecord r;
        r.fixtureName = QString::fromUtf8(name);
        // Only a case-insensitive "psi" maps to psi, and every other unit text, "bar" included,
        // gives kPa here, so cases with an unknown unit overwrite unitSetting themselves.
        r.unitSetting = unit.toLower() == "psi" ? UnitSetting::psi(QString::fromUtf8(unit))
                                                : UnitSetting::kPa(QString::fromUtf8(unit));
        r.params = TestParameters { pressureTarget, pressureMin, pressureHoldTime, vacuumTarget, vacuumMin,
            vacuumHoldTime };
        // This matches resultCode's default of 1; cases that change the code set judgeResult
        // themselves.
        r.judgeResult = QString::fromLatin1(Verdict::Pass);
        r.data = samples;
        return r;
    }

    // Copies the value's bit pattern into an unsigned integer of the same width and stores it
    // least significant byte first, so floats keep their exact bits and the layout does not depend
    // on the host's byte order; e.g. quint16 65535 becomes two 0xff bytes.
    template <typename T> static void put(QByteArray &b, int offset, T value)
    {
        static_assert(sizeof(T) == 2 || sizeof(T) == 4, "16- and 32-bit fields only");
        using Bits = std::conditional_t<sizeof(T) == 2, quint16, quint32>;
        Bits bits;
        std::memcpy(&bits, &value, sizeof bits);
        for (size_t i = 0; i < sizeof bits; ++i)
            b[offset + int(i)] = char(bits >> (8 * i));
    }
};

} // namespace

class KpaRecordTest : public QObject
{
    Q_OBJECT

private slots:
    void golden_readsEveryField();
    void fields_data();
    void fields();
    void sampleCount_data();
    void sampleCount();
    void shortFile_data();
    void shortFile();
    void missingFile_keepsOtherFields();

private:
    FixtureRecord readBytes(const QByteArray &bytes);
    // One temporary folder lives as long as the test object, and every readBytes call overwrites
    // the same in.kpa inside it.
    QTemporaryDir m_dir;
};

// Returns the record read from the file; a mismatch with the in-memory parse is recorded as a test
// failure, which the caller's COMPARE_RECORD then stops on.
FixtureRecord KpaRecordTest::readBytes(const QByteArray &bytes)
{
    const QString file = m_dir.filePath(QStringLiteral("in.kpa"));
    QFile f(file);
    // qFatal aborts the whole run, since a half-written file would test the wrong bytes.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(file));
    f.close();
    FixtureRecord record;
    RecordFiles::readBinaryRecord(record, file);

    // Reading from memory must agree with reading from the file.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    FixtureRecord fromBuffer;
    RecordFiles::parseBinaryRecord(fromBuffer, buffer);
    sameRecord(fromBuffer, record);
    return record;
}

void KpaRecordTest::golden_readsEveryField()
{
    FixtureRecord record;
    // KVR_TEST_DATA is a string literal joined with the relative path at compile time.
    RecordFiles::readBinaryRecord(record, QStringLiteral(KVR_TEST_DATA "/records/leak-b04.kpa"));
    FixtureRecord expected;
    expected.fixtureName = QStringLiteral("Leak-B 04");
    expected.unitSetting = UnitSetting::psi();
    // 150.5, 140.25, -60.0 and -55.5 are exact in single precision, so storing them as floats does
    // not change them.
    expected.params = TestParameters { 150.5, 140.25, 20, -60.0, -55.5, 15 };
    expected.judgeResult = QStringLiteral("Pressure fail");
    expected.data = { 0.0f, 10.5f, 150.25f, 149.75f, -0.5f };
    COMPARE_RECORD(record, expected);
}

void KpaRecordTest::fields_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<FixtureRecord>("expected");

    const Kpa plain;
    QTest::newRow("kPa") << plain.bytes() << plain.record();

    Kpa capitals;
    capitals.unit = "KPA";
    QTest::newRow("KPA keeps its spelling") << capitals.bytes() << capitals.record();

    Kpa psi;
    psi.unit = "Psi";
    QTest::newRow("Psi") << psi.bytes() << psi.record();

    Kpa fullFields;
    // A two-byte sequence plus 30 'n' fills all 32 name bytes with no zero, so the name must end
    // at the field's end.
    fullFields.name = QByteArray("\xc3\x98").append(QByteArray(30, 'n')); // 32 bytes, no terminator
    fullFields.unit = "kpa\0\0X";
    FixtureRecord full = fullFields.record();
    full.fixtureName = QString::fromUtf8(fullFields.name);
    // The unit text keeps its lower-case spelling.
    full.unitSetting = UnitSetting::kPa(QStringLiteral("kpa"));
    QTest::newRow("name of 32 bytes, bytes after the unit's zero") << fullFields.bytes() << full;

    Kpa bar;
    bar.unit = "bar";
    FixtureRecord unknown = bar.record();
    // An unknown unit gives a default UnitSetting whose ranges hold two empty strings each rather
    // than empty lists.
    unknown.unitSetting = UnitSetting();
    unknown.unitSetting.xRange = QStringList { QString(), QString() };
    unknown.unitSetting.yRange = QStringList { QString(), QString() };
    QTest::newRow("unknown unit: two empty texts per range") << bar.bytes() << unknown;

    // verdicts[i] pairs with codes[i]: 1, 2 and 3 give the named verdicts, while 0 and every code
    // above 3 give an empty one.
    const char *verdicts[] = { "", Verdict::Pass, Verdict::PressureFail, Verdict::CombinedFail, "", "" };
    const quint8 codes[] = { 0, 1, 2, 3, 4, 255 };
    for (int i = 0; i < 6; ++i) {
        Kpa coded;
        coded.resultCode = codes[i];
        FixtureRecord r = coded.record();
        r.judgeResult = QString::fromLatin1(verdicts[i]);
        QTest::addRow("result code %d", codes[i]) << coded.bytes() << r;
    }
}

void KpaRecordTest::fields()
{
    QFETCH(QByteArray, bytes);
    QFETCH(FixtureRecord, expected);
    COMPARE_RECORD(readBytes(bytes), expected);
}

void KpaRecordTest::sampleCount_data()
{
    QTest::addColumn<qint64>("totalLength");
    QTest::addColumn<int>("count");
    // The file always holds three whole samples (152 bytes).
    QTest::newRow("128") << qint64(128) << 0;
    // Only whole 8-byte records past byte 128 count: 136 gives (136 - 128) / 8 = 1 sample, and 140
    // still gives 1 because its 4 extra bytes make no record.
    QTest::newRow("136") << qint64(136) << 1;
    QTest::newRow("140") << qint64(140) << 1;
    QTest::newRow("152") << qint64(152) << 3;
    // Lengths below the 128-byte header give no samples.
    QTest::newRow("0") << qint64(0) << 0;
    QTest::newRow("127") << qint64(127) << 0;
    // A length beyond the file is capped by the bytes present, so 1000 still yields only the three
    // samples that exist.
    QTest::newRow("beyond the file") << qint64(1000) << 3;
    QTest::newRow("2^31-1") << qint64(0x7fffffff) << 3;
    // From 2^31 up the expected count drops to 0, while 2^31-1 still reads all three.
    QTest::newRow("2^31") << qint64(0x80000000) << 0;
    QTest::newRow("2^32-1") << qint64(0xffffffff) << 0;
}

void KpaRecordTest::sampleCount()
{
    QFETCH(qint64, totalLength);
    QFETCH(int, count);
    Kpa kpa;
    kpa.totalLength = totalLength;
    FixtureRecord expected = kpa.record();
    // mid(0, count) keeps the first count of the three samples.
    expected.data = kpa.samples.mid(0, count);
    COMPARE_RECORD(readBytes(kpa.bytes()), expected);
}

void KpaRecordTest::shortFile_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<FixtureRecord>("expected");

    const Kpa kpa;
    FixtureRecord none = emptyRecord(); // no field present
    QTest::newRow("0 bytes") << 0 << none;
    QTest::newRow("1 byte") << 1 << none;
    // The name spans bytes 40..71, so 71 bytes end one short of it and nothing is read.
    QTest::newRow("name cut short") << 71 << none;

    FixtureRecord nameAndUnit = none;
    nameAndUnit.fixtureName = QStringLiteral("Valve-7");
    nameAndUnit.unitSetting = UnitSetting::kPa();
    // 87 bytes hold the name and unit but stop one byte short of the pressure target at 84..87;
    // the expected unit is the bare kPa setting.
    QTest::newRow("pressure target cut short") << 87 << nameAndUnit;

    FixtureRecord header = kpa.record();
    header.data.clear();
    // 127 bytes still reach the result code at 104, so every header field is read; in the 129-byte
    // case a single byte past the header is no sample.
    QTest::newRow("127 bytes") << 127 << header;
    QTest::newRow("128 bytes") << 128 << header;
    QTest::newRow("129 bytes") << 129 << header;

    FixtureRecord one = header;
    one.data = kpa.samples.mid(0, 1);
    // 143 bytes hold the first record (128..135) whole and only 7 of the second's 8 bytes.
    QTest::newRow("second sample cut short") << 128 + 15 << one;
}

void KpaRecordTest::shortFile()
{
    QFETCH(int, size);
    QFETCH(FixtureRecord, expected);
    COMPARE_RECORD(readBytes(Kpa().bytes().left(size)), expected);
}

void KpaRecordTest::missingFile_keepsOtherFields()
{
    FixtureRecord record = Kpa().record();
    record.judgeResult.clear();
    record.data.clear();
    const FixtureRecord before = record;
    // For a missing file readBinaryRecord returns false, and the record passed in must come back
    // field for field as it went in.
    QVERIFY(!RecordFiles::readBinaryRecord(record, m_dir.filePath(QStringLiteral("absent.kpa"))));
    COMPARE_RECORD(record, before);
}

QTEST_GUILESS_MAIN(KpaRecordTest)
#include "kparecordtest.moc"
