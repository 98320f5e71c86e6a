/*
 * Keeps learned curve bands in a table of the results database and learns them from stored runs.
 * learn picks a fixture's newest passing runs on a bench under given parameters, loads their
 * samples through the ResultStore, has CurveBand::learn build the band, and save then replaces the
 * stored row. load returns it only when all six parameter values match exactly. mean and sigma are
 * kept as space-separated text, which numbers and fromNumbers convert.
 */
#include "bandstore.h"

#include "resultstore.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace BandStore
{
namespace
{
// error may be null; always returns false so callers can write return fail(...).
bool fail(QString *error, const QSqlError &e)
{
    if (error)
        *error = e.text().trimmed();
    return false;
}

QString numbers(const QVector<double> &v)
{
    QStringList parts;
    parts.reserve(v.size());
    for (double x : v)
        parts << QString::number(x, 'g', 17);
    return parts.join(QLatin1Char(' '));
}

QVector<double> fromNumbers(const QString &text)
{
    QVector<double> v;
    // An empty text gives an empty vector; a part that is not a number becomes 0.
    const QVector<QStringRef> parts = text.splitRef(QLatin1Char(' '), Qt::SkipEmptyParts);
    v.reserve(parts.size());
    for (const QStringRef &p : parts)
        v.append(p.toDouble());
    return v;
}

// Values are compared with =, so a band matches only parameters exactly equal to those it was
// learned under; bindParams binds them in this order.
const char *const kParamsWhere = "pressure_target = ? AND pressure_min = ? AND pressure_hold_time = ?"
                                 " AND vacuum_target = ? AND vacuum_min = ? AND vacuum_hold_time = ?";

void bindParams(QSqlQuery &q, const TestParameters &p)
{
    q.addBindValue(p.pressureTarget);
    q.addBindValue(p.pressureMin);
    q.addBindValue(p.pressureHoldTime);
    q.addBindValue(p.vacuumTarget);
    q.addBindValue(p.vacuumMin);
    q.addBindValue(p.vacuumHoldTime);
}
} // namespace

bool create(QSqlDatabase db, QString *error)
{
    QSqlQuery q(db);
    // IF NOT EXISTS lets save call this every time; the primary key allows one band per fixture
    // and bench.
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS bands ("
                               "fixture TEXT NOT NULL,"
                               " bench TEXT NOT NULL,"
                               " pressure_target DOUBLE PRECISION, pressure_min DOUBLE PRECISION,"
                               " pressure_hold_time INTEGER,"
                               " vacuum_target DOUBLE PRECISION, vacuum_min DOUBLE PRECISION,"
                               " vacuum_hold_time INTEGER,"
                               " runs INTEGER NOT NULL,"
                               " k DOUBLE PRECISION NOT NULL,"
                               " min_width DOUBLE PRECISION NOT NULL,"
                               " learned_utc BIGINT NOT NULL,"
                               " mean TEXT NOT NULL,"
                               " sigma TEXT NOT NULL,"
                               " PRIMARY KEY (fixture, bench))")))
        return fail(error, q.lastError());
    return true;
}

