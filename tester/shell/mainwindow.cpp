#include "mainwindow.h"

#include "benchsession.h"
#include "cfixture.h"
#include "cprotocols.h"
#include "ctesterctrlwidget.h"
#include "customwidget.h"
#include "historydialog.h"
#include "homepage.h"
#include "homepaths.h"
#include "kvrversion.h"
#include "lineservices.h"
#include "linestation.h"
#include "notices.h"
#include "prompts.h"
#include "resultjournal.h"
#include "reportfolder.h"
#include "resultrecorder.h"
#include "runstarter.h"
#include "searchthread.h"
#include "stationstatus.h"
#include "telvo.h"
#include "trackedprompts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <QToolButton>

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
    setWindowTitle(tr("Vandor ") + QStringLiteral(KVR_VERSION));
    setMinimumSize(800, 600);
    resize(1280, 720);
    ownPrompts = std::make_unique<Prompts>();
    activePrompts = ownPrompts.get();
    trackedPrompts = std::make_unique<TrackedPrompts>(activePrompts);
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

    // The bench: serial link worker, fixture and what starts runs, and the
    // results store. The window shows what it reports.
    session = new BenchSession(this);
    serial = session->serialWorker();
    fixture = session->fixture();
    connect(serial, &Telvo::notice, this, &MainWindow::onNotify);
    connect(fixture, &CFixture::notice, this, &MainWindow::onNotify);
    // Made after the window's own connections, so that the window has seen a
    // notice before the starter acts on it.
    starter = session->runStarter();
    connect(session, &BenchSession::runFinished, this, &MainWindow::onRunFinished);
    // The band the run will be checked against, behind its curve.
    connect(session, &BenchSession::runStarted, this, [this]() {
        controlWidget->showBand(
            session->bandWatch().bandFor(starter->runFixtureName(), session->benchName(), starter->runParams()));
    });
    // A report of every recorded run into [station] reportFolder, when set;
    // a folder that does not take it is said once, and the run goes on.
    reports = new ReportFolder(ReportFolder::fromConfig(HomePaths::configFile()), this);
    connect(session, &BenchSession::runFinished, reports, &ReportFolder::writeFor);
    connect(reports, &ReportFolder::failed, this, [this](const QString &message) {
        qWarning().noquote() << message;
        statusBar()->showMessage(message);
    });
    // The run has ended and shows its verdict whatever the store does; the
    // operator is told that this one was not kept.
    connect(session, &BenchSession::resultFailed, this, [this](const QUuid &id, const QString &error) {
        qWarning().noquote() << "result" << id.toString() << "not recorded:" << error;
        showToast(tr("Result not\nrecorded."), 3000);
    });
    connect(session, &BenchSession::unstoredChanged, this, &MainWindow::showUnstored);
    connect(session, &BenchSession::resultRecorded, this, [this] {
        if (history && history->isVisible())
            history->refresh();
    });
    connect(starter, &RunStarter::uploadStarted, this, &MainWindow::onUploadStarted);
    connect(starter, &RunStarter::uploadFinished, this, &MainWindow::onUploadFinished);
    // A run notice on the home page lasts until the test screen is looked at.
    connect(&pageStack, &QStackedWidget::currentChanged, this, [this](int index) {
        if (index == 1 && home)
            home->clearRunNotice();
    });

    heartbeatId = startTimer(2000, Qt::CoarseTimer);

    const QString config = HomePaths::configFile();
    session->setStoreSettings(StoreSettings::fromConfig(config));
    // Results an earlier session could not store are stored now, not only
    // after the next run.
    if (QFileInfo::exists(ResultJournal::pathFor(session->storeSettings().local().sqlitePath)))
        resultRecorder();
    controlWidget->setSerialRequired(QSettings(config, QSettings::IniFormat)
                                         .value(QStringLiteral("results/requireSerial"), false)
                                         .toBool());

    settings.setValue(QStringLiteral("lastOpenFilePath"), DefaultDocumentsPath);
    settings.setValue(QStringLiteral("lastSaveFilePath"), DefaultDocumentsPath);
    settings.setValue(QStringLiteral("lastPicFilePath"), DefaultDocumentsPath);
    setUpStationStatus();
    // After the status bar, which shows them.
    startLineServices(config);
}

