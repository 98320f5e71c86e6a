/*
 * Turns test results into CSV bytes: header() gives the column names and row() one line per
 * result, in the same order. Text fields go through text(), which guards against spreadsheet
 * formulas and quotes where needed. Numbers are written with the format's decimal point, and times
 * both as local time with offset and as UTC ISO. Both functions join with the CsvFormat's
 * separator and end with "\r\n", so a header and rows built from one format line up.
 */
#include "resultcsv.h"

#include <QList>
#include <QtMath>

// The separator is always ';' here, so a locale's ',' decimal point never collides with it.
CsvFormat CsvFormat::forLocale(const QLocale &locale)
{
    CsvFormat format;
    format.separator = ';';
    format.decimalPoint = locale.decimalPoint();
    return format;
}

// True when the decimal point is a comma, which would clash with comma-separated fields.
bool CsvFormat::localePrefersOwn(const QLocale &locale)
{
    return locale.decimalPoint() == QLatin1Char(',');
}

namespace ResultCsv
{
namespace
{
bool separates(QChar c)
{
    return c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char('\t') || c == QLatin1Char('\n')
        || c == QLatin1Char('\r');
}

bool startsFormula(QChar c)
{
    return c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@');
}
} // namespace

QByteArray text(const QString &value)
{
    QString v;
    v.reserve(value.size() + 4);
    // A leading tab or carriage return is escaped as well, though separates() keeps it from
    // setting partStart off.
    if (!value.isEmpty() && (value.at(0) == QLatin1Char('\t') || value.at(0) == QLatin1Char('\r')))
        v += QLatin1Char('\'');
    // At the start of the text and after each separator, the first character
    // that is not a space decides whether a spreadsheet reads a formula.
    bool partStart = true;
    for (const QChar c : value) {
        if (partStart && c != QLatin1Char(' ') && !separates(c)) {
            // Formula starts get a leading apostrophe: "-5" becomes "'-5", and "a;=b" becomes
            // "a;'=b".
            if (startsFormula(c))
                v += QLatin1Char('\'');
            partStart = false;
        }
        v += c;
        if (separates(c))
            partStart = true;
    }
    // Quoted when it has edge spaces, any separator or a quote. Doubling the quotes then turns
    // "a;'=b" into "\"a;'=b\"".
    bool quote = v.startsWith(QLatin1Char(' ')) || v.endsWith(QLatin1Char(' '));
    for (int i = 0; !quote && i < v.size(); ++i)
        quote = separates(v.at(i)) || v.at(i) == QLatin1Char('"');
    if (!quote)
        return v.toUtf8();
    v.replace(QLatin1String("\""), QLatin1String("\"\""));
    return '"' + v.toUtf8() + '"';
}

QByteArray number(double value, const CsvFormat &format)
{
    // NaN and infinities give an empty field, not "nan" or "inf".
    if (!qIsFinite(value))
        return QByteArray();
    // Ten significant digits. With a ',' decimal point, 0.0123 is written "0,0123".
    QByteArray digits = QByteArray::number(value, 'g', 10);
    if (format.decimalPoint != QLatin1String("."))
        digits.replace('.', format.decimalPoint.toUtf8());
    return digits;
}

QByteArray integer(qint64 value)
{
    return QByteArray::number(value);
}

QString localTime(const QDateTime &utc)
{
    if (!utc.isValid())
        return QString();
    const QDateTime local = utc.toLocalTime();
    // The offset is in seconds: 19800 gives 330 minutes and "+05:30", and -3600 gives "-01:00".
    const int offset = local.offsetFromUtc();
    const int minutes = qAbs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss "))
        + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        + QStringLiteral("%1:%2")
              .arg(minutes / 60, 2, 10, QLatin1Char('0'))
              .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QByteArray header(const CsvFormat &format)
{
    QByteArray line
        = "id,time,time_utc,host,port,fixture,serial_number,operator,mode,verdict,unit,unit_rate,"
          "pressure_target_kpa,pressure_min_kpa,pressure_hold_time_s,vacuum_target_kpa,vacuum_min_kpa,"
          "vacuum_hold_time_s,sample_count,"
          "pressure_start_kpa,pressure_end_kpa,pressure_leak_rate_kpa_s,pressure_leak_rate_pa_s,"
          "vacuum_start_kpa,vacuum_end_kpa,vacuum_leak_rate_kpa_s,vacuum_leak_rate_pa_s\r\n";
    // Every ',' becomes the format's separator, matching the join in row().
    return line.replace(',', format.separator);
}

QByteArray row(const TestResult &r, const CsvFormat &format)
{
    const auto number = [&format](double value) { return ResultCsv::number(value, format); };
    // 27 fields, one for each header column in order. The id and both times are not passed through
    // text(), because their formats hold no separators.
    const QList<QByteArray> fields {
        r.id.toString(QUuid::WithoutBraces).toLatin1(),
        localTime(r.timeUtc).toLatin1(),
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
            line += format.separator;
        line += fields.at(i);
    }
    line += "\r\n";
    return line;
}
} // namespace ResultCsv
