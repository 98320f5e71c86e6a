#pragma once

#include <QCoreApplication>
#include <QLocale>
#include <QString>

// How a leak rate reads on the screen and in the reports: what the hold did
// ("pressure loss 7.25 Pa/s", a negative rate reads "gain"), always in Pa/s,
// and in a display unit other than kPa also in that unit per second
// ("(0.00105 psi/s)"). Rates are kPa/s of decay, as the results keep them.
class LeakRateText
{
    Q_DECLARE_TR_FUNCTIONS(LeakRateText)
public:
    enum Hold { Pressure, Vacuum };

    // One hold's rate; a hold that was not measured (NaN) reads "pressure —".
    static QString hold(
        Hold kind, double kPaPerS, const QString &unit, double rate, const QLocale &locale = QLocale());
    // The line beside the verdict: the holds shown, or empty for none.
    // A hold is shown when it was measured or when shown* names it.
    static QString line(double pressureKPaPerS, double vacuumKPaPerS, bool showPressure, bool showVacuum,
        const QString &unit, double rate, const QLocale &locale = QLocale());

    // Pa/s with two decimals below 10 Pa/s, where small leaks sit, one above.
    static QString paPerSecond(double kPaPerS, const QLocale &locale = QLocale());
    // Three significant digits, never in exponent form.
    static QString significant3(double value, const QLocale &locale = QLocale());
    // Whether a unit needs its own figure beside Pa/s.
    static bool showsOwnUnit(const QString &unit, double rate);
};
