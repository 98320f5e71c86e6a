#pragma once

#include "testresult.h"
#include <QKeySequence>

#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <QtCharts/QAreaSeries>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>

class CurveView;

class PageHost;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QShortcut;
struct CurveBand;
class QToolButton;

// The test screen: live pressure curve, current pressure, hold time and
// verdict, and the operator's controls. It owns no test logic: runs are
// ordered through the fixture's notice bus, and everything shown arrives
// through the public slots, which the window calls on the workers' notices.
class CTesterCtrlWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CTesterCtrlWidget(PageHost *host, QWidget *parent = nullptr);
    ~CTesterCtrlWidget() override;

    void setRunningState();
    void setIdleState();
    bool isRunning() const { return running; }

    // A line in the verdict's place that is no verdict ("Uploading…").
    void showStatus(const QString &text);
    // A run ended without a verdict: the curve stays, and this says why,
    // until the next run or setup.
    void showNotJudged(bool linkLost);
    static QString notJudgedText(bool linkLost);

    // Shows a stored record's samples (kPa, one per second) in one go; ends in
    // the state one showData call per sample would reach, without re-laying
    // the series for every point.
    void replay(const QList<float> &samples);

    // Start buttons work only while the instrument's port is open.
    void setLinkAvailable(bool available);
    bool linkAvailable() const { return linkUp; }

    // The serial number of the run shown: taken from the field (typed or
    // scanned) when a run starts, or set for a replayed run; shown in the
    // chart title and offered as the file name on "Save".
    QString serialNumber() const { return runSerial; }
    void setSerialNumber(const QString &serial);
    // With a serial number required, a start without one is refused.
    void setSerialRequired(bool required) { serialRequired = required; }
    bool isSerialRequired() const { return serialRequired; }
    // The station's keys and scanner: the key that starts a test (F5 by
    // default; a foot switch types one), whether Enter in the serial field
    // starts the automatic test, and whether a finished run leaves its serial
    // in the field instead of emptying it for the next part.
    void setStartKey(const QKeySequence &key);
    QKeySequence startKey() const { return startKeys; }
    void setStartAfterScan(bool start) { startAfterScan = start; }
    bool startsAfterScan() const { return startAfterScan; }
    void setKeepSerial(bool keep) { keepSerial = keep; }
    bool keepsSerial() const { return keepSerial; }
    // A run has ended: the serial field is made ready for the next part.
    void readyForNextPart();
    // A serial number as a file name: characters no file system takes become "_".
    static QString fileNameForSerial(const QString &serial);

    // The run on the screen as the window recorded it (a finished run, a
    // stored one), so its report names operator, bench, port and end. A new
    // chart forgets it; a reopened record file has none and is reported from
    // the fixture's record.
    void setShownResult(const TestResult &result);
    // The learned band of the run's fixture behind the curve (kPa, shown in
    // the display unit); an empty band hides it.
    void showBand(const CurveBand &band);
    bool bandShown() const { return bandSeries->isVisible(); }
    // An earlier run's samples (kPa) behind the curve until another is
    // chosen; none hides it.
    void showEarlierRun(const QList<float> &samples);
    QtCharts::QLineSeries *earlierRunObject() const { return earlierSeries; }
    TestResult reportResult() const;

    double currentViewMaxX() const { return viewMaxX; }
    int currentScrollValue() const { return scrollValue; }
    int currentScrollMax() const { return scrollMax; }
    QtCharts::QChart *chartObject() const { return chart; }
    QtCharts::QLineSeries *seriesObject() const { return series; }
    CurveView *curveView() const { return chartView; }

    // The holds a run had, for showLeakRate: a hold the run had but could not
    // measure (fewer than two readings in it) shows "—"; with RunHoldsUnknown
    // (a reopened record) only measured rates are shown.
    enum RunHolds { RunHoldsUnknown = 0, RunHoldPressure = 1, RunHoldVacuum = 2, RunHoldsBoth = 3 };
    // The holds of a run started with the given mode (1, 2, 7; 0 for none).
    static RunHolds holdsOfMode(int runMode);

