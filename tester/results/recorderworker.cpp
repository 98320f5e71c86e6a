#include "recorderworker.h"

#include <QDebug>
#include <QTimer>

namespace
{
const int kForwardBatch = 500;
}

RecorderWorker::RecorderWorker(const StoreSettings &settings, int retryIntervalMs)
    : m_settings(settings)
    , m_retryTimer(new QTimer(this))
{
    m_retryTimer->setInterval(retryIntervalMs);
    connect(m_retryTimer, &QTimer::timeout, this, &RecorderWorker::retry);
}

RecorderWorker::~RecorderWorker()
{
    qDebug() << "~RecorderWorker";
}

void RecorderWorker::start()
{
    QString error;
    if (!m_local.open(m_settings.local(), &error))
        qWarning() << "results: local store not opened:" << error;
    if (!m_settings.isRemote())
        return;
    if (openRemote())
        forwardPending();
    else
        m_retryTimer->start();
}

void RecorderWorker::setSettings(const StoreSettings &settings)
{
    m_retryTimer->stop();
    m_remote.close();
    m_local.close();
    m_settings = settings;
    start();
}

void RecorderWorker::setRetryInterval(int ms)
{
    m_retryTimer->setInterval(ms);
}

bool RecorderWorker::openRemote()
{
    if (m_remote.isOpen())
        return true;
    QString error;
    const bool ok = m_remote.open(m_settings, &error);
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
    if (!m_retryTimer->isActive())
        m_retryTimer->start();
}

void RecorderWorker::record(TestResult result)
{
    if (result.id.isNull())
        result.id = QUuid::createUuid();
    QString error, localError;
    // The local store may have failed to open at start (a data folder that
    // was not there yet); try again rather than lose the result.
    if (!m_local.isOpen())
        m_local.open(m_settings.local(), &localError);
    if (m_settings.isRemote()) {
        // While the retry timer runs the server is known to be away; do not
        // wait for a connect timeout on every result.
        if (!m_retryTimer->isActive() && openRemote()) {
            if (m_remote.add(result, &error)) {
                emit recorded(result.id, true);
                return;
            }
            serverLost(error);
        }
        if (m_local.addPending(result, &error)) {
            emit recorded(result.id, false);
            return;
        }
    } else if (m_local.add(result, &error)) {
        emit recorded(result.id, false);
        return;
    }
    if (!localError.isEmpty())
        error = localError;
    qWarning() << "results: not stored:" << result.id << error;
    emit failed(result.id, error);
}

void RecorderWorker::retry()
{
    if (!m_settings.isRemote()) {
        m_retryTimer->stop();
        return;
    }
    if (!openRemote()) {
        if (!m_retryTimer->isActive())
            m_retryTimer->start();
        return;
    }
    forwardPending();
}

void RecorderWorker::forwardPending()
{
    int sent = 0;
    for (;;) {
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
        if (!m_remote.addBatch(batch, &error)) {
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