MainWindow::~MainWindow()
{
    finishSearches();
    letUpdaterGo();
    // Results handed over are written before the recorder's thread ends.
    session->releaseRecorder();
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

// The pages ask; the window drives its test screen, in this order.
void MainWindow::setUpTest()
{
    clearShownRun(); // no run yet, so no part's serial in the title
    switchPage(1);
}

void MainWindow::showRecord(const QString &title)
{
    // The record's own serial number (none in older records): the last run's
    // must not name this one.
    controlWidget->setSerialNumber(fixture->serialNumber);
    controlWidget->initChart();
    controlWidget->showJudgment(fixture->judgeResult);
    controlWidget->showLeakRate(fixture->pressureLeakRate, fixture->vacuumLeakRate);
    QString shownTitle = title;
    controlWidget->setChartTitle(shownTitle);
    switchPage(1);
    controlWidget->replay(fixture->samples());
    controlWidget->setIdleState();
}

void MainWindow::clearShownRun()
{
    controlWidget->setSerialNumber(QString());
    controlWidget->initChart();
}

bool MainWindow::screenRunning() const
{
    return controlWidget->isRunning();
}

void MainWindow::searchDevice()
{
    // No search while the port is open: it would probe the instrument's own
    // line (reached under another name, say a link to it), flushing and taking
    // the answers meant for the link, and report a failure while connected.
    // The start-up search can come after the first tick has already connected.
    if (serial && serial->isOpen())
        return;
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
            serial->reopen(); // connected once the instrument has answered
        return;
    }
    CProtocols codec;
    serial->writeData(CProtocols::bytes(codec.pack(CMD_LINK)));
}

void MainWindow::setPrompts(Prompts *prompts)
{
    activePrompts = prompts ? prompts : ownPrompts.get();
    trackedPrompts->setTarget(activePrompts);
}

Prompts &MainWindow::prompts()
{
    return *trackedPrompts;
}

bool MainWindow::takesHandOver() const
{
    // A save writes its file without returning to the event loop, so a hand-over
    // can only arrive during one through the dialogs around it.
    return !trackedPrompts->dialogOpen() && !QApplication::activeModalWidget();
}

void MainWindow::openFromCommandLine(const QString &fileName)
{
    // A record handed over by a second start may arrive during a run; loading
    // it would replace the fixture's record under the running controller.
    if (testRunning()) {
        prompts().information(
            this, tr("Info"), tr("A test is running; %1 can be opened after it.").arg(fileName));
        return;
    }
    // Reading a FIFO or a device would wait for a writer with the window frozen.
    const QFileInfo file(fileName);
    if (file.exists() && !file.isFile()) {
        prompts().critical(this, tr("Open File Error"),
            tr("Catch an error: a wrong file path or unsupport file.") + QLatin1Char('\n')
                + tr("%1 is not a regular file.").arg(QDir::toNativeSeparators(fileName)));
        return;
    }
    settings.setValue(QStringLiteral("lastOpenFilePath"), fileName);
    if (!home)
        return;
    // The record is shown on the test screen, which the home page reaches by
    // stepping forward from itself.
    const int shownBefore = pageStack.currentIndex();
    pageStack.setCurrentIndex(0);
    if (!home->openProjectFile(fileName))
        pageStack.setCurrentIndex(shownBefore);
}

void MainWindow::updateDevice()
{
    if (updaterRunning() || testRunning() || starter->isUploading())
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
    refreshStationStatus();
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
    refreshStationStatus();
    prompts().warning(
        this, tr("warning"), tr("The firmware updater could not be started:\n%1").arg(updaterProgram));
}

