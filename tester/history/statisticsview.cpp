/*
 * Shows the statistics of one fixture's runs for either the pressure or the vacuum leak rate. The
 * view has an individuals chart with centre and control limits, a moving-range chart, and a
 * histogram against the upper limit. It also has tables of figures, rule violations and yield by
 * day and shift. setStatistics keeps the data and picks a phase. showPhase then rebuilds the
 * summary, the three charts, the figures and the violations, each chart being replaced by a new
 * one every time. The chart picture can be exported as PNG or PDF, and the statistics as CSV.
 */
#include "statisticsview.h"

#include "prompts.h"
#include "statscsv.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QScatterSeries>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

using namespace QtCharts;

namespace
{
// No legend and no animation, so a chart shows its final state as soon as it is set.
QChart *newChart(const QString &title)
{
    auto *chart = new QChart;
    chart->setTitle(title);
    chart->legend()->hide();
    chart->setMargins(QMargins(2, 2, 2, 2));
    chart->setAnimationOptions(QChart::NoAnimation);
    return chart;
}

// A cosmetic pen keeps its width in device pixels, so lines stay thin when exportPicture scales
// the painter for a PDF page.
QPen pen(const QColor &colour, Qt::PenStyle style = Qt::SolidLine, qreal width = 1.0)
{
    QPen p(colour, width, style);
    p.setCosmetic(true);
    return p;
}

// A series on the chart's two value axes, made on first use.
template <typename Series> Series *add(QChart *chart, const QVector<QPointF> &points, const QPen &linePen)
{
    auto *series = new Series;
    series->replace(points);
    series->setPen(linePen);
    chart->addSeries(series);
    // The first series added to a chart creates its two axes. Every later series attaches to those
    // same first horizontal and vertical axes, so all series of one chart share one scale.
    if (chart->axes().isEmpty()) {
        chart->addAxis(new QValueAxis, Qt::AlignBottom);
        chart->addAxis(new QValueAxis, Qt::AlignLeft);
    }
    series->attachAxis(chart->axes(Qt::Horizontal).first());
    series->attachAxis(chart->axes(Qt::Vertical).first());
    return series;
}

// Draws a horizontal line at y across x0..x1. A limit that could not be computed (NaN or infinite)
// draws nothing.
void addLevel(QChart *chart, double y, double x0, double x1, const QPen &linePen)
{
    if (qIsFinite(y))
        add<QLineSeries>(chart, { { x0, y }, { x1, y } }, linePen);
}

// A chart with no series has no axes and is left alone. If y1 is not above y0, as with all values
// equal to 3.0, the range widens to 2..4. A 5 % pad is then added, giving 1.9..4.1. A single point
// has x0 equal to x1, so the horizontal range becomes x0..x0+1.
void setRanges(QChart *chart, double x0, double x1, double y0, double y1)
{
    if (chart->axes().isEmpty())
        return;
    if (!(y1 > y0)) {
        y0 -= 1;
        y1 += 1;
    }
    const double pad = (y1 - y0) * 0.05;
    chart->axes(Qt::Horizontal).first()->setRange(x0, x1 > x0 ? x1 : x0 + 1);
    chart->axes(Qt::Vertical)
        .first()
        ->setRange(y0 == 0 ? 0 : y0 - pad, y1 + pad); // counts and ranges start at 0
}

// Read-only table with no row numbers; the last column takes the spare width.
QTableWidget *newTable(const QString &name, const QStringList &headers)
{
    auto *table = new QTableWidget(0, headers.size());
    table->setObjectName(name);
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// Writes one row cell by cell, replacing any item already in those cells. The row must already
// exist through setRowCount.
void setRow(QTableWidget *table, int row, const QStringList &cells)
{
    for (int c = 0; c < cells.size(); ++c)
        table->setItem(row, c, new QTableWidgetItem(cells.at(c)));
}

// Limits and violation markers use kLimit, centre lines use kCentre, and measured values use
// kData.
const QColor kLimit(200, 40, 40);
const QColor kCentre(40, 140, 60);
const QColor kData(30, 90, 180);
} // namespace

StatisticsView::StatisticsView(Prompts &prompts, QWidget *parent)
    : QDialog(parent)
    , m_prompts(prompts)
{
    setWindowTitle(tr("Statistics"));
    buildLayout();
    resize(1100, 760);
}

// m_picture holds the summary, the three charts and the figures table, and it is exactly what
// exportPicture renders. The violation and yield tables sit in the splitter's side pane and are
// left out of the picture.
void StatisticsView::buildLayout()
{
    m_phase = new QComboBox;
    m_phase->setObjectName(QStringLiteral("phaseCombo"));
    m_phase->addItems({ tr("Pressure leak rate"), tr("Vacuum leak rate") });
    connect(m_phase, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &StatisticsView::showPhase);
    m_summary = new QLabel;
    m_summary->setObjectName(QStringLiteral("summaryLabel"));
    m_summary->setWordWrap(true);

    auto chartView = [](const QString &name) {
        auto *view = new QChartView(newChart(QString()));
        view->setObjectName(name);
        view->setRenderHint(QPainter::Antialiasing, false);
        view->setMinimumHeight(160);
        return view;
    };
    m_individuals = chartView(QStringLiteral("individualsChart"));
    m_movingRange = chartView(QStringLiteral("movingRangeChart"));
    m_histogram = chartView(QStringLiteral("histogramChart"));
    m_figures = newTable(QStringLiteral("figuresTable"), { tr("Figure"), tr("Value") });
    m_violations
        = newTable(QStringLiteral("violationsTable"), { tr("Rule"), tr("Point"), tr("Serial"), tr("Time") });
    m_yields = newTable(QStringLiteral("yieldTable"),
        { tr("Date"), tr("Shift"), tr("Runs"), tr("Passes"), tr("First-pass yield") });

    m_picture = new QWidget;
    auto *charts = new QVBoxLayout;
    charts->addWidget(m_individuals, 3);
    charts->addWidget(m_movingRange, 2);
    auto *lower = new QHBoxLayout;
    lower->addWidget(m_histogram, 3);
    lower->addWidget(m_figures, 2);
    charts->addLayout(lower, 3);
    auto *pictureLayout = new QVBoxLayout(m_picture);
    pictureLayout->setContentsMargins(0, 0, 0, 0);
    pictureLayout->addWidget(m_summary);
    pictureLayout->addLayout(charts, 1);

    auto *tables = new QVBoxLayout;
    tables->addWidget(new QLabel(tr("Rule violations")));
    tables->addWidget(m_violations, 1);
    tables->addWidget(new QLabel(tr("Yield by day and shift")));
    tables->addWidget(m_yields, 2);
    auto *side = new QWidget;
    side->setLayout(tables);
    auto *split = new QSplitter;
    split->addWidget(m_picture);
    split->addWidget(side);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);

