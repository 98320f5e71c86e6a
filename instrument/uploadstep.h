#pragma once

// One step of the parameter upload as the instrument takes it: the payload's first
// byte names the step, the value follows.

#include "simoptions.h"

namespace uploadstep
{

constexpr quint8 Opening = 0x00, Name = 0x01, PressureTarget = 0x02, PressureHoldTime = 0x03,
                 PressureMin = 0x04, VacuumTarget = 0x05, VacuumHoldTime = 0x06, VacuumMin = 0x07, End = 0xFF;

// Stores the step's value in `params` and returns true when the step is one the
// instrument knows and its value is all there; the instrument answers only those.
// `fixedForm` says the payload came zero-filled in a 20-byte frame, so a name ends at
// its first zero byte; in the variable form every byte belongs to the name.
bool apply(UploadedParameters &params, const QByteArray &payload, bool fixedForm);

} // namespace uploadstep
