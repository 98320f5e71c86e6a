#include "resultrecorder.h"

#include "recorderworker.h"

#include <QDebug>
#include <QThread>

ResultRecorder::ResultRecorder(const StoreSettings &settings, QObject *parent)
    : QObject(parent)
    , m_thread(new QThread)
    , m_worker(new RecorderWorker(settings, DefaultRetryIntervalMs))
{
    qRegisterMetaType<TestResult>();
    qRegisterMetaType<StoreSettings>();
    m_thread->setObjectName(QStringLiteral("ResultRecorder"));
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::started, m_worker, &RecorderWorker::start);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &RecorderWorker::recorded, this, &ResultRecorder::recorded);
    connect(m_worker, &RecorderWorker::failed, this, &ResultRecorder::failed);
    connect(m_worker, &RecorderWorker::forwarded, this, &ResultRecorder::forwarded);
    connect(m_worker, &RecorderWorker::serverReachable, this, &ResultRecorder::serverReachable);
    // Calls into the worker go as queued signals: their arguments are copied by
    // Qt's meta-type system, and the slot objects exist before the thread starts.
    connect(this, &ResultRecorder::recordRequested, m_worker, &RecorderWorker::record);
    connect(this, &ResultRecorder::settingsRequested, m_worker, &RecorderWorker::setSettings);
    connect(this, &ResultRecorder::retryIntervalRequested, m_worker, &RecorderWorker::setRetryInterval);
    connect(this, &ResultRecorder::retryRequested, m_worker, &RecorderWorker::retry);
    QThread *thread = m_thread;
    connect(this, &ResultRecorder::quitRequested, m_worker, [thread]() { thread->quit(); });
    m_thread->start();
}

ResultRecorder::~ResultRecorder()
{
    // Queued behind every result already handed over, so those are written
    // before the thread's loop ends.
    emit quitRequested();
    m_thread->wait();
    delete m_thread;
    qDebug() << "~ResultRecorder";
}

void ResultRecorder::setRetryInterval(int ms)
{
    emit retryIntervalRequested(ms);
}

void ResultRecorder::setSettings(const StoreSettings &settings)
{
    emit settingsRequested(settings);
}

void ResultRecorder::record(const TestResult &result)
{
    emit recordRequested(result);
}

void ResultRecorder::retryNow()
{
    emit retryRequested();
}
