#include "mainwindow.h"

#include "cfixture.h"
#include "cprotocols.h"
#include "ctesterctrlwidget.h"
#include "customwidget.h"
#include "homepage.h"
#include "notices.h"
#include "prompts.h"
#include "searchthread.h"
#include "telvo.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>
#include <QTimerEvent>

namespace
{
QString documentsPath()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:/Users/Public/Documents/");
#else
    // The public documents folder exists only on Windows; elsewhere start in the user's own.
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QLatin1Char('/');
#endif
}

QString defaultUpdaterProgram()
{
#ifdef Q_OS_WIN
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Telvo.exe");
#else
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Telvo");
#endif
}
} // namespace

const QString DefaultDocumentsPath = documentsPath();
MainWindow *theMainWindow = nullptr;

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(tr("Vandor ") + QStringLiteral("1.0.2"));
    setMinimumSize(800, 600);
    resize(1280, 720);
    ownPrompts = std::make_unique<Prompts>();
    activePrompts = ownPrompts.get();
    updaterProgram = defaultUpdaterProgram();

    // Home page (index 0) and test screen (index 1). Neither touches the
    // fixture while it is built; it exists before any of their slots run.
    controlWidget = new CTesterCtrlWidget(this, this);
    controlWidget->setObjectName(QStringLiteral("controlWidget"));
    home = new HomePage(this, this);
    pageStack.addWidget(home);
    pageStack.addWidget(controlWidget);
    setCentralWidget(&pageStack);

    toast = new CustomWidget(QString(), 0, this);
    toast->hide();

    serial = new Telvo(this);
    serial->setReadSize(20);
    connect(serial, &Telvo::notice, this, &MainWindow::onNotify);

    fixture = new CFixture(this);
    fixture->serial = serial;
    connect(fixture, &CFixture::notice, this, &MainWindow::onNotify);

    heartbeatId = startTimer(2000, Qt::CoarseTimer);

    settings.setValue(QStringLiteral("lastOpenFilePath"), DefaultDocumentsPath);
    settings.setValue(QStringLiteral("lastSaveFilePath"), DefaultDocumentsPath);
    settings.setValue(QStringLiteral("lastPicFilePath"), DefaultDocumentsPath);
}

MainWindow::~MainWindow()
{
    finishSearches();
    letUpdaterGo();
    // The central widget is a member; take it back before QMainWindow deletes it.
    takeCentralWidget();
    if (theMainWindow == this)
        theMainWindow = nullptr;
}

void MainWindow::switchPage(int step)
{
    const int count = pageStack.count();
    if (count == 0)
        return;
    if (step == 0) {
        pageStack.setCurrentIndex(0);
        return;
    }
    int index = (pageStack.currentIndex() + step) % count;
    if (index < 0)
        index = 0;
    pageStack.setCurrentIndex(index);
}

void MainWindow::searchDevice()
{
    // One search at a time: two would open the same ports and take each
    // other's echoes. The next heartbeat tick starts a new one if still needed.
    for (SearchThread *running : findChildren<SearchThread *>())
        if (running->isRunning())
            return;
    auto *search = new SearchThread(this);
    search->setObjectName(QStringLiteral("searchThread"));
    connect(search, &QThread::finished, search, &QObject::deleteLater);
    connect(search, &SearchThread::notice, this, &MainWindow::onNotify);
    search->start(QThread::InheritPriority);
}

void MainWindow::keepHeart2Device()
{
    if (!serial)
        return;
    if (!serial->isOpen()) {
        if (serial->portName().isEmpty())
            searchDevice();
        else
            serial->start(serial->portName());
        return;
    }
    CProtocols codec;
    serial->writeData(CProtocols::bytes(codec.pack(CMD_LINK)));
}

void MainWindow::setPrompts(Prompts *prompts)
{
    activePrompts = prompts ? prompts : ownPrompts.get();
}

void MainWindow::openFromCommandLine(const QString &fileName)
{
    settings.setValue(QStringLiteral("lastOpenFilePath"), fileName);
    if (home)
        home->openProjectFile(fileName);
}

void MainWindow::updateDevice()
{
    if (updaterRunning() || testRunning)
        return;
    if (heartbeatId > 0)
        killTimer(heartbeatId);
    heartbeatId = -1;
    serial->stop(); // the updater needs the port
    controlWidget->setLinkAvailable(false);
    fixture->stopWorkThread();

    auto *process = new QProcess(this);
    updater = process;
    // The updater's output goes where ours goes, not into a pipe that would
    // break if this program closed while an image is being written.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        &MainWindow::finishedUpateDevice);
    connect(process, &QProcess::errorOccurred, this, &MainWindow::onUpdaterError);
    process->start(updaterProgram, QStringList(), QIODevice::ReadWrite);
    refreshControls();
}

