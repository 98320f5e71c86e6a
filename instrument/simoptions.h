#pragma once

// Settings and records of the simulated instrument, shared by the library's users.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

struct SimOptions {
    int pressureRate = 10; // CMD_PRESSURE frames per second during a run (1..1000)
    double leakRate = 0.0; // kPa/s toward 0 while holding
    double noise = 0.05; // kPa, reported pressures vary by up to this much
    double pumpSeconds = 3.0; // time from CMD_START until the target is reached (more: a slow fill)
    double lateLeakRate = 0.0; // kPa/s toward 0, from lateLeakAfter s into each hold on
    double lateLeakAfter = 0.0; // s into the hold
    double creepRate = 0.0; // kPa/s away from 0 while holding (a warming part)
    bool silent = false; // receive everything, send nothing
    bool badChecksum = false; // every frame sent carries a wrong checksum
    bool wrongStep = false; // upload answers name a step that was not taken
    bool wrongHead = false; // frames sent start F9 FF instead of FA FF
    bool wrongTail = false; // frames sent end F8 FF instead of FB FF
    bool wrongCommand = false; // frames sent carry another command code
    bool splitFrames = false; // frames are written in random pieces with short pauses
    bool mergeFrames = false; // several frames go out in one write
    bool noiseBytes = false; // a few random bytes before each frame
    double stopPressureAfter = -1; // s after a run's CMD_START; < 0: never stop
    bool grossLeak = false; // the target is never reached and a hold collapses
    double vanishAfter = -1; // s after start(): close the pseudo-terminal; < 0: never
    double vanishFor = -1; // s until it comes back on the same name; < 0: never
    // s after start(): stop reading and hold the line, so the host's writes stop going
    // out, as with a hung device; until it vanishes or stops. < 0: never
    double freezeAfter = -1;
    // Offer the port under a short link of its own (/tmp/kvrN) that stays while
    // the simulator is unplugged and points at its new terminal when it returns.
    bool stableLink = false;
    quint32 seed = 1; // for noise, piece sizes and noise bytes
};

// What the host uploaded with CMD_PARAM. Each step overwrites its value, like the
// instrument's memory; until a value arrives it holds the instrument's default.
struct UploadedParameters {
    QString fixtureName;
    QByteArray nameBytes; // as received, without the zero fill of a fixed frame
    float pressureTarget = 50.0f;
    float pressureMin = 45.0f;
    float vacuumTarget = -50.0f;
    float vacuumMin = -45.0f;
    int pressureHoldTime = 10;
    int vacuumHoldTime = 10;
    QList<int> steps; // steps taken since the last opening step, in order
    bool complete = false; // the end step came after every step 0x00-0x07

    // One "key=value" line per field, for scripts and logs.
    QString toText() const;
};

// Counters of the simulator's traffic, for tests that check a fault really happened.
struct SimStats {
    int framesSent = 0; // frames handed to the line, answers and pressure alike
    int pressureFrames = 0; // CMD_PRESSURE frames among them
    int writes = 0; // write calls that carried them (split raises it, merge lowers it)
    int droppedFrames = 0; // frames given up because nobody read the line
    int rejectedHostFrames = 0; // complete host frames with a checksum matching neither rule
    int discardedBytes = 0; // host bytes that belonged to no frame or packet
};
