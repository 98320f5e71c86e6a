#include "parameterrules.h"

#include <QtGlobal>

#include <cmath>

namespace
{

bool clampValue(double &value, double low, double high)
{
    const double before = value;
    if (!std::isfinite(value))
        value = 0.0;
    value = qBound(low, value, high);
    // NaN compares unequal to itself, so a replaced NaN counts as a change.
    return !(value == before);
}

bool clampSeconds(int &value)
{
    const int before = value;
    value = qBound(ParameterRules::MinHoldTime, value, ParameterRules::MaxHoldTime);
    return value != before;
}

} // namespace

namespace ParameterRules
{

void applyEditingRules(TestParameters &params)
{
    // Flipped only when positive, so a zero stays 0 and is not written as "-0".
    if (params.vacuumTarget > 0.0)
        params.vacuumTarget = -params.vacuumTarget;
    if (params.vacuumMin > 0.0)
        params.vacuumMin = -params.vacuumMin;
    if (params.pressureMin > params.pressureTarget)
        params.pressureMin = params.pressureTarget;
    if (params.vacuumTarget > params.vacuumMin)
        params.vacuumMin = params.vacuumTarget;
}

bool clampToLimits(TestParameters &params, double limit)
{
    bool changed = false;
    changed |= clampValue(params.pressureTarget, 0.0, limit);
    changed |= clampValue(params.pressureMin, 0.0, limit);
    changed |= clampValue(params.vacuumTarget, -limit, limit);
    changed |= clampValue(params.vacuumMin, -limit, limit);
    changed |= clampSeconds(params.pressureHoldTime);
    changed |= clampSeconds(params.vacuumHoldTime);
    return changed;
}

} // namespace ParameterRules
