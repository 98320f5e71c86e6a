#include "recordfiles.h"

#include "jsonfile.h"
#include "kvrreader.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace
{

// Layout of the ".kpa" file: a 128-byte header, then 8-byte sample records.
constexpr qint64 HeaderSize = 128;
constexpr qint64 SampleSize = 8;
constexpr qint64 SampleValueOffset = 4;
constexpr int NameOffset = 40, NameSize = 32;
constexpr int UnitOffset = 72, UnitSize = 6;
constexpr int TotalLengthOffset = 80;
constexpr int PressureTargetOffset = 84, PressureHoldOffset = 88, PressureMinOffset = 90;
constexpr int VacuumTargetOffset = 94, VacuumHoldOffset = 98, VacuumMinOffset = 100;
constexpr int ResultCodeOffset = 104;
constexpr quint32 MaxTotalLength = 0x80000000u;
void (*readHook)(QFile &) = nullptr;

// Samples are decoded in slices so a file never needs a second copy in memory.
constexpr qint64 SamplesPerChunk = 65536;

// A header that may be cut short: a field that is not wholly present reads as zero.
class Header
{
public:
    explicit Header(const QByteArray &bytes)
        : m_bytes(bytes)
    {
    }

    bool has(int offset, int size) const { return offset + size <= m_bytes.size(); }
    quint8 u8(int offset) const { return has(offset, 1) ? quint8(m_bytes.at(offset)) : 0; }
    quint16 u16(int offset) const
    {
        return has(offset, 2) ? qFromLittleEndian<quint16>(m_bytes.constData() + offset) : 0;
    }
    quint32 u32(int offset) const
    {
        return has(offset, 4) ? qFromLittleEndian<quint32>(m_bytes.constData() + offset) : 0;
    }
    float f32(int offset) const { return has(offset, 4) ? bitsToFloat(u32(offset)) : 0.0f; }
    QString text(int offset, int size) const
    {
        if (!has(offset, size))
            return QString();
        QByteArray field = m_bytes.mid(offset, size);
        const int zero = field.indexOf('\0');
        if (zero >= 0)
            field.truncate(zero);
        return QString::fromUtf8(field);
    }

    static float bitsToFloat(quint32 bits)
    {
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    const QByteArray &m_bytes;
};

UnitSetting unitSettingFor(const QString &name)
{
    if (name.compare(QLatin1String("kPa"), Qt::CaseInsensitive) == 0)
        return UnitSetting::kPa(name);
    if (name.compare(QLatin1String("psi"), Qt::CaseInsensitive) == 0)
        return UnitSetting::psi(name);
    // Screen and writers expect two entries per range; empty texts say "unknown".
    UnitSetting none;
    none.xRange = QStringList { QString(), QString() };
    none.yRange = QStringList { QString(), QString() };
    return none;
}

QString verdictFor(quint8 code)
{
    switch (code) {
    case 1:
        return QString::fromLatin1(Verdict::Pass);
    case 2:
        return QString::fromLatin1(Verdict::PressureFail);
    case 3:
        return QString::fromLatin1(Verdict::CombinedFail);
    default:
        return QString();
    }
}

} // namespace

namespace RecordFiles
{

QString startTimeText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODate);
}

QDateTime startTimeFromText(const QString &text)
{
    const QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    return time.isValid() ? time.toUTC() : QDateTime();
}

QJsonObject toJson(const FixtureRecord &record)
{
    const UnitSetting &u = record.unitSetting;
    // value() and not at(): a record may reach us with fewer than two range entries.
    const QJsonObject unit {
        { QLatin1String("unit"), u.unit },
        { QLatin1String("rate"), u.rate },
        { QLatin1String("xRange_Min"), u.xRange.value(0) },
        { QLatin1String("xRange_Max"), u.xRange.value(1) },
        { QLatin1String("xTickCount"), u.xTickCount },
        { QLatin1String("yRange_Min"), u.yRange.value(0) },
        { QLatin1String("yRange_Max"), u.yRange.value(1) },
        { QLatin1String("yTickCount"), u.yTickCount },
    };
    const TestParameters &p = record.params;
    const QJsonObject params {
        { QLatin1String("pressureTarget"), p.pressureTarget },
        { QLatin1String("pressureMin"), p.pressureMin },
        { QLatin1String("pressureHoldTime"), p.pressureHoldTime },
        { QLatin1String("vacuumTarget"), p.vacuumTarget },
        { QLatin1String("vacuumMin"), p.vacuumMin },
        { QLatin1String("vacuumHoldTime"), p.vacuumHoldTime },
    };
    QJsonArray data;
    for (float sample : record.data)
        data.append(double(sample));
    QJsonObject root {
        { QLatin1String("fixtureName"), record.fixtureName },
        { QLatin1String("judgeResult"), record.judgeResult },
        { QLatin1String("unit"), unit },
        { QLatin1String("params"), params },
        { QLatin1String("data"), data },
    };
    // Only a record with a measured hold carries the member, so a record
    // without one is written byte for byte as before leak rates were kept.
    QJsonObject leakRate;
    if (std::isfinite(record.pressureLeakRate))
        leakRate.insert(QLatin1String("pressure"), record.pressureLeakRate);
    if (std::isfinite(record.vacuumLeakRate))
        leakRate.insert(QLatin1String("vacuum"), record.vacuumLeakRate);
    if (!leakRate.isEmpty())
        root.insert(QLatin1String("leakRate"), leakRate);
    // The same for the part's serial number and the run's start, which
    // readers of older records do without.
    if (!record.serialNumber.isEmpty())
        root.insert(QLatin1String("serialNumber"), record.serialNumber);
    if (record.startTime.isValid())
        root.insert(QLatin1String("startTime"), startTimeText(record.startTime));
    return root;
}

