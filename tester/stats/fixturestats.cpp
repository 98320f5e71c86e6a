/*
 * Gathers a fixture's stored runs over a date range into control-chart, capability and yield
 * figures. read runs one query on the store and turns each row into a StatsRun, with leak rates
 * multiplied by 1000 and NULL columns as NaN, then hands the list to compute. compute orders the
 * runs by time, then id, and sorts judged runs into the pressure and vacuum phases by index. It
 * also tallies the excluded verdicts and builds yields by local day and shift through LocalClock
 * and the ShiftPlan. computePhase then charts each phase and limits capability to runs that share
 * the latest run's parameters, and any missing figures end up as sentences in reasons.
 */
#include "fixturestats.h"

#include "resultstore.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <limits>

namespace LeakLimit
{
double pressure(const TestParameters &p)
{
    if (p.pressureHoldTime <= 0 || !qIsFinite(p.pressureTarget) || !qIsFinite(p.pressureMin))
        return qQNaN();
    // The hold may lose target minus minimum over its hold time; e.g. target 300, minimum 290 and
    // hold time 10 give 10 / 10 * 1000 = 1000. A difference of zero or less gives NaN, as does a
    // non-positive hold time.
    const double limit = (p.pressureTarget - p.pressureMin) / p.pressureHoldTime * 1000.0;
    return limit > 0 ? limit : qQNaN();
}

double vacuum(const TestParameters &p)
{
    if (p.vacuumHoldTime <= 0 || !qIsFinite(p.vacuumTarget) || !qIsFinite(p.vacuumMin))
        return qQNaN();
    // Magnitudes let the same formula serve negative vacuum values: target -80, minimum -70 and
    // hold time 20 give (80 - 70) / 20 * 1000 = 500.
    const double limit = (std::fabs(p.vacuumTarget) - std::fabs(p.vacuumMin)) / p.vacuumHoldTime * 1000.0;
    return limit > 0 ? limit : qQNaN();
}
} // namespace LeakLimit

namespace
{
const QLatin1String kPass("Test pass");
const QLatin1String kTimeout("Test timeout");

// Only these four verdicts count as judged; time-outs, stopped and link-lost runs, and any other
// verdict text are not.
bool isJudged(const QString &verdict)
{
    return verdict == kPass || verdict == QLatin1String("Pressure fail")
        || verdict == QLatin1String("Vacuum fail") || verdict == QLatin1String("Test fail");
}

bool samePressure(const TestParameters &a, const TestParameters &b)
{
    return a.pressureTarget == b.pressureTarget && a.pressureMin == b.pressureMin
        && a.pressureHoldTime == b.pressureHoldTime;
}

bool sameVacuum(const TestParameters &a, const TestParameters &b)
{
    return a.vacuumTarget == b.vacuumTarget && a.vacuumMin == b.vacuumMin
        && a.vacuumHoldTime == b.vacuumHoldTime;
}

// Chart, rules and capability of one phase; marks in leftOut the runs the
// capability left out.
void computePhase(const QVector<StatsRun> &runs, bool vacuum, PhaseStats *phase, QVector<bool> *leftOut)
{
    // The chart and rule checks cover every charted point, whatever its parameters; only the
    // capability below is limited to runs that match the latest one.
    phase->chart = ControlChart::figures(phase->values);
    phase->violations = ControlChart::violations(phase->values, phase->chart);
    if (phase->isEmpty())
        return;
    // phase->runs is in run order, so its last entry is the most recent charted run, and its
    // parameters are the ones capability is judged under.
    const TestParameters &latest = runs.at(phase->runs.last()).params;
    QVector<double> current;
    current.reserve(phase->values.size());
    for (int i = 0; i < phase->runs.size(); ++i) {
        const int r = phase->runs.at(i);
        const TestParameters &p = runs.at(r).params;
        if (vacuum ? sameVacuum(p, latest) : samePressure(p, latest)) {
            current.append(phase->values.at(i));
        } else {
            // leftOut is shared by both phases and indexed by run, so a run left out of both
            // phases counts once in otherParameters, while phase->leftOut counts within its own
            // phase.
            ++phase->leftOut;
            (*leftOut)[r] = true;
        }
    }
    phase->capabilityN = current.size();
    // The upper limit comes from the same latest parameters that current was filtered by.
    phase->capability
        = ControlChart::capability(current, vacuum ? LeakLimit::vacuum(latest) : LeakLimit::pressure(latest));
}

// Local date and time of day of many run times. Asking the system costs a
// look at its zone file each time, so it is asked twice a UTC day: where the
// offset is the same at both ends (all days but those the clocks change on),
// it holds for the whole day.
class LocalClock
{
public:
    QDateTime local(qint64 utcMs)
    {
        // Floor division puts times before the epoch on the day they fall in: utcMs -1 gives (-1 -
        // 86400000 + 1) / 86400000 = -1, not 0.
        const qint64 day = utcMs >= 0 ? utcMs / kDayMs : (utcMs - kDayMs + 1) / kDayMs;
        // m_day starts at the lowest qint64, which no real day equals, so the first call always
        // looks up the offsets.
        if (day != m_day) {
            m_day = day;
            m_offsetMs = offsetMs(day * kDayMs);
            // Comparing the offsets at the first and last millisecond of the UTC day tells whether
            // a clock change falls within it; such a day goes through the full zone lookup for
            // every time.
            m_changes = offsetMs(day * kDayMs + kDayMs - 1) != m_offsetMs;
        }
        if (m_changes)
            return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::LocalTime);
        // Adding the offset and building the time in UTC gives a QDateTime whose date() and time()
        // read as the local clock would, though its spec is UTC; compute uses only those two
        // fields.
        return QDateTime::fromMSecsSinceEpoch(utcMs + m_offsetMs, Qt::UTC);
    }

private:
    static constexpr qint64 kDayMs = 24 * 3600 * 1000;
    static qint64 offsetMs(qint64 utcMs)
    {
        return qint64(QDateTime::fromMSecsSinceEpoch(utcMs, Qt::LocalTime).offsetFromUtc()) * 1000;
    }
    qint64 m_day = std::numeric_limits<qint64>::min();
    qint64 m_offsetMs = 0;
    bool m_changes = false;
};

