#include "resultrecorder.h"

#include "recorderworker.h"

#include <QDebug>
#include <QThread>

ResultRecorder::ResultRecorder(const StoreSettings &settings, QObject *parent)
    : QObject(parent)
    , m_thread(new QThread)
    , m_shared(std::make_shared<RecorderShared>(DefaultServerCallBoundMs))
{
    qRegisterMetaType<TestResult>();
    qRegisterMetaType<StoreSettings>();
    // Read before the thread starts: what an earlier run left is stored first.
    m_shared->journal.setPath(ResultJournal::pathFor(settings.local().sqlitePath));
    m_worker = new RecorderWorker(
        settings, m_shared, DefaultRetryIntervalMs, DefaultStoreRetryIntervalMs, DefaultProbeTimeoutMs);
    m_thread->setObjectName(QStringLiteral("ResultRecorder"));
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::started, m_worker, &RecorderWorker::start);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &RecorderWorker::recorded, this, &ResultRecorder::recorded);
    connect(m_worker, &RecorderWorker::failed, this, &ResultRecorder::failed);
    connect(m_worker, &RecorderWorker::unstoredChanged, this, [this](int count) {
        m_unstored = count;
        emit unstoredChanged(count);
    });
    connect(m_worker, &RecorderWorker::forwarded, this, &ResultRecorder::forwarded);
    connect(m_worker, &RecorderWorker::serverReachable, this, &ResultRecorder::serverReachable);
    // Calls into the worker go as queued signals: their arguments are copied by
    // Qt's meta-type system, and the slot objects exist before the thread starts.
    connect(this, &ResultRecorder::drainRequested, m_worker, &RecorderWorker::drain);
    connect(this, &ResultRecorder::settingsRequested, m_worker, &RecorderWorker::setSettings);
    connect(this, &ResultRecorder::retryIntervalRequested, m_worker, &RecorderWorker::setRetryInterval);
    connect(
        this, &ResultRecorder::storeRetryIntervalRequested, m_worker, &RecorderWorker::setStoreRetryInterval);
    connect(this, &ResultRecorder::probeTimeoutRequested, m_worker, &RecorderWorker::setProbeTimeout);
    connect(this, &ResultRecorder::localStatementsRequested, m_worker, &RecorderWorker::runOnLocalStore);
    connect(this, &ResultRecorder::retryRequested, m_worker, &RecorderWorker::retry);
    connect(this, &ResultRecorder::retryRequested, m_worker, &RecorderWorker::retryStore);
    QThread *thread = m_thread;
    connect(this, &ResultRecorder::quitRequested, m_worker, [thread]() { thread->quit(); });
    m_thread->start();
}

ResultRecorder::~ResultRecorder()
{
    // No server is asked from here on, and a call under way is cut off: the
    // results go to the local store, or stay in the journal for the next start.
    m_shared->quitting = true;
    m_shared->guard.abort();
    // Queued behind every result already handed over, so those are written
    // before the thread's loop ends.
    emit quitRequested();
    if (!m_thread->wait(QuitWaitMs)) {
        // Still held by a call that cannot be cut off. Everything it has not
        // stored is in the journal; the program ends without it rather than
        // wait (the thread, its worker and what they share are left behind).
        qWarning() << "results: the recorder did not end within" << QuitWaitMs
                   << "ms; what it did not store is kept for the next start in" << m_shared->journal.path();
        disconnect(m_worker, nullptr, this, nullptr);
        m_thread = nullptr;
        return;
    }
    delete m_thread;
    qDebug() << "~ResultRecorder";
}

QString ResultRecorder::journalPath() const
{
    return m_shared->journal.path();
}

void ResultRecorder::setRetryInterval(int ms)
{
    emit retryIntervalRequested(ms);
}

void ResultRecorder::setStoreRetryInterval(int ms)
{
    emit storeRetryIntervalRequested(ms);
}

void ResultRecorder::setProbeTimeout(int ms)
{
    emit probeTimeoutRequested(ms);
}

void ResultRecorder::setServerCallBound(int ms)
{
    m_shared->guard.setBound(ms);
}

void ResultRecorder::runOnLocalStore(const QStringList &statements)
{
    {
        std::lock_guard<std::mutex> lock(m_shared->statementsLock);
        for (const QString &sql : statements)
            m_shared->statementsToRun << QString(sql.constData(), sql.size());
    }
    emit localStatementsRequested();
}

void ResultRecorder::setSettings(const StoreSettings &settings)
{
    m_shared->journal.setPath(ResultJournal::pathFor(settings.local().sqlitePath));
    emit settingsRequested(settings);
}

void ResultRecorder::record(const TestResult &result)
{
    TestResult r = result;
    if (r.id.isNull())
        r.id = QUuid::createUuid();
    // In the journal before anything else, in the caller's thread: the
    // result outlives a store or a server that keeps the recorder waiting.
    m_shared->journal.append(r);
    emit drainRequested();
}

void ResultRecorder::retryNow()
{
    emit retryRequested();
}
