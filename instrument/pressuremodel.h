#pragma once

// The pneumatics of the simulated instrument as a function of time, so that the
// reported curve is smooth whatever the frame rate and tests can ask for any instant.
// Times are seconds on one monotonic clock chosen by the owner.

class PressureModel
{
public:
    enum class Phase { Idle, Pumping, Holding, Venting };

    struct Settings {
        double pumpSeconds = 3.0; // time from the start of a pump to the target
        double leakRate = 0.0; // kPa/s toward 0 while the valve is closed
        double margin = 0.0; // the target is passed by at least this much (the noise amplitude)
        bool grossLeak = false; // the pump stalls well short of the target and a hold collapses
        double lateLeakRate = 0.0; // kPa/s toward 0, from lateLeakAfter s into a hold on
        double lateLeakAfter = 0.0; // s
        double creepRate = 0.0; // kPa/s away from 0 while holding
    };

    static constexpr double GrossLeakRate = 5.0; // kPa/s at least, in a hold with a gross leak
    static constexpr double VentTau = 0.1; // s, time constant of the vent valve
    static constexpr double VentFloor = 0.01; // kPa, below this a vented fixture reads 0

    void setSettings(double now, const Settings &settings);
    Settings settings() const { return settings_; }

    // Pump from the pressure at `now` toward target: upward for a pressure test,
    // downward for a vacuum test. The curve passes the target (plus margin) after
    // pumpSeconds and levels off a little beyond it.
    void pump(double now, double target, bool vacuum);
    void hold(double now); // close the valve: drift toward 0 at the leak rate
    void vent(double now); // open to the surroundings
    void reset(); // idle at 0, as after power-up

    double pressureAt(double now) const;
    Phase phaseAt(double now) const;
    double target() const { return target_; }
    bool vacuum() const { return vacuum_; }

private:
    Settings settings_;
    Phase phase_ = Phase::Idle;
    double t0_ = 0.0;
    double holdStart_ = 0.0; // when the valve closed; a late leak counts from here
    double p0_ = 0.0;
    double target_ = 0.0;
    bool vacuum_ = false;
    double aim_ = 0.0; // pumping: the level the curve tends to
    double tau_ = 1.0; // pumping: time constant

    // Seconds of the late leak between the hold's start and `now`.
    double lateLeakSeconds(double now) const;
};
