#pragma once

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QUuid>

// Results waiting to be sent to another machine (the plant's MQTT broker),
// kept as a table `outbox` in the local SQLite store:
//
//   seq         INTEGER PRIMARY KEY AUTOINCREMENT   the order they are sent in
//   result_id   VARCHAR(36) NOT NULL UNIQUE         the results row's id
//   created_utc BIGINT NOT NULL                     msecs since the epoch
//   payload     TEXT NOT NULL                       the message, UTF-8 JSON
//
// A row is written in the same transaction as the result's local row and
// removed only once the peer acknowledged it. The table is created when it is
// first needed, on any schema version, so a store of an older program gains
// it without a schema change that benches still running that program would
// refuse. Every function works on the connection it is given (SQLite only).
namespace ResultOutbox
{
struct Entry {
    qint64 seq = 0;
    QUuid resultId;
    QByteArray payload;
};

bool create(QSqlDatabase db, QString *error = nullptr);
// Adds a row for the result unless one is there already; false on an SQL error.
bool insert(QSqlDatabase db, const QUuid &resultId, const QByteArray &payload, QString *error = nullptr);
// Oldest first, those after seq `after`; up to max.
QList<Entry> entries(QSqlDatabase db, qint64 after, int max, QString *error = nullptr);
bool remove(QSqlDatabase db, qint64 seq, QString *error = nullptr);
// -1 when the table cannot be read.
qint64 count(QSqlDatabase db);
} // namespace ResultOutbox
