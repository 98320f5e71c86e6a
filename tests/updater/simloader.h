#pragma once

// The simulated instrument as the updater's loader for tests: started on its
// pseudo-terminal, with its status lines collected in the test's thread.

#include "simulatedinstrument.h"

#include <QLoggingCategory>
#include <QStringList>

struct SimLoader {
    SimulatedInstrument sim;
    QStringList status;

    SimLoader()
    {
        // Queued: the lines come from the simulator's thread.
        QObject::connect(
            &sim, &SimulatedInstrument::statusMessage, &sim,
            [this](const QString &line) { status.append(line); }, Qt::QueuedConnection);
    }

    bool start()
    {
        if (sim.start())
            return true;
        qWarning("simulator: %s", qPrintable(sim.errorString()));
        return false;
    }

    QString port() const { return sim.portName(); }

    // The loader saw both closing packets of an upload of `chunks` chunks.
    bool closedWith(int chunks) const
    {
        return status.contains(QStringLiteral("firmware: %1 chunk(s) received, closed").arg(chunks));
    }

    // Thousands of packet lines would bury the test's own output.
    static void quietPackets()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("kvr.updater.packets.debug=false"));
    }
};
