#pragma once

#include "testparameters.h"
#include "unitsetting.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

// Verdict texts a run can end with; an empty text means no verdict.
namespace Verdict
{
inline const char *const Pass = "Test pass";
inline const char *const PressureFail = "Pressure fail";
inline const char *const VacuumFail = "Vacuum fail";
inline const char *const CombinedFail = "Test fail";
inline const char *const Timeout = "Test timeout";
} // namespace Verdict

// The setup and outcome of one fixture as the files store it: samples in kPa,
// one per second of the run, unscaled.
struct FixtureRecord {
    QList<float> data;
    TestParameters params;
    UnitSetting unitSetting;
    QString fixtureName;
    QString judgeResult;
    // Leak rates of the run's pressure and vacuum holds: kPa/s of pressure
    // decay (positive when the held pressure or vacuum falls back toward the
    // surroundings). NaN for a hold that was not measured, and for every
    // record written before leak rates were kept.
    double pressureLeakRate = qQNaN();
    double vacuumLeakRate = qQNaN();
    // The part's serial number as the operator typed or scanned it, and when
    // the run started (UTC). Empty and invalid for a record without a run, and
    // for every record written before they were kept.
    QString serialNumber;
    QDateTime startTime;
};
