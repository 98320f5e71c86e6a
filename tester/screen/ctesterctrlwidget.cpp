#include "ctesterctrlwidget.h"

#include "cfixture.h"
#include "curveband.h"
#include "curveview.h"
#include "leakratetext.h"
#include "notices.h"
#include "pagehost.h"
#include "prompts.h"
#include "reportactions.h"
#include "runstarter.h"
#include "startchecks.h"
#include "verdicttext.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <QtCharts/QCategoryAxis>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace QtCharts;

namespace
{
// Range texts that are not numbers count as 0.
double number(const QStringList &range, int index)
{
    return index < range.size() ? range.at(index).toDouble() : 0.0;
}

QValueAxis *valueAxis(QChart *chart, Qt::Alignment alignment)
{
    for (QAbstractAxis *axis : chart->axes())
        if (auto *value = qobject_cast<QValueAxis *>(axis))
            if (value->alignment() == alignment && !qobject_cast<QCategoryAxis *>(axis))
                return value;
    return nullptr;
}

// A barcode scanner ends each scan with Enter. The field keeps it, and the
// screen decides whether it starts a run (only where the station is set up
// for it: the fixture may not be clamped yet). The text is selected after a
// scan and when the field is entered, so the next scan replaces it instead of
// adding to it.
class SerialEnterFilter : public QObject
{
public:
    SerialEnterFilter(QObject *parent, std::function<void()> confirmed)
        : QObject(parent)
        , onConfirmed(std::move(confirmed))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn)
            if (auto *edit = qobject_cast<QLineEdit *>(watched))
                QTimer::singleShot(0, edit, &QLineEdit::selectAll); // after the click has placed the cursor
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                if (event->type() == QEvent::KeyPress)
                    if (auto *edit = qobject_cast<QLineEdit *>(watched)) {
                        edit->setText(edit->text().trimmed());
                        edit->selectAll();
                        QTimer::singleShot(0, edit, onConfirmed); // after the key has been taken
                    }
                event->accept();
                return event->type() == QEvent::KeyPress;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onConfirmed;
};

const char *const NoLinkTip = QT_TRANSLATE_NOOP("CTesterCtrlWidget",
    "No instrument is connected. A test can start once the link to the instrument is up.");
} // namespace

CTesterCtrlWidget::CTesterCtrlWidget(PageHost *pageHost, QWidget *parent)
    : QWidget(parent)
    , host(pageHost)
{
    scrollValue = 0;
    scrollMax = 0;
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(11);
    setFont(font);

    createChart();

    scrollBar = new QScrollBar(Qt::Horizontal, this);
    scrollBar->setObjectName(QStringLiteral("scrollBar"));
    scrollBar->setMinimum(0);
    scrollBar->setMaximum(0);
    scrollBar->setValue(scrollBar->maximum());
    scrollValue = scrollBar->value();
    connect(scrollBar, &QScrollBar::valueChanged, this, &CTesterCtrlWidget::scrollView);

    auto *outer = new QVBoxLayout(this);
    auto *inner = new QVBoxLayout;
    inner->addWidget(chartView);
    chartView->setCornerWidget(createCurveTools());
    inner->addWidget(scrollBar);
    outer->addLayout(inner);
    // The verdict after a run, large enough to be read from across the bench.
    verdictBand = new QLabel(this);
    verdictBand->setObjectName(QStringLiteral("verdictBand"));
    verdictBand->setAlignment(Qt::AlignCenter);
    verdictBand->setTextFormat(Qt::PlainText);
    verdictBand->hide();
    outer->addWidget(verdictBand);
    createToolBar();
    createStationKeys();
    connect(chart, &QChart::plotAreaChanged, this, &CTesterCtrlWidget::fitPressureTicks);

    chart->setTitleFont(font);
    setIdleState();
}

CTesterCtrlWidget::~CTesterCtrlWidget()
{
    qDebug() << "~CTesterCtrlWidget";
}