QString withoutUnpairedSurrogates(const QString &text)
{
    QString clean;
    clean.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            clean.append(c).append(text.at(++i));
        } else if (!c.isSurrogate()) {
            clean.append(c);
        }
    }
    return clean;
}

bool writeJsonRecord(const FixtureRecord &record, const QString &fileName, QString *error)
{
    JsonFile file;
    file.setValue(toJson(record));
    const bool written = file.write(fileName) == 0;
    if (!written && error)
        *error = file.errorString();
    return written;
}

bool parseJsonRecord(FixtureRecord &record, const QByteArray &bytes)
{
    return KvrReader::read(bytes, record);
}

void setReadHookForTest(void (*hook)(QFile &file))
{
    readHook = hook;
}

bool readJsonRecord(FixtureRecord &record, const QString &fileName, QString *error)
{
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = reason;
        parseJsonRecord(record, QByteArray()); // every field to its default
        return false;
    };
    QFile file(fileName);
    // Plain reads, never a mapping: a file cut short while it is read (a stick
    // pulled out, a share rewritten) must give a short read, not a bus error.
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    const qint64 size = file.size();
    if (size > INT_MAX - KvrReader::Padding)
        return fail(QCoreApplication::translate("RecordFiles", "the file is larger than any test record"));
    if (readHook)
        readHook(file);
    // Room behind the text for the parser's padding spares a copy of a long run.
    QByteArray bytes;
    bytes.reserve(int(size) + KvrReader::Padding);
    bytes.resize(int(size));
    if (file.read(bytes.data(), size) != size)
        return fail(file.error() != QFileDevice::NoError
                ? file.errorString()
                : QCoreApplication::translate("RecordFiles", "the file could not be read whole"));
    if (!parseJsonRecord(record, bytes)) {
        if (error)
            *error = size == 0 ? QCoreApplication::translate("RecordFiles", "the file is empty")
                               : QCoreApplication::translate(
                                   "RecordFiles", "the file is not a test record (no JSON object)");
        return false;
    }
    return true;
}

bool parseBinaryRecord(FixtureRecord &record, QIODevice &device)
{
    const QByteArray headerBytes = device.read(HeaderSize);
    const Header header(headerBytes);

    record.fixtureName = header.text(NameOffset, NameSize);
    record.unitSetting = unitSettingFor(header.text(UnitOffset, UnitSize));

    TestParameters p;
    p.pressureTarget = header.f32(PressureTargetOffset);
    p.pressureHoldTime = header.u16(PressureHoldOffset);
    p.pressureMin = header.f32(PressureMinOffset);
    p.vacuumTarget = header.f32(VacuumTargetOffset);
    p.vacuumHoldTime = header.u16(VacuumHoldOffset);
    p.vacuumMin = header.f32(VacuumMinOffset);
    record.params = p;
    record.judgeResult = verdictFor(header.u8(ResultCodeOffset));
    // The binary form names no part and no time.
    record.serialNumber.clear();
    record.startTime = QDateTime();

    const quint32 totalLength = header.u32(TotalLengthOffset);
    if (headerBytes.size() < HeaderSize)
        return false;
    if (totalLength >= MaxTotalLength || totalLength < HeaderSize + SampleSize)
        return true;
    qint64 count = (qint64(totalLength) - HeaderSize) / SampleSize;
    // The stated length is not trusted: only samples wholly in the file are read.
    qint64 expected = std::min(count, SamplesPerChunk);
    if (!device.isSequential()) {
        count = std::min(count, (device.size() - device.pos()) / SampleSize);
        expected = count;
    }
    record.data.reserve(record.data.size() + int(expected));

    QByteArray chunk;
    while (count > 0) {
        const qint64 want = std::min(count, SamplesPerChunk);
        chunk = device.read(want * SampleSize);
        const qint64 got = chunk.size() / SampleSize;
        const char *p = chunk.constData() + SampleValueOffset;
        for (qint64 i = 0; i < got; ++i, p += SampleSize)
            record.data.append(Header::bitsToFloat(qFromLittleEndian<quint32>(p)));
        if (got < want)
            break;
        count -= got;
    }
    return true;
}

bool readBinaryRecord(FixtureRecord &record, const QString &fileName, QString *error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const bool read = parseBinaryRecord(record, file);
    if (!read && error)
        *error = QCoreApplication::translate(
            "RecordFiles", "the file is shorter than a result file's header of %1 bytes")
                     .arg(HeaderSize);
    return read;
}

} // namespace RecordFiles
