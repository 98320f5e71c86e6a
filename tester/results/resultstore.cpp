/*
 * Stores test results in a SQLite file or on a PostgreSQL server chosen by StoreSettings, and
 * reads them back for lists, totals, statistics and CSV export. open() registers a uniquely named
 * Qt connection, runs the dialect's session setup, then creates or migrates the schema inside a
 * locked transaction; only after that does it try to add optional columns and read indexes, whose
 * failure just produces a warning. Each write (addBatch, addWithOutbox, addPending) is one
 * transaction that prepares insertResult() and lets insert() bind the 29 values, plus band_note
 * when m_bandNote says the column exists. Reads build their WHERE clause and bind list through
 * bindFilter(), and readRow() maps a row back to a TestResult. Every call needs a successful
 * open() first; close() or the destructor releases the connection.
 */
#include "resultstore.h"

#include "resultcsv.h"
#include "resultoutbox.h"
#include "resultsql.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QSettings>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QtEndian>
#include <QtMath>

#include <dlfcn.h>

using ResultSql::Dialect;

// Must equal the highest version migration() handles, because createOrMigrate() applies every step
// from the stored version up to this number.
const int ResultStore::SchemaVersion = 2;

namespace
{
QVariant nullable(double v)
{
    return qIsFinite(v) ? QVariant(v) : QVariant(QVariant::Double);
}
// A negative sample index is stored as NULL and read back by toIndex() as -1. For example, -5
// comes back as -1.
QVariant nullableIndex(int v)
{
    return v >= 0 ? QVariant(v) : QVariant(QVariant::Int);
}
double toDouble(const QVariant &v)
{
    return v.isNull() ? qQNaN() : v.toDouble();
}
// A null QString binds as SQL NULL; text columns hold '' for "none".
QVariant text(const QString &s)
{
    // The text columns are NOT NULL DEFAULT '', and an explicitly bound NULL does not fall back to
    // the default; the insert would be rejected instead.
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}
int toIndex(const QVariant &v)
{
    return v.isNull() ? -1 : v.toInt();
}

// Writes four little-endian bytes per float, so a blob reads the same on any machine. For example,
// 3 samples become 12 bytes.
QByteArray samplesToBlob(const QList<float> &samples)
{
    QByteArray blob(samples.size() * int(sizeof(float)), Qt::Uninitialized);
    uchar *p = reinterpret_cast<uchar *>(blob.data());
    for (int i = 0; i < samples.size(); ++i)
        qToLittleEndian<float>(samples.at(i), p + i * sizeof(float));
    return blob;
}

// Integer division drops a trailing partial float, so a 10-byte blob yields 2 samples. A NULL or
// empty blob yields an empty list.
QList<float> samplesFromBlob(const QByteArray &blob)
{
    QList<float> samples;
    const int n = blob.size() / int(sizeof(float));
    samples.reserve(n);
    const uchar *p = reinterpret_cast<const uchar *>(blob.constData());
    for (int i = 0; i < n; ++i)
        samples.append(qFromLittleEndian<float>(p + i * sizeof(float)));
    return samples;
}

// Without braces, a uuid is exactly 36 characters, which fits the VARCHAR(36) id columns and
// matches how pending ids are compared.
QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces);
}

// Always returns false, so callers can write "return fail(...)" or chain it inside && and || as
// changeSchema() does. A null error pointer is allowed.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

bool fail(QString *error, const QSqlError &sqlError)
{
    return fail(error, sqlError.text().trimmed());
}

// Commits when the work went through, otherwise rolls back; the first error is the one reported.
bool endTransaction(QSqlDatabase &db, bool ok, QString *error)
{
    // When the work already failed, its error is kept and not overwritten. Only a failing commit
    // reports the database's own error. Either way the transaction is rolled back.
    if (ok && db.commit())
        return true;
    if (ok)
        fail(error, db.lastError());
    db.rollback();
    return false;
}

Dialect dialectOf(bool remote)
{
    return remote ? Dialect::Postgres : Dialect::Sqlite;
}