void CTesterCtrlWidget::createChart()
{
    chart = new QChart;
    series = new QLineSeries;
    series->setPen(QPen(QColor(0, 128, 64), 2));
    // The fixture's learned band, behind the curve: added first, drawn first.
    bandSeries = new QAreaSeries(new QLineSeries, new QLineSeries);
    bandSeries->setObjectName(QStringLiteral("bandSeries"));
    bandSeries->setPen(Qt::NoPen);
    bandSeries->setBrush(QColor(0, 128, 64, 40));
    bandSeries->setVisible(false);
    chart->addSeries(bandSeries);
    // An earlier run from the History, for comparison, also behind the curve.
    earlierSeries = new QLineSeries;
    earlierSeries->setObjectName(QStringLiteral("earlierSeries"));
    earlierSeries->setPen(QPen(QColor(128, 128, 128), 1.5, Qt::DashLine));
    earlierSeries->setVisible(false);
    chart->addSeries(earlierSeries);
    chart->addSeries(series);
    chart->legend()->hide();
    // Axis labels in the operator's number format, as every other number on the screen.
    chart->setLocalizeNumbers(true);
    chart->setTitle(tr("Vandor Chart"));

    auto *timeAxis = new QValueAxis;
    timeAxis->setTitleText(tr("Time(sec)"));
    timeAxis->setLinePenColor(Qt::black);
    timeAxis->setLabelsColor(Qt::black);
    timeAxis->setRange(0, 10);
    timeAxis->setTickCount(1);

    auto *pressureAxis = new QValueAxis;
    pressureAxis->setLinePenColor(Qt::black);
    pressureAxis->setLabelsColor(Qt::black);
    pressureAxis->setRange(0, 10);
    pressureAxis->setTickCount(1);

    auto *referenceAxis = new QCategoryAxis;
    referenceAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    referenceAxis->setLinePenColor(Qt::darkBlue);
    referenceAxis->setGridLineColor(Qt::darkBlue);
    // Dashed, so the reference levels stand apart from the curve they cross.
    QPen grid = referenceAxis->gridLinePen();
    grid.setStyle(Qt::DashLine);
    referenceAxis->setGridLinePen(grid);
    // The view draws the labels, spread apart where lines lie close.
    referenceAxis->setLabelsVisible(false);

    chart->addAxis(timeAxis, Qt::AlignBottom);
    chart->addAxis(pressureAxis, Qt::AlignLeft);
    chart->addAxis(referenceAxis, Qt::AlignRight);
    series->attachAxis(timeAxis);
    series->attachAxis(pressureAxis);
    bandSeries->attachAxis(timeAxis);
    bandSeries->attachAxis(pressureAxis);
    earlierSeries->attachAxis(timeAxis);
    earlierSeries->attachAxis(pressureAxis);

    chartView = new CurveView(chart, this);
    chartView->setObjectName(QStringLiteral("chartView"));
    chartView->setRenderHint(QPainter::Antialiasing);
    chartView->setToolTip(tr("Wheel: zoom time (Ctrl: pressure). Drag: zoom to a rectangle. Right button or "
                             "arrow keys: pan. Double-click or Home: whole view."));
    connect(chartView, &CurveView::zoomChanged, this, &CTesterCtrlWidget::updateScrollBar);
}

QWidget *CTesterCtrlWidget::createCurveTools()
{
    auto *tools = new QWidget(this);
    tools->setObjectName(QStringLiteral("curveTools"));
    auto *row = new QHBoxLayout(tools);
    row->setContentsMargins(0, 0, 0, 0);
    readoutLabel = new QLabel(tools);
    readoutLabel->setObjectName(QStringLiteral("readoutLabel"));
    // Room for the longest reading, so the corner does not jump as the pointer moves.
    readoutLabel->setMinimumWidth(
        readoutLabel->fontMetrics().horizontalAdvance(QStringLiteral("000.000 s, -000.000 kPa")));
    readoutLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(chartView, &CurveView::readoutChanged, readoutLabel, &QLabel::setText);
    fitButton = new QPushButton(tr("Fit"), tools);
    fitButton->setObjectName(QStringLiteral("fitButton"));
    fitButton->setToolTip(tr("Time axis from the start to the end of the run"));
    connect(fitButton, &QPushButton::clicked, this,
        [this] { chartView->fitTime(std::max(sampleCount - 1, 1)); });
    reportButton = new QPushButton(tr("Report\u2026"), tools);
    reportButton->setObjectName(QStringLiteral("reportButton"));
    reportButton->setToolTip(tr("Save this run's one-page report as a PDF"));
    connect(reportButton, &QPushButton::clicked, this, [this] {
        if (host)
            ReportActions::save(this, host->prompts(), host->settingsStore(), reportResult());
    });
    printButton = new QPushButton(tr("Print\u2026"), tools);
    printButton->setObjectName(QStringLiteral("printButton"));
    printButton->setToolTip(tr("Print this run's one-page report"));
    connect(printButton, &QPushButton::clicked, this, [this] {
        if (host)
            ReportActions::print(this, host->prompts(), reportResult());
    });
    row->addWidget(readoutLabel, 1);
    for (QPushButton *button : { fitButton, reportButton, printButton }) {
        button->setFocusPolicy(Qt::TabFocus); // a click leaves the keys with the chart
        row->addWidget(button);
    }
    return tools;
}

void CTesterCtrlWidget::updateScrollBar()
{
    // The scroll bar moves the full view; a zoomed view is moved by the
    // operator's own hand until it is reset.
    scrollBar->setVisible(!running && scrollMax != 0 && !chartView->isZoomed());
}

