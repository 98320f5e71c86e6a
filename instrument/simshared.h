#pragma once

// State shared between the simulator's thread and the threads that use it; every
// field is read and written under `mutex`.

#include "firmwareloader.h"
#include "pressuremodel.h"
#include "simoptions.h"

#include <QElapsedTimer>
#include <mutex>

struct SimShared {
    SimShared() { clock.start(); }

    double now() const { return double(clock.nsecsElapsed()) / 1e9; }

    mutable std::mutex mutex; // a std::mutex, which thread checkers can see through
    QElapsedTimer clock; // started once; read-only afterwards, so safe without the mutex
    SimOptions options;
    UploadedParameters uploaded;
    PressureModel model;
    FirmwareLoader firmware;
    QList<QByteArray> hostFrames;
    int heartbeats = 0;
    SimStats stats;
    QString portName;
    QString error;
    bool present = false;
};
