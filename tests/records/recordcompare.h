/*
 * Helpers for record tests: sameRecord checks two records field by field, and emptyRecord and
 * fixedRecord supply two expected records. QCOMPARE and QVERIFY2 inside sameRecord return only
 * from sameRecord itself. So callers use COMPARE_RECORD, which checks QTest::currentTestFailed
 * afterwards, to stop their own test function after a mismatch.
 */
#pragma once

#include "engine/fixturerecord.h"

#include <QMetaType>
#include <QTest>

#include <cmath>

// Carried by QFETCH in data-driven tests.
Q_DECLARE_METATYPE(FixtureRecord)

// Field-by-field comparison so a failure names the field that differs.
inline void sameRecord(const FixtureRecord &actual, const FixtureRecord &expected)
{
    // Each QCOMPARE returns from sameRecord at the first differing field, so later fields go
    // unchecked once one fails.
    QCOMPARE(actual.fixtureName, expected.fixtureName);
    QCOMPARE(actual.judgeResult, expected.judgeResult);
    QCOMPARE(actual.serialNumber, expected.serialNumber);
    QCOMPARE(actual.startTime, expected.startTime);
    QCOMPARE(actual.unitSetting.unit, expected.unitSetting.unit);
    QCOMPARE(actual.unitSetting.rate, expected.unitSetting.rate);
    QCOMPARE(actual.unitSetting.xRange, expected.unitSetting.xRange);
    QCOMPARE(actual.unitSetting.xTickCount, expected.unitSetting.xTickCount);
    QCOMPARE(actual.unitSetting.yRange, expected.unitSetting.yRange);
    QCOMPARE(actual.unitSetting.yTickCount, expected.unitSetting.yTickCount);
    QCOMPARE(actual.params.pressureTarget, expected.params.pressureTarget);
    QCOMPARE(actual.params.pressureMin, expected.params.pressureMin);
    QCOMPARE(actual.params.pressureHoldTime, expected.params.pressureHoldTime);
    QCOMPARE(actual.params.vacuumTarget, expected.params.vacuumTarget);
    QCOMPARE(actual.params.vacuumMin, expected.params.vacuumMin);
    QCOMPARE(actual.params.vacuumHoldTime, expected.params.vacuumHoldTime);
    // NaN (no measured hold) equal to NaN.
    for (const auto &rates : { qMakePair(actual.pressureLeakRate, expected.pressureLeakRate),
             qMakePair(actual.vacuumLeakRate, expected.vacuumLeakRate) })
        QVERIFY2(rates.first == rates.second || (std::isnan(rates.first) && std::isnan(rates.second)),
            qPrintable(QStringLiteral("leak rate %1, expected %2").arg(rates.first).arg(rates.second)));
    // Exact, sample by sample, with NaN (a non-finite sample) equal to NaN.
    QCOMPARE(actual.data.size(), expected.data.size());
    // The sizes were compared first, so indexing expected.data with actual's indices stays in
    // range.
    for (int i = 0; i < actual.data.size(); ++i) {
        const float a = actual.data[i], e = expected.data[i];
        // Plain == treats NaN as unequal to itself, hence the isnan pair; +0.0 and -0.0 still
        // count as equal.
        QVERIFY2(a == e || (std::isnan(a) && std::isnan(e)),
            qPrintable(QStringLiteral("sample %1: %2, expected %3").arg(i).arg(double(a)).arg(double(e))));
    }
}

// Every field of a record read from nothing: empty texts, zeros, two empty
// range texts each, no samples.
inline FixtureRecord emptyRecord()
{
    FixtureRecord r;
    r.params = TestParameters { 0.0, 0.0, 0, 0.0, 0.0, 0 };
    // Two empty strings per range, not empty lists, as a read with no unit gives.
    r.unitSetting.xRange = QStringList { QString(), QString() };
    r.unitSetting.yRange = QStringList { QString(), QString() };
    return r;
}

// A record that differs from emptyRecord() in every field.
inline FixtureRecord fixedRecord()
{
    FixtureRecord r;
    // The name carries a non-ASCII character, so text encoding is part of what differs.
    r.fixtureName = QStringLiteral("Valve-7 \u00d8 12");
    r.judgeResult = QString::fromLatin1(Verdict::Pass);
    r.unitSetting = UnitSetting::psi();
    r.params = TestParameters { 30.0, 28.5, 10, -50.0, -45.5, 5 };
    r.data = { 0.0f, 12.3f, -0.1f, 101.25f };
    return r;
}

// The do/while(false) wrapper makes the macro a single statement that works after an unbraced if;
// its return leaves the calling function, which must return void.
#define COMPARE_RECORD(actual, expected)                                                                     \
    do {                                                                                                     \
        sameRecord(actual, expected);                                                                        \
        if (QTest::currentTestFailed())                                                                      \
            return;                                                                                          \
    } while (false)