// Fills a result from a row of selectOne() or selectExport(); the export
// leaves out the samples, so columns are looked up by name.
void readRow(const QSqlQuery &q, TestResult *r)
{
    // Every column readRow() fetches without a check is present in both selects. Only samples and
    // band_note are optional, and those two are guarded.
    const QSqlRecord rec = q.record();
    auto v = [&](const char *name) { return q.value(rec.indexOf(QLatin1String(name))); };
    r->id = QUuid(v("id").toString());
    // time_utc stores milliseconds since the epoch, so the value is rebuilt as a UTC time.
    r->timeUtc = QDateTime::fromMSecsSinceEpoch(v("time_utc").toLongLong(), Qt::UTC);
    r->host = v("host").toString();
    r->port = v("port").toString();
    r->fixtureName = v("fixture").toString();
    r->unit = v("unit").toString();
    r->rate = toDouble(v("unit_rate"));
    r->params.pressureTarget = toDouble(v("pressure_target"));
    r->params.pressureMin = toDouble(v("pressure_min"));
    // Hold times have no NULL sentinel; a NULL from an older row reads back as 0.
    r->params.pressureHoldTime = v("pressure_hold_time").toInt();
    r->params.vacuumTarget = toDouble(v("vacuum_target"));
    r->params.vacuumMin = toDouble(v("vacuum_min"));
    r->params.vacuumHoldTime = v("vacuum_hold_time").toInt();
    r->mode = v("mode").toString();
    r->verdict = v("verdict").toString();
    r->serialNumber = v("serial_number").toString();
    r->operatorName = v("operator_name").toString();
    r->sampleCount = v("sample_count").toInt();
    // Only selectOne() includes the samples column; an export leaves r->samples empty.
    if (rec.indexOf(QLatin1String("samples")) >= 0)
        r->samples = samplesFromBlob(v("samples").toByteArray());
    r->pressureHold.firstSample = toIndex(v("pressure_first"));
    r->pressureHold.lastSample = toIndex(v("pressure_last"));
    r->pressureHold.startPressure = toDouble(v("pressure_start"));
    r->pressureHold.endPressure = toDouble(v("pressure_end"));
    r->pressureHold.leakRate = toDouble(v("pressure_leak_rate"));
    r->vacuumHold.firstSample = toIndex(v("vacuum_first"));
    r->vacuumHold.lastSample = toIndex(v("vacuum_last"));
    r->vacuumHold.startPressure = toDouble(v("vacuum_start"));
    r->vacuumHold.endPressure = toDouble(v("vacuum_end"));
    r->vacuumHold.leakRate = toDouble(v("vacuum_leak_rate"));
    // Present only when the select was built with withBandNote; otherwise bandNote keeps its
    // default.
    if (rec.indexOf(QLatin1String("band_note")) >= 0)
        r->bandNote = v("band_note").toString();
}

// Exact verdict texts that judge a part; kept here rather than taken from the
// engine so the store stays below it.
const char *const kPass = "Test pass";
// The order does not matter, but there must be exactly four entries to fill the four placeholders
// of the fail count in selectTotals(). Matching is exact text comparison, so any other verdict
// adds to count but to neither pass nor fail.
const char *const kFails[] = { "Pressure fail", "Vacuum fail", "Test fail", "Test timeout" };
} // namespace

// The file sits in the per-user application data folder that Qt reports for this program.
QString StoreSettings::defaultSqlitePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("results.sqlite"));
}

