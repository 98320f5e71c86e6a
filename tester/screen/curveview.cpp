/*
 * Takes over the chart's zoom and pan and draws its reference labels. The wheel zooms time around
 * the pointer (with Ctrl, pressure), a left drag zooms to a rectangle, a right drag pans, and
 * arrow keys pan. A double-click or Home restores the view. The first zoom step saves the axis
 * ranges as "home" (beginZoom), resetView restores them, and moveTimeAxis shifts that saved home
 * while zoomed. Axes are found on each call by type and alignment. Reference marks are the view's
 * own text items right of the plot, spread apart with leader strokes and re-placed whenever the
 * plot area, pressure range or size changes.
 */
#include "curveview.h"

#include <QFontMetricsF>
#include <QGraphicsLineItem>
#include <QGraphicsSimpleTextItem>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPen>
#include <QRubberBand>
#include <QWheelEvent>

#include <QtCharts/QCategoryAxis>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>

using namespace QtCharts;

namespace
{
// One wheel notch zooms by this much; a rectangle smaller than MinBand pixels
// is a click, not a zoom.
constexpr double NotchFactor = 0.8;
constexpr int MinBand = 6;
// An arrow key pans a tenth of the view.
constexpr double KeyPan = 0.1;
// Closer than this the screen's pixels cannot tell two values apart, and
// wider than this the curve is a flat line.
constexpr double MinTimeSpan = 0.5;
constexpr double MaxZoomOut = 10.0;
// Between the plot's right edge and the reference labels, room for a leader stroke.
constexpr int LabelGap = 10;

// Enough decimals that a pixel's step shows in the readout.
int decimalsFor(double span)
{
    // The negated test also sends NaN here, giving one decimal.
    if (!(span > 0.0))
        return 1;
    // A thousandth of the span rounded up to a power of ten: a span of 10 gives 0.01, so 2
    // decimals; 100 gives 1; 0.5 gives 0.0005, so 4.
    return std::clamp(int(std::ceil(-std::log10(span / 1000.0))), 0, 6);
}
} // namespace

CurveView::CurveView(QChart *chart, QWidget *parent)
    : QChartView(chart, parent)
{
    // Strong focus lets the arrow, Home and +/- keys reach keyPressEvent after a click.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Tracking on both the view and its viewport makes mouseMoveEvent, and so the readout, run
    // with no button held.
    viewport()->setMouseTracking(true);
    // The screen and this view handle every zoom; the chart's own right-click
    // zoom-out would leave the reference axis behind.
    setRubberBand(QChartView::NoRubberBand);
    // The rubber band is this view's own, drawn on the viewport in view coordinates, and shown
    // only during a left drag.
    band = new QRubberBand(QRubberBand::Rectangle, viewport());
    band->hide();
    // Kept so setReferenceMarks can recompute the right margin from this base each time instead of
    // adding to an already widened one.
    baseRightMargin = chart->margins().right();
    connect(chart, &QChart::plotAreaChanged, this, &CurveView::placeLabels);
    // Labels follow pressure zooms only if the pressure axis already exists when the view is
    // built.
    if (QValueAxis *pressure = pressureAxis())
        connect(pressure, &QValueAxis::rangeChanged, this, &CurveView::placeLabels);
}

CurveView::~CurveView() = default;

QValueAxis *CurveView::timeAxis() const
{
    // QCategoryAxis derives from QValueAxis, so the reference axis must be excluded by name; the
    // time axis is the plain value axis at the bottom.
    for (QAbstractAxis *axis : chart()->axes(Qt::Horizontal))
        if (auto *value = qobject_cast<QValueAxis *>(axis))
            if (!qobject_cast<QCategoryAxis *>(axis) && value->alignment() == Qt::AlignBottom)
                return value;
    return nullptr;
}

QValueAxis *CurveView::pressureAxis() const
{
    for (QAbstractAxis *axis : chart()->axes(Qt::Vertical))
        if (auto *value = qobject_cast<QValueAxis *>(axis))
            if (!qobject_cast<QCategoryAxis *>(axis) && value->alignment() == Qt::AlignLeft)
                return value;
    // Callers test for null: with no such axis, ranges come back default and setters do nothing.
    return nullptr;
}