void CTesterCtrlWidget::createToolBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("toolBar"));
    auto *row = new QHBoxLayout(bar);

    exitButton = new QPushButton(bar);
    exitButton->setObjectName(QStringLiteral("exitButton"));
    exitButton->setIcon(QIcon(QStringLiteral(":/images/list")));
    exitButton->setIconSize(QSize(40, 40));
    exitButton->setToolTip(tr("Back to the templates"));
    auto *line = new QFrame(bar);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(1);
    line->setMidLineWidth(0);
    auto *exitBox = new QHBoxLayout;
    exitBox->addWidget(exitButton);
    exitBox->addWidget(line);

    manualCheck = new QCheckBox(tr("Manual test"), bar);
    manualCheck->setObjectName(QStringLiteral("manualCheck"));
    manualCheck->setChecked(true);
    autoCheck = new QCheckBox(tr("Auto test"), bar);
    autoCheck->setObjectName(QStringLiteral("autoCheck"));
    auto *modeBox = new QVBoxLayout;
    modeBox->addWidget(manualCheck);
    modeBox->addWidget(autoCheck);

    startButton = new QToolButton(bar);
    startButton->setObjectName(QStringLiteral("startButton"));
    startButton->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    pressureBtn = new QToolButton(bar);
    pressureBtn->setObjectName(QStringLiteral("pressureBtn"));
    pressureBtn->setIcon(QIcon(QStringLiteral(":/images/pressure")));
    vacuumBtn = new QToolButton(bar);
    vacuumBtn->setObjectName(QStringLiteral("vacuumBtn"));
    vacuumBtn->setIcon(QIcon(QStringLiteral(":/images/vacuum")));
    stopButton = new QToolButton(bar);
    stopButton->setObjectName(QStringLiteral("stopButton"));
    stopButton->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    for (QToolButton *button : { startButton, pressureBtn, vacuumBtn, stopButton })
        button->setIconSize(QSize(36, 36));

    currentPressureLabel = new QLabel(tr("Current pressure:"), bar);
    currentPressureLabel->setObjectName(QStringLiteral("currentPressureLabel"));
    holdTimeLabel = new QLabel(tr("Hold Time: "), bar);
    holdTimeLabel->setObjectName(QStringLiteral("holdTimeLabel"));
    auto *labelBox = new QVBoxLayout;
    labelBox->addWidget(currentPressureLabel);
    labelBox->addWidget(holdTimeLabel);

    judgmentLabel = new QLabel(bar);
    judgmentLabel->setObjectName(QStringLiteral("judgmentLabel"));
    leakRateLabel = new QLabel(bar);
    leakRateLabel->setObjectName(QStringLiteral("leakRateLabel"));
    leakRateLabel->setAlignment(Qt::AlignCenter);
    bandNoteLabel = new QLabel(bar);
    bandNoteLabel->setObjectName(QStringLiteral("bandNoteLabel"));
    bandNoteLabel->setAlignment(Qt::AlignCenter);
    bandNoteLabel->setStyleSheet(QStringLiteral("color: #b06000;"));
    bandNoteLabel->hide();
    // A long verdict or two leak rates wrap onto a second line rather than
    // squeeze the buttons beside them (German texts are a third longer).
    for (QLabel *label : { judgmentLabel, leakRateLabel, bandNoteLabel })
        label->setWordWrap(true);
    // A line of its own under the curve: the controls' row has no room left
    // for the leak rates on a small screen.
    auto *verdictBox = new QHBoxLayout;
    verdictBox->addWidget(judgmentLabel);
    verdictBox->addWidget(leakRateLabel);
    verdictBox->addWidget(bandNoteLabel);

    auto *serialLabel = new QLabel(tr("Serial No."), bar);
    serialLabel->setObjectName(QStringLiteral("serialLabel"));
    serialEdit = new QLineEdit(bar);
    serialEdit->setObjectName(QStringLiteral("serialEdit"));
    // No length limit on the field: a longer scan is refused at the start
    // with its reason rather than cut to another part's serial.
    serialEdit->setMinimumWidth(150);
    serialEdit->setClearButtonEnabled(true);
    serialEdit->setPlaceholderText(tr("scan or type"));
    serialLabel->setBuddy(serialEdit);
    serialEdit->installEventFilter(new SerialEnterFilter(serialEdit, [this] { serialConfirmed(); }));
    auto *serialBox = new QVBoxLayout;
    serialBox->addWidget(serialLabel);
    serialBox->addWidget(serialEdit);

    saveButton = new QPushButton(tr("Save"), bar);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    saveButton->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_S));
    exportButton = new QPushButton(tr("Export"), bar);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    exportButton->hide();

    auto *controls = new QHBoxLayout;
    controls->addLayout(modeBox);
    controls->addWidget(startButton);
    controls->addWidget(pressureBtn);
    controls->addWidget(vacuumBtn);
    controls->addWidget(stopButton);
    controls->addLayout(labelBox);
    controls->addSpacing(12);
    controls->addLayout(serialBox);
    controls->addStretch();
    controls->addWidget(saveButton);
    controls->addWidget(exportButton);

    row->addLayout(exitBox);
    row->addLayout(controls);

    static_cast<QBoxLayout *>(layout())->addLayout(verdictBox);
    for (QAbstractButton *button : std::initializer_list<QAbstractButton *> {
             exitButton, startButton, pressureBtn, vacuumBtn, stopButton, saveButton, exportButton })
        button->setMinimumSize(50, 50);
    // A button with a word on it is never narrower than that word.
    for (QPushButton *button : { saveButton, exportButton })
        button->setMinimumWidth(std::max(50, button->sizeHint().width()));
    saveButton->resize(saveButton->minimumSize());
    exportButton->resize(exportButton->minimumSize());

    connect(startButton, &QToolButton::clicked, this, &CTesterCtrlWidget::on_clicked_startButton);
    connect(stopButton, &QToolButton::clicked, this, &CTesterCtrlWidget::on_clicked_stopButton);
    connect(pressureBtn, &QToolButton::clicked, this, &CTesterCtrlWidget::on_clicked_pressureBtn);
    connect(vacuumBtn, &QToolButton::clicked, this, &CTesterCtrlWidget::on_clicked_vacuumBtn);
    connect(saveButton, &QPushButton::clicked, this, &CTesterCtrlWidget::on_clicked_saveButton);
    connect(exportButton, &QPushButton::clicked, this, &CTesterCtrlWidget::on_clicked_exportButton);
    connect(exitButton, &QPushButton::clicked, this, &CTesterCtrlWidget::on_clicked_exitButton);

    groupButtons = new QButtonGroup(this);
    groupButtons->addButton(manualCheck, 1);
    groupButtons->addButton(autoCheck, 2);
    connect(groupButtons, &QButtonGroup::idToggled, this,
        &CTesterCtrlWidget::on_toggled_groupButtons);
    on_toggled_groupButtons(1, true);

    layout()->addWidget(bar);
}

