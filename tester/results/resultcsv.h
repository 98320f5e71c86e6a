#pragma once

#include "testresult.h"

#include <QByteArray>
#include <QString>

// Fields of a CSV file as spreadsheets read it: RFC 4180 quoting, UTF-8.
namespace ResultCsv
{
// A text field. Quoted when it holds a comma, quote, CR or LF, or starts or ends
// with a space. A text that a spreadsheet would take as a formula (=, +, -, @
// first) gets a leading apostrophe, so a scanned serial number can never run as
// one.
QByteArray text(const QString &value);
// A number with a dot as decimal sign; empty for NaN.
QByteArray number(double value);
QByteArray integer(qint64 value);

// The export's first line and one line per result (samples left out), each
// ending in CRLF.
QByteArray header();
QByteArray row(const TestResult &r);
} // namespace ResultCsv
