#pragma once

#include "testresult.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

// How a CSV file separates its fields and writes its decimal sign. Portable:
// comma and point, as most programs read CSV. For the user's spreadsheets:
// semicolon and the locale's decimal sign, as spreadsheets set up for a
// language that writes a decimal comma read a CSV file.
struct CsvFormat {
    char separator = ',';
    QString decimalPoint = QStringLiteral(".");

    static CsvFormat portable() { return {}; }
    static CsvFormat forLocale(const QLocale &locale);
    // The format a spreadsheet in this locale reads without being asked:
    // forLocale() where the decimal sign is a comma.
    static bool localePrefersOwn(const QLocale &locale);
};

// Fields of a CSV file as spreadsheets read it: RFC 4180 quoting, UTF-8.
namespace ResultCsv
{
// A text field. Quoted when it holds a comma, semicolon, tab, quote, CR or LF
// (any of them may be a reader's separator), or starts or ends with a space.
// Every part of the text that a separator could start, when a reader splits
// at it, is guarded: an apostrophe goes before a first =, +, - or @ (and a
// leading tab or CR), so a scanned serial number never runs as a formula,
// whichever separator a spreadsheet assumes.
QByteArray text(const QString &value);
// A number with the format's decimal sign; empty for NaN.
QByteArray number(double value, const CsvFormat &format = CsvFormat::portable());
QByteArray integer(qint64 value);
// Local time with its offset from UTC, "2026-10-25 02:30:05 +02:00": the hour
// that repeats when daylight saving ends stays told apart.
QString localTime(const QDateTime &utc);

// The export's first line and one line per result (samples left out), each
// ending in CRLF.
QByteArray header(const CsvFormat &format = CsvFormat::portable());
QByteArray row(const TestResult &r, const CsvFormat &format = CsvFormat::portable());
} // namespace ResultCsv
