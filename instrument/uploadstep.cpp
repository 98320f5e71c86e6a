/*
 * Applies one upload step to the stored parameters. The first payload byte picks the step and the
 * remaining bytes hold its value; the step's number is recorded in params.steps only when the step
 * is known and its value is long enough, so the end step can tell whether every value step from
 * 0x00 to 0x07 arrived since the last opening step.
 */
#include "uploadstep.h"

#include "simframe.h"

namespace uploadstep
{

namespace
{

bool everyValueStep(const QList<int> &steps)
{
    // Covers steps 0x00 to 0x07; the end step itself is not required, and a step repeated counts
    // once.
    for (int step = Opening; step <= VacuumMin; ++step)
        if (!steps.contains(step))
            return false;
    return true;
}

} // namespace

bool apply(UploadedParameters &params, const QByteArray &payload, bool fixedForm)
{
    if (payload.isEmpty())
        return false;
    const quint8 step = quint8(payload[0]);
    const QByteArray value = payload.mid(1);
    // A float needs 4 value bytes; any bytes beyond them are ignored.
    const bool hasFloat = value.size() >= 4;
    const bool hasByte = value.size() >= 1;
    switch (step) {
    case Opening:
        params.steps.clear();
        // The opening step is then appended, so a new upload's list starts with 0x00.
        params.complete = false;
        break;
    case Name: {
        const int zero = value.indexOf('\0');
        // With no zero byte the whole value is the name; in the variable form zero bytes are kept.
        params.nameBytes = fixedForm && zero >= 0 ? value.left(zero) : value;
        params.fixtureName = QString::fromUtf8(params.nameBytes);
        break;
    }
    case PressureTarget:
    case PressureMin:
    case VacuumTarget:
    case VacuumMin: {
        if (!hasFloat)
            return false;
        const float v = simframe::readFloatLE(value, 0);
        float &slot = step == PressureTarget ? params.pressureTarget
            : step == PressureMin            ? params.pressureMin
            : step == VacuumTarget           ? params.vacuumTarget
                                             : params.vacuumMin;
        slot = v;
        break;
    }
    case PressureHoldTime:
    case VacuumHoldTime:
        if (!hasByte)
            return false;
        (step == PressureHoldTime ? params.pressureHoldTime : params.vacuumHoldTime) = quint8(value[0]);
        break;
    case End:
        // Judged on the steps before this one, since the end step is appended only afterwards.
        params.complete = everyValueStep(params.steps);
        break;
    default:
        return false;
    }
    // Reached only on success, so rejected steps never appear in the list.
    params.steps.append(step);
    return true;
}

} // namespace uploadstep