QCategoryAxis *CurveView::referenceAxis() const
{
    for (QAbstractAxis *axis : chart()->axes(Qt::Vertical))
        if (auto *category = qobject_cast<QCategoryAxis *>(axis))
            return category;
    return nullptr;
}

CurveView::Range CurveView::timeRange() const
{
    const QValueAxis *axis = timeAxis();
    return axis ? Range { axis->min(), axis->max() } : Range {};
}

CurveView::Range CurveView::pressureRange() const
{
    const QValueAxis *axis = pressureAxis();
    return axis ? Range { axis->min(), axis->max() } : Range {};
}

CurveView::Range CurveView::homeTimeRange() const
{
    // While zoomed, the range saved on the first zoom step; otherwise the visible one, which is
    // the same range beginZoom would save.
    return zoomed ? homeTime : timeRange();
}

CurveView::Range CurveView::homePressureRange() const
{
    return zoomed ? homePressure : pressureRange();
}

QRectF CurveView::plotRect() const
{
    const QRectF plot = chart()->plotArea();
    // The plot area is in chart coordinates; mapping through the scene gives viewport pixels,
    // which mouse positions use.
    return QRectF(mapFromScene(chart()->mapToScene(plot.topLeft())),
        mapFromScene(chart()->mapToScene(plot.bottomRight())));
}

bool CurveView::valueAt(const QPoint &viewPos, QPointF *value) const
{
    const QRectF plot = plotRect();
    // One pixel of slack lets a pointer on the plot's border still count.
    if (!plot.isValid() || !plot.adjusted(-1, -1, 1, 1).contains(viewPos))
        return false;
    const Range time = timeRange(), pressure = pressureRange();
    // Linear mapping: plot left at 50 px and 400 px wide with time 0..100 puts x = 250 at 50 s; y
    // runs the other way, top being the pressure maximum.
    const double x = time.min + (viewPos.x() - plot.left()) / plot.width() * (time.max - time.min);
    const double y
        = pressure.max - (viewPos.y() - plot.top()) / plot.height() * (pressure.max - pressure.min);
    *value = QPointF(std::clamp(x, time.min, time.max), std::clamp(y, pressure.min, pressure.max));
    return true;
}

QString CurveView::readoutText(const QPointF &value) const
{
    const Range time = timeRange(), pressure = pressureRange();
    const QLocale locale;
    return tr("%1 s, %2 %3")
        .arg(locale.toString(value.x(), 'f', decimalsFor(time.max - time.min)),
            locale.toString(value.y(), 'f', decimalsFor(pressure.max - pressure.min)), unitName);
}

void CurveView::beginZoom()
{
    // Every zoom or pan ends a fit, but the home ranges are saved only on the first step, so reset
    // returns to the view before any zooming.
    fitted = false;
    if (zoomed)
        return;
    homeTime = timeRange();
    homePressure = pressureRange();
    zoomed = true;
    emit zoomChanged(true);
}

void CurveView::setTime(double min, double max)
{
    if (QValueAxis *axis = timeAxis())
        axis->setRange(min, max);
}

void CurveView::setPressure(double min, double max)
{
    if (QValueAxis *axis = pressureAxis())
        axis->setRange(min, max);
    // The reference lines sit on the pressure scale.
    if (QCategoryAxis *reference = referenceAxis()) {
        // The reference axis shares the pressure scale, and its start value moves with it so the
        // first category begins at the new minimum.
        reference->setRange(min, max);
        reference->setStartValue(min);
    }
}

void CurveView::moveTimeAxis(double shift)
{
    // While zoomed, the visible view stays put and only the saved home moves, so a later reset
    // lands where scrolling would have put it.
    if (zoomed) {
        homeTime.min += shift;
        homeTime.max += shift;
        return;
    }
    const Range time = timeRange();
    setTime(time.min + shift, time.max + shift);
}

void CurveView::resetView()
{
    if (!zoomed)
        return;
    zoomed = false;
    fitted = false;
    setTime(homeTime.min, homeTime.max);
    setPressure(homePressure.min, homePressure.max);
    emit zoomChanged(false);
}

void CurveView::fitTime(double length)
{
    // Read before beginZoom clears the flag: pressure is reset to home only on the first fit, and
    // repeated fits leave it alone.
    const bool wasFitted = fitted;
    beginZoom();
    fitted = true;
    // A length of 0 still yields a 0..1 s axis.
    setTime(0.0, std::max(length, 1.0));
    if (!wasFitted)
        setPressure(homePressure.min, homePressure.max);
}