void MainWindow::finishedUpateDevice()
{
    if (updater)
        updater->deleteLater();
    updater = nullptr;
    restartHeartbeat();
    refreshControls();
    refreshStationStatus();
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
    const bool uploading = starter && starter->isUploading();
    if (!home)
        return;
    if (auto *button = home->findChild<QPushButton *>(QStringLiteral("btn_updateprogram")))
        button->setEnabled(!updating && !testRunning() && !uploading);
    for (const char *name : { "btn_tpConfigure", "btn_newproject" })
        if (auto *button = home->findChild<QPushButton *>(QLatin1String(name)))
            button->setEnabled(!updating && !uploading);
}

void MainWindow::onNotify(int code, QString text)
{
    if (!serial)
        return; // closing: the workers are gone
    // Kept with the result of a run that ends here.
    session->setOperatorName(HistoryDialog::operatorName(settings));
    // What the run was before the session takes the notice; the session
    // records a run that ends here, and its leak rate is shown through onRunFinished.
    const bool wasActive = session->runActive();
    const bool judged = !fixture->judgeResult.isEmpty();
    // A late report of a run cut off by a loss is dropped; its late samples
    // are drawn, as they are in the recorded run.
    if (!session->takeNotice(code, text))
        return;
    station->takeNotice(code, text);
    switch (code) {
    case 1:
        qDebug() << text;
        showToast(tr("Connected\n successfully."), 2000);
        controlWidget->setLinkAvailable(true);
        break;
    case 2:
        // A search that was probing when "Update" was pressed must not take the
        // port back from the updater; the heartbeat reopens it afterwards.
        if (updaterRunning()) {
            qDebug().noquote() << "updater running: not opening" << text;
            break;
        }
        serial->start(text);
        break;
    case 128:
        qDebug() << text;
        showToast(tr("No available\ndevice."), 1000);
        break;
    case NoticeNoPermission:
        // The adapter is there but its port is not ours to open (no uaccess, not in dialout).
        qDebug().noquote() << "No permission for" << text;
        showToast(tr("No permission for\n%1.").arg(text), 1000);
        break;
    case NoticePortBusy:
        // Another window or a run from the command line has the instrument.
        qDebug().noquote() << "port busy:" << text;
        showToast(tr("Port busy:\n%1.").arg(text), 1000);
        break;
    case NoticeJudgment:
        controlWidget->showJudgment(text);
        break;
    case NoticeTaskEnd:
        showToast(tr("End task."), 2000);
        // A verdict left its text; a stop request none.
        if (!judged && wasActive)
            controlWidget->showNotJudged(false);
        break;
    case NoticeHoldTime:
        controlWidget->setHoldTime(text);
        break;
    case 129:
        qDebug() << text;
        showToast(tr("Lost connection."), 2000);
        if (wasActive && !judged) {
            controlWidget->showNotJudged(true);
            home->showRunNotice(CTesterCtrlWidget::notJudgedText(true));
        }
        controlWidget->setLinkAvailable(false);
        controlWidget->setIdleState();
        switchPage(0);
        refreshControls();
        break;
    case NoticeTimeout:
        showToast(tr("Test timeout"), 2000);
        controlWidget->setIdleState();
        controlWidget->showJudgment(text);
        refreshControls();
        break;
    case NoticeTestStarted:
        // The part the run is for, whoever started it (a PLC passes its serial).
        controlWidget->setSerialNumber(fixture->serialNumber);
        controlWidget->initChart();
        controlWidget->setRunningState();
        home->clearRunNotice();
        refreshControls();
        break;
    case NoticeSample: {
        QVariant sample(text);
        controlWidget->showData(sample);
        break;
    }
    case NoticeTestStopped:
        controlWidget->setIdleState();
        refreshControls();
        break;
    default:
        break;
    }
}

