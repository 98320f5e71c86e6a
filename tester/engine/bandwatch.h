#pragma once

#include "curveband.h"
#include "resultstore.h"
#include "testresult.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>

// Whether a finished run's curve stayed inside the band learned for its
// fixture on this bench with its parameter values. The band advises only: a
// run outside it gets a note, its verdict stands. Runs that were stopped or
// lost their link are not checked.
//
// The band is looked up once for each fixture, bench and parameter values in
// turn, and again when a minute has passed (a band learned meanwhile by
// `tester --learn-band` or the History is then taken up).
class BandWatch
{
public:
    using Loader
        = std::function<CurveBand(const QString &fixture, const QString &bench, const TestParameters &)>;

    // Reads the band from the results database of settings, opening a
    // connection of its own for each look-up; no band when it cannot.
    static Loader storeLoader(const StoreSettings &settings);

    void setLoader(Loader loader);
    // A band just learned: used from now on for its fixture, bench and values.
    void setBand(const CurveBand &band);

    // The band a run with these values is checked against; empty when none.
    CurveBand bandFor(const QString &fixture, const QString &bench, const TestParameters &params);
    // The note for a finished run ("outside the learned band at 7 s, 3
    // samples"); empty when it is inside, has no band, or was not judged.
    QString noteFor(const TestResult &result);

    static constexpr int RefreshMs = 60000;

private:
    Loader m_loader;
    bool m_cached = false;
    QString m_fixture, m_bench;
    TestParameters m_params;
    CurveBand m_band;
    QElapsedTimer m_age;
};
