#pragma once

#include "testresult.h"

#include <QJsonObject>

// A finished run as one JSON object, the form scripts and the plant's systems
// read it in (the command line's --json, the line interfaces): resultId,
// fixture, serial, verdict, mode, parameters (kPa and s), operator, bench,
// port, pressureLeakRate and vacuumLeakRate (Pa/s; null for a hold not
// measured), startedAt and endedAt (UTC, ISO 8601) and samples (kPa).
namespace ResultJson
{
QJsonObject of(const TestResult &result);
// The six values of a template, under the names the JSON uses.
QJsonObject parameters(const TestParameters &params);
// A leak rate in kPa/s as Pa/s; null when it was not measured.
QJsonValue paPerSecond(double kPaPerS);
// UTC, ISO 8601 with milliseconds; null for an invalid time.
QJsonValue utc(const QDateTime &time);
} // namespace ResultJson
