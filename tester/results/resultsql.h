#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Every SQL text of the results store. SQLite and PostgreSQL share them apart
// from the few dialect strings chosen here.
namespace ResultSql
{
enum class Dialect { Sqlite, Postgres };

// Run once per connection, before anything else. busyTimeoutMs: how long an
// SQLite statement waits for a lock another connection holds.
QStringList sessionSetup(Dialect d, int busyTimeoutMs = 5000);
// Serialises schema changes between benches opening one server at once; empty
// where the transaction itself does it.
QString schemaLock(Dialect d);
// Starts the schema transaction; SQLite takes its write lock at once so two
// programs opening a new file do not both try to create it.
QString beginSchema(Dialect d);
QString commit();
QString rollback();

QString createVersionTable();
QString selectVersion();
QString clearVersion();
QString insertVersion();
// Statements that take the schema from version v - 1 to v (v >= 1; version 1
// is the first schema).
QStringList migration(Dialect d, int v);

// withBandNote: the store has the band_note column (see addedColumns()).
QString insertResult(bool withBandNote = false);
QString insertPending();
QString selectPending();
QString countPending();
QString deletePending();

QString selectFixtures();
QString selectOne(bool withBandNote = false);
QString selectTotals(const QString &where);
QString selectList(const QString &where, int limit);
QString selectExport(const QString &where);
// The statistics' columns of one fixture, in run order (time, then id).
QString selectStatistics(const QString &where);
// Indexes that only speed reading: added to a store of any schema version
// that lacks them, without changing its version, so that programs that know
// the schema but not the index keep using the store. Each entry is its name
// and its CREATE INDEX IF NOT EXISTS statement.
QList<QPair<QString, QString>> readIndexes();
// Nullable columns added to the results table of any schema version that
// lacks them, for the same reason as the indexes above: older programs keep
// writing their rows (the column stays NULL) and reading the store. Each entry
// is the column's name and its ALTER TABLE statement.
QList<QPair<QString, QString>> addedColumns();
// One row when the named index exists.
QString selectIndex(Dialect d);
// One page of the list, newest first, after the row (time, id) when afterRow:
// binds are the filter's, then time, time, id if afterRow, then the page size.
QString selectPage(const QString &where, bool afterRow);
// Filter pieces, each with one bound value.
QString whereFrom();
QString whereTo();
QString whereFixture();
QString whereVerdict();
QString whereSerialContains(Dialect d);

// Column list of selectOne() and selectExport(), in order.
QStringList fullColumns();
} // namespace ResultSql