void MainWindow::startLineServices(const QString &config)
{
    auto *services = new LineServices(session, config, this);
    if (!services->anyConfigured()) {
        delete services;
        return;
    }
    lines = services;
    QStringList problems;
    lines->start(&problems);
    connect(lines, &LineServices::statusChanged, this, &MainWindow::setLineStatus);
    setLineStatus(lines->statusText());
    if (LineStation *station = lines->station()) {
        // A program chosen from the line sets the test up as "Setup project" does.
        connect(station, &LineStation::setupChanged, this, [this] {
            if (!testRunning())
                setUpTest();
        });
    }
    if (!problems.isEmpty()) {
        QTimer::singleShot(0, this,
            [this, problems] { prompts().warning(this, tr("warning"), problems.join(QLatin1Char('\n'))); });
    }
}

bool MainWindow::testRunning() const
{
    return session && session->testRunning();
}

bool MainWindow::runGoing() const
{
    return session && session->runGoing();
}

void MainWindow::onUploadStarted(bool beforeRun)
{
    if (!fixture)
        return;
    if (beforeRun) {
        // The start was pressed: the screen is the new run's from here on.
        controlWidget->initChart();
        controlWidget->setRunningState();
        controlWidget->showStatus(tr("Uploading…"));
        home->clearRunNotice();
    }
    refreshControls();
}

void MainWindow::onUploadFinished(bool ok, bool beforeRun)
{
    if (!fixture)
        return;
    // The upload workers report through here, not through onNotify.
    if (!ok)
        // The instrument did not take the parameters: say so rather than let a test run on old ones.
        showToast(tr("Upload\nfailed."), 2000);
    else if (!beforeRun)
        showToast(tr("Upload\nsuccesfully."), 2000);
    if (beforeRun && !ok) {
        controlWidget->setIdleState();
        controlWidget->showStatus(QString());
    }
    refreshControls();
}

void MainWindow::setStoreSettings(const StoreSettings &settings)
{
    session->setStoreSettings(settings);
}

StoreSettings MainWindow::storeSettings() const
{
    return session->storeSettings();
}

ResultRecorder *MainWindow::resultRecorder()
{
    return session->resultRecorder();
}

void MainWindow::onRunFinished(const TestResult &result)
{
    controlWidget->setShownResult(result);
    controlWidget->showLeakRate(result.pressureHold.leakRate, result.vacuumHold.leakRate,
        CTesterCtrlWidget::holdsOfMode(fixture->runMode));
    controlWidget->readyForNextPart();
}

void MainWindow::showHistory()
{
    if (!history) {
        history = new HistoryDialog(session->storeSettings(), settings, prompts(), this);
        connect(history, &HistoryDialog::replayRequested, this, &MainWindow::replayResult);
        connect(history, &HistoryDialog::compareRequested, this,
            [this](const TestResult &result) { controlWidget->showEarlierRun(result.samples); });
        connect(history, &HistoryDialog::bandLearned, this,
            [this](const CurveBand &band) { session->bandWatch().setBand(band); });
    } else {
        history->refresh();
    }
    history->show();
    history->raise();
    history->activateWindow();
}

UnitSetting MainWindow::unitFor(const QString &unit, double rate) const
{
    // The chart's ranges come from the unit configuration; a unit no longer
    // configured falls back to the built-in layout of its kind.
    QSettings config(HomePaths::configFile(), QSettings::IniFormat);
    UnitSetting setting = unit.compare(QLatin1String("psi"), Qt::CaseInsensitive) == 0
        ? UnitSetting::psi(unit)
        : UnitSetting::kPa(unit);
    const QStringList xRange = config.value(unit + QStringLiteral("/Xrange")).toStringList();
    const QStringList yRange = config.value(unit + QStringLiteral("/Yrange")).toStringList();
    if (xRange.size() == 2 && yRange.size() == 2) {
        setting.xRange = xRange;
        setting.yRange = yRange;
        setting.xTickCount = config.value(unit + QStringLiteral("/XtickCount")).toInt();
        setting.yTickCount = config.value(unit + QStringLiteral("/YtickCount")).toInt();
    }
    if (rate > 0.0)
        setting.rate = rate; // the rate the run was shown in
    return setting;
}

