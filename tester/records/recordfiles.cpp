#include "recordfiles.h"

#include "jsonfile.h"
#include "kvrfastreader.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>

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

// Integer members that are missing, not numbers or not integral read as 0.
int intMember(const QJsonObject &object, QLatin1String key)
{
    return object.value(key).toInt(0);
}

// Pressures are stored as floats, so a value goes through single precision on its way in.
double floatMember(const QJsonObject &object, QLatin1String key)
{
    return double(float(object.value(key).toDouble(0.0)));
}

} // namespace

namespace RecordFiles
{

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
    return QJsonObject {
        { QLatin1String("fixtureName"), record.fixtureName },
        { QLatin1String("judgeResult"), record.judgeResult },
        { QLatin1String("unit"), unit },
        { QLatin1String("params"), params },
        { QLatin1String("data"), data },
    };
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

void fromJson(FixtureRecord &record, const QJsonObject &root)
{
    record.fixtureName = withoutUnpairedSurrogates(root.value(QLatin1String("fixtureName")).toString());
    record.judgeResult = root.value(QLatin1String("judgeResult")).toString();

    const QJsonObject unit = root.value(QLatin1String("unit")).toObject();
    UnitSetting setting;
    setting.unit = unit.value(QLatin1String("unit")).toString();
    setting.rate = unit.value(QLatin1String("rate")).toDouble(0.0);
    setting.xTickCount = intMember(unit, QLatin1String("xTickCount"));
    setting.yTickCount = intMember(unit, QLatin1String("yTickCount"));
    setting.xRange = QStringList { unit.value(QLatin1String("xRange_Min")).toString(),
        unit.value(QLatin1String("xRange_Max")).toString() };
    setting.yRange = QStringList { unit.value(QLatin1String("yRange_Min")).toString(),
        unit.value(QLatin1String("yRange_Max")).toString() };
    record.unitSetting = setting;

    const QJsonObject params = root.value(QLatin1String("params")).toObject();
    TestParameters p;
    p.pressureTarget = floatMember(params, QLatin1String("pressureTarget"));
    p.pressureMin = floatMember(params, QLatin1String("pressureMin"));
    p.pressureHoldTime = intMember(params, QLatin1String("pressureHoldTime"));
    p.vacuumTarget = floatMember(params, QLatin1String("vacuumTarget"));
    p.vacuumMin = floatMember(params, QLatin1String("vacuumMin"));
    p.vacuumHoldTime = intMember(params, QLatin1String("vacuumHoldTime"));
    record.params = p;

    const QJsonArray data = root.value(QLatin1String("data")).toArray();
    record.data.reserve(record.data.size() + data.size());
    // Our writer turns a non-finite sample into null; it comes back as NaN, so
    // the curve of a failed run does not change after reopening.
    for (const QJsonValue &sample : data)
        record.data.append(
            sample.isNull() ? std::numeric_limits<float>::quiet_NaN() : float(sample.toDouble(0.0)));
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
    // Long runs make large documents; the fast reader takes those of our own
    // shape and leaves anything unusual to the JSON library.
    if (KvrFastReader::read(bytes, record))
        return true;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    fromJson(record, doc.object());
    return doc.isObject();
}

void setReadHookForTest(void (*hook)(QFile &file))
{
    readHook = hook;
}

bool readJsonRecord(FixtureRecord &record, const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        fromJson(record, QJsonObject());
        return false;
    }
    // Plain reads, never a mapping: a file cut short while it is read (a stick
    // pulled out, a share rewritten) must give a short read, not a bus error.
    const qint64 size = file.size();
    if (readHook)
        readHook(file);
    const QByteArray bytes = file.readAll();
    if (bytes.size() < size) {
        fromJson(record, QJsonObject());
        return false;
    }
    return parseJsonRecord(record, bytes);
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

bool readBinaryRecord(FixtureRecord &record, const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return parseBinaryRecord(record, file);
}

} // namespace RecordFiles