// A missing or unnamed config file leaves the defaults in place, with the local file path filled
// in. Driver names are compared after trimming and lower-casing. An unknown driver keeps the
// default driver and only produces a warning. A relative file setting is resolved against the
// config's folder: "data/r.sqlite" beside the config ends up in a data subfolder next to it.
StoreSettings StoreSettings::fromConfig(const QString &configIniPath)
{
    StoreSettings s;
    s.sqlitePath = defaultSqlitePath();
    if (configIniPath.isEmpty() || !QFileInfo::exists(configIniPath))
        return s;
    QSettings ini(configIniPath, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("results"));
    const QString driver = ini.value(QStringLiteral("driver")).toString().trimmed().toLower();
    if (driver == QLatin1String("postgresql") || driver == QLatin1String("postgres")
        || driver == QLatin1String("qpsql"))
        s.driver = QStringLiteral("QPSQL");
    else if (!driver.isEmpty() && driver != QLatin1String("sqlite") && driver != QLatin1String("qsqlite"))
        qWarning() << "results: unknown driver" << driver << "in" << configIniPath
                   << "- using the local file";
    const QString file = ini.value(QStringLiteral("file")).toString().trimmed();
    if (!file.isEmpty())
        s.sqlitePath = QDir(QFileInfo(configIniPath).absolutePath()).absoluteFilePath(file);
    s.host = ini.value(QStringLiteral("host")).toString().trimmed();
    bool ok = false;
    const int port = ini.value(QStringLiteral("port")).toInt(&ok);
    // An unparsable port, or one outside 1–65535, keeps the default port.
    if (ok && port > 0 && port < 65536)
        s.port = port;
    s.database = ini.value(QStringLiteral("database")).toString().trimmed();
    s.user = ini.value(QStringLiteral("user")).toString().trimmed();
    // The password is not trimmed, so leading or trailing spaces remain part of it.
    s.password = ini.value(QStringLiteral("password")).toString();
    ini.endGroup();
    // endGroup() comes first, so this reads the top-level mqtt/host key, not one inside the
    // results group.
    s.outbox = !ini.value(QStringLiteral("mqtt/host")).toString().trimmed().isEmpty();
    return s;
}

// Keeps every other field and forces the SQLite driver. This gives the local fallback that is used
// when the server does not take a result.
StoreSettings StoreSettings::local() const
{
    StoreSettings s = *this;
    s.driver = QStringLiteral("QSQLITE");
    if (s.sqlitePath.isEmpty())
        s.sqlitePath = defaultSqlitePath();
    return s;
}

ResultStore::ResultStore() = default;

ResultStore::~ResultStore()
{
    close();
    qDebug() << "~ResultStore";
}

// Passing false fetches the registered connection without reopening it. With an empty name, this
// returns an invalid database, which isOpen() treats as closed.
QSqlDatabase ResultStore::database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

bool ResultStore::isOpen() const
{
    return !m_connectionName.isEmpty() && database().isOpen();
}

bool ResultStore::isRemote() const
{
    return m_remote;
}

// Returns -1 for a local store, a closed store, or a driver handle that is not a PGconn pointer.
// The PQsocket symbol is looked up only once, through a static initialised on the first call that
// gets this far.
int ResultStore::socketDescriptor() const
{
    if (!m_remote || !isOpen())
        return -1;
    const QVariant handle = database().driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "PGconn*") != 0)
        return -1;
    void *connection = *static_cast<void *const *>(handle.constData());
    // The client library is there once Qt's PostgreSQL driver is loaded; asked
    // at run time, so the program does not need it to start.
    using SocketOf = int (*)(const void *);
    static const SocketOf socketOf = []() -> SocketOf {
        // RTLD_NOLOAD returns the library only if it is already loaded, so nothing new is loaded
        // into the process here.
        void *library = dlopen("libpq.so.5", RTLD_LAZY | RTLD_NOLOAD);
        return library ? reinterpret_cast<SocketOf>(dlsym(library, "PQsocket")) : nullptr;
    }();
    return connection && socketOf ? socketOf(connection) : -1;
}

