/*
 * Turns leak rates, kept as kPa/s of decay, into text with the given locale. paPerSecond and
 * significant3 format the numbers, showsOwnUnit decides whether a second figure in the display
 * unit follows, hold builds one hold's phrase from these, and line joins the holds to show behind
 * "Leak rate:".
 */
#include "leakratetext.h"

#include <algorithm>
#include <cmath>

QString LeakRateText::paPerSecond(double kPaPerS, const QLocale &locale)
{
    // 0.00725 kPa/s is 7.25 Pa/s, below 10, so two decimals give "7.25"; 0.0125 kPa/s is 12.5 Pa/s
    // and gets one decimal.
    const double pa = kPaPerS * 1000.0;
    return locale.toString(pa, 'f', std::abs(pa) < 10.0 ? 2 : 1);
}

QString LeakRateText::significant3(double value, const QLocale &locale)
{
    // Zero, NaN and infinity have no usable logarithm, so they print as they are with no decimals.
    if (value == 0.0 || !std::isfinite(value))
        return locale.toString(value, 'f', 0);
    // The power of ten of the leading digit: 0.00105 gives floor(-2.98) = -3, so 2 - (-3) = 5
    // decimals print "0.00105"; 123.4 gives 2 and no decimals, "123".
    const int magnitude = int(std::floor(std::log10(std::abs(value))));
    // Rounding can carry into the next power (0.000999 -> 0.00100).
    int decimals = std::max(0, 2 - magnitude);
    const double rounded = std::round(value * std::pow(10.0, decimals)) / std::pow(10.0, decimals);
    // 0.000999 has magnitude -4 and 6 decimals, but it rounds to 0.001, whose magnitude is -3, so
    // 5 decimals print "0.00100".
    if (rounded != 0.0 && int(std::floor(std::log10(std::abs(rounded)))) > magnitude)
        decimals = std::max(0, decimals - 1);
    return locale.toString(value, 'f', decimals);
}

bool LeakRateText::showsOwnUnit(const QString &unit, double rate)
{
    // kPa and Pa already read as Pa/s; an empty unit or a rate of zero or less has no figure to
    // convert.
    return rate > 0.0 && !unit.isEmpty() && unit.compare(QLatin1String("kPa"), Qt::CaseInsensitive) != 0
        && unit.compare(QLatin1String("Pa"), Qt::CaseInsensitive) != 0;
}

QString LeakRateText::hold(Hold kind, double kPaPerS, const QString &unit, double rate, const QLocale &locale)
{
    if (!std::isfinite(kPaPerS))
        return kind == Pressure ? tr("pressure \u2014") : tr("vacuum \u2014");
    // The rate is a decay: positive when the held pressure or vacuum falls off.
    const bool gain = kPaPerS < 0.0;
    const double magnitude = std::abs(kPaPerS);
    const QString pa = paPerSecond(magnitude, locale);
    QString text;
    if (kind == Pressure)
        text = gain ? tr("pressure gain %1 Pa/s").arg(pa) : tr("pressure loss %1 Pa/s").arg(pa);
    else
        text = gain ? tr("vacuum gain %1 Pa/s").arg(pa) : tr("vacuum loss %1 Pa/s").arg(pa);
    // With unit psi and a rate of 0.145, 0.00725 kPa/s adds "(0.00105 psi/s)".
    if (showsOwnUnit(unit, rate))
        text += QStringLiteral(" (%1 %2/s)").arg(significant3(magnitude * rate, locale), unit);
    return text;
}

QString LeakRateText::line(double pressureKPaPerS, double vacuumKPaPerS, bool showPressure, bool showVacuum,
    const QString &unit, double rate, const QLocale &locale)
{
    QStringList holds;
    if (showPressure || std::isfinite(pressureKPaPerS))
        holds.append(hold(Pressure, pressureKPaPerS, unit, rate, locale));
    if (showVacuum || std::isfinite(vacuumKPaPerS))
        holds.append(hold(Vacuum, vacuumKPaPerS, unit, rate, locale));
    // Nothing is shown when neither hold is measured or asked for.
    return holds.isEmpty() ? QString() : tr("Leak rate: %1").arg(holds.join(QStringLiteral(", ")));
}
