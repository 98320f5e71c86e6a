/*
 * Checks a finished run's curve against the band learned for its fixture, bench and parameter
 * values. A single band is cached with its key and its age; bandFor reuses it while the key
 * matches and it is younger than RefreshMs, otherwise it asks the loader. noteFor skips runs that
 * cannot be judged and returns the band check's note.
 */
#include "bandwatch.h"

#include "bandstore.h"

#include <QDebug>

BandWatch::Loader BandWatch::storeLoader(const StoreSettings &settings)
{
    // Settings are captured by value, and each call opens a new store, so the loader keeps no
    // connection between look-ups.
    return [settings](const QString &fixture, const QString &bench, const TestParameters &params) {
        CurveBand band;
        ResultStore store;
        QString error;
        if (!store.open(settings, &error)
            || !BandStore::load(store.database(), fixture, bench, params, &band, &error))
            qWarning().noquote() << "curve band of" << fixture << "not read:" << error;
        return band;
    };
}

void BandWatch::setLoader(Loader loader)
{
    m_loader = std::move(loader);
    // Forces the next bandFor to ask the new loader.
    m_cached = false;
}

void BandWatch::setBand(const CurveBand &band)
{
    m_fixture = band.fixture;
    m_bench = band.bench;
    m_params = band.params;
    m_band = band;
    m_cached = true;
    // A band set here is trusted for RefreshMs from now, like a loaded one.
    m_age.start();
}

CurveBand BandWatch::bandFor(const QString &fixture, const QString &bench, const TestParameters &params)
{
    const bool same = m_cached && fixture == m_fixture && bench == m_bench && params == m_params;
    if (same && m_age.isValid() && m_age.elapsed() < RefreshMs)
        return m_band;
    if (!m_loader)
        return same ? m_band : CurveBand();
    m_fixture = fixture;
    m_bench = bench;
    m_params = params;
    m_band = m_loader(fixture, bench, params);
    // A band of other values is no band for these.
    if (!(m_band.params == params))
        m_band = CurveBand();
    // An empty result is cached too, so a missing band is not asked for again within the minute.
    m_cached = true;
    m_age.start();
    return m_band;
}

QString BandWatch::noteFor(const TestResult &result)
{
    // Runs with no verdict, stopped or link-lost runs, and runs without samples get no note.
    if (result.verdict.isEmpty() || result.verdict == QLatin1String(ResultVerdict::Stopped)
        || result.verdict == QLatin1String(ResultVerdict::LinkLost) || result.samples.isEmpty())
        return QString();
    const CurveBand band = bandFor(result.fixtureName, result.host, result.params);
    return BandCheck::check(band, result.samples).note();
}