// Safe to call repeatedly; an empty connection name means there is nothing to release.
void ResultStore::close()
{
    if (m_connectionName.isEmpty())
        return;
    {
        // This copy must be destroyed before removeDatabase(). Qt warns about removing a
        // connection that is still referenced.
        QSqlDatabase db = database();
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    m_connectionName.clear();
}

// Opening always closes any previous connection first, so a failed open leaves the store closed,
// not on the old settings.
bool ResultStore::open(const StoreSettings &settings, QString *error)
{
    close();
    m_remote = settings.isRemote();
    if (!QSqlDatabase::isDriverAvailable(settings.driver))
        return fail(error, QStringLiteral("SQL driver %1 is not available").arg(settings.driver));

    // A fresh uuid-based name lets several stores hold connections side by side without replacing
    // each other's.
    m_connectionName = QStringLiteral("kvr-results-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool opened = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(settings.driver, m_connectionName);
        if (m_remote) {
            db.setHostName(settings.host);
            db.setPort(settings.port);
            db.setDatabaseName(settings.database);
            db.setUserName(settings.user);
            db.setPassword(settings.password);
            // An unreachable server must fail the open, not hang it; keepalives
            // notice a link that died under an open connection.
            db.setConnectOptions(QStringLiteral(
                "connect_timeout=5;keepalives_idle=10;keepalives_interval=5;keepalives_count=3"));
        } else {
            const QString path
                = settings.sqlitePath.isEmpty() ? StoreSettings::defaultSqlitePath() : settings.sqlitePath;
            // Creates the folder so the first run on a new machine can create the file.
            QDir().mkpath(QFileInfo(path).absolutePath());
            db.setDatabaseName(path);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(settings.busyTimeoutMs));
        }
        opened = db.open();
        if (!opened)
            fail(error, db.lastError());
    }
    // Removes the registered connection that failed to open, so isOpen() stays false and no named
    // connection is left behind.
    if (!opened) {
        close();
        return false;
    }
    {
        QSqlQuery q(database());
        // Errors from these statements are ignored. A store that cannot switch to WAL, for
        // example, still opens with the default settings.
        for (const QString &sql : ResultSql::sessionSetup(dialectOf(m_remote), settings.busyTimeoutMs))
            q.exec(sql);
    }
    // Only a schema the program cannot use fails the open. Missing optional columns and indexes
    // below only produce a warning.
    if (!createOrMigrate(error)) {
        close();
        return false;
    }
    QString columnError;
    if (!addMissingColumns(&columnError))
        qWarning().noquote()
            << "results: a column of this program's results was not added (its values are not"
               " kept; tried again on the next open):"
            << columnError;
    QString indexError;
    if (!addMissingIndexes(&indexError))
        qWarning().noquote()
            << "results: an index for faster reading was not added (tried again on the next open):"
            << indexError;
    return true;
}

// m_bandNote stays false unless every added column is confirmed present. Until then, insert() and
// load() build their SQL without band_note, so an older table keeps working.
bool ResultStore::addMissingColumns(QString *error)
{
    auto missing = [this]() {
        const QSqlRecord columns = database().record(QStringLiteral("results"));
        QStringList statements;
        for (const auto &column : ResultSql::addedColumns()) {
            if (!columns.contains(column.first))
                statements << column.second;
        }
        return statements;
    };
    m_bandNote = false;
    // The first check, outside any transaction, avoids taking the schema write lock on every open
    // once the columns exist.
    if (!missing().isEmpty()) {
        const bool added = changeSchema(
            [&](QSqlQuery &schema, QString *why) {
                // Another bench may have added them while this one waited for the lock.
                for (const QString &sql : missing()) {
                    if (!schema.exec(sql))
                        return fail(why, schema.lastError());
                }
                return true;
            },
            error);
        if (!added)
            return false;
    }
    m_bandNote = true;
    return true;
}

// Each read index is looked up by name in the catalog, and only the missing ones are created, all
// inside one schema transaction.
bool ResultStore::addMissingIndexes(QString *error)
{
    const Dialect d = dialectOf(m_remote);
    QStringList missing;
    {
        QSqlQuery q(database());
        q.setForwardOnly(true);
        for (const auto &index : ResultSql::readIndexes()) {
            if (!q.prepare(ResultSql::selectIndex(d)))
                return fail(error, q.lastError());
            q.addBindValue(index.first);
            if (!q.exec())
                return fail(error, q.lastError());
            if (!q.next())
                missing << index.second;
            // Releases the result set before the query is prepared again for the next index name.
            q.finish();
        }
    }
    if (missing.isEmpty())
        return true;
    // The store works without these (only slower): a file that cannot be
    // written or a server user who may not add indexes still opens.
    const bool added = changeSchema(
        [&](QSqlQuery &schema, QString *why) {
            // Building it over a large table may take longer than a statement may.
            if (d == Dialect::Postgres && !schema.exec(QStringLiteral("SET LOCAL statement_timeout = 0")))
                return fail(why, schema.lastError());
            for (const QString &sql : qAsConst(missing)) {
                if (!schema.exec(sql))
                    return fail(why, schema.lastError());
            }
            return true;
        },
        error);
    if (!added)
        return false;
    qDebug() << "results: added" << missing.size() << "index(es) for reading";
    return true;
}