void CurveView::zoomTime(double factor, double anchor)
{
    const Range time = timeRange();
    const double home = homeTimeRange().max - homeTimeRange().min;
    const double span = time.max - time.min;
    // Limits the new span to between 0.5 s and ten times the home span; with span and home at 100
    // s, factor stays within 0.005..10.
    factor = std::clamp(factor, MinTimeSpan / span, MaxZoomOut * home / span);
    anchor = std::clamp(anchor, time.min, time.max);
    beginZoom();
    // The anchor keeps its place on screen: time 0..100, anchor 50, factor 0.8 gives 10..90.
    setTime(anchor - (anchor - time.min) * factor, anchor + (time.max - anchor) * factor);
}

void CurveView::zoomPressure(double factor, double anchor)
{
    const Range pressure = pressureRange();
    const double home = homePressureRange().max - homePressureRange().min;
    const double span = pressure.max - pressure.min;
    // The pressure span may shrink to a ten-thousandth of home, far further than time.
    factor = std::clamp(factor, 1e-4 * home / span, MaxZoomOut * home / span);
    anchor = std::clamp(anchor, pressure.min, pressure.max);
    beginZoom();
    setPressure(anchor - (anchor - pressure.min) * factor, anchor + (pressure.max - anchor) * factor);
}

void CurveView::zoomTo(const QRectF &values)
{
    // The values rectangle has pressure growing downward, so after normalizing its top is the
    // lower pressure and becomes the axis minimum.
    const QRectF r = values.normalized();
    if (r.width() <= 0.0 || r.height() <= 0.0)
        return;
    beginZoom();
    // A rectangle narrower than 0.5 s is widened about its centre.
    const double width = std::max(r.width(), MinTimeSpan);
    setTime(r.center().x() - width / 2, r.center().x() + width / 2);
    setPressure(r.top(), r.bottom());
}

void CurveView::pan(double timeFraction, double pressureFraction)
{
    const Range time = timeRange(), pressure = pressureRange();
    beginZoom();
    // Fractions of the current span: 0.1 on a 0..100 s view moves it to 10..110; positive pressure
    // moves the range up.
    const double dt = timeFraction * (time.max - time.min);
    const double dp = pressureFraction * (pressure.max - pressure.min);
    if (dt != 0.0)
        setTime(time.min + dt, time.max + dt);
    if (dp != 0.0)
        setPressure(pressure.min + dp, pressure.max + dp);
}

void CurveView::wheelEvent(QWheelEvent *event)
{
    // 120 angle units per notch; one notch away from the user gives factor 0.8 (zoom in), one
    // toward gives 1.25.
    const double notches = event->angleDelta().y() / 120.0;
    QPointF value;
    if (notches == 0.0 || !valueAt(event->position().toPoint(), &value)) {
        // Ignored outside the plot so the event can reach the parent widget.
        event->ignore();
        return;
    }
    const double factor = std::pow(NotchFactor, notches);
    if (event->modifiers() & Qt::ControlModifier)
        zoomPressure(factor, value.y());
    else
        zoomTime(factor, value.x());
    event->accept();
}

void CurveView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    QPointF value;
    // A left press starts a rubber band only inside the plot; elsewhere it falls to the base view.
    if (event->button() == Qt::LeftButton && valueAt(event->pos(), &value)) {
        banding = true;
        bandOrigin = event->pos();
        band->setGeometry(QRect(bandOrigin, QSize()));
        band->show();
        event->accept();
        return;
    }
    // The right button pans; it never zooms out as the chart would.
    if (event->button() == Qt::RightButton) {
        panning = true;
        panLast = event->pos();
        event->accept();
        return;
    }
    QChartView::mousePressEvent(event);
}

