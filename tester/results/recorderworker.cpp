#include "recorderworker.h"

#include "resultjson.h"
#include "resultoutbox.h"
#include "serverprobe.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

namespace
{
const int kForwardBatch = 500;

// What the broker gets for a result: the object a script gets from a run.
QByteArray outboxPayload(const TestResult &result)
{
    return QJsonDocument(ResultJson::of(result)).toJson(QJsonDocument::Compact);
}
} // namespace

RecorderWorker::RecorderWorker(const StoreSettings &settings, std::shared_ptr<RecorderShared> shared,
    int retryIntervalMs, int storeRetryIntervalMs, int probeTimeoutMs)
    : m_settings(settings)
    , m_shared(std::move(shared))
    , m_retryTimer(new QTimer(this))
    , m_storeRetryTimer(new QTimer(this))
    , m_probeTimeoutMs(probeTimeoutMs)
{
    m_retryTimer->setInterval(retryIntervalMs);
    connect(m_retryTimer, &QTimer::timeout, this, &RecorderWorker::retry);
    m_storeRetryTimer->setInterval(storeRetryIntervalMs);
    connect(m_storeRetryTimer, &QTimer::timeout, this, &RecorderWorker::retryStore);
}

RecorderWorker::~RecorderWorker()
{
    qDebug() << "~RecorderWorker";
}

void RecorderWorker::start()
{
    QString error;
    if (!openLocal(&error))
        qWarning() << "results: local store not opened:" << error;
    if (m_settings.isRemote() && !openRemote() && !m_shared->quitting)
        m_retryTimer->start();
    // Results an earlier run could not store, then those queued on this
    // bench while the server was away.
    store();
    if (m_remote.isOpen())
        forwardPending();
}

void RecorderWorker::setSettings(const StoreSettings &settings)
{
    m_retryTimer->stop();
    m_storeRetryTimer->stop();
    m_storeFailing = false;
    m_remote.close();
    m_local.close();
    m_settings = settings;
    start();
}

void RecorderWorker::setRetryInterval(int ms)
{
    m_retryTimer->setInterval(ms);
}

void RecorderWorker::setStoreRetryInterval(int ms)
{
    m_storeRetryTimer->setInterval(ms);
}

void RecorderWorker::setProbeTimeout(int ms)
{
    m_probeTimeoutMs = ms;
}

void RecorderWorker::runOnLocalStore()
{
    QStringList statements;
    {
        std::lock_guard<std::mutex> lock(m_shared->statementsLock);
        // Deep copies: nothing of the list stays shared with the other thread.
        for (const QString &sql : qAsConst(m_shared->statementsToRun))
            statements << QString(sql.constData(), sql.size());
        m_shared->statementsToRun.clear();
    }
    m_localStatements += statements;
    if (!m_local.isOpen())
        return;
    QSqlQuery q(m_local.database());
    for (const QString &sql : statements)
        if (!q.exec(sql))
            qWarning() << "results:" << sql << q.lastError().text();
}

bool RecorderWorker::openLocal(QString *error)
{
    if (m_local.isOpen())
        return true;
    if (!m_local.open(m_settings.local(), error))
        return false;
    QSqlQuery q(m_local.database());
    for (const QString &sql : qAsConst(m_localStatements))
        q.exec(sql);
    QString outboxError;
    if (m_settings.outbox && !ResultOutbox::create(m_local.database(), &outboxError))
        qWarning() << "results: no outbox in the local store:" << outboxError;
    return true;
}

bool RecorderWorker::openRemote()
{
    if (m_remote.isOpen())
        return true;
    QString error;
    // The driver's own connect waits for a server that took the connection
    // and went quiet; ask it first, in steps the program's end can cut short.
    bool ok = !m_shared->quitting
        && ServerProbe::answers(
            m_settings.host, m_settings.port, m_probeTimeoutMs, m_shared->quitting, &error)
        && m_remote.open(m_settings, &error);
    if (m_shared->quitting)
        ok = false;
    if (ok != m_reachable) {
        m_reachable = ok;
        emit serverReachable(ok);
    }
    if (!ok)
        qDebug() << "results: server not reachable:" << error;
    return ok;
}

void RecorderWorker::serverLost(const QString &why)
{
    qDebug() << "results: server lost:" << why;
    m_remote.close();
    if (m_reachable) {
        m_reachable = false;
        emit serverReachable(false);
    }
    if (!m_retryTimer->isActive() && !m_shared->quitting)
        m_retryTimer->start();
}