    auto *exportPicture = new QPushButton(tr("Export chart…"));
    exportPicture->setObjectName(QStringLiteral("exportChartButton"));
    // Dialog push buttons are auto-default, so without this, pressing Enter would start an export.
    exportPicture->setAutoDefault(false);
    connect(exportPicture, &QPushButton::clicked, this, &StatisticsView::onExportPicture);
    auto *exportTable = new QPushButton(tr("Export table…"));
    exportTable->setObjectName(QStringLiteral("exportTableButton"));
    exportTable->setAutoDefault(false);
    connect(exportTable, &QPushButton::clicked, this, &StatisticsView::onExportTable);
    auto *top = new QHBoxLayout;
    top->addWidget(m_phase);
    top->addStretch(1);
    top->addWidget(exportPicture);
    top->addWidget(exportTable);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);
}

// Must be called before the view shows anything, because every show method reads m_stats.
void StatisticsView::setStatistics(const FixtureStats &stats, const QString &source)
{
    m_stats = stats;
    m_source = source;
    // The vacuum is offered only where a run had it.
    auto *model = qobject_cast<QStandardItemModel *>(m_phase->model());
    // Item 1 is the vacuum entry; it stays selectable only when there are vacuum values.
    if (model && model->item(1))
        model->item(1)->setEnabled(!m_stats.vacuum.isEmpty());
    // Vacuum is chosen only when there are no pressure values and there are vacuum values;
    // otherwise pressure is shown, even when it is empty.
    const int phase = m_stats.pressure.isEmpty() && !m_stats.vacuum.isEmpty() ? 1 : 0;
    // The blocker stops the combo from calling showPhase a second time. The explicit call still
    // redraws when the index has not changed and no signal would have come.
    const QSignalBlocker block(m_phase);
    m_phase->setCurrentIndex(phase);
    showPhase(phase);
    // Yields do not depend on the phase, so they are filled here once and not in showPhase.
    showYields();
}