// Reads the stored version first; creating the tables or migrating them happens under
// changeSchema(). A failed read, such as a missing schema_version table on a new file, falls
// through to the locked path, where the version is read again.
bool ResultStore::createOrMigrate(QString *error)
{
    const Dialect d = dialectOf(m_remote);
    QSqlQuery q(database());
    // A current schema is only read: the schema transaction below takes the
    // write lock, which another program may hold for a while.
    if (q.exec(ResultSql::selectVersion())) {
        if (q.next() && q.value(0).toInt() == SchemaVersion) {
            q.finish();
            return true;
        }
    } else if (!m_remote
        && (q.lastError().nativeErrorCode() == QLatin1String("5")
            || q.lastError().nativeErrorCode() == QLatin1String("6"))) {
        // SQLITE_BUSY or SQLITE_LOCKED: not even a read got through, a write would wait as long.
        return fail(error, q.lastError());
    }
    q.finish();
    return changeSchema(
        [&](QSqlQuery &schema, QString *why) {
            if (!schema.exec(ResultSql::createVersionTable()) || !schema.exec(ResultSql::selectVersion()))
                return fail(why, schema.lastError());
            // An empty table gives MAX of NULL, which is read as 0. For example, a new store runs
            // migrations 1 and 2, and a store at version 1 runs only 2.
            const int version = schema.next() ? schema.value(0).toInt() : 0;
            schema.finish();
            // A newer schema is refused instead of written to, because this program does not know
            // that schema's columns.
            if (version > SchemaVersion)
                return fail(why,
                    QStringLiteral("The results database has schema version %1; this program knows up to %2.")
                        .arg(version)
                        .arg(SchemaVersion));
            for (int v = version + 1; v <= SchemaVersion; ++v) {
                for (const QString &sql : ResultSql::migration(d, v)) {
                    if (!schema.exec(sql))
                        return fail(why, schema.lastError());
                }
            }
            // Rewriting the version only on change keeps a store that another bench already
            // migrated untouched.
            if (version != SchemaVersion) {
                if (!schema.exec(ResultSql::clearVersion()) || !schema.prepare(ResultSql::insertVersion()))
                    return fail(why, schema.lastError());
                schema.addBindValue(SchemaVersion);
                if (!schema.exec())
                    return fail(why, schema.lastError());
                qDebug() << "results schema" << version << "->" << SchemaVersion;
            }
            return true;
        },
        error);
}

// The chain stops at the first false: begin, then the lock where the dialect has one, then the
// work, then commit. fail() turns a failed statement into false while recording its error. Any
// failure rolls back on a separate query, and the first error stays the one reported.
bool ResultStore::changeSchema(const std::function<bool(QSqlQuery &query, QString *error)> &work, QString *error)
{
    const Dialect d = dialectOf(m_remote);
    QSqlQuery q(database());
    if (!q.exec(ResultSql::beginSchema(d)))
        return fail(error, q.lastError());
    const QString lock = ResultSql::schemaLock(d);
    const bool done = (lock.isEmpty() || q.exec(lock) || fail(error, q.lastError())) && work(q, error)
        && (q.exec(ResultSql::commit()) || fail(error, q.lastError()));
    if (!done)
        QSqlQuery(database()).exec(ResultSql::rollback());
    return done;
}

// Returns 0 both when the version cannot be read and when the table is empty.
int ResultStore::schemaVersion()
{
    QSqlQuery q(database());
    if (!q.exec(ResultSql::selectVersion()) || !q.next())
        return 0;
    return q.value(0).toInt();
}