void CurveView::mouseMoveEvent(QMouseEvent *event)
{
    if (banding)
        band->setGeometry(QRect(bandOrigin, event->pos()).normalized());
    if (panning) {
        const QRectF plot = plotRect();
        const QPoint delta = event->pos() - panLast;
        panLast = event->pos();
        // Negated x and positive y make the curve follow the pointer: dragging right pans toward
        // earlier times, dragging down raises the pressure range.
        if (!delta.isNull() && plot.width() > 0 && plot.height() > 0)
            pan(-delta.x() / plot.width(), delta.y() / plot.height());
    }
    QPointF value;
    // An empty text tells listeners the pointer is off the plot.
    emit readoutChanged(valueAt(event->pos(), &value) ? readoutText(value) : QString());
    // The base view gets no moves during a drag, so they cannot also act on the chart.
    if (!banding && !panning)
        QChartView::mouseMoveEvent(event);
}

void CurveView::mouseReleaseEvent(QMouseEvent *event)
{
    if (banding && event->button() == Qt::LeftButton) {
        banding = false;
        band->hide();
        const QRect rect = QRect(bandOrigin, event->pos()).normalized();
        QPointF from, to;
        const QRectF plot = plotRect();
        // Corners are clamped into the plot, so a drag that runs past the plot's edge zooms up to
        // that edge instead of being dropped.
        const auto inPlot = [&plot](const QPoint &p) {
            return QPoint(int(std::clamp<double>(p.x(), plot.left(), plot.right())),
                int(std::clamp<double>(p.y(), plot.top(), plot.bottom())));
        };
        // A band under MinBand pixels either way is treated as a click and leaves the view
        // unchanged.
        if (rect.width() >= MinBand && rect.height() >= MinBand && valueAt(inPlot(rect.topLeft()), &from)
            && valueAt(inPlot(rect.bottomRight()), &to))
            zoomTo(QRectF(QPointF(from.x(), to.y()), QPointF(to.x(), from.y())));
        event->accept();
        return;
    }
    if (panning && event->button() == Qt::RightButton) {
        panning = false;
        event->accept();
        return;
    }
    QChartView::mouseReleaseEvent(event);
}

void CurveView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // Clears any band the double-click's first press began.
        banding = false;
        band->hide();
        resetView();
        event->accept();
        return;
    }
    QChartView::mouseDoubleClickEvent(event);
}

void CurveView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Home:
        resetView();
        break;
    case Qt::Key_Left:
        pan(-KeyPan, 0.0);
        break;
    case Qt::Key_Right:
        pan(KeyPan, 0.0);
        break;
    case Qt::Key_Up:
        pan(0.0, KeyPan);
        break;
    case Qt::Key_Down:
        pan(0.0, -KeyPan);
        break;
    case Qt::Key_Plus:
        // Plus and Minus zoom by one wheel notch about the view's centre.
        zoomTime(NotchFactor, (timeRange().min + timeRange().max) / 2);
        break;
    case Qt::Key_Minus:
        zoomTime(1.0 / NotchFactor, (timeRange().min + timeRange().max) / 2);
        break;
    default:
        QChartView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void CurveView::leaveEvent(QEvent *event)
{
    // Leaving the view clears the readout, which mouse moves alone would leave stale.
    emit readoutChanged(QString());
    QChartView::leaveEvent(event);
}

void CurveView::resizeEvent(QResizeEvent *event)
{
    QChartView::resizeEvent(event);
    placeLabels();
    placeCorner();
}

void CurveView::setCornerWidget(QWidget *widget)
{
    corner = widget;
    // Reparented to the view so it is drawn over the chart; placeCorner puts it 4 px from the
    // right edge and 2 px from the top.
    corner->setParent(this);
    corner->show();
    placeCorner();
}

void CurveView::placeCorner()
{
    if (!corner)
        return;
    corner->adjustSize();
    corner->move(width() - corner->width() - 4, 2);
}

