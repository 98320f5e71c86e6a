#pragma once

#include "resultcsv.h"
#include "testresult.h"

#include <QDate>
#include <QList>
#include <QMetaType>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantList>
#include <QVector>

#include <functional>

class QIODevice;

// Where results go. driver is "QSQLITE" (default, a file in the user's data
// folder) or "QPSQL" (a server shared by the benches of a line). With QPSQL,
// sqlitePath still names the local store that keeps results while the server
// cannot be reached.
//
// config.ini, group [results]:
//   driver=sqlite|postgresql   (also the Qt names QSQLITE / QPSQL)
//   file=<path of the SQLite file>       default <AppDataLocation>/results.sqlite
//   host=<server name, IP, or a Unix socket folder>
//   port=5432
//   database=<name>
//   user=<name>
//   password=<text>
//
// outbox is on when results also go to the plant's MQTT broker ([mqtt] host
// set): each result then gets a row in the local store's outbox.
struct StoreSettings {
    QString driver = QStringLiteral("QSQLITE");
    QString sqlitePath;
    QString host;
    int port = 5432;
    QString database;
    QString user;
    QString password;
    // How long a statement on the SQLite file waits for another program's
    // lock; not read from config.ini. The window's History waits less.
    int busyTimeoutMs = 5000;
    bool outbox = false;

    bool isRemote() const { return driver == QLatin1String("QPSQL"); }
    static QString defaultSqlitePath();
    static StoreSettings fromConfig(const QString &configIniPath);
    // The same settings for the local SQLite store only.
    StoreSettings local() const;
};

// Empty members do not filter. from/to are local calendar days, both
// inclusive; fixture and verdict match exactly; serialContains matches any part
// of the serial number (case-insensitive; % and _ are plain characters).
// limit > 0 caps the listed rows (newest first); totals and export ignore it.
struct ResultFilter {
    QDate from;
    QDate to;
    QString fixture;
    QString verdict;
    QString serialContains;
    int limit = 0;
};

// pass: verdict "Test pass". fail: "Pressure fail", "Vacuum fail", "Test fail"
// and "Test timeout" (the part did not hold its target). Runs that were
// stopped or lost their link count in count only. passRate is pass / (pass +
// fail), 0 when nothing was judged.
struct ResultTotals {
    qint64 count = 0, pass = 0, fail = 0;
    double passRate() const { return pass + fail > 0 ? double(pass) / double(pass + fail) : 0.0; }
};

// SQL text and its bound values, in order, for a QSqlQuery on connectionName().
struct ResultSelect {
    QString sql;
    QVariantList binds;
};

// The results database through one Qt SQL connection, SQLite or PostgreSQL on
// the same code path. A QSqlDatabase connection belongs to the thread that
// opened it: create, use and destroy a ResultStore in one thread. The schema
// is created on first use and migrated from older versions on open.
class ResultStore
{
public:
    // Columns of listSelect()/listQuery(), in this order.
    enum ListColumn {
        ColId,
        ColTime, // msecs since the epoch, UTC; show it in local time
        ColFixture,
        ColSerial,
        ColVerdict,
        ColMode,
        ColPressureLeakRate, // kPa/s, NULL when the run had no pressure hold
        ColVacuumLeakRate, // kPa/s, NULL when the run had no vacuum hold
        ColOperator,
        ColHost,
        ColPort,
        ColSampleCount,
        ColumnCount
    };

    // Columns of statisticsSelect(), in this order.
    enum StatisticsColumn {
        StatId,
        StatTime, // msecs since the epoch, UTC
        StatSerial,
        StatVerdict,
        StatPressureLeakRate, // kPa/s or NULL
        StatVacuumLeakRate, // kPa/s or NULL
        StatPressureTarget,
        StatPressureMin,
        StatPressureHoldTime,
        StatVacuumTarget,
        StatVacuumMin,
        StatVacuumHoldTime,
        StatisticsColumnCount
    };

