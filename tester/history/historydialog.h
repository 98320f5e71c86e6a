#pragma once

#include "curveband.h"
#include "resultstore.h"
#include "testresult.h"

#include <QDialog>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <memory>

class Prompts;
class QModelIndex;
class QSettings;
class ResultTableModel;
class TotalsCounter;
struct HistoryCount;

namespace Ui
{
class HistoryDialog;
}

// The history of finished runs: a table over the results store, filtered in
// the database by date range, fixture, verdict and part of a serial number,
// with totals, a CSV export of the filtered rows, and the operator name that
// goes with every new result. A double-click hands the whole run (samples and
// parameters) to whoever shows it on the test screen.
class HistoryDialog : public QDialog
{
    Q_OBJECT
public:
    // How long the dialog's reads wait for a lock another program holds on
    // the results file: the window must not freeze behind it.
    static constexpr int BusyTimeoutMs = 250;

    // settings holds the operator name ("operatorName"); prompts answers the
    // file dialog and the warnings.
    HistoryDialog(
        const StoreSettings &storeSettings, QSettings &settings, Prompts &prompts, QWidget *parent = nullptr);
    ~HistoryDialog() override;

    // The name stored with each result: the one typed in this dialog's
    // settings, or the login user when none was.
    static QString operatorName(const QSettings &settings);
    static QString loginUser();

    ResultFilter currentFilter() const;
    // The totals of the current filter once they have been counted.
    ResultTotals currentTotals() const { return totals; }
    bool countingTotals() const { return countPending || serialPause.isActive(); }

public slots:
    // Runs the filter again: table and totals. Opens the results first when
    // an earlier try could not (the file was locked, the server away).
    void refresh();

signals:
    void replayRequested(const TestResult &result);
    // The selected run, to be drawn behind the test screen's curve.
    void compareRequested(const TestResult &result);
    // A band was learned here: runs on this bench are checked against it from now on.
    void bandLearned(const CurveBand &band);
    // To the counting thread.
    void countRequested(quint64 ticket, const StoreSettings &settings, const ResultFilter &filter);

private slots:
    void on_dateCheck_toggled(bool checked);
    void on_fromDate_dateChanged(const QDate &date);
    void on_toDate_dateChanged(const QDate &date);
    void on_fixtureCombo_currentIndexChanged(int index);
    void on_verdictCombo_currentIndexChanged(int index);
    void on_serialFilterEdit_textChanged(const QString &text);
    void on_serialFilterEdit_returnPressed();
    void on_resultTable_doubleClicked(const QModelIndex &index);
    void on_exportButton_clicked();
    void on_reportButton_clicked();
    void on_printButton_clicked();
    void on_statisticsButton_clicked();
    void on_learnBandButton_clicked();
    void on_compareButton_clicked();
    void on_operatorEdit_editingFinished();

private:
    void openStore(const StoreSettings &wanted);
    // Totals and the fixture list are counted on a connection of their own in
    // another thread: over a long history they take longer than the first
    // page of rows, which shows meanwhile.
    void countInBackground(const ResultFilter &filter);
    void showCounted(const HistoryCount &answer);
    void showTotals();
    // The selected row's whole run; false (and said why) when it cannot be read.
    bool selectedRun(TestResult *run);

    std::unique_ptr<Ui::HistoryDialog> ui;
    ResultStore store;
    bool storeOpen = false;
    StoreSettings requestedSettings;
    StoreSettings openedSettings;
    QThread countThread;
    TotalsCounter *counter = nullptr; // lives in countThread
    quint64 countTicket = 0;
    bool countPending = false;
    ResultTableModel *tableModel = nullptr;
    ResultTotals totals;
    QSettings &settings;
    Prompts &prompts;
    // Typing a serial filters once the typing pauses, not on every key.
    QTimer serialPause;
    bool ready = false;
};
