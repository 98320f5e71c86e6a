/*
 * Builds the JSON object of a finished run for outside readers. of() collects the fields. It turns
 * an empty text into null, and a null id as well. It writes leak rates in Pa/s rather than kPa/s
 * and times as UTC strings. For this it uses parameters(), paPerSecond() and utc(), which can also
 * be called on their own.
 */
#include "resultjson.h"

#include <QJsonArray>

#include <cmath>

namespace ResultJson
{
QJsonObject parameters(const TestParameters &p)
{
    QJsonObject values;
    values.insert(QStringLiteral("pressureTarget"), p.pressureTarget);
    values.insert(QStringLiteral("pressureMin"), p.pressureMin);
    values.insert(QStringLiteral("pressureHoldTime"), p.pressureHoldTime);
    values.insert(QStringLiteral("vacuumTarget"), p.vacuumTarget);
    values.insert(QStringLiteral("vacuumMin"), p.vacuumMin);
    values.insert(QStringLiteral("vacuumHoldTime"), p.vacuumHoldTime);
    return values;
}

QJsonValue paPerSecond(double kPaPerS)
{
    // Multiplies by 1000: 0.012 kPa/s becomes 12 Pa/s. NaN or infinity gives null.
    return std::isfinite(kPaPerS) ? QJsonValue(kPaPerS * 1000.0) : QJsonValue(QJsonValue::Null);
}

QJsonValue utc(const QDateTime &time)
{
    // The time is converted to UTC before it is formatted, so a local time comes out with a Z
    // suffix rather than its local offset.
    return time.isValid() ? QJsonValue(time.toUTC().toString(Qt::ISODateWithMs))
                          : QJsonValue(QJsonValue::Null);
}

QJsonObject of(const TestResult &r)
{
    // Only serial, verdict, mode and port go through this lambda; fixture, operator and bench are
    // written as given, even when they are empty.
    const auto text = [](const QString &value) {
        return value.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(value);
    };
    QJsonObject o;
    o.insert(QStringLiteral("resultId"),
        r.id.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(r.id.toString(QUuid::WithoutBraces)));
    o.insert(QStringLiteral("fixture"), r.fixtureName);
    o.insert(QStringLiteral("serial"), text(r.serialNumber));
    o.insert(QStringLiteral("verdict"), text(r.verdict));
    o.insert(QStringLiteral("mode"), text(r.mode));
    o.insert(QStringLiteral("parameters"), parameters(r.params));
    o.insert(QStringLiteral("operator"), r.operatorName);
    o.insert(QStringLiteral("bench"), r.host);
    o.insert(QStringLiteral("port"), text(r.port));
    o.insert(QStringLiteral("pressureLeakRate"), paPerSecond(r.pressureHold.leakRate));
    o.insert(QStringLiteral("vacuumLeakRate"), paPerSecond(r.vacuumHold.leakRate));
    o.insert(QStringLiteral("startedAt"), utc(r.timeUtc));
    o.insert(QStringLiteral("endedAt"), utc(r.endUtc));
    QJsonArray samples;
    for (float sample : r.samples)
        // Six significant digits, as the instrument's readings are shown: the
        // float's binary tail is no measurement.
        samples.append(QString::number(double(sample), 'g', 6).toDouble());
    o.insert(QStringLiteral("samples"), samples);
    return o;
}
} // namespace ResultJson