void MainWindow::replayResult(const TestResult &result)
{
    if (testRunning()) {
        prompts().information(
            this, tr("Info"), tr("A test is running; the stored run can be shown after it."));
        return;
    }
    fixture->clearRecord();
    fixture->fixtureName = result.fixtureName;
    fixture->params = result.params;
    fixture->unitSetting = unitFor(result.unit, result.rate);
    fixture->setSamples(result.samples);
    fixture->judgeResult = result.verdict;
    fixture->pressureLeakRate = result.pressureHold.leakRate;
    fixture->vacuumLeakRate = result.vacuumHold.leakRate;
    // A report saved from here names the part and the run's start, not the save.
    fixture->serialNumber = result.serialNumber;
    fixture->startTime = result.timeUtc;

    // The same steps as a record file reopened from the home page.
    controlWidget->setSerialNumber(result.serialNumber);
    controlWidget->initChart();
    controlWidget->showJudgment(result.verdict);
    controlWidget->showLeakRate(result.pressureHold.leakRate, result.vacuumHold.leakRate,
        CTesterCtrlWidget::holdsOfMode(result.mode == QLatin1String(ResultMode::Pressure) ? 1
                : result.mode == QLatin1String(ResultMode::Vacuum)                        ? 2
                : result.mode == QLatin1String(ResultMode::Combined)                      ? 7
                                                                                          : 0));
    QString title = QStringLiteral("<h4 align='center'>%1</h4><h5 align='center'>%2</h5>")
                        .arg(result.fixtureName.toHtmlEscaped(),
                            result.timeUtc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    if (!result.serialNumber.isEmpty())
        title.replace(QLatin1String("</h5>"),
            QStringLiteral(" \u2014 %1 %2</h5>").arg(tr("Serial No."), result.serialNumber.toHtmlEscaped()));
    controlWidget->setChartTitle(title);
    pageStack.setCurrentIndex(1);
    controlWidget->replay(result.samples);
    controlWidget->setIdleState();
    controlWidget->setShownResult(result);
    if (history)
        history->hide(); // the run is on the test screen now; the filters stay for the next look
}

void MainWindow::showUnstored(int count)
{
    // Stays in sight until the recorder has stored every result it keeps.
    if (!unstoredLabel) {
        unstoredLabel = new QLabel(this);
        unstoredLabel->setObjectName(QStringLiteral("unstoredLabel"));
        unstoredLabel->setStyleSheet(QStringLiteral("color: #c00000;"));
        statusBar()->addPermanentWidget(unstoredLabel);
    }
    unstoredLabel->setText(
        tr("Results not stored yet: %1 (kept, tried again)").arg(QLocale().toString(count)));
    unstoredLabel->setVisible(count > 0);
}

void MainWindow::setUpStationStatus()
{
    station = new StationStatus(session, statusBar(), this);
    refreshStationStatus();

    // The station's keys and scanner, from config.ini's [station] group.
    QSettings config(HomePaths::configFile(), QSettings::IniFormat);
    config.beginGroup(QStringLiteral("station"));
    const QString keyText = config.value(QStringLiteral("startKey")).toString().trimmed();
    if (!keyText.isEmpty()) {
        const QKeySequence key = QKeySequence::fromString(keyText, QKeySequence::PortableText);
        if (key.isEmpty() || key[0] == Qt::Key_unknown)
            qWarning().noquote() << "config.ini [station] startKey" << keyText << "is no key; F5 starts";
        else
            controlWidget->setStartKey(key);
    }
    controlWidget->setStartAfterScan(config.value(QStringLiteral("startAfterScan"), false).toBool());
    controlWidget->setKeepSerial(config.value(QStringLiteral("keepSerial"), false).toBool());
}

void MainWindow::refreshStationStatus()
{
    if (!station || !session->serialWorker())
        return; // closing
    station->setUpdating(updaterRunning());
    station->setOperator(HistoryDialog::operatorName(settings));
    station->refresh();
}

void MainWindow::setLineStatus(const QString &text)
{
    station->setLineStatus(text);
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
    if (event->timerId() == heartbeatId) {
        keepHeart2Device();
        refreshStationStatus();
    }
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

bool MainWindow::mayCloseNow()
{
    if (closeForced || !runGoing())
        return true;
    if (closeAwaitsRun)
        return false; // already stopping; the window closes by itself
    // A run left alone would keep the fixture under pressure: the instrument
    // is only told to hold and vent by the stop request.
    if (!prompts().question(this, tr("Close"), tr("A test is running. Stop it and close?")))
        return false;
    if (!runGoing())
        return true; // it ended while the question was shown
    stopRunThenClose();
    return false;
}

void MainWindow::closeStoppingRun()
{
    if (runGoing() && !closeForced)
        stopRunThenClose();
    else
        close();
}

void MainWindow::stopRunThenClose()
{
    if (closeAwaitsRun)
        return;
    closeAwaitsRun = true;
    qDebug() << "closing: stopping the run first";
    // The end of the run comes as a notice from the fixture's worker, or as a
    // lost link from the serial worker; onNotify has taken it by then.
    connect(fixture, &CFixture::notice, this, &MainWindow::closeOnceRunEnded);
    connect(serial, &Telvo::notice, this, &MainWindow::closeOnceRunEnded);
    // A stop during the upload before a run ends that upload and starts nothing.
    connect(starter, &RunStarter::uploadFinished, this, &MainWindow::closeOnceRunEnded);
    // The stop goes out from the event loop, which must keep running to write
    // the hold and end frames; a run that does not end in time is cut short.
    QTimer::singleShot(CloseWaitMs - CloseSettleMs, this, [this] {
        if (!closeForced) {
            qDebug() << "closing: the run did not end in time";
            closeForced = true;
            closeOutsideDialogs();
        }
    });
    auto *stop = controlWidget->findChild<QToolButton *>(QStringLiteral("stopButton"));
    if (stop && stop->isEnabled())
        stop->click();
    else
        emit fixture->notice(NoticeTestStopped, QString());
}

void MainWindow::closeOnceRunEnded()
{
    if (!closeAwaitsRun || closeForced || runGoing())
        return;
    closeForced = true;
    // Not from inside the notice that ended the run: its sender goes with the window.
    QTimer::singleShot(0, this, &MainWindow::closeOutsideDialogs);
}

void MainWindow::closeOutsideDialogs()
{
    // Code waiting on a dialog would come back to a window without workers.
    if (trackedPrompts->dialogOpen() || QApplication::activeModalWidget()) {
        QTimer::singleShot(50, this, &MainWindow::closeOutsideDialogs);
        return;
    }
    close();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!serial) {
        event->accept(); // closed already
        return;
    }
    if (!mayCloseNow()) {
        event->ignore();
        return;
    }
    closeForced = true;
    if (heartbeatId > 0) {
        killTimer(heartbeatId);
        heartbeatId = -1;
    }
    finishSearches();
    letUpdaterGo();
    // A run cut short by closing the window is kept as stopped; the recorder
    // writes it before the window is gone.
    session->setOperatorName(HistoryDialog::operatorName(settings));
    // The plant hears "offline" and the PLC's server closes before the port does.
    if (lines)
        lines->stop();
    session->shutDown();
    fixture = nullptr;
    serial = nullptr;
    delete toast;
    toast = nullptr;
    QThread::msleep(CloseSettleMs);
    event->accept();
    emit closed();
}
