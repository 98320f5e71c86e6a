/*
 * Builds every SQL text the results store runs, as stateless functions that return strings for
 * ResultStore to prepare, bind and execute. SQLite and PostgreSQL share almost all of them; the
 * dialect only picks the blob type, the session settings, the schema lock, how a schema
 * transaction begins, where index names are looked up and whether a serial search ignores case.
 * kInsertColumns fixes one column order that insertResult(), selectOne(), selectExport() and
 * fullColumns() all follow, and ResultStore::insert() binds its values in that same order.
 */
#include "resultsql.h"

namespace ResultSql
{
namespace
{
// Raw sample bytes: PostgreSQL has no BLOB type, so BYTEA is used there.
QString blobType(Dialect d)
{
    return d == Dialect::Postgres ? QStringLiteral("BYTEA") : QStringLiteral("BLOB");
}

// There are 29 columns here, matching the 29 placeholders in insertResult(). band_note is appended
// separately because an older store may not have that column yet.
const char *const kInsertColumns
    = "id, time_utc, host, port, fixture, unit, unit_rate,"
      " pressure_target, pressure_min, pressure_hold_time,"
      " vacuum_target, vacuum_min, vacuum_hold_time,"
      " mode, verdict, serial_number, operator_name, sample_count, samples,"
      " pressure_first, pressure_last, pressure_start, pressure_end, pressure_leak_rate,"
      " vacuum_first, vacuum_last, vacuum_start, vacuum_end, vacuum_leak_rate";
} // namespace

QStringList sessionSetup(Dialect d, int busyTimeoutMs)
{
    if (d == Dialect::Postgres)
        // A statement the server cannot finish in time (a lock held elsewhere)
        // ends with an error instead of holding the recorder.
        return { QStringLiteral("SET client_min_messages TO WARNING"),
            QStringLiteral("SET statement_timeout = 10000") };
    // WAL keeps a write that is cut off by a crash out of the database, and
    // lets the history read while the recorder writes. The busy timeout comes
    // first: switching to WAL waits for a lock too.
    return { QStringLiteral("PRAGMA busy_timeout=%1").arg(busyTimeoutMs),
        QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA synchronous=NORMAL") };
}

// A transaction-level advisory lock is released by the COMMIT or ROLLBACK that ends the schema
// transaction. SQLite gets an empty string because BEGIN IMMEDIATE already serialises writers.
QString schemaLock(Dialect d)
{
    return d == Dialect::Postgres ? QStringLiteral("SELECT pg_advisory_xact_lock(7340014)") : QString();
}

QString beginSchema(Dialect d)
{
    return d == Dialect::Postgres ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE");
}
QString commit()
{
    return QStringLiteral("COMMIT");
}
QString rollback()
{
    return QStringLiteral("ROLLBACK");
}

// Holds a single row once a schema change commits, because the version is cleared before the new
// one is inserted.
QString createVersionTable()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
}
// MAX over an empty table yields one row holding NULL, which the caller reads as version 0.
QString selectVersion()
{
    return QStringLiteral("SELECT MAX(version) FROM schema_version");
}
QString clearVersion()
{
    return QStringLiteral("DELETE FROM schema_version");
}
QString insertVersion()
{
    return QStringLiteral("INSERT INTO schema_version (version) VALUES (?)");
}

// Returns nothing for any v other than 1 or 2, so callers loop only up to the version they know.
// The statements carry no IF NOT EXISTS; they depend on being run exactly once, inside the locked
// schema transaction, at the version read there.
QStringList migration(Dialect d, int v)
{
    switch (v) {
    case 1:
        return {
            QStringLiteral("CREATE TABLE results ("
                           "id VARCHAR(36) PRIMARY KEY,"
                           " time_utc BIGINT NOT NULL,"
                           " host TEXT NOT NULL DEFAULT '',"
                           " port TEXT NOT NULL DEFAULT '',"
                           " fixture TEXT NOT NULL DEFAULT '',"
                           " unit TEXT NOT NULL DEFAULT '',"
                           " unit_rate DOUBLE PRECISION,"
                           " pressure_target DOUBLE PRECISION, pressure_min DOUBLE PRECISION,"
                           " pressure_hold_time INTEGER,"
                           " vacuum_target DOUBLE PRECISION, vacuum_min DOUBLE PRECISION,"
                           " vacuum_hold_time INTEGER,"
                           " mode TEXT NOT NULL DEFAULT '',"
                           " verdict TEXT NOT NULL DEFAULT '',"
                           " sample_count INTEGER NOT NULL DEFAULT 0,"
                           " samples %1,"
                           " pressure_leak_rate DOUBLE PRECISION,"
                           " vacuum_leak_rate DOUBLE PRECISION)")
                .arg(blobType(d)),
            QStringLiteral("CREATE INDEX results_time ON results (time_utc)"),
            QStringLiteral("CREATE INDEX results_fixture ON results (fixture, time_utc)"),
            QStringLiteral("CREATE INDEX results_verdict ON results (verdict, time_utc)"),
        };
    // Each added column has its own ALTER TABLE, because SQLite adds only one column per
    // statement. The new numeric columns are nullable, so rows written under version 1 simply read
    // back as NULL.
    case 2:
        return {
            QStringLiteral("ALTER TABLE results ADD COLUMN serial_number TEXT NOT NULL DEFAULT ''"),
            QStringLiteral("ALTER TABLE results ADD COLUMN operator_name TEXT NOT NULL DEFAULT ''"),
            QStringLiteral("ALTER TABLE results ADD COLUMN pressure_first INTEGER"),
            QStringLiteral("ALTER TABLE results ADD COLUMN pressure_last INTEGER"),
            QStringLiteral("ALTER TABLE results ADD COLUMN pressure_start DOUBLE PRECISION"),
            QStringLiteral("ALTER TABLE results ADD COLUMN pressure_end DOUBLE PRECISION"),
            QStringLiteral("ALTER TABLE results ADD COLUMN vacuum_first INTEGER"),
            QStringLiteral("ALTER TABLE results ADD COLUMN vacuum_last INTEGER"),
            QStringLiteral("ALTER TABLE results ADD COLUMN vacuum_start DOUBLE PRECISION"),
            QStringLiteral("ALTER TABLE results ADD COLUMN vacuum_end DOUBLE PRECISION"),
            QStringLiteral("CREATE INDEX results_serial ON results (serial_number)"),
            // The history's totals for one fixture and a date range read this
            // index alone.
            QStringLiteral("DROP INDEX results_fixture"),
            QStringLiteral("CREATE INDEX results_fixture_time ON results (fixture, time_utc, verdict)"),
            QStringLiteral("CREATE TABLE pending (id VARCHAR(36) PRIMARY KEY)"),
        };
    default:
        return {};
    }
}

// With the band note this grows to 30 columns and 30 placeholders. ON CONFLICT on the primary key
// makes a repeated hand-over of the same id a no-op instead of an error, and the caller sees this
// as zero rows affected.
QString insertResult(bool withBandNote)
{
    return QStringLiteral(
        "INSERT INTO results (%1%2) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
        " ?, ?, ?, ?, ?, ?, ?, ?, ?, ?%3) ON CONFLICT (id) DO NOTHING")
        .arg(QLatin1String(kInsertColumns), withBandNote ? QStringLiteral(", band_note") : QString(),
            withBandNote ? QStringLiteral(", ?") : QString());
}

// Marking an id pending twice is harmless because the conflict is ignored.
QString insertPending()
{
    return QStringLiteral("INSERT INTO pending (id) VALUES (?) ON CONFLICT (id) DO NOTHING");
}
// The join skips a pending id whose results row is gone. Oldest results come first, and the bound
// LIMIT caps how many are forwarded in one pass.
QString selectPending()
{
    return QStringLiteral(
        "SELECT p.id FROM pending p JOIN results r ON r.id = p.id ORDER BY r.time_utc LIMIT ?");
}
QString countPending()
{
    return QStringLiteral("SELECT COUNT(*) FROM pending");
}
// Takes one bound id per execution; the caller reruns it for each id it sent.
QString deletePending()
{
    return QStringLiteral("DELETE FROM pending WHERE id = ?");
}

// Each step of the recursion finds the smallest name greater than the previous one, so the names
// come out ascending and without duplicates. An empty table gives a first MIN of NULL and
// therefore no rows. The empty-string fixture, which is the column default, is listed like any
// other name.
QString selectFixtures()
{
    // Walks the fixture index one distinct value at a time instead of reading
    // every row.
    return QStringLiteral("WITH RECURSIVE f(name) AS ("
                          " SELECT MIN(fixture) FROM results"
                          " UNION ALL"
                          " SELECT (SELECT MIN(fixture) FROM results WHERE fixture > f.name) FROM f"
                          " WHERE f.name IS NOT NULL)"
                          " SELECT name FROM f WHERE name IS NOT NULL");
}

// Splitting on ", " yields the 29 column names in insert order, because every name in
// kInsertColumns is joined by exactly a comma and a space.
QStringList fullColumns()
{
    return QString::fromLatin1(kInsertColumns).split(QStringLiteral(", "));
}

// The row is read back by column name, so band_note only needs to be present when the store has
// it.
QString selectOne(bool withBandNote)
{
    return QStringLiteral("SELECT %1%2 FROM results WHERE id = ?")
        .arg(QLatin1String(kInsertColumns), withBandNote ? QStringLiteral(", band_note") : QString());
}

// where is either empty or begins with " WHERE ". The five verdict placeholders in the select list
// come before any filter placeholders, so their values must be bound first.
QString selectTotals(const QString &where)
{
    return QStringLiteral("SELECT COUNT(*),"
                          " COALESCE(SUM(CASE WHEN verdict = ? THEN 1 ELSE 0 END), 0),"
                          " COALESCE(SUM(CASE WHEN verdict IN (?, ?, ?, ?) THEN 1 ELSE 0 END), 0)"
                          " FROM results%1")
        .arg(where);
}

// The limit is written into the text rather than bound. A limit of 0 or less means the whole
// filtered list is returned.
QString selectList(const QString &where, int limit)
{
    QString sql
        = QStringLiteral("SELECT id, time_utc, fixture, serial_number, verdict, mode, pressure_leak_rate,"
                         " vacuum_leak_rate, operator_name, host, port, sample_count"
                         " FROM results%1 ORDER BY time_utc DESC")
              .arg(where);
    if (limit > 0)
        sql += QStringLiteral(" LIMIT %1").arg(limit);
    return sql;
}

// Example: if the last row shown had time 1000 and id "b", the next page holds rows at time below
// 1000, plus rows at exactly 1000 whose id sorts before "b". This matches the ORDER BY time_utc
// DESC, id DESC, so no row is repeated or skipped between pages.
QString selectPage(const QString &where, bool afterRow)
{
    QString condition = where;
    if (afterRow) {
        // Keyset paging: the redundant "time_utc <= ?" gives both planners an
        // index range to start from.
        condition += where.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ");
        condition += QStringLiteral("time_utc <= ? AND (time_utc < ? OR id < ?)");
    }
    return QStringLiteral("SELECT id, time_utc, fixture, serial_number, verdict, mode, pressure_leak_rate,"
                          " vacuum_leak_rate, operator_name, host, port, sample_count"
                          " FROM results%1 ORDER BY time_utc DESC, id DESC LIMIT ?")
        .arg(condition);
}

// Removing " samples," turns "sample_count, samples, pressure_first" into "sample_count,
// pressure_first". "sample_count," is left alone because the match needs a space before "samples"
// and a comma right after it.
QString selectExport(const QString &where)
{
    QString columns = QString::fromLatin1(kInsertColumns);
    columns.replace(QLatin1String(" samples,"), QLatin1String(""));
    return QStringLiteral("SELECT %1 FROM results%2 ORDER BY time_utc").arg(columns, where);
}

// Sorting by id after time gives rows that share a timestamp a fixed order.
QString selectStatistics(const QString &where)
{
    return QStringLiteral("SELECT id, time_utc, serial_number, verdict, pressure_leak_rate, vacuum_leak_rate,"
                          " pressure_target, pressure_min, pressure_hold_time,"
                          " vacuum_target, vacuum_min, vacuum_hold_time"
                          " FROM results%1 ORDER BY time_utc, id")
        .arg(where);
}

// The index's leading columns match the statistics filter and its ORDER BY, and the rest carry
// every selected column. This lets the query be answered without touching the table rows.
QList<QPair<QString, QString>> readIndexes()
{
    // The statistics of one fixture read this index alone, in run order.
    return { { QStringLiteral("results_statistics"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS results_statistics ON results"
            " (fixture, time_utc, id, verdict, serial_number, pressure_leak_rate, vacuum_leak_rate,"
            " pressure_target, pressure_min, pressure_hold_time,"
            " vacuum_target, vacuum_min, vacuum_hold_time)") } };
}

// ResultStore checks the results table for each name and runs the statement only when the column
// is missing.
QList<QPair<QString, QString>> addedColumns()
{
    // Why a run that passed its limits looked unusual (a curve outside its
    // learned band); NULL when nothing was noted.
    return { { QStringLiteral("band_note"),
        QStringLiteral("ALTER TABLE results ADD COLUMN band_note TEXT") } };
}

// On PostgreSQL the lookup is limited to the current schema, because the same index name may exist
// in other schemas.
QString selectIndex(Dialect d)
{
    return d == Dialect::Postgres
        ? QStringLiteral("SELECT 1 FROM pg_indexes WHERE schemaname = current_schema() AND indexname = ?")
        : QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?");
}

// Bound as milliseconds since the epoch, the same unit that time_utc stores.
QString whereFrom()
{
    return QStringLiteral("time_utc >= ?");
}
// The bound is exclusive, so the caller passes the start of the day after the last day wanted.
QString whereTo()
{
    return QStringLiteral("time_utc < ?");
}
QString whereFixture()
{
    return QStringLiteral("fixture = ?");
}
QString whereVerdict()
{
    return QStringLiteral("verdict = ?");
}
// Backslash is the escape character, so the caller escapes backslash, % and _ in the user's text
// before wrapping it in %…%. ILIKE ignores case on PostgreSQL.
QString whereSerialContains(Dialect d)
{
    return d == Dialect::Postgres ? QStringLiteral("serial_number ILIKE ? ESCAPE '\\'")
                                  : QStringLiteral("serial_number LIKE ? ESCAPE '\\'");
}
} // namespace ResultSql
