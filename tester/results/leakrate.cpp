#include "leakrate.h"

#include <QtMath>

namespace LeakRate
{
namespace
{
// Fits over samples[first..last] against time(i) in seconds; the caller has
// checked the range.
template <typename Time>
HoldPhase fit(const QList<float> &samples, int firstSample, int lastSample, Time time)
{
    HoldPhase hold;
    hold.firstSample = firstSample;
    hold.lastSample = lastSample;
    hold.startPressure = samples.at(firstSample);
    hold.endPressure = samples.at(lastSample);

    // Centre time and pressure on the hold so the sums stay small and well
    // conditioned over long holds.
    const int n = lastSample - firstSample + 1;
    double meanX = 0.0, meanY = 0.0;
    for (int i = firstSample; i <= lastSample; ++i) {
        const double y = samples.at(i);
        const double x = time(i);
        if (!qIsFinite(y) || !qIsFinite(x))
            return hold;
        meanX += x;
        meanY += y;
    }
    meanX /= n;
    meanY /= n;

    double sxy = 0.0, sxx = 0.0;
    for (int i = firstSample; i <= lastSample; ++i) {
        const double dx = time(i) - meanX;
        sxy += dx * (double(samples.at(i)) - meanY);
        sxx += dx * dx;
    }
    if (!(sxx > 0.0))
        return hold; // every reading at one instant: no slope
    const double slope = sxy / sxx; // kPa/s

    // A pressure hold leaks when its pressure falls; a vacuum hold (negative
    // pressures) leaks when its pressure rises towards the surroundings.
    double rate = meanY < 0.0 ? slope : -slope;
    if (rate == 0.0)
        rate = 0.0; // no "-0" in reports
    hold.leakRate = rate;
    return hold;
}

bool inRange(int size, int firstSample, int lastSample)
{
    return firstSample >= 0 && lastSample < size && lastSample > firstSample;
}
} // namespace

HoldPhase measure(const QList<float> &samples, int firstSample, int lastSample, double samplesPerSecond)
{
    if (!inRange(samples.size(), firstSample, lastSample) || !(samplesPerSecond > 0.0)
        || !qIsFinite(samplesPerSecond)) {
        HoldPhase hold;
        hold.firstSample = firstSample;
        hold.lastSample = lastSample;
        return hold;
    }
    return fit(samples, firstSample, lastSample, [&](int i) { return i / samplesPerSecond; });
}

HoldPhase measure(const QList<float> &samples, const QList<double> &seconds, int firstSample, int lastSample)
{
    if (!inRange(samples.size(), firstSample, lastSample) || seconds.size() != samples.size()) {
        HoldPhase hold;
        hold.firstSample = firstSample;
        hold.lastSample = lastSample;
        return hold;
    }
    return fit(samples, firstSample, lastSample, [&](int i) { return seconds.at(i); });
}
} // namespace LeakRate
