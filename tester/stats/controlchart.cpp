/*
 * Computes an individuals and moving-range chart of a series in run order, checks it against four
 * run rules, and derives capability against an upper limit and a histogram. figures supplies the
 * mean, mean moving range and both sigmas that violations and capability build on; capability
 * calls figures itself on the same series.
 */
#include "controlchart.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace ControlChart
{
namespace
{
int sign(double v)
{
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}
} // namespace

Figures figures(const QVector<double> &x)
{
    Figures f;
    f.n = x.size();
    if (f.n == 0)
        return f;
    double sum = 0;
    for (double v : x)
        sum += v;
    f.mean = sum / f.n;
    // One value has a mean but no moving range or spread; every other figure stays NaN.
    if (f.n < 2)
        return f;
    double ranges = 0;
    double squares = 0;
    for (int i = 0; i < f.n; ++i) {
        if (i > 0)
            ranges += std::fabs(x.at(i) - x.at(i - 1));
        squares += (x.at(i) - f.mean) * (x.at(i) - f.mean);
    }
    // Example 1, 3, 2: ranges 2 and 1, mrBar 1.5, sigmaWithin 1.5 / 1.128 ≈ 1.33, mean 2, so the
    // limits are 2 ± 3.99.
    f.mrBar = ranges / (f.n - 1);
    f.sigmaWithin = f.mrBar / D2;
    f.sigmaOverall = std::sqrt(squares / (f.n - 1));
    f.ucl = f.mean + 3 * f.sigmaWithin;
    f.lcl = f.mean - 3 * f.sigmaWithin;
    f.mrUcl = D4 * f.mrBar;
    return f;
}

QVector<Violation> violations(const QVector<double> &x, const Figures &f)
{
    QVector<Violation> found;
    if (x.size() < 2 || !qIsFinite(f.ucl))
        return found;
    // A point this close to the centre line is on it: the mean of values
    // that straddle it evenly may miss it by a rounding step.
    const double onLine = 1e-12 * std::max(1.0, std::fabs(f.mean));
    int side = 0, sideRun = 0; // points in a row on one side
    int rises = 0, falls = 0; // steps in a row up, down
    int alternating = 0; // steps in a row, each turning the previous one round
    int lastStep = 0;
    for (int i = 0; i < x.size(); ++i) {
        const double v = x.at(i);
        if (v > f.ucl || v < f.lcl)
            found.append({ 1, i });

        const double off = v - f.mean;
        const int s = std::fabs(off) <= onLine ? 0 : sign(off);
        // A point on the line gives s = 0 and ends the row; nine points in a row above it make
        // sideRun 9, and rule 2 fires there and at each further point.
        sideRun = s == 0 ? 0 : s == side ? sideRun + 1 : 1;
        side = s;
        if (sideRun >= RunOnOneSide)
            found.append({ 2, i });

        if (i == 0)
            continue;
        const int step = sign(v - x.at(i - 1));
        // A repeated value gives step 0, which resets both counts.
        rises = step > 0 ? rises + 1 : 0;
        falls = step < 0 ? falls + 1 : 0;
        if (rises >= RisesInARow || falls >= RisesInARow)
            found.append({ 3, i });

        // The first nonzero step counts 1 and each turning step adds one, so fourteen alternating
        // points (thirteen steps) make 13, and alternating + 1 reaches 14.
        alternating = step == 0 ? 0 : (lastStep != 0 && step == -lastStep) ? alternating + 1 : 1;
        lastStep = step;
        if (alternating + 1 >= AlternatingPoints)
            found.append({ 4, i });
    }
    return found;
}

Capability capability(const QVector<double> &x, double usl)
{
    Capability c;
    c.figures = figures(x);
    c.usl = usl;
    const Figures &f = c.figures;
    if (!qIsFinite(usl) || usl <= 0) {
        c.reason
            = QStringLiteral("no upper limit: the template's minimum is not below its target, or its hold "
                             "time is 0");
        c.usl = qQNaN();
        return c;
    }
    if (f.n < 2) {
        c.reason = QStringLiteral("fewer than 2 runs with the current parameters");
        return c;
    }
    // With zero spread the division is skipped and cpk stays NaN, which selects the reason below.
    if (f.sigmaWithin > 0) {
        c.cpk = (usl - f.mean) / (3 * f.sigmaWithin);
        c.cpkLower95 = c.cpk - 1.645 * std::sqrt(1.0 / (9.0 * f.n) + c.cpk * c.cpk / (2.0 * (f.n - 1)));
    }
    if (f.sigmaOverall > 0)
        c.ppk = (usl - f.mean) / (3 * f.sigmaOverall);
    if (!qIsFinite(c.cpk) || !qIsFinite(c.ppk))
        c.reason = QStringLiteral("every run with the current parameters has the same leak rate (sigma = 0)");
    return c;
}
Histogram histogram(const QVector<double> &x, double usl)
{
    Histogram h;
    if (x.isEmpty())
        return h;
    const auto range = std::minmax_element(x.cbegin(), x.cend());
    double low = *range.first, high = *range.second;
    // The limit shows beside the values unless it is far off them.
    if (qIsFinite(usl) && usl > high && usl - low <= 2 * (high - low))
        high = usl;
    if (qIsFinite(usl) && usl < low && high - usl <= 2 * (high - low))
        low = usl;
    // 30 values give ceil(√30) = 6 bins; up to 25 values get 5, and all-equal values one bin of
    // width 1.
    const int bins = high > low ? qBound(5, int(std::ceil(std::sqrt(double(x.size())))), 50) : 1;
    h.first = low;
    h.width = high > low ? (high - low) / bins : 1.0;
    h.counts.fill(0, bins);
    for (double v : x)
        ++h.counts[qBound(0, int((v - low) / h.width), bins - 1)];
    if (bins == 1)
        h.first = low - h.width / 2;
    return h;
}
} // namespace ControlChart