QString phaseReasons(const char *name, const PhaseStats &phase)
{
    // Fewer than two values is checked first, so its sentence stands in for any capability reason
    // the figures might also carry.
    if (phase.values.size() < 2)
        return QStringLiteral("fewer than 2 judged runs with a %1 leak rate").arg(QLatin1String(name));
    if (!phase.capability.reason.isEmpty())
        return QStringLiteral("%1 capability: %2").arg(QLatin1String(name), phase.capability.reason);
    return QString();
}
} // namespace

FixtureStats FixtureStats::compute(const QString &fixture, const QDate &from, const QDate &to,
    QVector<StatsRun> runs, const ShiftPlan &shifts)
{
    FixtureStats s;
    s.fixture = fixture;
    s.from = from;
    s.to = to;
    // Ties in time are broken by id, so the order is the same however the runs arrived; the
    // is_sorted check skips the sort when they already come in order.
    const auto runOrder = [](const StatsRun &a, const StatsRun &b) {
        return a.timeMs != b.timeMs ? a.timeMs < b.timeMs : a.id < b.id;
    };
    if (!std::is_sorted(runs.cbegin(), runs.cend(), runOrder))
        std::stable_sort(runs.begin(), runs.end(), runOrder);
    s.runs = std::move(runs);

    QMap<QDate, YieldRow> days;
    QMap<ShiftPlan::Shift, YieldRow> shiftRows;
    QHash<QString, bool> lastPassed; // by part
    LocalClock clock;
    lastPassed.reserve(s.runs.size());
    for (int i = 0; i < s.runs.size(); ++i) {
        const StatsRun &r = s.runs.at(i);
        const bool judged = isJudged(r.verdict);
        // A judged run can chart in both phases, in one, or in none; noLeakRate counts only the
        // runs with neither rate.
        if (judged) {
            const bool p = qIsFinite(r.pressureRate), v = qIsFinite(r.vacuumRate);
            if (!p && !v)
                ++s.excluded.noLeakRate;
            if (p) {
                // i indexes s.runs after sorting, which is why the sort and the move come before
                // this loop.
                s.pressure.runs.append(i);
                s.pressure.values.append(r.pressureRate);
            }
            if (v) {
                s.vacuum.runs.append(i);
                s.vacuum.values.append(r.vacuumRate);
            }
        } else if (r.verdict == kTimeout) {
            ++s.excluded.timeout;
        } else if (r.verdict == QLatin1String("stopped")) {
            ++s.excluded.stopped;
        } else if (r.verdict == QLatin1String("link lost")) {
            ++s.excluded.linkLost;
        }
        // Stopped and link-lost runs and unknown verdicts leave the yields untouched; a time-out
        // goes on and counts as a failure, because passed is true only for "Test pass".
        if (!judged && r.verdict != kTimeout)
            continue;

        // Yields: a time-out fails its part.
        const bool passed = r.verdict == kPass;
        // Date and time of day as the line's clocks showed them.
        const QDateTime local = clock.local(r.timeMs);
        const ShiftPlan::Shift shift = shifts.shiftOf(local);
        // operator[] inserts an empty row for a new day or shift, and QMap keeps its keys in
        // order, which gives byDay and byShift their date and shift order.
        YieldRow &day = days[local.date()];
        YieldRow &inShift = shiftRows[shift];
        for (YieldRow *row : { &day, &inShift }) {
            ++row->runs;
            row->passes += passed ? 1 : 0;
        }
        // A run without a serial is a part of its own, keyed by its id; the leading control
        // character keeps such a key apart from a serial with the same text.
        const QString part = r.serial.isEmpty() ? QStringLiteral("\x01") + r.id : r.serial;
        auto known = lastPassed.find(part);
        // A part's first run seen is its earliest, since runs are in order, and it decides the
        // first pass and the period the part counts in. E.g. a part that fails on Monday and
        // passes on Tuesday gives one part, no first pass and one final pass, and Tuesday gains a
        // run and a pass but no part.
        if (known == lastPassed.end()) {
            lastPassed.insert(part, passed);
            ++s.parts;
            for (YieldRow *row : { &day, &inShift }) {
                ++row->parts;
                row->firstPasses += passed ? 1 : 0;
            }
            s.firstPasses += passed ? 1 : 0;
        } else {
            known.value() = passed;
        }
    }
    // After the loop each entry holds the part's latest verdict, so this counts the parts whose
    // last run passed.
    for (bool passed : qAsConst(lastPassed))
        s.finalPasses += passed ? 1 : 0;
    for (auto it = days.begin(); it != days.end(); ++it) {
        it->date = it.key();
        s.byDay.append(*it);
    }
    for (auto it = shiftRows.begin(); it != shiftRows.end(); ++it) {
        // Inside the maps the rows carry their date and shift only as keys, so both are copied
        // into the rows here.
        it->date = it.key().date;
        it->shift = it.key().name();
        s.byShift.append(*it);
    }

    QVector<bool> leftOut(s.runs.size(), false);
    computePhase(s.runs, false, &s.pressure, &leftOut);
    computePhase(s.runs, true, &s.vacuum, &leftOut);
    s.excluded.otherParameters = int(std::count(leftOut.cbegin(), leftOut.cend(), true));

    if (s.runs.isEmpty())
        s.reasons << QStringLiteral("no runs of %1 in the range").arg(fixture);
    else if (s.parts == 0)
        s.reasons << QStringLiteral("no judged runs or time-outs in the range");
    // A fixture without a pressure phase is charted on its vacuum alone.
    if (!s.runs.isEmpty() && (!s.pressure.isEmpty() || s.vacuum.isEmpty()))
        s.reasons << phaseReasons("pressure", s.pressure);
    // The pressure sentence above is skipped only when there is vacuum data but no pressure data;
    // with neither, the pressure sentence about fewer than 2 runs is the one given.
    if (!s.vacuum.isEmpty())
        s.reasons << phaseReasons("vacuum", s.vacuum);
    // phaseReasons returns an empty string when a phase's figures are complete; these are dropped
    // so that reasons stays empty when nothing is missing.
    s.reasons.removeAll(QString());
    return s;
}

