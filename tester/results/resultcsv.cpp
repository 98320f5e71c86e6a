#include "resultcsv.h"

#include <QList>
#include <QtMath>

namespace ResultCsv
{
QByteArray text(const QString &value)
{
    QString v = value;
    if (!v.isEmpty()) {
        const QChar first = v.at(0);
        if (first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-')
            || first == QLatin1Char('@') || first == QLatin1Char('\t') || first == QLatin1Char('\r'))
            v.prepend(QLatin1Char('\''));
    }
    const bool quote = v.contains(QLatin1Char(',')) || v.contains(QLatin1Char('"'))
        || v.contains(QLatin1Char('\n')) || v.contains(QLatin1Char('\r')) || v.startsWith(QLatin1Char(' '))
        || v.endsWith(QLatin1Char(' '));
    if (!quote)
        return v.toUtf8();
    v.replace(QLatin1String("\""), QLatin1String("\"\""));
    return '"' + v.toUtf8() + '"';
}

QByteArray number(double value)
{
    if (!qIsFinite(value))
        return QByteArray();
    return QByteArray::number(value, 'g', 10);
}

QByteArray integer(qint64 value)
{
    return QByteArray::number(value);
}

QByteArray header()
{
    return "id,time,time_utc,host,port,fixture,serial_number,operator,mode,verdict,unit,unit_rate,"
           "pressure_target_kpa,pressure_min_kpa,pressure_hold_time_s,vacuum_target_kpa,vacuum_min_kpa,"
           "vacuum_hold_time_s,sample_count,"
           "pressure_start_kpa,pressure_end_kpa,pressure_leak_rate_kpa_s,pressure_leak_rate_pa_s,"
           "vacuum_start_kpa,vacuum_end_kpa,vacuum_leak_rate_kpa_s,vacuum_leak_rate_pa_s\r\n";
}

QByteArray row(const TestResult &r)
{
    const QList<QByteArray> fields {
        r.id.toString(QUuid::WithoutBraces).toLatin1(),
        r.timeUtc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1(),
        r.timeUtc.toString(Qt::ISODateWithMs).toLatin1(),
        text(r.host),
        text(r.port),
        text(r.fixtureName),
        text(r.serialNumber),
        text(r.operatorName),
        text(r.mode),
        text(r.verdict),
        text(r.unit),
        number(r.rate),
        number(r.params.pressureTarget),
        number(r.params.pressureMin),
        integer(r.params.pressureHoldTime),
        number(r.params.vacuumTarget),
        number(r.params.vacuumMin),
        integer(r.params.vacuumHoldTime),
        integer(r.sampleCount),
        number(r.pressureHold.startPressure),
        number(r.pressureHold.endPressure),
        number(r.pressureHold.leakRate),
        number(r.pressureHold.leakRatePaPerS()),
        number(r.vacuumHold.startPressure),
        number(r.vacuumHold.endPressure),
        number(r.vacuumHold.leakRate),
        number(r.vacuumHold.leakRatePaPerS()),
    };
    QByteArray line;
    for (int i = 0; i < fields.size(); ++i) {
        if (i)
            line += ',';
        line += fields.at(i);
    }
    line += "\r\n";
    return line;
}
} // namespace ResultCsv
