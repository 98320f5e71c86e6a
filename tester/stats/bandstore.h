#pragma once

#include "curveband.h"

#include <QSqlDatabase>
#include <QString>

class ResultStore;

// Learned bands in the results database, one per fixture and bench, as a
// table `bands`:
//
//   fixture, bench        TEXT, the key
//   pressure_target … vacuum_hold_time   the parameter values it was learned under
//   runs INTEGER, k, min_width DOUBLE PRECISION, learned_utc BIGINT (msecs)
//   mean, sigma           TEXT, one number a second in C form, space-separated
//
// The table is created when the store opens a connection for it, on any
// schema version, so a store of an older program gains it without a schema
// change that benches still running that program would refuse (they ignore it).
namespace BandStore
{
bool create(QSqlDatabase db, QString *error = nullptr);
// Replaces the band of its fixture and bench.
bool save(QSqlDatabase db, const CurveBand &band, QString *error = nullptr);
// The band of fixture and bench when it was learned under params; an empty
// band otherwise (none, or the template's values changed since). False only on
// an SQL error.
bool load(QSqlDatabase db, const QString &fixture, const QString &bench, const TestParameters &params,
    CurveBand *band, QString *error = nullptr);

// Learns the band of fixture on bench from its last n passing runs ("Test
// pass") with params, newest first, and saves it. An empty band with the
// reason when there are too few such runs (nothing is saved then). False only
// on an SQL error.
bool learn(ResultStore &store, const QString &fixture, const QString &bench, const TestParameters &params,
    int n, double k, double minWidth, CurveBand *band, QString *reason);
// The parameter values of the fixture's most recent run on bench; false when
// it has none.
bool latestParameters(ResultStore &store, const QString &fixture, const QString &bench,
    TestParameters *params, QString *error = nullptr);
} // namespace BandStore