// q must already be prepared with insertResult(m_bandNote). Values are bound by position in
// kInsertColumns order, so both lists must change together. An id that already exists is not an
// error; the caller sees it as zero rows affected.
bool ResultStore::insert(QSqlQuery &q, const TestResult &r, QString *error)
{
    if (r.id.isNull())
        return fail(error, QStringLiteral("A result without an id cannot be stored."));
    const TestParameters &p = r.params;
    const QVariantList values {
        idText(r.id),
        r.timeUtc.isValid() ? r.timeUtc.toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch(),
        text(r.host),
        text(r.port),
        text(r.fixtureName),
        text(r.unit),
        nullable(r.rate),
        nullable(p.pressureTarget),
        nullable(p.pressureMin),
        p.pressureHoldTime,
        nullable(p.vacuumTarget),
        nullable(p.vacuumMin),
        p.vacuumHoldTime,
        text(r.mode),
        text(r.verdict),
        text(r.serialNumber),
        text(r.operatorName),
        qMax(r.sampleCount, r.samples.size()),
        r.samples.isEmpty() ? QVariant(QVariant::ByteArray) : QVariant(samplesToBlob(r.samples)),
        nullableIndex(r.pressureHold.firstSample),
        nullableIndex(r.pressureHold.lastSample),
        nullable(r.pressureHold.startPressure),
        nullable(r.pressureHold.endPressure),
        nullable(r.pressureHold.leakRate),
        nullableIndex(r.vacuumHold.firstSample),
        nullableIndex(r.vacuumHold.lastSample),
        nullable(r.vacuumHold.startPressure),
        nullable(r.vacuumHold.endPressure),
        nullable(r.vacuumHold.leakRate),
    };
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    // band_note takes the position right after the 29 columns. An empty note binds as NULL, which
    // means nothing was noted.
    if (m_bandNote)
        q.bindValue(values.size(), r.bandNote.isEmpty() ? QVariant(QVariant::String) : QVariant(r.bandNote));
    if (!q.exec())
        return fail(error, q.lastError());
    return true;
}

// All-or-nothing: if one result fails, the whole batch is rolled back. Duplicate ids are skipped
// by the insert's ON CONFLICT. An empty list commits an empty transaction and returns true.
bool ResultStore::addBatch(const QList<TestResult> &results, QString *error)
{
    QSqlDatabase db = database();
    if (!db.isOpen())
        return fail(error, QStringLiteral("The results database is not open."));
    if (!db.transaction())
        return fail(error, db.lastError());
    bool ok = true;
    {
        QSqlQuery q(db);
        ok = q.prepare(ResultSql::insertResult(m_bandNote));
        if (!ok)
            fail(error, q.lastError());
        for (int i = 0; ok && i < results.size(); ++i)
            ok = insert(q, results.at(i), error);
    }
    return endTransaction(db, ok, error);
}

bool ResultStore::add(const TestResult &result, QString *error)
{
    return addBatch({ result }, error);
}

// The result row and its outbox row are committed in the same transaction, so either both land or
// neither does.
bool ResultStore::addWithOutbox(const TestResult &result, const QByteArray &payload, QString *error)
{
    QSqlDatabase db = database();
    if (!db.isOpen())
        return fail(error, QStringLiteral("The results database is not open."));
    if (!db.transaction())
        return fail(error, db.lastError());
    bool ok = false;
    {
        QSqlQuery q(db);
        if (!q.prepare(ResultSql::insertResult(m_bandNote)))
            fail(error, q.lastError());
        else if (insert(q, result, error))
            // A row that was there already came from an earlier hand-over of
            // the same result (a journal replayed after a crash): its outbox
            // row went with it, and may have been sent and removed since.
            ok = q.numRowsAffected() == 0 || ResultOutbox::insert(db, result.id, payload, error);
    }
    return endTransaction(db, ok, error);
}

// The results row and its pending marker share one transaction, so a result stored locally is
// always known to still need forwarding. A repeat for the same id is a no-op in both tables.
bool ResultStore::addPending(const TestResult &result, QString *error)
{
    QSqlDatabase db = database();
    if (!db.isOpen())
        return fail(error, QStringLiteral("The results database is not open."));
    if (!db.transaction())
        return fail(error, db.lastError());
    bool ok = false;
    {
        QSqlQuery q(db);
        if (!q.prepare(ResultSql::insertResult(m_bandNote)))
            fail(error, q.lastError());
        else if (insert(q, result, error)) {
            QSqlQuery p(db);
            ok = p.prepare(ResultSql::insertPending());
            if (ok) {
                p.addBindValue(idText(result.id));
                ok = p.exec();
            }
            if (!ok)
                fail(error, p.lastError());
        }
    }
    return endTransaction(db, ok, error);
}

// Any failure returns an empty list, which looks the same as having nothing pending.
QList<QUuid> ResultStore::pendingIds(int max)
{
    QList<QUuid> ids;
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!q.prepare(ResultSql::selectPending()))
        return ids;
    q.addBindValue(max);
    if (!q.exec())
        return ids;
    while (q.next())
        ids.append(QUuid(q.value(0).toString()));
    return ids;
}

