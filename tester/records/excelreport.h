#pragma once

#include "engine/fixturerecord.h"

#include <QDateTime>
#include <QString>

// The Excel report of one test: a "Chart" sheet with the header block, the
// parameters and a scatter chart of the curve, and a "Data" sheet with every
// sample. Pressures are shown in the record's display unit.
namespace ExcelReport
{

// Writes the workbook to a temporary file beside fileName and moves it into
// place, replacing any earlier file. The header names the record's serial
// number (the file's base name for a run without one) and its start in local
// time (`now` for a record that carries no time). Returns whether the report was written;
// on failure an existing file is left as it was, and error (when given)
// receives the reason.
bool exportExcel(const FixtureRecord &record, const QString &fileName,
    const QDateTime &now = QDateTime::currentDateTime(), QString *error = nullptr);

// A worksheet holds at most this many samples below its heading row.
constexpr int MaxSamples = 1048575;

} // namespace ExcelReport