void MainWindow::onUpdaterError(QProcess::ProcessError error)
{
    // A program that never started sends no finished(): without this the
    // heartbeat would stay stopped and the instrument unreachable.
    if (error != QProcess::FailedToStart)
        return; // a crash still ends with finished()
    qDebug() << "updater failed to start:" << updaterProgram;
    if (updater)
        updater->deleteLater();
    updater = nullptr;
    restartHeartbeat();
    refreshControls();
    prompts().warning(this, tr("warning"),
        tr("The firmware updater could not be started:\n%1").arg(updaterProgram));
}

void MainWindow::finishedUpateDevice()
{
    if (updater)
        updater->deleteLater();
    updater = nullptr;
    restartHeartbeat();
    refreshControls();
}

void MainWindow::letUpdaterGo()
{
    if (!updaterRunning())
        return;
    // Killing the updater part-way would leave a half-written instrument: it
    // is let go to finish on its own.
    disconnect(updater, nullptr, this, nullptr);
    updater->setParent(nullptr);
    updater = nullptr;
}

void MainWindow::restartHeartbeat()
{
    if (heartbeatId <= 0)
        heartbeatId = startTimer(2000, Qt::CoarseTimer);
}

void MainWindow::refreshControls()
{
    const bool updating = updaterRunning();
    if (!home)
        return;
    if (auto *button = home->findChild<QPushButton *>(QStringLiteral("btn_updateprogram")))
        button->setEnabled(!updating && !testRunning);
    for (const char *name : { "btn_tpConfigure", "btn_newproject" })
        if (auto *button = home->findChild<QPushButton *>(QLatin1String(name)))
            button->setEnabled(!updating);
}

void MainWindow::onNotify(int code, QString text)
{
    if (!serial)
        return; // closing: the workers are gone
    switch (code) {
    case 1:
        qDebug() << text;
        showToast(QStringLiteral("Connected\n successfully."), 2000);
        controlWidget->setLinkAvailable(true);
        break;
    case 2:
        serial->start(text);
        break;
    case 128:
        qDebug() << text;
        showToast(QStringLiteral("No available\ndevice."), 1000);
        break;
    case NoticeUploadDone:
        fixture->stopWorkThread();
        showToast(QStringLiteral("Upload\nsuccesfully."), 2000);
        break;
    case NoticeJudgment:
        controlWidget->showJudgment(text);
        break;
    case NoticeTaskEnd:
        fixture->stopWorkThread();
        showToast(QStringLiteral("End task."), 2000);
        break;
    case NoticeHoldTime:
        controlWidget->setHoldTime(text);
        break;
    case 129:
        qDebug() << text;
        showToast(QStringLiteral("Lost connection."), 2000);
        serial->stop();
        fixture->stopWorkThread();
        testRunning = false;
        controlWidget->setLinkAvailable(false);
        controlWidget->setIdleState();
        switchPage(0);
        refreshControls();
        break;
    case NoticeTimeout:
        fixture->stopWorkThread();
        fixture->judgeResult = text;
        showToast(tr("Test timeout"), 2000);
        testRunning = false;
        controlWidget->setIdleState();
        controlWidget->showJudgment(text);
        refreshControls();
        break;
    case NoticeUploadFailed:
        // The instrument did not take the parameters: say so rather than let a test run on old ones.
        fixture->stopWorkThread();
        showToast(QStringLiteral("Upload\nfailed."), 2000);
        break;
    case NoticeTestStarted:
        serial->reset();
        fixture->clearRecord();
        controlWidget->initChart();
        controlWidget->setRunningState();
        testRunning = true;
        refreshControls();
        break;
    case NoticeSample: {
        QVariant sample(text);
        controlWidget->showData(sample);
        break;
    }
    case NoticeTestStopped:
        controlWidget->setIdleState();
        fixture->judgeResult = text;
        testRunning = false;
        refreshControls();
        break;
    default:
        break;
    }
}

void MainWindow::showToast(const QString &text, int ms)
{
    if (!toast)
        return;
    toast->setMessage(text);
    toast->setInterval(ms);
    toast->display();
}

void MainWindow::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == heartbeatId)
        keepHeart2Device();
}

void MainWindow::finishSearches()
{
    // Searches still probing would report into a closing window, and a search
    // thread deleted with the window while it runs would abort the program.
    for (SearchThread *search : findChildren<SearchThread *>()) {
        disconnect(search, nullptr, this, nullptr);
        search->wait();
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (heartbeatId > 0) {
        killTimer(heartbeatId);
        heartbeatId = -1;
    }
    finishSearches();
    letUpdaterGo();
    delete fixture;
    fixture = nullptr;
    delete serial;
    serial = nullptr;
    delete toast;
    toast = nullptr;
    QThread::msleep(500);
    event->accept();
}