// Returns -1 when the count cannot be read, so callers can tell an error apart from zero.
qint64 ResultStore::pendingCount()
{
    QSqlQuery q(database());
    if (!q.exec(ResultSql::countPending()) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

// Removes the pending markers in one transaction. An id that is no longer pending deletes nothing
// and is not an error.
bool ResultStore::markSent(const QList<QUuid> &ids, QString *error)
{
    QSqlDatabase db = database();
    if (!db.transaction())
        return fail(error, db.lastError());
    bool ok = true;
    {
        QSqlQuery q(db);
        ok = q.prepare(ResultSql::deletePending());
        for (int i = 0; ok && i < ids.size(); ++i) {
            q.bindValue(0, idText(ids.at(i)));
            ok = q.exec();
        }
        if (!ok)
            fail(error, q.lastError());
    }
    return endTransaction(db, ok, error);
}

// Each filter term adds one SQL piece and one bound value in the same order, so callers can append
// further binds after these. Dates are whole local days: a range from day D to day E covers local
// midnight of D up to, but not including, local midnight of the day after E.
void ResultStore::bindFilter(const ResultFilter &f, QString *where, QVariantList *binds) const
{
    QStringList terms;
    if (f.from.isValid()) {
        terms << ResultSql::whereFrom();
        *binds << QDateTime(f.from, QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
    }
    if (f.to.isValid()) {
        terms << ResultSql::whereTo();
        *binds << QDateTime(f.to.addDays(1), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
    }
    if (!f.fixture.isEmpty()) {
        terms << ResultSql::whereFixture();
        *binds << f.fixture;
    }
    if (!f.verdict.isEmpty()) {
        terms << ResultSql::whereVerdict();
        *binds << f.verdict;
    }
    // The user's text is matched literally. For example, A_1% becomes %A\_1\%%, so _ and % are not
    // wildcards.
    if (!f.serialContains.isEmpty()) {
        QString text = f.serialContains;
        text.replace(QLatin1String("\\"), QLatin1String("\\\\"));
        text.replace(QLatin1String("%"), QLatin1String("\\%"));
        text.replace(QLatin1String("_"), QLatin1String("\\_"));
        terms << ResultSql::whereSerialContains(dialectOf(m_remote));
        *binds << QStringLiteral("%") + text + QStringLiteral("%");
    }
    *where = terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
}

// The pass verdict and the four fail verdicts are bound before the filter values, because their
// placeholders appear earlier in the statement. On error the default ResultTotals is returned,
// with error set.
ResultTotals ResultStore::totals(const ResultFilter &filter, QString *error)
{
    ResultTotals t;
    QString where;
    QVariantList binds { QString::fromLatin1(kPass) };
    for (const char *f : kFails)
        binds << QString::fromLatin1(f);
    bindFilter(filter, &where, &binds);
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!q.prepare(ResultSql::selectTotals(where))) {
        fail(error, q.lastError());
        return t;
    }
    for (const QVariant &v : qAsConst(binds))
        q.addBindValue(v);
    if (!q.exec() || !q.next()) {
        fail(error, q.lastError());
        return t;
    }
    t.count = q.value(0).toLongLong();
    t.pass = q.value(1).toLongLong();
    t.fail = q.value(2).toLongLong();
    return t;
}

// Returns only the SQL and its binds, so a caller can run them on a connection of its own.
ResultSelect ResultStore::listSelect(const ResultFilter &filter) const
{
    ResultSelect s;
    QString where;
    bindFilter(filter, &where, &s.binds);
    s.sql = ResultSql::selectList(where, filter.limit);
    return s;
}

// The query is returned even when prepare or exec failed. Callers must check error, or check
// whether the query is active, before reading rows.
QSqlQuery ResultStore::listQuery(const ResultFilter &filter, QString *error)
{
    const ResultSelect s = listSelect(filter);
    QSqlQuery q(database());
    if (!q.prepare(s.sql)) {
        fail(error, q.lastError());
        return q;
    }
    for (const QVariant &v : s.binds)
        q.addBindValue(v);
    if (!q.exec())
        fail(error, q.lastError());
    return q;
}

// An empty afterId asks for the first page. For the next page, pass the time and id of the last
// row received. Each row holds the first ColumnCount columns of selectPage(), in that order.
QVector<QVariantList> ResultStore::listPage(
    const ResultFilter &filter, qint64 afterTime, const QString &afterId, int count, QString *error)
{
    QVector<QVariantList> rows;
    QString where;
    QVariantList binds;
    bindFilter(filter, &where, &binds);
    const bool after = !afterId.isEmpty();
    // Time is bound twice, once for the index range and once for the tie-break, matching the
    // placeholders that selectPage() adds.
    if (after)
        binds << afterTime << afterTime << afterId;
    binds << count;
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!q.prepare(ResultSql::selectPage(where, after))) {
        fail(error, q.lastError());
        return rows;
    }
    for (const QVariant &v : qAsConst(binds))
        q.addBindValue(v);
    if (!q.exec()) {
        fail(error, q.lastError());
        return rows;
    }
    rows.reserve(count);
    while (q.next()) {
        QVariantList row;
        row.reserve(ColumnCount);
        for (int c = 0; c < ColumnCount; ++c)
            row << q.value(c);
        rows << row;
    }
    return rows;
}

// Distinct names in ascending order. An error returns whatever names were read before it, and a
// failed exec returns none.
QStringList ResultStore::fixtures()
{
    QStringList names;
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!q.exec(ResultSql::selectFixtures()))
        return names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

// Only the fixture and date range are copied over, so the filter's verdict, serial text and limit
// do not narrow the statistics.
ResultSelect ResultStore::statisticsSelect(const ResultFilter &filter) const
{
    ResultFilter range;
    range.fixture = filter.fixture;
    range.from = filter.from;
    range.to = filter.to;
    ResultSelect s;
    QString where;
    bindFilter(range, &where, &s.binds);
    s.sql = ResultSql::selectStatistics(where);
    return s;
}

// The result is reset before reading, so a field the row lacks (band_note without its column, or
// samples) keeps its default instead of keeping the caller's old value.
bool ResultStore::load(const QUuid &id, TestResult *result, QString *error)
{
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!q.prepare(ResultSql::selectOne(m_bandNote)))
        return fail(error, q.lastError());
    q.addBindValue(idText(id));
    if (!q.exec())
        return fail(error, q.lastError());
    if (!q.next())
        return fail(error, QStringLiteral("No result with id %1.").arg(idText(id)));
    *result = TestResult();
    readRow(q, result);
    return true;
}

// Rows are converted one at a time and written in blocks of about 64 KiB, so a large export never
// holds all of its text at once. The byte order mark and header go out with the first block.
bool ResultStore::exportCsv(
    const ResultFilter &filter, QIODevice *out, QString *error, const CsvFormat &format)
{
    if (!out || !out->isWritable())
        return fail(error, QStringLiteral("The export file is not open for writing."));
    QString where;
    QVariantList binds;
    bindFilter(filter, &where, &binds);
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!q.prepare(ResultSql::selectExport(where)))
        return fail(error, q.lastError());
    for (const QVariant &v : qAsConst(binds))
        q.addBindValue(v);
    if (!q.exec())
        return fail(error, q.lastError());

    // The byte order mark makes spreadsheets read the file as UTF-8.
    QByteArray chunk = QByteArray("\xEF\xBB\xBF") + ResultCsv::header(format);
    // A write that stops short (the file-size limit, a disk that just filled)
    // is not an error to the device; the next write of the rest is, with the
    // system's reason.
    auto flush = [&]() {
        // A short write moves on to the rest. For example, 40000 bytes written out of 65600 leaves
        // 25600 for the next call.
        const char *data = chunk.constData();
        qint64 left = chunk.size();
        while (left > 0) {
            const qint64 written = out->write(data, left);
            if (written <= 0)
                return fail(error, QStringLiteral("Writing the export failed: %1").arg(out->errorString()));
            data += written;
            left -= written;
        }
        chunk.clear();
        return true;
    };
    while (q.next()) {
        TestResult r;
        readRow(q, &r);
        chunk += ResultCsv::row(r, format);
        // The size check comes after each row is added, so a block can run one row past 64 KiB.
        if (chunk.size() >= 64 * 1024 && !flush())
            return false;
    }
    // next() also returns false when fetching fails, so the error is checked here before the last
    // block is written.
    if (q.lastError().isValid())
        return fail(error, q.lastError());
    return flush();
}
