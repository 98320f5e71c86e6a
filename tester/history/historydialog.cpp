#include "historydialog.h"
#include "reportactions.h"

#include "bandstore.h"
#include "benchsession.h"

#include "fixturestats.h"
#include "homepaths.h"
#include "prompts.h"
#include "resulttablemodel.h"
#include "serverprobe.h"
#include "statisticsview.h"
#include "templatelookup.h"
#include "totalscounter.h"
#include "ui_historydialog.h"
#include "verdicttext.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QSaveFile>
#include <QSettings>
#include <QSignalBlocker>
#include <QSqlRecord>
#include <QSysInfo>

#include <algorithm>

namespace
{
const char *const OperatorKey = "operatorName";

// Verdict texts a run can be stored with, in the order the filter offers them.
const char *const Verdicts[] = { "Test pass", "Pressure fail", "Vacuum fail", "Test fail", "Test timeout",
    ResultVerdict::Stopped, ResultVerdict::LinkLost };
} // namespace

HistoryDialog::HistoryDialog(
    const StoreSettings &storeSettings, QSettings &appSettings, Prompts &dialogs, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::HistoryDialog>())
    , settings(appSettings)
    , prompts(dialogs)
{
    ui->setupUi(this);
    tableModel = new ResultTableModel(this);
    tableModel->setHeaders();
    ui->resultTable->setModel(tableModel);
    // A report needs a run: one row selected.
    connect(ui->resultTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const bool one = ui->resultTable->selectionModel()->hasSelection();
        ui->reportButton->setEnabled(one);
        ui->compareButton->setEnabled(one);
        ui->printButton->setEnabled(one);
    });
    ui->resultTable->verticalHeader()->hide();
    ui->resultTable->horizontalHeader()->setHighlightSections(false);

    const QDate today = QDate::currentDate();
    ui->fromDate->setDate(today.addDays(-30));
    ui->toDate->setDate(today);
    ui->verdictCombo->addItem(tr("All verdicts"), QString());
    for (const char *verdict : Verdicts)
        ui->verdictCombo->addItem(VerdictText::shown(QString::fromLatin1(verdict)),
            QString::fromLatin1(verdict)); // filters on the stored text
    ui->totalsLabel->setToolTip(tr("Stopped runs and runs cut off by a lost link count as runs, "
                                   "but neither as passed nor as failed."));
    ui->operatorEdit->setPlaceholderText(loginUser());
    ui->operatorEdit->setText(settings.value(QLatin1String(OperatorKey)).toString());

    qRegisterMetaType<StoreSettings>();
    qRegisterMetaType<ResultFilter>();
    qRegisterMetaType<HistoryCount>();
    counter = new TotalsCounter;
    counter->moveToThread(&countThread);
    connect(&countThread, &QThread::finished, counter, &QObject::deleteLater);
    connect(this, &HistoryDialog::countRequested, counter, &TotalsCounter::count);
    connect(counter, &TotalsCounter::counted, this, &HistoryDialog::showCounted);
    countThread.setObjectName(QStringLiteral("HistoryTotals"));
    countThread.start();
    serialPause.setSingleShot(true);
    serialPause.setInterval(300);
    connect(&serialPause, &QTimer::timeout, this, &HistoryDialog::refresh);

    requestedSettings = storeSettings;
    ui->fixtureCombo->addItem(tr("All fixtures"), QString());
    ready = true;
    refresh(); // opens the store
    // Every column as wide as its text; the rows in view decide, so a long
    // history is not read for it.
    ui->resultTable->resizeColumnsToContents();
    ui->resultTable->hideColumn(ResultStore::ColId);
}

HistoryDialog::~HistoryDialog()
{
    // A count under way ends first; the counter and its connection go with the thread.
    countThread.quit();
    countThread.wait();
    // The model reads through the store.
    tableModel->clear();
    store.close();
}

void HistoryDialog::openStore(const StoreSettings &wanted)
{
    requestedSettings = wanted;
    // The window waits for nothing here: a file another program keeps locked
    // fails the open (or a page) at once and is tried again on the next look.
    StoreSettings storeSettings = wanted;
    storeSettings.busyTimeoutMs = BusyTimeoutMs;
    QString error;
    // A server that took the connection and went quiet would hold the window
    // for the driver's whole connect time-out; ask it briefly first.
    const std::atomic_bool never { false };
    storeOpen = (!storeSettings.isRemote()
                    || ServerProbe::answers(storeSettings.host, storeSettings.port, 1000, never, &error))
        && store.open(storeSettings, &error);
    openedSettings = storeSettings;
    if (storeOpen) {
        ui->storeLabel->setText(storeSettings.isRemote()
                ? tr("Results on %1").arg(storeSettings.host)
                : tr("Results in %1").arg(QDir::toNativeSeparators(storeSettings.sqlitePath)));
        return;
    }
    qWarning() << "history: results store not opened:" << error;
    // This bench's own results are still there while the server is away.
    if (storeSettings.isRemote()) {
        QString localError;
        openedSettings = storeSettings.local();
        storeOpen = store.open(openedSettings, &localError);
        if (storeOpen) {
            ui->storeLabel->setText(
                tr("The results server cannot be reached; showing this bench's results."));
            return;
        }
    }
    if (error.contains(QLatin1String("locked")) || error.contains(QLatin1String("busy")))
        error = tr("another program is writing to them just now; open the History again in a moment.");
    ui->storeLabel->setText(tr("The results could not be opened: %1").arg(error));
    // Nothing of an earlier look stays on show as if it were current.
    tableModel->clear();
    ui->totalsLabel->clear();
}

