#pragma once

// The six values that program one test. Pressures are kPa relative to the
// surroundings; vacuum values are zero or negative. Hold times in seconds.
struct TestParameters {
    double pressureTarget = 0.0;
    double pressureMin = 0.0;
    int pressureHoldTime = 1;
    double vacuumTarget = 0.0;
    double vacuumMin = 0.0;
    int vacuumHoldTime = 1;

    bool operator==(const TestParameters &o) const
    {
        return pressureTarget == o.pressureTarget && pressureMin == o.pressureMin
            && pressureHoldTime == o.pressureHoldTime && vacuumTarget == o.vacuumTarget
            && vacuumMin == o.vacuumMin && vacuumHoldTime == o.vacuumHoldTime;
    }
    bool operator!=(const TestParameters &o) const { return !(*this == o); }
};
