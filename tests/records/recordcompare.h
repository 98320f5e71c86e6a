#pragma once

#include "engine/fixturerecord.h"

#include <QMetaType>
#include <QTest>

// Carried by QFETCH in data-driven tests.
Q_DECLARE_METATYPE(FixtureRecord)

// Field-by-field comparison so a failure names the field that differs.
inline void sameRecord(const FixtureRecord &actual, const FixtureRecord &expected)
{
    QCOMPARE(actual.fixtureName, expected.fixtureName);
    QCOMPARE(actual.judgeResult, expected.judgeResult);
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
    QCOMPARE(actual.data, expected.data);
}

// Every field of a record read from nothing: empty texts, zeros, two empty
// range texts each, no samples.
inline FixtureRecord emptyRecord()
{
    FixtureRecord r;
    r.params = TestParameters { 0.0, 0.0, 0, 0.0, 0.0, 0 };
    r.unitSetting.xRange = QStringList { QString(), QString() };
    r.unitSetting.yRange = QStringList { QString(), QString() };
    return r;
}

// A record that differs from emptyRecord() in every field.
inline FixtureRecord fixedRecord()
{
    FixtureRecord r;
    r.fixtureName = QStringLiteral("Valve-7 \u00d8 12");
    r.judgeResult = QString::fromLatin1(Verdict::Pass);
    r.unitSetting = UnitSetting::psi();
    r.params = TestParameters { 30.0, 28.5, 10, -50.0, -45.5, 5 };
    r.data = { 0.0f, 12.3f, -0.1f, 101.25f };
    return r;
}

#define COMPARE_RECORD(actual, expected)                                                                     \
    do {                                                                                                     \
        sameRecord(actual, expected);                                                                        \
        if (QTest::currentTestFailed())                                                                      \
            return;                                                                                          \
    } while (false)
