/*
 * SQL helpers for the outbox table, each on the connection it is given. create() makes the table
 * if it is missing. insert() adds one row per result. entries() reads rows in seq order after a
 * given seq, so a sender can walk the table in batches. remove() deletes a row by its seq. A
 * failure puts the driver's trimmed message into *error when one is given.
 */
#include "resultoutbox.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace ResultOutbox
{
namespace
{
bool fail(QString *error, const QSqlError &e)
{
    if (error)
        *error = e.text().trimmed();
    return false;
}
} // namespace

bool create(QSqlDatabase db, QString *error)
{
    QSqlQuery q(db);
    // With AUTOINCREMENT, SQLite never hands out the seq of a removed row again, so a sender's
    // last seq stays a valid starting point.
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS outbox ("
                               "seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                               " result_id VARCHAR(36) NOT NULL UNIQUE,"
                               " created_utc BIGINT NOT NULL,"
                               " payload TEXT NOT NULL)")))
        return fail(error, q.lastError());
    return true;
}

bool insert(QSqlDatabase db, const QUuid &resultId, const QByteArray &payload, QString *error)
{
    QSqlQuery q(db);
    // A second insert for the same result is no error: the first row, with its payload and time,
    // is kept.
    if (!q.prepare(QStringLiteral("INSERT INTO outbox (result_id, created_utc, payload) VALUES (?, ?, ?)"
                                  " ON CONFLICT (result_id) DO NOTHING")))
        return fail(error, q.lastError());
    q.addBindValue(resultId.toString(QUuid::WithoutBraces));
    q.addBindValue(QDateTime::currentMSecsSinceEpoch());
    // The payload's UTF-8 bytes are stored as text; entries() turns them back into UTF-8.
    q.addBindValue(QString::fromUtf8(payload));
    if (!q.exec())
        return fail(error, q.lastError());
    return true;
}

QList<Entry> entries(QSqlDatabase db, qint64 after, int max, QString *error)
{
    QList<Entry> list;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // With after 0 and max 50 this returns the first 50 rows; the next call passes the last seq
    // returned.
    if (!q.prepare(QStringLiteral(
            "SELECT seq, result_id, payload FROM outbox WHERE seq > ? ORDER BY seq LIMIT ?"))) {
        fail(error, q.lastError());
        // On an error the list is empty, as when nothing waits; only *error tells the two apart.
        return list;
    }
    q.addBindValue(after);
    q.addBindValue(max);
    if (!q.exec()) {
        fail(error, q.lastError());
        return list;
    }
    while (q.next())
        list.append(
            { q.value(0).toLongLong(), QUuid(q.value(1).toString()), q.value(2).toString().toUtf8() });
    return list;
}

bool remove(QSqlDatabase db, qint64 seq, QString *error)
{
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("DELETE FROM outbox WHERE seq = ?")))
        return fail(error, q.lastError());
    q.addBindValue(seq);
    if (!q.exec())
        return fail(error, q.lastError());
    return true;
}

qint64 count(QSqlDatabase db)
{
    QSqlQuery q(db);
    // -1 when the query fails or returns no row.
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM outbox")) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}
} // namespace ResultOutbox
