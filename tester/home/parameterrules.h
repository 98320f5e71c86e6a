#pragma once

#include "engine/testparameters.h"

// The rules the editor keeps between the six values, also applied to values
// that did not come through the editor (files, older templates), so the
// instrument never receives a setup the editor would refuse.
namespace ParameterRules
{

// Vacuum values are never positive; a minimum never lies beyond its target.
void applyEditingRules(TestParameters &params);

// Bounds pressures to [0, limit], vacuums to [-limit, limit], hold times to
// 1..180 s and replaces values that are not finite by 0. `limit` is in kPa.
// True when anything changed.
bool clampToLimits(TestParameters &params, double limit);

// The instrument's range, in kPa each way: the editor's limit in kPa.
const double KpaLimit = 60.0;

const int MinHoldTime = 1;
const int MaxHoldTime = 180;

} // namespace ParameterRules
