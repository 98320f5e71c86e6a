#include "mainwindow.h"

#include "cfixture.h"
#include "cprotocols.h"
#include "customwidget.h"
#include "notices.h"
#include "searchthread.h"
#include "telvo.h"

#include <QCloseEvent>
#include <QDebug>
#include <QLabel>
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

QWidget *placeholderPage(const QString &title, QWidget *parent)
{
    auto *page = new QLabel(title, parent);
    page->setAlignment(Qt::AlignCenter);
    return page;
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

    // Home page (index 0) and test screen (index 1).
    QWidget *home = placeholderPage(tr("Home"), this);
    home->setObjectName(QStringLiteral("homePage"));
    QWidget *screen = placeholderPage(tr("Test screen"), this);
    screen->setObjectName(QStringLiteral("controlWidget"));
    pageStack.addWidget(home);
    pageStack.addWidget(screen);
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

void MainWindow::updateDevice()
{
    // The firmware updater arrives with its own program; nothing to start yet.
}

void MainWindow::finishedUpateDevice()
{
    heartbeatId = startTimer(2000, Qt::CoarseTimer);
}

void MainWindow::onNotify(int code, QString text)
{
    if (!serial)
        return; // closing: the workers are gone
    switch (code) {
    case 1:
        qDebug() << text;
        showToast(QStringLiteral("Connected\n successfully."), 2000);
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
    case NoticeTaskEnd:
        fixture->stopWorkThread();
        showToast(QStringLiteral("End task."), 2000);
        break;
    case 129:
        qDebug() << text;
        showToast(QStringLiteral("Lost connection."), 2000);
        serial->stop();
        fixture->stopWorkThread();
        switchPage(0);
        break;
    case NoticeTimeout:
        fixture->stopWorkThread();
        fixture->judgeResult = text;
        showToast(tr("Test timeout"), 2000);
        break;
    case NoticeUploadFailed:
        // The instrument did not take the parameters: say so rather than let a test run on old ones.
        fixture->stopWorkThread();
        showToast(QStringLiteral("Upload\nfailed."), 2000);
        break;
    case NoticeTestStarted:
        serial->reset();
        fixture->clearRecord();
        break;
    case NoticeTestStopped:
        fixture->judgeResult = text;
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
    delete fixture;
    fixture = nullptr;
    delete serial;
    serial = nullptr;
    delete toast;
    toast = nullptr;
    QThread::msleep(500);
    event->accept();
}