// Index 1 shows the vacuum phase; any other index shows pressure.
void StatisticsView::showPhase(int index)
{
    const PhaseStats &phase = index == 1 ? m_stats.vacuum : m_stats.pressure;
    const QLocale l = locale();
    const auto day = [&l](const QDate &d, const QString &open) {
        return d.isValid() ? l.toString(d, QLocale::ShortFormat) : open;
    };
    // The four-string arg fills %1 to %4, and each following numeric arg then replaces the lowest
    // marker left, from %5 to %9 in order. An open end of the date range reads as "the first run"
    // or "the last run".
    QString summary
        = tr("%1, %2 to %3 (%4 results): %5 runs charted; not charted: %6 time-outs, %7 stopped, %8 link "
             "lost, %9 without a leak rate.")
              .arg(m_stats.fixture, day(m_stats.from, tr("the first run")),
                  day(m_stats.to, tr("the last run")),
                  m_source == QLatin1String("server") ? tr("server") : tr("this bench's"))
              .arg(phase.chart.n)
              .arg(m_stats.excluded.timeout)
              .arg(m_stats.excluded.stopped)
              .arg(m_stats.excluded.linkLost)
              .arg(m_stats.excluded.noLeakRate);
    if (phase.leftOut > 0)
        summary += QLatin1Char(' ')
            + tr("Capability over the %1 runs with the latest parameters; %2 with others left out.")
                  .arg(phase.capabilityN)
                  .arg(phase.leftOut);
    if (!m_stats.reason().isEmpty())
        summary += QLatin1Char('\n') + tr("Missing figures: %1").arg(m_stats.reason());
    m_summary->setText(summary);
    showCharts(phase);
    showFigures(phase);
    showViolations(phase);
}

// Values are plotted against their position in phase.values, from 0 to n-1. With no values, each
// chart is replaced by an empty one without axes.
void StatisticsView::showCharts(const PhaseStats &phase)
{
    const ControlChart::Figures &f = phase.chart;
    const int n = phase.values.size();
    const QString unit = tr("Pa/s");

    QChart *chart = newChart(tr("Individuals (%1)").arg(unit));
    QVector<QPointF> points;
    points.reserve(n);
    for (int i = 0; i < n; ++i)
        points.append({ double(i), phase.values.at(i) });
    if (n > 0) {
        add<QLineSeries>(chart, points, pen(kData));
        addLevel(chart, f.mean, 0, n - 1, pen(kCentre));
        addLevel(chart, f.ucl, 0, n - 1, pen(kLimit, Qt::DashLine));
        addLevel(chart, f.lcl, 0, n - 1, pen(kLimit, Qt::DashLine));
        QVector<QPointF> marked;
        // A violation's index points into phase.values, so it must be below n.
        for (const ControlChart::Violation &v : phase.violations)
            marked.append(points.at(v.index));
        auto *violations = add<QScatterSeries>(chart, marked, pen(kLimit));
        violations->setObjectName(QStringLiteral("violations"));
        violations->setColor(kLimit);
        violations->setMarkerSize(7);
        const auto range = std::minmax_element(phase.values.cbegin(), phase.values.cend());
        double low = *range.first, high = *range.second;
        // The vertical range is widened to the control limits only when the lower limit is finite,
        // and the upper limit is then used as well.
        if (qIsFinite(f.lcl)) {
            low = std::min(low, f.lcl);
            high = std::max(high, f.ucl);
        }
        setRanges(chart, 0, n - 1, low, high);
    }
    // setChart releases the view's ownership of the previous chart, so the old chart is deleted
    // here once the new one is in place.
    QChart *old = m_individuals->chart();
    m_individuals->setChart(chart);
    delete old;

    chart = newChart(tr("Moving range (%1)").arg(unit));
    if (n > 1) {
        QVector<QPointF> ranges;
        ranges.reserve(n - 1);
        double high = 0;
        // Each moving range is the absolute step from the previous value. For example, values 2.0,
        // 2.5 and 2.1 give 0.5 at x=1 and 0.4 at x=2. The range starts at 0, as on the chart.
        for (int i = 1; i < n; ++i) {
            const double mr = std::fabs(phase.values.at(i) - phase.values.at(i - 1));
            ranges.append({ double(i), mr });
            high = std::max(high, mr);
        }
        add<QLineSeries>(chart, ranges, pen(kData));
        addLevel(chart, f.mrBar, 0, n - 1, pen(kCentre));
        addLevel(chart, f.mrUcl, 0, n - 1, pen(kLimit, Qt::DashLine));
        setRanges(chart, 0, n - 1, 0, std::max(high, f.mrUcl));
    }
    old = m_movingRange->chart();
    m_movingRange->setChart(chart);
    delete old;

    chart = newChart(tr("Histogram (%1), limit in red").arg(unit));
    const double usl = phase.capability.usl;
    // The bins are computed with the template limit usl, and h.first, h.width and h.counts
    // describe them.
    const ControlChart::Histogram h = ControlChart::histogram(phase.values, usl);
    if (!h.counts.isEmpty()) {
        QVector<QPointF> outline;
        int most = 0;
        for (int b = 0; b < h.counts.size(); ++b) {
            const double x0 = h.first + b * h.width, x1 = x0 + h.width;
            // Each bin adds four points that rise, run across and fall back to 0. The one line
            // series therefore traces a step outline over all bins.
            outline << QPointF(x0, 0) << QPointF(x0, h.counts.at(b)) << QPointF(x1, h.counts.at(b))
                    << QPointF(x1, 0);
            most = std::max(most, h.counts.at(b));
        }
        auto *upper = add<QLineSeries>(chart, outline, pen(kData));
        // The area has no lower series, so it fills from the outline down to zero. It is attached
        // by hand because add<> would create a new series of its own.
        auto *area = new QAreaSeries(upper);
        area->setPen(pen(kData));
        area->setBrush(QColor(30, 90, 180, 90));
        chart->addSeries(area);
        area->attachAxis(chart->axes(Qt::Horizontal).first());
        area->attachAxis(chart->axes(Qt::Vertical).first());
        double x0 = h.first, x1 = h.first + h.width * h.counts.size();
        // The limit line is drawn only when usl lies within one bin width of the binned range, and
        // the range is then stretched to include it. For example, with first 1.0, width 0.5 and 4
        // bins (1.0..3.0), a usl of 3.4 is drawn and x1 becomes 3.4. A usl of 10 is only named in
        // the title.
        if (qIsFinite(usl) && usl >= x0 - h.width && usl <= x1 + h.width) {
            add<QLineSeries>(chart, { { usl, 0 }, { usl, double(most) } }, pen(kLimit, Qt::SolidLine, 2));
            x0 = std::min(x0, usl);
            x1 = std::max(x1, usl);
        } else if (qIsFinite(usl)) {
            // Drawn to scale, the values would shrink to a line beside it.
            chart->setTitle(
                tr("Histogram (%1), limit %2 off the scale").arg(unit, locale().toString(usl, 'f', 2)));
        }
        setRanges(chart, x0, x1, 0, most);
    }
    old = m_histogram->chart();
    m_histogram->setChart(chart);
    delete old;
}