void CTesterCtrlWidget::on_toggled_groupButtons(int id, bool checked)
{
    if (!checked)
        return;
    if (id == 1) {
        startButton->hide();
        pressureBtn->show();
        vacuumBtn->show();
    } else if (id == 2) {
        startButton->show();
        pressureBtn->hide();
        vacuumBtn->hide();
    }
}

void CTesterCtrlWidget::showBand(const CurveBand &band)
{
    // Samples are drawn in the display unit; the band is learned in kPa.
    CFixture *fixture = host ? host->fixtureObject() : nullptr;
    const double rate = fixture && fixture->unitSetting.rate > 0.0 ? fixture->unitSetting.rate : 1.0;
    QVector<QPointF> low, high;
    low.reserve(band.seconds());
    high.reserve(band.seconds());
    for (int s = 0; s < band.seconds(); ++s) {
        low.append(QPointF(s, band.low(s) * rate));
        high.append(QPointF(s, band.high(s) * rate));
    }
    bandSeries->lowerSeries()->replace(low);
    bandSeries->upperSeries()->replace(high);
    bandSeries->setVisible(!band.isEmpty());
}

void CTesterCtrlWidget::showEarlierRun(const QList<float> &samples)
{
    CFixture *fixture = host ? host->fixtureObject() : nullptr;
    const double rate = fixture && fixture->unitSetting.rate > 0.0 ? fixture->unitSetting.rate : 1.0;
    QVector<QPointF> points;
    points.reserve(samples.size());
    for (int i = 0; i < samples.size(); ++i) {
        if (std::isfinite(samples.at(i)))
            points.append(QPointF(i, samples.at(i) * rate));
    }
    earlierSeries->replace(points);
    earlierSeries->setVisible(!points.isEmpty());
}

void CTesterCtrlWidget::setShownResult(const TestResult &result)
{
    shownRun = result;
    hasShownRun = true;
    // Advice beside the verdict, which stands.
    bandNoteLabel->setText(BandCheck::shown(result.bandNote));
    bandNoteLabel->setVisible(!result.bandNote.isEmpty());
}

TestResult CTesterCtrlWidget::reportResult() const
{
    if (hasShownRun)
        return shownRun;
    CFixture *fixture = host ? host->fixtureObject() : nullptr;
    return fixture ? ReportActions::fromFixture(*fixture) : TestResult();
}