bool save(QSqlDatabase db, const CurveBand &band, QString *error)
{
    if (!create(db, error))
        return false;
    // Delete and insert share one transaction, so a failure part way leaves the old band in place.
    if (!db.transaction())
        return fail(error, db.lastError());
    bool ok = false;
    QSqlError e;
    {
        // The query lives in this block so it is destroyed before commit or rollback. Each step
        // runs only if the one before succeeded, and e takes the query's error of the failing
        // step.
        QSqlQuery q(db);
        ok = q.prepare(QStringLiteral("DELETE FROM bands WHERE fixture = ? AND bench = ?"));
        if (ok) {
            q.addBindValue(band.fixture);
            q.addBindValue(band.bench);
            ok = q.exec();
        }
        ok = ok
            && q.prepare(QStringLiteral(
                "INSERT INTO bands (fixture, bench, pressure_target, pressure_min, pressure_hold_time,"
                " vacuum_target, vacuum_min, vacuum_hold_time, runs, k, min_width, learned_utc, mean, sigma)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        if (ok) {
            q.addBindValue(band.fixture);
            q.addBindValue(band.bench);
            bindParams(q, band.params);
            q.addBindValue(band.runs);
            q.addBindValue(band.k);
            q.addBindValue(band.minWidth);
            // A band without a learn time is stamped with now, since the column is NOT NULL.
            q.addBindValue(band.learnedUtc.isValid() ? band.learnedUtc.toMSecsSinceEpoch()
                                                     : QDateTime::currentMSecsSinceEpoch());
            q.addBindValue(numbers(band.mean));
            q.addBindValue(numbers(band.sigma));
            ok = q.exec();
        }
        if (!ok)
            e = q.lastError();
    }
    // A failed commit takes the database's error instead of the query's; either way the
    // transaction is rolled back before returning false.
    if (ok && db.commit())
        return true;
    if (ok)
        e = db.lastError();
    db.rollback();
    return fail(error, e);
}

// band is cleared first, so every path, errors and no match included, leaves it empty unless a
// full row is read.
bool load(QSqlDatabase db, const QString &fixture, const QString &bench, const TestParameters &params,
    CurveBand *band, QString *error)
{
    *band = CurveBand();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Preparing fails when no bands table exists; that case is a true, empty result, and only
    // other causes are errors.
    if (!q.prepare(QStringLiteral("SELECT runs, k, min_width, learned_utc, mean, sigma FROM bands"
                                  " WHERE fixture = ? AND bench = ? AND %1")
                       .arg(QLatin1String(kParamsWhere)))) {
        // A store nobody learned a band in yet has no table; reading creates none.
        if (!db.tables().contains(QStringLiteral("bands")))
            return true;
        return fail(error, q.lastError());
    }
    q.addBindValue(fixture);
    q.addBindValue(bench);
    bindParams(q, params);
    if (!q.exec())
        return fail(error, q.lastError());
    // No row: no band for this key, or one learned under other parameter values.
    if (!q.next())
        return true;
    CurveBand b;
    b.fixture = fixture;
    b.bench = bench;
    b.params = params;
    b.runs = q.value(0).toInt();
    b.k = q.value(1).toDouble();
    b.minWidth = q.value(2).toDouble();
    b.learnedUtc = QDateTime::fromMSecsSinceEpoch(q.value(3).toLongLong(), Qt::UTC);
    b.mean = fromNumbers(q.value(4).toString());
    b.sigma = fromNumbers(q.value(5).toString());
    // A row whose two lists differ in length is dropped, leaving band empty, yet the call still
    // succeeds.
    if (b.sigma.size() == b.mean.size())
        *band = b;
    return true;
}

// The newest run is found by time, with the higher id breaking ties; the bench is matched against
// the host column.
bool latestParameters(
    ResultStore &store, const QString &fixture, const QString &bench, TestParameters *params, QString *error)
{
    QSqlQuery q(store.database());
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral(
            "SELECT pressure_target, pressure_min, pressure_hold_time, vacuum_target, vacuum_min, "
            "vacuum_hold_time"
            " FROM results WHERE fixture = ? AND host = ? ORDER BY time_utc DESC, id DESC LIMIT 1")))
        return fail(error, q.lastError());
    q.addBindValue(fixture);
    q.addBindValue(bench);
    if (!q.exec())
        return fail(error, q.lastError());
    // No run: false with error left unset, unlike the SQL failures above.
    if (!q.next())
        return false;
    params->pressureTarget = q.value(0).toDouble();
    params->pressureMin = q.value(1).toDouble();
    params->pressureHoldTime = q.value(2).toInt();
    params->vacuumTarget = q.value(3).toDouble();
    params->vacuumMin = q.value(4).toDouble();
    params->vacuumHoldTime = q.value(5).toInt();
    return true;
}

bool learn(ResultStore &store, const QString &fixture, const QString &bench, const TestParameters &params,
    int n, double k, double minWidth, CurveBand *band, QString *reason)
{
    *band = CurveBand();
    // All ids are collected and this query is destroyed before any run is loaded, so store.load
    // never runs while this result set is open.
    QStringList ids;
    {
        QSqlQuery q(store.database());
        q.setForwardOnly(true);
        if (!q.prepare(QStringLiteral("SELECT id FROM results WHERE fixture = ? AND host = ? AND verdict = ?"
                                      " AND %1 ORDER BY time_utc DESC, id DESC LIMIT ?")
                           .arg(QLatin1String(kParamsWhere))))
            return fail(reason, q.lastError());
        q.addBindValue(fixture);
        q.addBindValue(bench);
        // Only "Test pass" runs count; with newest-first order, LIMIT n takes the last n, e.g. n =
        // 20 with 35 passing runs reads the 20 newest.
        q.addBindValue(QStringLiteral("Test pass"));
        bindParams(q, params);
        q.addBindValue(n);
        if (!q.exec())
            return fail(reason, q.lastError());
        while (q.next())
            ids << q.value(0).toString();
    }
    QVector<QList<float>> runs;
    runs.reserve(ids.size());
    for (const QString &id : qAsConst(ids)) {
        TestResult r;
        // A run that fails to load ends the whole learn with its reason; nothing is saved.
        if (!store.load(QUuid(id), &r, reason))
            return false;
        runs.append(r.samples);
    }
    // Too few runs give an empty band with reason set by CurveBand::learn; the call still returns
    // true and saves nothing.
    CurveBand learned = CurveBand::learn(runs, k, minWidth, reason);
    if (learned.isEmpty())
        return true;
    learned.fixture = fixture;
    learned.bench = bench;
    learned.params = params;
    QString error;
    // save writes into its own string, so reason keeps CurveBand's text unless saving fails.
    if (!save(store.database(), learned, &error)) {
        if (reason)
            *reason = error;
        return false;
    }
    *band = learned;
    return true;
}
} // namespace BandStore
