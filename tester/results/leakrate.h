#pragma once

#include "testresult.h"

#include <QList>

namespace LeakRate
{
// Fits a least-squares line over samples[firstSample..lastSample] (both
// inclusive) taken samplesPerSecond apart and returns the hold phase with its
// start and end pressure and its decay rate (sign as documented on HoldPhase).
// Fewer than two samples in range, indexes outside the list or a rate that is
// not positive give a phase whose leakRate is NaN (isValid() false); the
// indexes are kept as given so the caller can still see where the hold was.
HoldPhase measure(const QList<float> &samples, int firstSample, int lastSample, double samplesPerSecond);
// The same over samples taken at the given times (seconds, one per sample,
// rising): a hold with ticks that brought no reading has gaps, and its line is
// fitted against the time each reading was taken.
HoldPhase measure(const QList<float> &samples, const QList<double> &seconds, int firstSample, int lastSample);
} // namespace LeakRate