void CTesterCtrlWidget::initChart()
{
    chartView->resetView(); // a new run starts in the full view
    hasShownRun = false;
    shownRun = TestResult();
    bandNoteLabel->hide();
    bandNoteLabel->clear();
    series->clear();
    sampleCount = 0;
    runShown = false;
    showJudgment(QString());
    showLeakRate(qQNaN(), qQNaN());
    setHoldTime(QString());
    currentPressureLabel->setText(tr("Current pressure:"));

    CFixture *fixture = host ? host->fixtureObject() : nullptr;
    const UnitSetting unit = fixture ? fixture->unitSetting : UnitSetting();
    const TestParameters params = fixture ? fixture->params : TestParameters();
    showTitle();
    viewMaxX = number(unit.xRange, 1);

    scrollMax = 0;
    scrollBar->setMaximum(0); // a slider above 0 scrolls the view back through scrollView
    scrollValue = scrollBar->value();

    const double yMin = number(unit.yRange, 0), yMax = number(unit.yRange, 1);
    for (QAbstractAxis *axis : chart->axes()) {
        // A category axis is a value axis too: ask for it first.
        auto *category = qobject_cast<QCategoryAxis *>(axis);
        auto *value = category ? nullptr : qobject_cast<QValueAxis *>(axis);
        if (value) {
            if (value->alignment() == Qt::AlignBottom) {
                value->setRange(number(unit.xRange, 0), number(unit.xRange, 1));
                value->setTickCount(UnitSetting::boundedTickCount(unit.xTickCount));
                value->setTitleText(tr("Time(sec)"));
            } else if (value->alignment() == Qt::AlignLeft) {
                value->setRange(yMin, yMax);
                value->setTickCount(UnitSetting::boundedTickCount(unit.yTickCount));
                value->setTitleText(tr("Pressure(%1)").arg(unit.unit));
            }
        } else if (category) {
            for (const QString &label : category->categoriesLabels())
                category->remove(label);
            category->setRange(yMin, yMax);
            category->setStartValue(category->min());
            // Equal values share one line, which is labelled with all their names.
            const std::pair<double, const char *> references[] = { { params.pressureTarget, "p_target" },
                { params.pressureMin, "p_min." }, { params.vacuumTarget, "v_target" },
                { params.vacuumMin, "v_min." } };
            QList<double> values;
            for (const auto &reference : references)
                if (!values.contains(reference.first))
                    values.append(reference.first);
            std::sort(values.begin(), values.end());
            QList<CurveView::Mark> marks;
            for (double v : values) {
                QStringList names;
                for (const auto &reference : references)
                    if (reference.first == v)
                        names.append(QLatin1String(reference.second));
                category->append(names.join(QStringLiteral(", ")), v * unit.rate);
                // One name a line: a long line of names would take the plot's width.
                marks.append({ v * unit.rate, names.join(QLatin1Char('\n')) });
            }
            chartView->setReferenceMarks(marks);
        }
    }
    fitPressureTicks();
    chartView->setUnitName(unit.unit);
    setIdleState();
}

bool CTesterCtrlWidget::needsAutoScroll(int index) const
{
    return index > 0.95 * viewMaxX;
}

void CTesterCtrlWidget::autoScroll(int steps)
{
    // Half a plot width to the right per step. The shift is made on the time
    // axis itself, the same move the chart's pixel scroll makes, so it also
    // holds while the page is hidden and has no plot area yet.
    // While the operator has zoomed, the shift goes to the full view a reset returns to.
    const CurveView::Range time = chartView->homeTimeRange();
    chartView->moveTimeAxis(steps * (time.max - time.min) / 2.0);
    viewMaxX += 50.0 * steps;
    scrollMax = int((viewMaxX - 100) / 10);
    const QSignalBlocker blocker(scrollBar);
    scrollBar->setMaximum(scrollMax);
    scrollBar->setValue(scrollBar->maximum());
    scrollValue = scrollBar->value();
}

void CTesterCtrlWidget::showCurrentPressure(double shown, bool finite)
{
    const QString unit = host && host->fixtureObject() ? host->fixtureObject()->unitSetting.unit : QString();
    const QString value = finite ? QLocale().toString(shown, 'g', 6) : QStringLiteral("\u2014");
    currentPressureLabel->setText(tr("Current pressure: %1(%2)").arg(value, unit));
}

void CTesterCtrlWidget::showData(QVariant &data)
{
    const double rate = host && host->fixtureObject() ? host->fixtureObject()->unitSetting.rate : 0.0;
    const int n = sampleCount++;
    const double value = data.toDouble() * rate;
    runShown = true;
    // A sample the line garbled keeps its place in time but gets no point:
    // one NaN would make the axes and the scroll arithmetic meaningless.
    const bool finite = std::isfinite(value);
    if (finite)
        series->append(n, value);
    showCurrentPressure(value, finite);
    if (needsAutoScroll(n))
        autoScroll(1);
    if (chartView->isFitted())
        chartView->fitTime(n);
}

void CTesterCtrlWidget::replay(const QList<float> &samples)
{
    const double rate = host && host->fixtureObject() ? host->fixtureObject()->unitSetting.rate : 0.0;
    QVector<QPointF> points = series->pointsVector();
    points.reserve(points.size() + samples.size());
    int scrolls = 0;
    double viewEnd = viewMaxX;
    double last = 0.0;
    for (float sample : samples) {
        const int n = sampleCount++;
        last = double(sample) * rate;
        if (std::isfinite(last))
            points.append(QPointF(n, last));
        if (n > 0.95 * viewEnd) {
            ++scrolls;
            viewEnd += 50;
        }
    }
    // One re-layout for the whole record instead of one per point.
    series->replace(points);
    if (!samples.isEmpty()) {
        showCurrentPressure(last, std::isfinite(last));
        runShown = true;
        updateSaveButton();
    }
    // The scrolls the per-sample path would have made, applied at once.
    if (scrolls > 0)
        autoScroll(scrolls);
    if (chartView->isFitted())
        chartView->fitTime(sampleCount - 1);
}