public slots:
    void showData(QVariant &data);
    void initChart();
    void setChartTitle(QString &title);
    void showJudgment(QString result);
    void setHoldTime(QString time);
    void scrollView(int value);
    // The leak rates (kPa/s, pressure decay) of the run's pressure and vacuum
    // holds, shown beside the verdict as what the hold did ("pressure loss
    // 7.25 Pa/s"), in the display unit too where it is not kPa; NaN for a hold
    // that was not measured. A hold named in holds but not measured shows a dash; both NaN
    // with no holds named clears the line.
    void showLeakRate(double pressureKPaPerS, double vacuumKPaPerS, RunHolds holds = RunHoldsUnknown);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void on_clicked_startButton();
    void on_clicked_stopButton();
    void on_clicked_pressureBtn();
    void on_clicked_vacuumBtn();
    void on_clicked_saveButton();
    void on_clicked_exportButton();
    void on_clicked_exitButton();
    void on_toggled_groupButtons(int id, bool checked);

private:
    void createChart();
    void createToolBar();
    void createStationKeys();
    // F5 (or the configured key): the automatic test in automatic mode, else the pressure test.
    void startFromKey();
    // Enter in the serial field: a scan ends with it.
    void serialConfirmed();
    void showVerdictBand(const QString &text, const QColor &colour);
    void hideVerdictBand();
    void fitVerdictBand();
    // As many of the configured pressure ticks as the plot's height can label.
    void fitPressureTicks();
    // In the chart's corner: the value under the pointer, "Fit", "Report…" and "Print…".
    QWidget *createCurveTools();
    void updateScrollBar();
    void startRun(int mode);
    void updateStartButtons();
    // Applies automatic scroll steps: per step the chart half a plot width
    // right and the view's right edge 50 further; the scroll bar at its new maximum.
    void autoScroll(int steps);
    bool needsAutoScroll(int index) const;
    void showCurrentPressure(double shown, bool finite);
    void showTitle();
    // Save needs something to save: a run or a record on the screen.
    void updateSaveButton();

    QtCharts::QChart *chart = nullptr;
    CurveView *chartView = nullptr;
    QtCharts::QLineSeries *series = nullptr;
    QtCharts::QAreaSeries *bandSeries = nullptr;
    QtCharts::QLineSeries *earlierSeries = nullptr;
    QPushButton *exitButton = nullptr;
    QToolButton *startButton = nullptr;
    QToolButton *stopButton = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *exportButton = nullptr;
    QLabel *currentPressureLabel = nullptr;
    QLabel *holdTimeLabel = nullptr;
    QLabel *judgmentLabel = nullptr;
    QLabel *leakRateLabel = nullptr;
    QLabel *bandNoteLabel = nullptr; // the run's curve left its learned band
    QLabel *verdictBand = nullptr;
    QShortcut *startShortcut = nullptr;
    QShortcut *stopShortcut = nullptr;
    QKeySequence startKeys;
    bool startAfterScan = false;
    bool keepSerial = false;
    // The serial field takes the focus once the screen is idle again.
    bool focusSerialWhenIdle = false;
    QLabel *readoutLabel = nullptr;
    QPushButton *fitButton = nullptr;
    QPushButton *reportButton = nullptr;
    QPushButton *printButton = nullptr;
    TestResult shownRun;
    bool hasShownRun = false;
    QLineEdit *serialEdit = nullptr;
    QToolButton *pressureBtn = nullptr;
    QToolButton *vacuumBtn = nullptr;
    QCheckBox *manualCheck = nullptr;
    QCheckBox *autoCheck = nullptr;
    QButtonGroup *groupButtons = nullptr;
    QScrollBar *scrollBar = nullptr;
    int scrollValue = 0;
    int scrollMax = 0;
    double viewMaxX = 0.0;

    PageHost *host = nullptr;
    bool linkUp = false;
    bool running = false;
    // A run or record is shown (samples or a verdict since initChart).
    bool runShown = false;
    bool serialRequired = false;
    QString runSerial;
    // Samples plotted since initChart, counting the ones that were not finite
    // and so have no point: the next sample's index.
    int sampleCount = 0;
};
