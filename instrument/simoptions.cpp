/*
 * Renders the uploaded parameters as key=value lines, one per field, joined with newlines.
 */
#include "simoptions.h"

#include <QStringList>

QString UploadedParameters::toText() const
{
    QStringList steps;
    for (int step : this->steps)
        steps << QStringLiteral("%1").arg(step, 2, 16, QLatin1Char('0'));
    QStringList lines;
    lines << QStringLiteral("fixtureName=%1").arg(fixtureName)
          << QStringLiteral("pressureTarget=%1").arg(double(pressureTarget), 0, 'g', 7)
          << QStringLiteral("pressureHoldTime=%1").arg(pressureHoldTime)
          << QStringLiteral("pressureMin=%1").arg(double(pressureMin), 0, 'g', 7)
          << QStringLiteral("vacuumTarget=%1").arg(double(vacuumTarget), 0, 'g', 7)
          << QStringLiteral("vacuumHoldTime=%1").arg(vacuumHoldTime)
          << QStringLiteral("vacuumMin=%1").arg(double(vacuumMin), 0, 'g', 7)
          << QStringLiteral("steps=%1").arg(steps.join(QLatin1Char(' ')))
          << QStringLiteral("complete=%1").arg(complete ? QStringLiteral("true") : QStringLiteral("false"));
    return lines.join(QLatin1Char('\n'));
}