void CTesterCtrlWidget::scrollView(int value)
{
    // One scroll-bar step is a tenth of the plot width.
    const CurveView::Range time = chartView->homeTimeRange();
    chartView->moveTimeAxis((value - scrollValue) * (time.max - time.min) / 10.0);
    scrollValue = value;
}

void CTesterCtrlWidget::setChartTitle(QString &title)
{
    chart->setTitle(title);
}

void CTesterCtrlWidget::showJudgment(QString result)
{
    QFont font;
    font.setPixelSize(24);
    judgmentLabel->setFont(font);
    QPalette palette = judgmentLabel->palette();
    const QColor colour = result.contains(QLatin1String("pass"), Qt::CaseInsensitive) ? Qt::blue : Qt::red;
    palette.setBrush(QPalette::All, QPalette::WindowText, colour);
    judgmentLabel->setPalette(palette);
    judgmentLabel->setText(VerdictText::shown(result));
    judgmentLabel->setAlignment(Qt::AlignCenter);
    if (!result.isEmpty()) {
        runShown = true;
        updateSaveButton();
        showVerdictBand(VerdictText::shown(result), colour);
    } else {
        hideVerdictBand();
    }
}

void CTesterCtrlWidget::showStatus(const QString &text)
{
    hideVerdictBand();
    judgmentLabel->setPalette(palette());
    judgmentLabel->setText(text);
    judgmentLabel->setAlignment(Qt::AlignCenter);
}

QString CTesterCtrlWidget::notJudgedText(bool linkLost)
{
    return linkLost ? tr("Link lost — not judged") : tr("Stopped — not judged");
}

void CTesterCtrlWidget::showNotJudged(bool linkLost)
{
    QFont font;
    font.setPixelSize(24);
    judgmentLabel->setFont(font);
    QPalette palette = judgmentLabel->palette();
    // Amber: the part is neither passed nor failed.
    palette.setBrush(QPalette::All, QPalette::WindowText, QColor(176, 96, 0));
    judgmentLabel->setPalette(palette);
    judgmentLabel->setText(notJudgedText(linkLost));
    judgmentLabel->setAlignment(Qt::AlignCenter);
    showVerdictBand(notJudgedText(linkLost), QColor(176, 96, 0));
    runShown = true;
    updateSaveButton();
}

CTesterCtrlWidget::RunHolds CTesterCtrlWidget::holdsOfMode(int runMode)
{
    switch (runMode) {
    case 1:
        return RunHoldPressure;
    case 2:
        return RunHoldVacuum;
    case 3:
    case 4:
    case 7:
        return RunHoldsBoth;
    default:
        return RunHoldsUnknown;
    }
}

void CTesterCtrlWidget::showLeakRate(double pressureKPaPerS, double vacuumKPaPerS, RunHolds holds)
{
    // A hold the run had but could not measure shows a dash, never a figure.
    const UnitSetting unit = host && host->fixtureObject() ? host->fixtureObject()->unitSetting : UnitSetting();
    leakRateLabel->setText(LeakRateText::line(
        pressureKPaPerS, vacuumKPaPerS, holds & RunHoldPressure, holds & RunHoldVacuum, unit.unit, unit.rate));
}

void CTesterCtrlWidget::setSerialNumber(const QString &serial)
{
    // The field is left alone: it may already hold the next part's serial,
    // and a shown run's serial must not carry over into a new run.
    runSerial = serial.trimmed();
    showTitle();
}

void CTesterCtrlWidget::showTitle()
{
    CFixture *fixture = host ? host->fixtureObject() : nullptr;
    const QString name = fixture ? fixture->fixtureName : QString();
    // The title is rich text: a scanned serial must not become markup.
    chart->setTitle(runSerial.isEmpty()
            ? name
            : QStringLiteral("%1 \u2014 %2 %3").arg(name, tr("Serial No."), runSerial.toHtmlEscaped()));
}

QString CTesterCtrlWidget::fileNameForSerial(const QString &serial)
{
    QString name = serial.trimmed();
    for (QChar &c : name)
        if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    // "." and ".." name folders, and a leading dot hides the file.
    if (name.startsWith(QLatin1Char('.')))
        name[0] = QLatin1Char('_');
    return name;
}

void CTesterCtrlWidget::setHoldTime(QString time)
{
    holdTimeLabel->setText(tr("Hold Time: %1s ").arg(time));
}

void CTesterCtrlWidget::setRunningState()
{
    running = true;
    for (QWidget *control : std::initializer_list<QWidget *> { exitButton, startButton, pressureBtn,
             vacuumBtn, saveButton, exportButton, manualCheck, autoCheck, serialEdit })
        control->setEnabled(false);
    updateSaveButton();
    scrollBar->setVisible(false);
    stopButton->setEnabled(true);
}