QString HistoryDialog::loginUser()
{
    return BenchSession::loginUser();
}

QString HistoryDialog::operatorName(const QSettings &settings)
{
    return BenchSession::operatorFromSettings(settings);
}

ResultFilter HistoryDialog::currentFilter() const
{
    ResultFilter filter;
    if (ui->dateCheck->isChecked()) {
        filter.from = ui->fromDate->date();
        filter.to = ui->toDate->date();
    }
    filter.fixture = ui->fixtureCombo->currentData().toString();
    filter.verdict = ui->verdictCombo->currentData().toString();
    filter.serialContains = ui->serialFilterEdit->text().trimmed();
    return filter;
}

void HistoryDialog::refresh()
{
    if (!ready)
        return;
    if (!storeOpen)
        openStore(requestedSettings);
    if (!storeOpen)
        return;
    serialPause.stop();
    const ResultFilter filter = currentFilter();
    QString error;
    // The model reads further pages as the view needs them.
    if (!tableModel->setFilter(&store, filter, &error))
        qWarning() << "history: listing failed:" << error;
    countInBackground(filter);
}

void HistoryDialog::countInBackground(const ResultFilter &filter)
{
    ui->totalsLabel->setText(tr("Counting…"));
    countPending = true;
    // Only the answer to the latest request is shown.
    emit countRequested(++countTicket, openedSettings, filter);
}

void HistoryDialog::showCounted(const HistoryCount &answer)
{
    if (answer.ticket != countTicket)
        return;
    countPending = false;
    totals = answer.totals;
    showTotals();
    // New fixtures join the list; the one chosen stays chosen.
    const QString chosen = ui->fixtureCombo->currentData().toString();
    const QSignalBlocker blocker(ui->fixtureCombo);
    for (const QString &name : answer.fixtures)
        if (ui->fixtureCombo->findData(name) < 0)
            ui->fixtureCombo->addItem(name, name);
    ui->fixtureCombo->setCurrentIndex(std::max(0, ui->fixtureCombo->findData(chosen)));
}

void HistoryDialog::showTotals()
{
    const QLocale locale;
    ui->totalsLabel->setText(
        tr("Runs: %1    Pass: %2    Fail: %3    Pass rate: %4 %")
            .arg(locale.toString(totals.count), locale.toString(totals.pass), locale.toString(totals.fail),
                locale.toString(totals.passRate() * 100.0, 'f', 1)));
}

void HistoryDialog::on_dateCheck_toggled(bool)
{
    refresh();
}

void HistoryDialog::on_fromDate_dateChanged(const QDate &)
{
    refresh();
}

void HistoryDialog::on_toDate_dateChanged(const QDate &)
{
    refresh();
}

void HistoryDialog::on_fixtureCombo_currentIndexChanged(int)
{
    refresh();
}

void HistoryDialog::on_verdictCombo_currentIndexChanged(int)
{
    refresh();
}

void HistoryDialog::on_serialFilterEdit_textChanged(const QString &)
{
    serialPause.start();
}

void HistoryDialog::on_serialFilterEdit_returnPressed()
{
    refresh(); // at once, without waiting for the typing pause
}

void HistoryDialog::on_resultTable_doubleClicked(const QModelIndex &index)
{
    if (!index.isValid() || !storeOpen)
        return;
    const QUuid id = tableModel->id(index.row());
    TestResult result;
    QString error;
    if (!store.load(id, &result, &error)) {
        prompts.warning(
            this, tr("warning"), tr("This run could not be read from the results: %1").arg(error));
        return;
    }
    emit replayRequested(result);
}

bool HistoryDialog::selectedRun(TestResult *run)
{
    const QModelIndexList rows = ui->resultTable->selectionModel()
        ? ui->resultTable->selectionModel()->selectedRows()
        : QModelIndexList();
    if (rows.isEmpty() || !storeOpen)
        return false;
    QString error;
    if (!store.load(tableModel->id(rows.first().row()), run, &error)) {
        prompts.warning(
            this, tr("warning"), tr("This run could not be read from the results: %1").arg(error));
        return false;
    }
    return true;
}

void HistoryDialog::on_compareButton_clicked()
{
    TestResult run;
    if (selectedRun(&run))
        emit compareRequested(run);
}

void HistoryDialog::on_reportButton_clicked()
{
    TestResult run;
    if (selectedRun(&run))
        ReportActions::save(this, prompts, settings, run);
}

void HistoryDialog::on_printButton_clicked()
{
    TestResult run;
    if (selectedRun(&run))
        ReportActions::print(this, prompts, run);
}

