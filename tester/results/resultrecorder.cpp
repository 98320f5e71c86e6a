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
    m_thread->start();
}

ResultRecorder::~ResultRecorder()
{
    // Queued behind every result already handed over, so those are written
    // before the thread's loop ends.
    QThread *thread = m_thread;
    QMetaObject::invokeMethod(
        m_worker, [thread]() { thread->quit(); }, Qt::QueuedConnection);
    m_thread->wait();
    delete m_thread;
    qDebug() << "~ResultRecorder";
}

void ResultRecorder::setRetryInterval(int ms)
{
    RecorderWorker *w = m_worker;
    QMetaObject::invokeMethod(
        m_worker, [w, ms]() { w->setRetryInterval(ms); }, Qt::QueuedConnection);
}

void ResultRecorder::setSettings(const StoreSettings &settings)
{
    RecorderWorker *w = m_worker;
    QMetaObject::invokeMethod(
        m_worker, [w, settings]() { w->setSettings(settings); }, Qt::QueuedConnection);
}

void ResultRecorder::record(const TestResult &result)
{
    RecorderWorker *w = m_worker;
    QMetaObject::invokeMethod(
        m_worker, [w, result]() { w->record(result); }, Qt::QueuedConnection);
}

void ResultRecorder::retryNow()
{
    RecorderWorker *w = m_worker;
    QMetaObject::invokeMethod(
        m_worker, [w]() { w->retry(); }, Qt::QueuedConnection);
}