bool RecorderWorker::storeOne(const TestResult &result, bool *remote, QString *error)
{
    *remote = false;
    // The local store may have failed to open at start (a data folder that
    // was not there yet, a file another program held); try again rather than
    // give up on the result.
    QString localError;
    openLocal(&localError);
    if (m_settings.isRemote()) {
        // The broker's copy is local and goes first, so what the server does
        // (or how long it takes) never decides whether the broker gets it.
        QString outboxError;
        bool queued = true;
        if (m_settings.outbox) {
            queued = m_local.isOpen()
                ? ResultOutbox::insert(m_local.database(), result.id, outboxPayload(result), &outboxError)
                : false;
            if (!m_local.isOpen())
                outboxError = localError;
        }
        bool stored = false;
        // While the retry timer runs the server is known to be away; do not
        // wait for it on every result, nor at all once the program is ending.
        if (!m_retryTimer->isActive() && !m_shared->quitting && openRemote()) {
            m_shared->guard.arm(m_remote.socketDescriptor());
            stored = m_remote.add(result, error);
            m_shared->guard.disarm();
            if (stored)
                *remote = true;
            else
                serverLost(*error);
        }
        if (!stored)
            stored = m_local.addPending(result, error);
        if (stored && queued)
            return true;
        if (stored) {
            // Stored, but not queued for the broker: the journal keeps it and
            // the next pass adds it again (both stores take a copy once).
            *error = outboxError;
            return false;
        }
    } else if (m_settings.outbox ? m_local.addWithOutbox(result, outboxPayload(result), error)
                                 : m_local.add(result, error)) {
        return true;
    }
    if (!localError.isEmpty())
        *error = localError;
    return false;
}

void RecorderWorker::drain()
{
    if (m_storeFailing) {
        // The retry timer tries again; each new result is only counted.
        reportUnstored(m_lastError);
        return;
    }
    store();
}

void RecorderWorker::retryStore()
{
    store();
}

void RecorderWorker::store()
{
    const QList<TestResult> entries = m_shared->journal.entries();
    for (const TestResult &r : entries) {
        // Known to fail and the program ending: the journal keeps the rest
        // for the next start rather than the close waiting on the store.
        if (m_storeFailing && m_shared->quitting)
            break;
        bool remote = false;
        QString error;
        if (!storeOne(r, &remote, &error)) {
            m_storeFailing = true;
            m_lastError = error;
            qWarning() << "results: not stored yet:" << r.id << error;
            reportUnstored(error);
            if (!m_shared->quitting)
                m_storeRetryTimer->start();
            return;
        }
        m_shared->journal.remove(r.id);
        m_reported.remove(r.id);
        m_storeFailing = false;
        emit recorded(r.id, remote);
    }
    m_storeRetryTimer->stop();
    reportUnstored(QString());
}

void RecorderWorker::reportUnstored(const QString &error)
{
    if (!error.isEmpty()) {
        for (const TestResult &r : m_shared->journal.entries()) {
            if (m_reported.contains(r.id))
                continue;
            m_reported.insert(r.id);
            emit failed(r.id, error);
        }
    }
    if (m_reported.size() != m_shownUnstored) {
        m_shownUnstored = m_reported.size();
        emit unstoredChanged(m_shownUnstored);
    }
}

void RecorderWorker::retry()
{
    if (!m_settings.isRemote()) {
        m_retryTimer->stop();
        return;
    }
    if (!openRemote()) {
        if (!m_retryTimer->isActive() && !m_shared->quitting)
            m_retryTimer->start();
        return;
    }
    forwardPending();
}

void RecorderWorker::forwardPending()
{
    int sent = 0;
    for (;;) {
        if (m_shared->quitting)
            return;
        const QList<QUuid> ids = m_local.pendingIds(kForwardBatch);
        if (ids.isEmpty())
            break;
        QList<TestResult> batch;
        batch.reserve(ids.size());
        for (const QUuid &id : ids) {
            TestResult r;
            if (m_local.load(id, &r))
                batch.append(r);
        }
        QString error;
        m_shared->guard.arm(m_remote.socketDescriptor());
        const bool ok = m_remote.addBatch(batch, &error);
        m_shared->guard.disarm();
        if (!ok) {
            serverLost(error);
            emit forwarded(sent, int(m_local.pendingCount()));
            return;
        }
        // Should this fail, the same results are sent again on the next pass;
        // the server keeps the first copy of each id.
        if (!m_local.markSent(ids, &error)) {
            qWarning() << "results: sent results still marked pending:" << error;
            if (!m_retryTimer->isActive())
                m_retryTimer->start();
            emit forwarded(sent + batch.size(), int(m_local.pendingCount()));
            return;
        }
        sent += batch.size();
    }
    m_retryTimer->stop();
    if (sent > 0)
        emit forwarded(sent, 0);
}
