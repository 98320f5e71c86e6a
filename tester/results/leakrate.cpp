#include "leakrate.h"

#include <QtMath>

namespace LeakRate
{
HoldPhase measure(const QList<float> &samples, int firstSample, int lastSample, double samplesPerSecond)
{
    HoldPhase hold;
    hold.firstSample = firstSample;
    hold.lastSample = lastSample;
    if (firstSample < 0 || lastSample >= samples.size() || lastSample <= firstSample
        || !(samplesPerSecond > 0.0) || !qIsFinite(samplesPerSecond))
        return hold;

    hold.startPressure = samples.at(firstSample);
    hold.endPressure = samples.at(lastSample);

    // Centre time on the hold so the sums stay small and well conditioned over
    // long holds.
    const int n = lastSample - firstSample + 1;
    const double meanX = (n - 1) / 2.0;
    double meanY = 0.0;
    for (int i = firstSample; i <= lastSample; ++i) {
        const double y = samples.at(i);
        if (!qIsFinite(y))
            return hold;
        meanY += y;
    }
    meanY /= n;

    double sxy = 0.0, sxx = 0.0;
    for (int i = 0; i < n; ++i) {
        const double dx = i - meanX;
        sxy += dx * (double(samples.at(firstSample + i)) - meanY);
        sxx += dx * dx;
    }
    const double slopePerSample = sxy / sxx; // kPa per sample
    const double slope = slopePerSample * samplesPerSecond; // kPa/s

    // A pressure hold leaks when its pressure falls; a vacuum hold (negative
    // pressures) leaks when its pressure rises towards the surroundings.
    double rate = meanY < 0.0 ? slope : -slope;
    if (rate == 0.0)
        rate = 0.0; // no "-0" in reports
    hold.leakRate = rate;
    return hold;
}
} // namespace LeakRate
