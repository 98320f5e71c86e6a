// Writes the workbooks that check_xlsx.py reads back with a real spreadsheet reader.

#include "engine/fixturerecord.h"
#include "records/excelreport.h"

#include <QDir>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

// One fixed time for every report, so the workbooks come out the same on each run.
const QDateTime When(QDate(2024, 3, 5), QTime(14, 7, 42));

// Each record starts as a pressure fail with the same parameters; callers change only what their
// workbook checks.
FixtureRecord record(const QString &name, const UnitSetting &unit, QList<float> samples)
{
    FixtureRecord r;
    r.fixtureName = name;
    r.judgeResult = QString::fromLatin1(Verdict::PressureFail);
    r.unitSetting = unit;
    r.params = TestParameters { 30.0, 28.5, 10, -50.0, -45.5, 5 };
    r.data = samples;
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QTextStream err(stderr);
    // The exit code is 2 for wrong usage, 1 for a folder or export failure and 0 once every
    // workbook is written.
    if (argc != 2) {
        err << "usage: " << argv[0] << " <output folder>\n";
        return 2;
    }
    QDir out(QString::fromLocal8Bit(argv[1]));
    // The folder is emptied first so no workbook from an earlier run is left beside the new ones;
    // mkpath(".") then creates it again.
    out.removeRecursively();
    if (!out.mkpath(QStringLiteral("."))) {
        err << "cannot create " << out.path() << "\n";
        return 1;
    }

    FixtureRecord psi
        = record(QStringLiteral("Valve-7"), UnitSetting::psi(), QList<float>() << 100.0f << -20.0f);
    psi.params.pressureTarget = 100.0;
    psi.params.pressureHoldTime = 30;

    const float nan = std::numeric_limits<float>::quiet_NaN();
    FixtureRecord nonFinite
        = record(QStringLiteral("N"), UnitSetting::kPa(), QList<float>() << 1.0f << nan << INFINITY);
    // A NaN target beside NaN and infinite samples puts non-finite numbers into both parameter and
    // sample cells.
    nonFinite.params.pressureTarget = std::nan("");

    // A pressure run of 140 s as the instrument reports it: fill, settle, hold, vent.
    QList<float> curve;
    // Worked values: t = 6 gives 30 * (1 - e^-1) = 18.96; from t = 30 the hold loses 0.01 per
    // second, so t = 119 gives about 30 - 0.89 = 29.11; the vent starts at 29.0 at t = 120 and
    // reaches about 0.05 at t = 139.
    for (int t = 0; t < 140; ++t) {
        const double fill = 30.0 * (1.0 - std::exp(-t / 6.0));
        curve << float(t < 120 ? fill - 0.01 * std::max(0, t - 30) : 29.0 * std::exp(-(t - 120) / 3.0));
    }
    FixtureRecord run = record(QStringLiteral("Valve & Seal 7"), UnitSetting::kPa(), curve);
    run.judgeResult = QString::fromLatin1(Verdict::Pass);

    FixtureRecord pressureLeak = record(QStringLiteral("L"), UnitSetting::kPa(), QList<float>() << 30.0f);
    // bothLeaks copies this record and adds only the vacuum rate, so the two workbooks differ in
    // that one field.
    pressureLeak.pressureLeakRate = 0.0123;
    FixtureRecord bothLeaks = pressureLeak;
    bothLeaks.vacuumLeakRate = 0.00456;

    // Entries are written in array order; the two "replaced.xlsx" entries depend on it, the second
    // overwriting the first.
    const struct {
        const char *file;
        FixtureRecord record;
    } books[] = {
        // Printed to PDF by a real spreadsheet program.
        { "run140.xlsx", run },
        // More name than a page header holds: the header is shortened, the report still written.
        { "longname.xlsx",
            record(QStringLiteral("Valve & \u00d8\U0001F600 ").repeated(30), UnitSetting::kPa(),
                QList<float>() << 1.0f) },
        { "three.xlsx",
            record(QStringLiteral("Valve-7 \u00d8"), UnitSetting::kPa(),
                QList<float>() << 1.5f << 12.25f << -3.0f) },
        { "empty.xlsx", record(QStringLiteral("Valve-7"), UnitSetting::kPa(), {}) },
        { "ABC123.xlsx", record(QStringLiteral("S"), UnitSetting::kPa(), QList<float>() << 1.0f) },
        { "AB.12.xlsx", record(QStringLiteral("S"), UnitSetting::kPa(), QList<float>() << 1.0f) },
        { "psi.xlsx", psi },
        { "nonfinite.xlsx", nonFinite },
        { "leak.xlsx", pressureLeak },
        { "leaks.xlsx", bothLeaks },
        // Saved twice: the second report must replace the first one whole.
        { "replaced.xlsx",
            record(QStringLiteral("Old"), UnitSetting::kPa(), QList<float>() << 7.0f << 8.0f << 9.0f) },
        { "replaced.xlsx", record(QStringLiteral("New"), UnitSetting::kPa(), QList<float>() << 5.0f) },
    };
    for (const auto &book : books) {
        // The first failed export ends the program with code 1, leaving the later workbooks
        // unwritten.
        if (!ExcelReport::exportExcel(book.record, out.filePath(QLatin1String(book.file)), When)) {
            err << "export failed: " << book.file << "\n";
            return 1;
        }
    }
    return 0;
}