// Non-finite figures show as a dash. Most numbers get three decimals, capability indices get two,
// and yields are shown as percentages with one decimal, so 0.953 shows as "95.3 %".
void StatisticsView::showFigures(const PhaseStats &phase)
{
    const QLocale l = locale();
    const auto number = [&l](double v, int decimals = 3) {
        return qIsFinite(v) ? l.toString(v, 'f', decimals) : QStringLiteral("–");
    };
    const ControlChart::Figures &f = phase.chart;
    const ControlChart::Capability &c = phase.capability;
    const QVector<QPair<QString, QString>> rows {
        { tr("Runs charted"), l.toString(f.n) },
        { tr("Mean"), number(f.mean) },
        { tr("Mean moving range"), number(f.mrBar) },
        { tr("σ within (MR / 1.128)"), number(f.sigmaWithin) },
        { tr("σ overall"), number(f.sigmaOverall) },
        { tr("Lower control limit"), number(f.lcl) },
        { tr("Upper control limit"), number(f.ucl) },
        { tr("Moving range limit"), number(f.mrUcl) },
        { tr("Runs for capability"), l.toString(phase.capabilityN) },
        { tr("Upper limit (template)"), number(c.usl) },
        { tr("Cpk"), number(c.cpk, 2) },
        { tr("Ppk"), number(c.ppk, 2) },
        { tr("Cpk, 95 % lower bound"), number(c.cpkLower95, 2) },
        { tr("First-pass yield"),
            qIsFinite(m_stats.firstPassYield())
                ? l.toString(100 * m_stats.firstPassYield(), 'f', 1) + QLatin1String(" %")
                : QStringLiteral("–") },
        { tr("Final yield"),
            qIsFinite(m_stats.finalYield())
                ? l.toString(100 * m_stats.finalYield(), 'f', 1) + QLatin1String(" %")
                : QStringLiteral("–") },
    };
    m_figures->setRowCount(rows.size());
    for (int r = 0; r < rows.size(); ++r)
        setRow(m_figures, r, { rows.at(r).first, rows.at(r).second });
    m_figures->resizeColumnToContents(0);
}

