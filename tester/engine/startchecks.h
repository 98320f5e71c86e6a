#pragma once

#include "testparameters.h"

#include <QString>

// What must hold before a run starts, for every client that starts one (the
// window, the command line). Each check gives the reason a start is refused,
// in words for the operator, or an empty text when the run may start.
namespace StartChecks
{

// The longest serial number a run keeps.
constexpr int MaxSerialLength = 64;

// A run of `mode` (1 pressure, 2 vacuum, 7 pressure then vacuum) needs a
// target for each phase it runs: a phase aimed at 0 would only wait for its
// timeout. A template without a vacuum target still runs pressure tests.
QString phaseRefusal(const TestParameters &params, int mode);

// A serial number longer than a run keeps is refused, not cut: a shortened
// serial would name another part.
QString serialRefusal(const QString &serialNumber);

} // namespace StartChecks