void CTesterCtrlWidget::setIdleState()
{
    running = false;
    for (QWidget *control :
        std::initializer_list<QWidget *> { exitButton, exportButton, manualCheck, autoCheck, serialEdit })
        control->setEnabled(true);
    updateSaveButton();
    updateStartButtons();
    updateScrollBar();
    stopButton->setEnabled(false);
    if (focusSerialWhenIdle) {
        focusSerialWhenIdle = false;
        serialEdit->setFocus();
    }
}

void CTesterCtrlWidget::updateSaveButton()
{
    for (QPushButton *button : { saveButton, reportButton, printButton })
        button->setEnabled(!running && runShown);
}

void CTesterCtrlWidget::setLinkAvailable(bool available)
{
    linkUp = available;
    if (!running)
        updateStartButtons();
}

void CTesterCtrlWidget::updateStartButtons()
{
    // Without an open port a start would only run into the phase timeout.
    const QString noLink = linkUp ? QString() : tr(NoLinkTip) + QLatin1Char('\n');
    const QString key = startKeys.toString(QKeySequence::NativeText);
    startButton->setToolTip(noLink + tr("Start the automatic test (%1)").arg(key));
    pressureBtn->setToolTip(noLink + tr("Start the pressure test (%1)").arg(key));
    vacuumBtn->setToolTip(noLink + tr("Start the vacuum test"));
    for (QToolButton *button : { startButton, pressureBtn, vacuumBtn })
        button->setEnabled(linkUp);
}

void CTesterCtrlWidget::startRun(int mode)
{
    RunStarter *starter = host ? host->runStarter() : nullptr;
    if (!starter)
        return;
    if (!starter->hasSetup()) {
        // A record on the screen is no setup: its limits must not judge a new part.
        host->prompts().warning(
            this, tr("warning"), tr("Choose a template and press \"Setup project\" before starting a test."));
        return;
    }
    if (starter->isUploading()) {
        host->prompts().information(this, tr("Info"),
            tr("The parameters are still being uploaded; start when the upload has ended."));
        return;
    }
    const QString serial = serialEdit->text().trimmed();
    if (serialRequired && serial.isEmpty()) {
        host->prompts().warning(
            this, tr("warning"), tr("Scan or type the part's serial number before starting the test."));
        serialEdit->setFocus();
        return;
    }
    QString refusal = StartChecks::serialRefusal(serial);
    if (!refusal.isEmpty()) {
        host->prompts().warning(this, tr("warning"), refusal);
        serialEdit->setFocus();
        return;
    }
    refusal = StartChecks::phaseRefusal(starter->setupParams(), mode);
    if (!refusal.isEmpty()) {
        host->prompts().warning(this, tr("warning"), refusal);
        return;
    }
    // The run keeps the serial it started with; the field may take the next part's meanwhile.
    setSerialNumber(serial);
    host->fixtureObject()->serialNumber = serial; // kept with the record and its reports
    // Uploads the setup first unless the instrument is known to hold it.
    starter->start(mode);
}

void CTesterCtrlWidget::on_clicked_startButton()
{
    startRun(7);
}

void CTesterCtrlWidget::on_clicked_pressureBtn()
{
    startRun(1);
}

void CTesterCtrlWidget::on_clicked_vacuumBtn()
{
    startRun(2);
}

void CTesterCtrlWidget::on_clicked_stopButton()
{
    if (CFixture *fixture = host ? host->fixtureObject() : nullptr)
        emit fixture->notice(NoticeTestStopped, QString());
}

void CTesterCtrlWidget::on_clicked_exitButton()
{
    if (host)
        host->switchPage(-1);
}

void CTesterCtrlWidget::on_clicked_exportButton()
{
}

void CTesterCtrlWidget::on_clicked_saveButton()
{
    if (!host || !host->fixtureObject())
        return;
    const QString kvrFilter = tr("KVR File(*.kvr)");
    const QString xlsxFilter = tr("Excel(*.xlsx)");
    const QString filter = kvrFilter + QStringLiteral(";;") + xlsxFilter;
    QString start = host->settingsStore().value(QStringLiteral("lastSaveFilePath")).toString();
    if (!runSerial.isEmpty()) {
        // The last path names a file after a save and a folder before the first.
        const QString folder = start.endsWith(QLatin1Char('/')) || QFileInfo(start).isDir()
            ? start
            : QFileInfo(start).path() + QLatin1Char('/');
        start = QDir(folder).filePath(fileNameForSerial(runSerial) + QStringLiteral(".kvr"));
    }
    QString chosenFilter;
    QString fileName = host->prompts().saveFileName(this, tr("Save Project"), start, filter, &chosenFilter);
    if (fileName.isEmpty()) {
        host->prompts().information(
            this, tr("warning"), tr("Please choose a available location.            "));
        return;
    }
    // The suffix of the file's own name: a dotted folder such as v1.2/run7 has none.
    QString suffix = QFileInfo(fileName).suffix();
    if (suffix.isEmpty()) {
        suffix = chosenFilter == xlsxFilter ? QStringLiteral("xlsx") : QStringLiteral("kvr");
        fileName += QLatin1Char('.') + suffix;
    }
    host->settingsStore().setValue(QStringLiteral("lastSaveFilePath"), fileName);

    CFixture *fixture = host->fixtureObject();
    QString error;
    bool written = false;
    if (suffix.compare(QLatin1String("kvr"), Qt::CaseInsensitive) == 0) {
        written = fixture->saveRecord(fileName, &error);
    } else if (suffix.compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0) {
        written = fixture->exportExcel(fileName, &error);
    } else {
        host->prompts().warning(this, tr("warning"),
            tr("Only .kvr records and .xlsx reports can be saved; \"%1\" was not written.").arg(fileName));
        return;
    }
    if (!written)
        host->prompts().warning(this, tr("warning"),
            tr("The result could not be saved to \"%1\": %2.").arg(fileName, error));
}

