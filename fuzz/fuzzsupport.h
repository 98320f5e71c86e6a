#pragma once

#include "engine/fixturerecord.h"

#include <QtGlobal>

#include <cstdlib>

// Readers log on purpose (missing values, destructors); at fuzzing speed that is only noise.
inline void silenceQtMessages()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type == QtFatalMsg) {
            fprintf(stderr, "%s\n", qPrintable(msg));
            std::abort();
        }
    });
}

// What every reader promises whatever the input: two texts per range, so the
// screen and the writers can index them.
inline void checkRecordShape(const FixtureRecord &record)
{
    if (record.unitSetting.xRange.size() != 2 || record.unitSetting.yRange.size() != 2)
        std::abort();
}