    static const int SchemaVersion;

    ResultStore();
    ~ResultStore();
    ResultStore(const ResultStore &) = delete;
    ResultStore &operator=(const ResultStore &) = delete;

    bool open(const StoreSettings &settings, QString *error);
    void close();
    bool isOpen() const;
    bool isRemote() const;
    // The socket of an open server connection, -1 otherwise (SQLite).
    int socketDescriptor() const;

    // One transaction; texts go in as bound values only. Adding an id that is
    // already stored changes nothing and succeeds (results are sent on from a
    // local queue, possibly more than once).
    bool add(const TestResult &result, QString *error);
    // Many results in one transaction (all or none).
    bool addBatch(const QList<TestResult> &results, QString *error);
    // Adds the result and, in the same transaction, its row in the outbox
    // (ResultOutbox, whose table must exist) with payload.
    bool addWithOutbox(const TestResult &result, const QByteArray &payload, QString *error);
    // Adds and remembers the result as not yet sent on to the server.
    bool addPending(const TestResult &result, QString *error);
    QList<QUuid> pendingIds(int max = 500);
    qint64 pendingCount();
    bool markSent(const QList<QUuid> &ids, QString *error);

    ResultTotals totals(const ResultFilter &filter, QString *error = nullptr);
    // Newest first, columns as ListColumn. For a lazily fetching
    // QSqlQueryModel: model.setQuery(store.listQuery(filter)). Lazy on SQLite
    // only: Qt's PostgreSQL driver reads the whole result first (1,000,000
    // rows: 2.4 s); ResultListModel pages on both.
    ResultSelect listSelect(const ResultFilter &filter) const;
    QSqlQuery listQuery(const ResultFilter &filter, QString *error = nullptr);
    // Up to count rows of the list (columns as ListColumn, newest first) that
    // come after the row with afterTime/afterId; an empty afterId starts at the
    // newest. Reads only what it returns on either database; ResultListModel
    // pages with it.
    QVector<QVariantList> listPage(const ResultFilter &filter, qint64 afterTime, const QString &afterId,
        int count, QString *error = nullptr);
    // Every filtered row, oldest first, with every field but the samples and
    // the hold sample indexes: UTF-8 with a byte order mark, RFC 4180 quoting,
    // CRLF line ends, pressures in kPa, time in local time (with its UTC
    // offset) and in UTC; separator and decimal sign as format says.
    bool exportCsv(const ResultFilter &filter, QIODevice *out, QString *error,
        const CsvFormat &format = CsvFormat::portable());
    // What the statistics of a fixture read, in one query: columns as
    // StatisticsColumn, in run order (time, then id). Only the filter's
    // fixture and dates apply. An index holds every column it reads, so the
    // rows (and their samples) are not touched.
    ResultSelect statisticsSelect(const ResultFilter &filter) const;
    bool load(const QUuid &id, TestResult *result, QString *error = nullptr);
    QStringList fixtures();
    int schemaVersion();

    QString connectionName() const { return m_connectionName; }
    QSqlDatabase database() const;

private:
    bool createOrMigrate(QString *error);
    bool addMissingIndexes(QString *error);
    bool addMissingColumns(QString *error);
    // Runs work in the schema transaction: begun, the dialect's schema lock
    // taken, committed when work gives true; rolled back when any step fails,
    // and *error says why.
    bool changeSchema(const std::function<bool(QSqlQuery &query, QString *error)> &work, QString *error);
    bool insert(QSqlQuery &query, const TestResult &result, QString *error);
    void bindFilter(const ResultFilter &filter, QString *where, QVariantList *binds) const;

    QString m_connectionName;
    bool m_remote = false;
    // The results table has band_note (a store this program could not add it to has not).
    bool m_bandNote = false;
};

Q_DECLARE_METATYPE(StoreSettings)
Q_DECLARE_METATYPE(ResultFilter)