void CurveView::setReferenceMarks(const QList<Mark> &wanted)
{
    marks = wanted;
    // Highest value first: placeLabels and spreadLabels rely on this order to run from the top of
    // the plot down.
    std::sort(marks.begin(), marks.end(), [](const Mark &a, const Mark &b) { return a.value > b.value; });
    // Items are rebuilt from scratch; placeLabels indexes labelItems and leaderItems in step with
    // marks.
    qDeleteAll(labelItems);
    qDeleteAll(leaderItems);
    labelItems.clear();
    leaderItems.clear();
    const QCategoryAxis *reference = referenceAxis();
    const QFont font = reference ? reference->labelsFont() : chart()->font();
    // Room for the widest label right of the plot; the axis' own labels are
    // not drawn, and the chart would cut long ones short.
    const QFontMetricsF metrics(font);
    double widest = 0.0;
    for (const Mark &mark : qAsConst(marks))
        for (const QString &line : mark.text.split(QLatin1Char('\n')))
            widest = std::max(widest, metrics.horizontalAdvance(line));
    QMargins margins = chart()->margins();
    // Right margin = saved base + widest line + gap + 4 px, recomputed from the base so repeated
    // calls do not grow it.
    margins.setRight(baseRightMargin + int(std::ceil(widest)) + LabelGap + 4);
    chart()->setMargins(margins);
    for (const Mark &mark : qAsConst(marks)) {
        auto *label = new QGraphicsSimpleTextItem(mark.text, chart());
        label->setFont(font);
        label->setBrush(QColor(Qt::darkBlue));
        // Z value 10 keeps labels and strokes above the series.
        label->setZValue(10);
        labelItems.append(label);
        auto *leader = new QGraphicsLineItem(chart());
        leader->setPen(QPen(QColor(Qt::darkBlue), 1));
        leader->setZValue(10);
        leaderItems.append(leader);
    }
    placeLabels();
}

QVector<double> CurveView::spreadLabels(
    const QVector<double> &wanted, const QVector<double> &heights, double top, double bottom)
{
    QVector<double> tops = wanted;
    // Needs wanted sorted top to bottom and heights of equal length.
    const int n = tops.size();
    // Down from the top: each label starts below the end of the one above.
    for (int i = 0; i < n; ++i)
        tops[i] = std::max(tops[i], i == 0 ? top : tops[i - 1] + heights[i - 1]);
    // Back up from the bottom where the last ones ran past it.
    for (int i = n - 1; i >= 0; --i)
        tops[i] = std::min(tops[i], i == n - 1 ? bottom - heights[i] : tops[i + 1] - heights[i]);
    // More labels than fit: they start at the top and overlap only then.
    for (int i = 0; i < n; ++i)
        tops[i] = std::max(tops[i], top);
    return tops;
}

void CurveView::placeLabels()
{
    // No marks set, nothing to place.
    if (labelItems.isEmpty())
        return;
    const QRectF plot = chart()->plotArea();
    const Range pressure = pressureRange();
    const double span = pressure.max - pressure.min;
    // An invalid plot or a non-positive or NaN pressure span leaves no place to map values to, so
    // everything is hidden.
    if (!plot.isValid() || !(span > 0.0)) {
        for (auto *item : qAsConst(labelItems))
            item->hide();
        for (auto *item : qAsConst(leaderItems))
            item->hide();
        return;
    }
    // Only the marks inside the range, highest first as the screen shows them.
    QVector<int> shown;
    QVector<double> lineY, wanted, heights;
    for (int i = 0; i < marks.size(); ++i) {
        const double v = marks[i].value;
        const bool inside = v >= pressure.min && v <= pressure.max;
        labelItems[i]->setVisible(inside);
        // Every stroke is hidden first and shown below only for a label that had to move.
        leaderItems[i]->setVisible(false);
        if (!inside)
            continue;
        const double y = plot.top() + (pressure.max - v) / span * plot.height();
        const double height = labelItems[i]->boundingRect().height();
        shown.append(i);
        lineY.append(y);
        heights.append(height);
        // Each label is asked to sit centred on its line.
        wanted.append(y - height / 2);
    }
    // The labels may stand out a half line above and below the plot, as the axis' own would.
    const double line = QFontMetricsF(labelItems.first()->font()).height();
    const QVector<double> tops = spreadLabels(wanted, heights, plot.top() - line / 2, plot.bottom() + line / 2);
    const double x = plot.right() + LabelGap;
    for (int k = 0; k < shown.size(); ++k) {
        QGraphicsSimpleTextItem *label = labelItems[shown[k]];
        label->setPos(x, tops[k]);
        const double centre = tops[k] + heights[k] / 2;
        // A label within a pixel of its line needs no leader.
        if (std::abs(centre - lineY[k]) > 1.0) {
            // Moved away from its line: a short stroke shows which line it names.
            leaderItems[shown[k]]->setLine(plot.right() + 1, lineY[k], x - 2, centre);
            leaderItems[shown[k]]->setVisible(true);
        }
    }
}
