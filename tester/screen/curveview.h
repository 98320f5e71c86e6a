#pragma once

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <QVector>

#include <QtCharts/QChartView>

class QGraphicsLineItem;
class QGraphicsSimpleTextItem;
class QRubberBand;

namespace QtCharts
{
class QCategoryAxis;
class QValueAxis;
} // namespace QtCharts

// The test screen's chart view, made to be read: the wheel zooms the time
// axis (with Ctrl the pressure axis), a dragged rectangle zooms both, the
// right button and the arrow keys pan, a double-click or Home goes back to
// the full view. The value under the pointer is reported for a readout, and
// the reference marks carry labels that never overlap.
//
// The full view is the screen's: its set-up, automatic scroll and scroll bar
// move the time axis through moveTimeAxis. While the operator has zoomed,
// those moves only change the view a reset returns to, so a run goes on
// scrolling underneath without pulling the zoomed view along.
class CurveView : public QtCharts::QChartView
{
    Q_OBJECT
public:
    explicit CurveView(QtCharts::QChart *chart, QWidget *parent = nullptr);
    ~CurveView() override;

    struct Range {
        double min = 0.0;
        double max = 0.0;
        bool operator==(const Range &o) const { return min == o.min && max == o.max; }
    };

    bool isZoomed() const { return zoomed; }
    // The time axis spans the run ("Fit") and keeps spanning it as it grows.
    bool isFitted() const { return fitted; }
    Range timeRange() const;
    Range pressureRange() const;
    // The ranges a reset returns to.
    Range homeTimeRange() const;
    Range homePressureRange() const;

    // The screen moves the time axis by shift seconds (automatic scroll,
    // scroll bar): at once in the full view, into the remembered full view
    // while zoomed.
    void moveTimeAxis(double shift);
    // A widget kept in the view's top right corner, over the chart's title
    // row, so that it takes nothing of the plot's height.
    void setCornerWidget(QWidget *widget);
    // The unit of the pressure axis, for the readout.
    void setUnitName(const QString &unit) { unitName = unit; }

    // A reference line's value in the display unit and its label text (one
    // line per name where values share a line).
    struct Mark {
        double value = 0.0;
        QString text;
    };
    // Labels beside the plot for the reference lines, spread apart where
    // close values would put them on top of each other.
    void setReferenceMarks(const QList<Mark> &marks);
    // The labels as drawn (hidden ones are outside the pressure range).
    QList<QGraphicsSimpleTextItem *> referenceLabels() const { return labelItems; }

    // Moves labels of the given heights, wanted at the given tops (sorted
    // ascending), as little as it takes to stop them overlapping, within
    // [top, bottom]. Returns the new tops in the same order.
    static QVector<double> spreadLabels(
        const QVector<double> &wanted, const QVector<double> &heights, double top, double bottom);

    // The time (s) and pressure under a point of the view; false outside the plot.
    bool valueAt(const QPoint &viewPos, QPointF *value) const;
    // The readout's text for a value: time and pressure in the display unit.
    QString readoutText(const QPointF &value) const;

public slots:
    // Back to the full view the screen keeps.
    void resetView();
    // The time axis from 0 to the run's length (at least one second).
    void fitTime(double length);
    // Scales a range about an anchor value: factor < 1 zooms in.
    void zoomTime(double factor, double anchor);
    void zoomPressure(double factor, double anchor);
    void zoomTo(const QRectF &values);
    // Moves the view by fractions of its width and height (positive: later
    // in time, higher pressure).
    void pan(double timeFraction, double pressureFraction);

signals:
    void zoomChanged(bool zoomed);
    // The readout for the pointer; empty when it leaves the plot.
    void readoutChanged(const QString &text);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QtCharts::QValueAxis *timeAxis() const;
    QtCharts::QValueAxis *pressureAxis() const;
    QtCharts::QCategoryAxis *referenceAxis() const;
    // The plot area in view coordinates.
    QRectF plotRect() const;
    // Remembers the full view before the operator's first zoom or pan.
    void beginZoom();
    void setTime(double min, double max);
    void setPressure(double min, double max);
    void placeLabels();
    void placeCorner();

    bool zoomed = false;
    bool fitted = false;
    Range homeTime;
    Range homePressure;
    QString unitName;
    int baseRightMargin = 0;
    QWidget *corner = nullptr;

    QRubberBand *band = nullptr;
    QPoint bandOrigin;
    bool banding = false;
    bool panning = false;
    QPoint panLast;

    QList<Mark> marks;
    QList<QGraphicsSimpleTextItem *> labelItems;
    QList<QGraphicsLineItem *> leaderItems;
};
