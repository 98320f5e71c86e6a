#pragma once

#include "resultcsv.h"

#include <QByteArray>

class QIODevice;
struct FixtureStats;

// The yields table of the statistics as a CSV file: one line per day (shift
// empty) and per shift, with runs, passes, parts first tested there and the
// first-pass yield (a fraction, empty where no part was first tested), and
// the figures of each phase above it. UTF-8 with a byte order mark, CRLF.
namespace StatsCsv
{
QByteArray table(const FixtureStats &stats, const CsvFormat &format = CsvFormat::portable());
bool write(const FixtureStats &stats, QIODevice *out, QString *error,
    const CsvFormat &format = CsvFormat::portable());
} // namespace StatsCsv
