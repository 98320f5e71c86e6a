#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>

// Individuals and moving-range chart of one series in run order, its rule
// checks, and the capability of a series against an upper limit. Figures that
// cannot be computed are NaN.
namespace ControlChart
{
// d2 and D4 for moving ranges of two points, to the digits the chart states.
constexpr double D2 = 1.128;
constexpr double D4 = 3.267;

struct Figures {
    int n = 0;
    double mean = qQNaN();
    double mrBar = qQNaN(); // mean of |x[i] - x[i-1]|, n >= 2
    double sigmaWithin = qQNaN(); // mrBar / D2
    double sigmaOverall = qQNaN(); // sample standard deviation (n - 1)
    double ucl = qQNaN(); // mean + 3 sigmaWithin
    double lcl = qQNaN(); // mean - 3 sigmaWithin
    double mrUcl = qQNaN(); // D4 mrBar
};

Figures figures(const QVector<double> &x);

// One rule broken, at the point (index into the series) that completes it.
//   1 a point beyond the control limits;
//   2 nine points in a row on one side of the centre line (a point on the
//     line ends the row);
//   3 six points in a row each higher than the one before it (or each lower):
//     six rises, so seven points; a repeated value ends the row;
//   4 fourteen points in a row alternating up and down (their thirteen steps
//     alternate; a repeated value ends the row).
// A row that goes on is reported again at each further point.
struct Violation {
    int rule = 0;
    int index = -1;
    bool operator==(const Violation &o) const { return rule == o.rule && index == o.index; }
};

// In order of index, then rule. Nothing when the limits cannot be computed
// (fewer than two points); rules 1 and 2 need the limits and centre line,
// rules 3 and 4 only the series.
QVector<Violation> violations(const QVector<double> &x, const Figures &f);

constexpr int RunOnOneSide = 9;
constexpr int RisesInARow = 6;
constexpr int AlternatingPoints = 14;

// Capability against an upper limit only (a leak rate has no lower limit that
// fails a part): Cpk = (usl - mean) / (3 sigmaWithin), Ppk the same with the
// overall standard deviation, and the one-sided 95 % lower confidence bound
//   Cpk - 1.645 sqrt(1 / (9n) + Cpk^2 / (2 (n - 1))).
// Each is NaN with a reason when it cannot be computed.
struct Capability {
    Figures figures; // of the series the capability was computed over
    double usl = qQNaN();
    double cpk = qQNaN();
    double ppk = qQNaN();
    double cpkLower95 = qQNaN();
    QString reason; // empty when all three were computed
};

Capability capability(const QVector<double> &x, double usl);

// Counts of the series in equal bins from first to first + width * count:
// about the square root of n bins (5 to 50), over the values' range widened
// to take in the limit when it is given and within twice that range. One bin
// when all values are equal; nothing for an empty series.
struct Histogram {
    double first = 0, width = 0;
    QVector<int> counts;
};
Histogram histogram(const QVector<double> &x, double usl = qQNaN());
} // namespace ControlChart