bool FixtureStats::read(ResultStore &store, const QString &fixture, const QDate &from, const QDate &to,
    const ShiftPlan &shifts, FixtureStats *stats, QString *error)
{
    ResultFilter filter;
    filter.fixture = fixture;
    filter.from = from;
    filter.to = to;
    const ResultSelect select = store.statisticsSelect(filter);
    QSqlQuery q(store.database());
    q.setForwardOnly(true);
    auto failed = [&] {
        if (error)
            *error = q.lastError().text().trimmed();
        return false;
    };
    if (!q.prepare(select.sql))
        return failed();
    // The binds are positional, in the order the select lists them.
    for (const QVariant &v : select.binds)
        q.addBindValue(v);
    if (!q.exec())
        return failed();
    QVector<StatsRun> runs;
    // NULL columns become NaN rather than 0, so later qIsFinite checks treat a missing rate or
    // target as absent.
    auto number = [&q](int column) {
        const QVariant v = q.value(column);
        return v.isNull() ? qQNaN() : v.toDouble();
    };
    using C = ResultStore::StatisticsColumn;
    while (q.next()) {
        StatsRun r;
        r.id = q.value(C::StatId).toString();
        r.timeMs = q.value(C::StatTime).toLongLong();
        r.serial = q.value(C::StatSerial).toString();
        r.verdict = q.value(C::StatVerdict).toString();
        // Multiplying keeps NaN as NaN, so a run without a rate stays out of that phase.
        r.pressureRate = number(C::StatPressureLeakRate) * 1000.0;
        r.vacuumRate = number(C::StatVacuumLeakRate) * 1000.0;
        r.params.pressureTarget = number(C::StatPressureTarget);
        r.params.pressureMin = number(C::StatPressureMin);
        // A NULL hold time reads as 0, which makes LeakLimit return NaN for that phase.
        r.params.pressureHoldTime = q.value(C::StatPressureHoldTime).toInt();
        r.params.vacuumTarget = number(C::StatVacuumTarget);
        r.params.vacuumMin = number(C::StatVacuumMin);
        r.params.vacuumHoldTime = q.value(C::StatVacuumHoldTime).toInt();
        runs.append(r);
    }
    // An error raised while stepping through the rows shows only after next() returns false, so it
    // is checked here before anything is computed.
    if (q.lastError().isValid())
        return failed();
    *stats = compute(fixture, from, to, std::move(runs), shifts);
    if (stats->runs.isEmpty() && !store.fixtures().contains(fixture)) {
        // With no runs, compute adds exactly one sentence, "no runs of ... in the range", and
        // skips both phase reasons, so removeFirst takes out just that sentence.
        stats->reasons.removeFirst();
        stats->reasons.prepend(QStringLiteral("no runs of a fixture named %1 are stored").arg(fixture));
    }
    return true;
}
