#include "pressuremodel.h"

#include <algorithm>
#include <cmath>

void PressureModel::setSettings(double now, const Settings &settings)
{
    // Re-anchor the running segment so a changed leak rate or pump time applies from now on.
    const double p = pressureAt(now);
    const Phase phase = phaseAt(now);
    settings_ = settings;
    settings_.pumpSeconds = std::max(0.0, settings_.pumpSeconds);
    settings_.leakRate = std::fabs(settings_.leakRate);
    settings_.margin = std::fabs(settings_.margin);
    settings_.lateLeakRate = std::fabs(settings_.lateLeakRate);
    settings_.lateLeakAfter = std::max(0.0, settings_.lateLeakAfter);
    settings_.creepRate = std::fabs(settings_.creepRate);
    if (phase == Phase::Pumping) {
        pump(now, target_, vacuum_); // the curve restarts from the present pressure
    } else if (phase == Phase::Holding) {
        t0_ = now;
        p0_ = p;
    }
}

void PressureModel::pump(double now, double target, bool vacuum)
{
    const double p = pressureAt(now);
    phase_ = Phase::Pumping;
    t0_ = now;
    p0_ = p;
    target_ = target;
    vacuum_ = vacuum;
    const double dir = vacuum ? -1.0 : 1.0;
    const double T = settings_.pumpSeconds;

    if (settings_.grossLeak) {
        // The leak eats the pump's flow: level off 60 % of the way there.
        aim_ = p + 0.6 * (target - p);
        tau_ = std::max(T, 0.3) / 3.0;
        return;
    }
    const double beyond = settings_.margin + std::max(0.05 * std::fabs(target), 0.5);
    aim_ = target + dir * beyond;
    const double reachAt = target + dir * settings_.margin; // where the curve is after T
    const double gapStart = (aim_ - p) * dir; // > 0 while short of the aim
    const double gapEnd = (aim_ - reachAt) * dir; // = beyond - margin > 0
    if (T <= 0.0) {
        p0_ = aim_; // no pump time: there at once
        tau_ = 1.0;
    } else if (gapStart > gapEnd) {
        tau_ = T / std::log(gapStart / gapEnd);
    } else {
        // Already past the target: settle toward the aim without hurry.
        tau_ = T / 3.0;
        if (gapStart < 0.0)
            aim_ = p; // a pump does not pull the fixture back from beyond its aim
    }
}

void PressureModel::hold(double now)
{
    p0_ = pressureAt(now);
    t0_ = now;
    holdStart_ = now;
    phase_ = Phase::Holding;
}

double PressureModel::lateLeakSeconds(double now) const
{
    return std::max(0.0, now - holdStart_ - settings_.lateLeakAfter);
}

void PressureModel::vent(double now)
{
    p0_ = pressureAt(now);
    t0_ = now;
    phase_ = Phase::Venting;
}

void PressureModel::reset()
{
    phase_ = Phase::Idle;
    p0_ = 0.0;
    t0_ = 0.0;
}

double PressureModel::pressureAt(double now) const
{
    const double t = std::max(0.0, now - t0_);
    switch (phase_) {
    case Phase::Idle:
        return 0.0;
    case Phase::Pumping:
        return aim_ + (p0_ - aim_) * std::exp(-t / tau_);
    case Phase::Holding: {
        const double rate
            = settings_.grossLeak ? std::max(settings_.leakRate, GrossLeakRate) : settings_.leakRate;
        // The late leak's share since the segment began (setSettings re-anchors it).
        const double late = settings_.lateLeakRate * (lateLeakSeconds(t0_ + t) - lateLeakSeconds(t0_));
        const double magnitude = std::max(0.0, std::fabs(p0_) - (rate - settings_.creepRate) * t - late);
        return p0_ < 0.0 ? -magnitude : magnitude;
    }
    case Phase::Venting: {
        const double p = p0_ * std::exp(-t / VentTau);
        return std::fabs(p) < VentFloor ? 0.0 : p;
    }
    }
    return 0.0;
}

PressureModel::Phase PressureModel::phaseAt(double now) const
{
    if (phase_ == Phase::Venting && pressureAt(now) == 0.0)
        return Phase::Idle;
    return phase_;
}