void HistoryDialog::on_exportButton_clicked()
{
    const QString last = settings.value(QStringLiteral("lastSaveFilePath")).toString();
    const QString folder = last.isEmpty() || last.endsWith(QLatin1Char('/')) || QFileInfo(last).isDir()
        ? last
        : QFileInfo(last).path();
    // Spreadsheets set up for a language that writes a decimal comma split a
    // CSV file at semicolons and read numbers with that comma; offered first there.
    const QString own = tr("CSV for spreadsheets in this language (*.csv)");
    const QString portable = tr("CSV portable (*.csv)");
    const bool ownFirst = CsvFormat::localePrefersOwn(locale());
    QString chosen = ownFirst ? own : portable;
    QString fileName = prompts.saveFileName(this, tr("Export CSV"),
        QDir(folder).filePath(QStringLiteral("results.csv")),
        ownFirst ? own + QStringLiteral(";;") + portable : portable + QStringLiteral(";;") + own, &chosen);
    if (fileName.isEmpty())
        return;
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".csv");
    const bool forOwn = chosen == own || (chosen != portable && ownFirst);
    const CsvFormat format = forOwn ? CsvFormat::forLocale(locale()) : CsvFormat::portable();
    // Written aside and renamed at the end: a failed export leaves any older
    // file whole. Unbuffered, so a write the disk cuts short is seen as it
    // happens; a buffered one would end in a short file taken for whole.
    QSaveFile file(fileName);
    QString error;
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    if (!written)
        error = file.errorString();
    else if (!(written = store.exportCsv(currentFilter(), &file, &error, format)))
        file.cancelWriting();
    else if (!(written = file.commit()))
        error = file.errorString();
    if (!written)
        prompts.warning(
            this, tr("warning"), tr("The results could not be exported to \"%1\": %2").arg(fileName, error));
}

// The statistics are of one fixture over the chosen days; the verdict and
// serial filters do not apply to them.
void HistoryDialog::on_statisticsButton_clicked()
{
    const ResultFilter filter = currentFilter();
    if (filter.fixture.isEmpty()) {
        prompts.information(
            this, tr("Statistics"), tr("Choose a fixture first: the statistics are of one fixture."));
        return;
    }
    if (!storeOpen)
        return; // the store label says why
    FixtureStats stats;
    QString error;
    if (!FixtureStats::read(store, filter.fixture, filter.from, filter.to,
            ShiftPlan::fromConfig(HomePaths::configFile()), &stats, &error)) {
        prompts.warning(this, tr("warning"), tr("The statistics could not be read: %1").arg(error));
        return;
    }
    auto *view = new StatisticsView(prompts, this);
    view->setObjectName(QStringLiteral("statisticsView"));
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setStatistics(
        stats, openedSettings.isRemote() ? QStringLiteral("server") : QStringLiteral("local"));
    view->show();
}

// The band of the chosen fixture on this bench, from its latest passing runs
// with the values its template holds now (without a template here: those of
// its latest run on this bench).
void HistoryDialog::on_learnBandButton_clicked()
{
    const QString fixture = currentFilter().fixture;
    if (fixture.isEmpty()) {
        prompts.information(
            this, tr("Learn band"), tr("Choose a fixture first: a band is learned for one fixture."));
        return;
    }
    if (!storeOpen)
        return; // the store label says why
    const QString bench = QSysInfo::machineHostName();
    TestParameters params;
    const TemplateLookup::Found found = TemplateLookup::find(fixture);
    QString error;
    if (found.ok() && found.content.fixtureName == fixture) {
        params = found.content.params;
    } else if (!BandStore::latestParameters(store, fixture, bench, &params, &error)) {
        if (error.isEmpty())
            prompts.information(this, tr("Learn band"),
                tr("No band was learned for %1: it has no template here and no runs on this bench.")
                    .arg(fixture));
        else
            prompts.warning(this, tr("warning"), tr("The band could not be learned: %1").arg(error));
        return;
    }
    const BandSettings settings = BandSettings::fromConfig(HomePaths::configFile());
    CurveBand band;
    if (!BandStore::learn(
            store, fixture, bench, params, settings.runs, settings.k, settings.minWidth, &band, &error)) {
        prompts.warning(this, tr("warning"), tr("The band could not be learned: %1").arg(error));
        return;
    }
    if (band.isEmpty()) {
        prompts.information(this, tr("Learn band"),
            tr("No band was learned for %1: a band needs at least %2 passing runs on this bench with its "
               "current "
               "values.")
                .arg(fixture)
                .arg(CurveBand::MinRuns));
        return;
    }
    prompts.information(this, tr("Learn band"),
        tr("The band of %1 was learned from %2 passing runs (%3 s).")
            .arg(fixture)
            .arg(band.runs)
            .arg(band.seconds()));
    emit bandLearned(band);
}

void HistoryDialog::on_operatorEdit_editingFinished()
{
    const QString name = ui->operatorEdit->text().trimmed();
    if (name.isEmpty())
        settings.remove(QLatin1String(OperatorKey));
    else
        settings.setValue(QLatin1String(OperatorKey), name);
}