void StatisticsView::showViolations(const PhaseStats &phase)
{
    // Indexed by the rule number of a violation, from 1 to 4; entry 0 is empty.
    static const char *const rules[] = {
        "",
        QT_TR_NOOP("a point beyond the control limits"),
        QT_TR_NOOP("nine points in a row on one side of the centre line"),
        QT_TR_NOOP("six points in a row each higher (or each lower) than the one before"),
        QT_TR_NOOP("fourteen points in a row alternating up and down"),
    };
    const QLocale l = locale();
    m_violations->setRowCount(phase.violations.size());
    for (int i = 0; i < phase.violations.size(); ++i) {
        const ControlChart::Violation &v = phase.violations.at(i);
        // phase.runs maps a charted point back to its run in m_stats.runs, which supplies the
        // serial and the time.
        const StatsRun &run = m_stats.runs.at(phase.runs.at(v.index));
        setRow(m_violations, i,
            { l.toString(v.rule), l.toString(v.index + 1), run.serial,
                l.toString(QDateTime::fromMSecsSinceEpoch(run.timeMs).toLocalTime(), QLocale::ShortFormat) });
        m_violations->item(i, 0)->setToolTip(tr(rules[v.rule]));
    }
}

// Day rows come first, then shift rows, all in one table. A row with an empty shift is labelled
// "whole day".
void StatisticsView::showYields()
{
    const QLocale l = locale();
    const int rows = m_stats.byDay.size() + m_stats.byShift.size();
    m_yields->setRowCount(rows);
    int r = 0;
    for (const QVector<YieldRow> *list : { &m_stats.byDay, &m_stats.byShift }) {
        for (const YieldRow &y : *list) {
            const double fpy = y.firstPassYield();
            setRow(m_yields, r++,
                { l.toString(y.date, QLocale::ShortFormat), y.shift.isEmpty() ? tr("whole day") : y.shift,
                    l.toString(y.runs), l.toString(y.passes),
                    qIsFinite(fpy) ? l.toString(100 * fpy, 'f', 1) + QLatin1String(" %")
                                   : QStringLiteral("–") });
        }
    }
}

// A name ending in ".pdf" (in any case) gives one A4 landscape page; every other name is saved as
// PNG. error must point to a string, which is filled on failure.
bool StatisticsView::exportPicture(const QString &fileName, QString *error)
{
    if (fileName.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
        QPdfWriter pdf(fileName);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageOrientation(QPageLayout::Landscape);
        pdf.setTitle(tr("Statistics of %1").arg(m_stats.fixture));
        QPainter painter;
        if (!painter.begin(&pdf)) {
            *error = tr("%1 cannot be written.").arg(fileName);
            return false;
        }
        const QSize size = m_picture->size();
        // One scale for both directions keeps the picture's proportions. For example, an 800x600
        // picture on a 9000x6000 page gets min(11.25, 10) = 10.
        const double scale
            = std::min(pdf.width() / double(size.width()), pdf.height() / double(size.height()));
        painter.scale(scale, scale);
        m_picture->render(&painter);
        // end() reports whether the PDF could be finished, and that becomes the result.
        return painter.end();
    }
    if (!m_picture->grab().save(fileName, "PNG")) {
        *error = tr("%1 cannot be written.").arg(fileName);
        return false;
    }
    return true;
}

// Overwrites any existing file. The result is false when opening, writing or flushing fails, with
// the reason in error.
bool StatisticsView::exportTable(const QString &fileName, QString *error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = file.errorString();
        return false;
    }
    // The locale's own separators are used when the locale prefers them; otherwise the portable
    // format is used.
    const CsvFormat format
        = CsvFormat::localePrefersOwn(locale()) ? CsvFormat::forLocale(locale()) : CsvFormat::portable();
    return StatsCsv::write(m_stats, &file, error, format) && file.flush();
}

void StatisticsView::onExportPicture()
{
    const QString fileName = m_prompts.saveFileName(this, tr("Export chart"),
        m_stats.fixture + QStringLiteral(".png"), tr("PNG picture (*.png);;PDF document (*.pdf)"));
    QString error;
    // An empty name means the save dialog was cancelled, and nothing is written.
    if (!fileName.isEmpty() && !exportPicture(fileName, &error))
        m_prompts.warning(this, tr("Export chart"), error);
}

void StatisticsView::onExportTable()
{
    const QString fileName = m_prompts.saveFileName(
        this, tr("Export table"), m_stats.fixture + QStringLiteral(".csv"), tr("CSV file (*.csv)"));
    QString error;
    // Same as for the chart: a cancelled dialog does nothing, and a failed write shows the reason.
    if (!fileName.isEmpty() && !exportTable(fileName, &error))
        m_prompts.warning(this, tr("Export table"), error);
}
