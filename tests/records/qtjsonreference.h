/*
 * Reads each member by key and uses a default when it is missing or of the wrong type, so bytes
 * that do not parse as a JSON object still yield a record of defaults. Names and serial numbers,
 * tick counts and the start time go through RecordFiles and UnitSetting functions. Floating
 * parameters are rounded to single precision, and leak rates and null samples become NaN.
 */
#pragma once

// The record as Qt's JSON classes read it: the reference the ".kvr" reader is
// held to, in the tests and in the fuzz target.

#include "engine/fixturerecord.h"
#include "records/recordfiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

inline FixtureRecord qtJsonRecord(const QByteArray &bytes)
{
    // fromJson gives a null document on a parse error, and object() of that is empty, so every
    // value below takes its default.
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    FixtureRecord record;
    record.fixtureName
        = RecordFiles::withoutUnpairedSurrogates(root.value(QLatin1String("fixtureName")).toString());
    record.judgeResult = root.value(QLatin1String("judgeResult")).toString();
    record.serialNumber
        = RecordFiles::withoutUnpairedSurrogates(root.value(QLatin1String("serialNumber")).toString());
    record.startTime = RecordFiles::startTimeFromText(root.value(QLatin1String("startTime")).toString());

    const QJsonObject unit = root.value(QLatin1String("unit")).toObject();
    UnitSetting &u = record.unitSetting;
    u.unit = unit.value(QLatin1String("unit")).toString();
    u.rate = unit.value(QLatin1String("rate")).toDouble(0.0);
    u.xTickCount = UnitSetting::boundedTickCount(unit.value(QLatin1String("xTickCount")).toInt(0));
    u.yTickCount = UnitSetting::boundedTickCount(unit.value(QLatin1String("yTickCount")).toInt(0));
    u.xRange = QStringList { unit.value(QLatin1String("xRange_Min")).toString(),
        unit.value(QLatin1String("xRange_Max")).toString() };
    u.yRange = QStringList { unit.value(QLatin1String("yRange_Min")).toString(),
        unit.value(QLatin1String("yRange_Max")).toString() };

    const QJsonObject params = root.value(QLatin1String("params")).toObject();
    auto single = [&params](const char *key) {
        // Rounds through float to match single-precision storage; e.g. 0.1 becomes
        // 0.10000000149011612.
        return double(float(params.value(QLatin1String(key)).toDouble(0.0)));
    };
    TestParameters &p = record.params;
    p.pressureTarget = single("pressureTarget");
    p.pressureMin = single("pressureMin");
    p.pressureHoldTime = params.value(QLatin1String("pressureHoldTime")).toInt(0);
    p.vacuumTarget = single("vacuumTarget");
    p.vacuumMin = single("vacuumMin");
    p.vacuumHoldTime = params.value(QLatin1String("vacuumHoldTime")).toInt(0);

    const QJsonObject leakRate = root.value(QLatin1String("leakRate")).toObject();
    auto rate = [&leakRate](const char *key) {
        const QJsonValue v = leakRate.value(QLatin1String(key));
        // Any non-number, a missing key or null included, gives NaN, which sameRecord counts as
        // equal to NaN.
        return v.isDouble() ? v.toDouble() : std::numeric_limits<double>::quiet_NaN();
    };
    record.pressureLeakRate = rate("pressure");
    record.vacuumLeakRate = rate("vacuum");

    for (const QJsonValue &sample : root.value(QLatin1String("data")).toArray())
        record.data.append(
            sample.isNull() ? std::numeric_limits<float>::quiet_NaN() : float(sample.toDouble(0.0)));
    return record;
}
