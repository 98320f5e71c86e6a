#pragma once

#include "engine/testparameters.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <QtGlobal>

// One hold phase of a run, cut out of the sample list by the controller's
// sample indexes (both inclusive; -1 when the run had no such phase).
//
// leakRate is a decay rate in kPa/s: positive when the magnitude of the held
// pressure falls (a pressure hold losing pressure, or a vacuum hold drifting
// back towards the surroundings), negative when it grows. It is the slope of a
// least-squares line over the hold samples, sign-adjusted for vacuum.
// startPressure and endPressure are the measured first and last hold samples
// (kPa relative to the surroundings, negative for vacuum).
struct HoldPhase {
    int firstSample = -1;
    int lastSample = -1;
    double startPressure = qQNaN();
    double endPressure = qQNaN();
    double leakRate = qQNaN();

    bool isValid() const { return firstSample >= 0 && lastSample >= firstSample && qIsFinite(leakRate); }
    double leakRatePaPerS() const { return leakRate * 1000.0; }
};

// One finished run as the results store keeps it. Samples are kPa, one per
// second, unscaled (as the record files keep them); unit and rate are the
// display unit of the run. sampleCount is the number of samples of the run even
// when samples is left empty (bulk imports, the history table).
struct TestResult {
    QUuid id;
    QDateTime timeUtc;
    // When the run ended; not kept by the store (the start names the run).
    QDateTime endUtc;
    QString host;
    QString port;
    QString fixtureName;
    QString unit;
    // The display unit's rate (UnitSetting::rate). A double, not the int first
    // agreed on: psi's 0.145038 would be stored as 0.
    double rate = 0.0;
    TestParameters params;
    QString mode; // "pressure" | "vacuum" | "combined"
    QString verdict; // the verdict text, "stopped" or "link lost"
    QString serialNumber;
    QString operatorName;
    QList<float> samples;
    int sampleCount = 0;
    HoldPhase pressureHold;
    HoldPhase vacuumHold;
    // Why the curve looked unusual although the limits judged it, e.g.
    // "outside the learned band at 7 s, 3 samples"; empty when it did not.
    // Advice only: the verdict stands.
    QString bandNote;
};

namespace ResultVerdict
{
inline const char *const Stopped = "stopped";
inline const char *const LinkLost = "link lost";
} // namespace ResultVerdict

namespace ResultMode
{
inline const char *const Pressure = "pressure";
inline const char *const Vacuum = "vacuum";
inline const char *const Combined = "combined";
} // namespace ResultMode

Q_DECLARE_METATYPE(TestResult)
