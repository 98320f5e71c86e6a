#pragma once

#include "controlchart.h"
#include "shiftplan.h"

#include "engine/testparameters.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

class ResultStore;

// One stored run as the statistics read it: no samples, leak rates in Pa/s.
struct StatsRun {
    QString id;
    qint64 timeMs = 0; // UTC, msecs since the epoch
    QString serial;
    QString verdict;
    double pressureRate = qQNaN(); // Pa/s, NaN when the run had no pressure leak rate
    double vacuumRate = qQNaN();
    TestParameters params;
};

// The charted runs of one hold phase and what is computed from them.
struct PhaseStats {
    QVector<int> runs; // index into FixtureStats::runs of each charted point, in run order
    QVector<double> values; // their leak rates, Pa/s
    ControlChart::Figures chart; // over every charted point
    QVector<ControlChart::Violation> violations; // index counts the charted points
    // Over the charted runs with the most recent one's parameters for this
    // phase only (its own mean, moving ranges, sigmas and n).
    ControlChart::Capability capability;
    int capabilityN = 0;
    int leftOut = 0; // charted runs with other parameters

    bool isEmpty() const { return values.isEmpty(); }
};

// Runs and parts of one day or shift. A part is a serial number; a run
// without one is a part of its own. A part counts in the period of its first
// judged run or time-out.
struct YieldRow {
    QDate date;
    QString shift; // "HH:mm" of its start; empty in the rows by day
    int runs = 0; // judged runs and time-outs
    int passes = 0;
    int parts = 0; // parts first tested in this period
    int firstPasses = 0; // of them, passed on that first run
    double firstPassYield() const { return parts > 0 ? double(firstPasses) / parts : qQNaN(); }
};

// The figures of one fixture over a date range, as the History's statistics
// and `tester --stats` show them. Which runs count:
// - charted: judged runs ("Test pass", "Pressure fail", "Vacuum fail",
//   "Test fail") with a leak rate for the phase, in run order (time, then id);
// - excluded (counted, not charted): time-outs, stopped runs, runs whose link
//   was lost, and judged runs with no leak rate at all;
// - yields: judged runs and time-outs (a time-out fails its part).
// The verdict and serial filters of the History do not apply.
struct FixtureStats {
    QString fixture;
    QDate from, to; // local calendar days, both included; invalid: open
    QVector<StatsRun> runs; // every run read, in run order

    struct Excluded {
        int timeout = 0, stopped = 0, linkLost = 0, noLeakRate = 0;
        // Charted runs left out of a phase's capability for having other
        // parameter values than that phase's most recent run.
        int otherParameters = 0;
    } excluded;

    PhaseStats pressure, vacuum;

    int parts = 0, firstPasses = 0, finalPasses = 0;
    double firstPassYield() const { return parts > 0 ? double(firstPasses) / parts : qQNaN(); }
    double finalYield() const { return parts > 0 ? double(finalPasses) / parts : qQNaN(); }
    QVector<YieldRow> byDay, byShift; // in date (and shift) order

    // Why figures are missing, one sentence each; empty when none is.
    QStringList reasons;
    QString reason() const { return reasons.join(QStringLiteral("; ")); }

    // runs in any order; they are put in run order first.
    static FixtureStats compute(const QString &fixture, const QDate &from, const QDate &to,
        QVector<StatsRun> runs, const ShiftPlan &shifts = ShiftPlan());

    // Reads the fixture's runs of the range from an open store in one query
    // and computes; false with the store's error when the query fails. A
    // fixture with no runs at all gives empty figures and says so in reasons.
    static bool read(ResultStore &store, const QString &fixture, const QDate &from, const QDate &to,
        const ShiftPlan &shifts, FixtureStats *stats, QString *error = nullptr);
};

// The upper limit a leak rate must stay below to pass: what the hold may lose
// in its time, (target - minimum) / hold time, in Pa/s; for vacuum the same
// with magnitudes. NaN when the template gives none.
namespace LeakLimit
{
double pressure(const TestParameters &p);
double vacuum(const TestParameters &p);
} // namespace LeakLimit
