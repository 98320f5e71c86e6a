/*
 * Turns a run's mode and serial number into the operator's refusal text, or an empty text when it
 * may start; pressure covers modes 1 and 7, vacuum modes 2 and 7, and any other mode needs no
 * target.
 */
#include "startchecks.h"

#include <QCoreApplication>

namespace StartChecks
{

QString phaseRefusal(const TestParameters &params, int mode)
{
    const bool pressure = mode == 1 || mode == 7;
    const bool vacuum = mode == 2 || mode == 7;
    // Written so that a value that is not a number is refused as well.
    const bool noPressureTarget = !(params.pressureTarget > 0.0);
    // A vacuum target must be below zero; 0 or a positive value counts as none.
    const bool noVacuumTarget = !(params.vacuumTarget < 0.0);
    // Mode 7 with neither target gets one text naming both, before the single-phase checks.
    if (pressure && vacuum && noPressureTarget && noVacuumTarget)
        return QCoreApplication::translate("StartChecks",
            "The template's pressure and vacuum targets are 0, so the test cannot start. Set the targets "
            "in the template and upload it.");
    if (pressure && noPressureTarget)
        return QCoreApplication::translate("StartChecks",
            "The template's pressure target is 0, so a test with a pressure phase cannot start. Set a "
            "pressure target in the template and upload it.");
    if (vacuum && noVacuumTarget)
        return QCoreApplication::translate("StartChecks",
            "The template's vacuum target is 0, so a test with a vacuum phase cannot start. Set a vacuum "
            "target in the template and upload it, or run a pressure test.");
    return QString();
}

QString serialRefusal(const QString &serialNumber)
{
    // The count is of UTF-16 code units: 64 passes, 65 is refused.
    if (serialNumber.size() <= MaxSerialLength)
        return QString();
    return QCoreApplication::translate("StartChecks",
        "The serial number has %1 characters; at most %2 are kept. Check the scan and enter the part's "
        "serial number again.")
        .arg(serialNumber.size())
        .arg(MaxSerialLength);
}

} // namespace StartChecks