void CTesterCtrlWidget::createStationKeys()
{
    // Active while the screen is shown in the active window, wherever the focus is on it.
    startShortcut = new QShortcut(this);
    startShortcut->setContext(Qt::WindowShortcut);
    connect(startShortcut, &QShortcut::activated, this, &CTesterCtrlWidget::startFromKey);
    stopShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stopShortcut->setContext(Qt::WindowShortcut);
    connect(stopShortcut, &QShortcut::activated, this, [this] {
        if (stopButton->isEnabled())
            stopButton->click();
    });
    stopButton->setToolTip(
        tr("Stop the test (%1)").arg(QKeySequence(Qt::Key_Escape).toString(QKeySequence::NativeText)));
    setStartKey(QKeySequence(Qt::Key_F5));
}

void CTesterCtrlWidget::setStartKey(const QKeySequence &key)
{
    startKeys = key;
    startShortcut->setKey(key);
    updateStartButtons();
}

void CTesterCtrlWidget::startFromKey()
{
    if (running)
        return;
    QToolButton *button = autoCheck->isChecked() ? startButton : pressureBtn;
    // Held down, a foot switch repeats its key: one start is enough.
    if (button->isEnabled())
        button->click();
}

void CTesterCtrlWidget::serialConfirmed()
{
    if (!startAfterScan || running)
        return;
    RunStarter *starter = host ? host->runStarter() : nullptr;
    if (!starter || !starter->hasSetup() || !linkUp)
        return; // the serial is confirmed and waits for a start
    startRun(7);
}

void CTesterCtrlWidget::readyForNextPart()
{
    if (keepSerial)
        return;
    // A missed scan must not test the next part under the last one's serial.
    serialEdit->clear();
    if (running)
        focusSerialWhenIdle = true;
    else
        serialEdit->setFocus();
}

void CTesterCtrlWidget::showVerdictBand(const QString &text, const QColor &colour)
{
    verdictBand->setText(text);
    verdictBand->setStyleSheet(
        QStringLiteral("QLabel { background-color: %1; color: white; }").arg(colour.name()));
    verdictBand->show();
    // The band says it larger; the line beside the buttons would only repeat it.
    judgmentLabel->hide();
    fitVerdictBand();
}

void CTesterCtrlWidget::hideVerdictBand()
{
    verdictBand->hide();
    verdictBand->clear();
    judgmentLabel->show();
}

void CTesterCtrlWidget::fitVerdictBand()
{
    if (verdictBand->isHidden())
        return;
    // A sixth of the window's height, rounded up, and the largest bold font whose text fits across.
    const int height = std::max(48, (window()->height() + 5) / 6);
    verdictBand->setFixedHeight(height);
    QFont font = verdictBand->font();
    font.setBold(true);
    const int room = std::max(100, width() - 48);
    int pixels = height * 6 / 10;
    font.setPixelSize(pixels);
    while (pixels > 12 && QFontMetrics(font).horizontalAdvance(verdictBand->text()) > room) {
        pixels -= 2;
        font.setPixelSize(pixels);
    }
    verdictBand->setFont(font);
}

void CTesterCtrlWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitVerdictBand();
}

void CTesterCtrlWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Leaving the screen ends the band; a minimised window does not.
    if (!event->spontaneous())
        hideVerdictBand();
}

void CTesterCtrlWidget::fitPressureTicks()
{
    QValueAxis *pressure = valueAxis(chart, Qt::AlignLeft);
    CFixture *fixture = host ? host->fixtureObject() : nullptr;
    if (!pressure || !fixture)
        return;
    // In a low window the configured ticks would crowd their labels into
    // "…": keep every label readable, on a step that is a multiple of the
    // configured one so that the marks stay round numbers.
    const int wanted = UnitSetting::boundedTickCount(fixture->unitSetting.yTickCount);
    const int room
        = int(chart->plotArea().height() / (QFontMetrics(pressure->labelsFont()).height() * 1.5)) + 1;
    int ticks = wanted;
    while (ticks > 2 && ticks > room) {
        --ticks;
        while (ticks > 2 && (wanted - 1) % (ticks - 1) != 0)
            --ticks;
    }
    if (wanted >= 2 && pressure->tickCount() != ticks)
        pressure->setTickCount(ticks);
}
