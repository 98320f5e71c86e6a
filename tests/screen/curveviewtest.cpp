/*
 * Drives a CurveView inside a CTesterCtrlWidget with synthetic mouse, wheel and key events, and
 * checks the axis ranges, zoom state, scroll bar, pointer readout and reference labels that
 * result. Each slot gets a fresh host and screen from init, which finds the view through the
 * screen and initialises the chart, and cleanup destroys them. Free helpers build sample records
 * and deliver events. Member helpers turn fractions of the plot area into viewport pixels, so a
 * gesture lands at a known data position. Most checks capture the ranges before a gesture and
 * compare the ranges after it against fractions of those spans.
 */
#include "curveview.h"
#include "ctesterctrlwidget.h"
#include "testpagehost.h"

#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QValueAxis>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace QtCharts;

namespace
{
// Up to the target in ten seconds, then a slow leak.
QList<float> rampRecord(int count)
{
    QList<float> samples;
    for (int i = 0; i < count; ++i)
        samples.append(float(i <= 10 ? i * 3.0 : 30.0 - 0.05 * (i - 10)));
    return samples;
}

void sendMouse(QWidget *target, QEvent::Type type, const QPoint &pos, Qt::MouseButton button,
    Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The global position is mapped from the same point, so a receiver reading either coordinate
    // sees one place. sendEvent delivers synchronously, so the effect is visible when the call
    // returns.
    QMouseEvent event(type, pos, target->mapToGlobal(pos), button, buttons, modifiers);
    QApplication::sendEvent(target, &event);
}

void sendWheel(QWidget *target, const QPoint &pos, int notches, Qt::KeyboardModifiers modifiers)
{
    // One notch is 120 units of vertical angle delta, the step of one wheel click. In these tests
    // a positive count narrows the range under the pointer.
    QWheelEvent event(QPointF(pos), QPointF(target->mapToGlobal(pos)), QPoint(), QPoint(0, 120 * notches),
        Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

void drag(QWidget *target, const QPoint &from, const QPoint &to, Qt::MouseButton button)
{
    sendMouse(target, QEvent::MouseButtonPress, from, button, button);
    // Four moves with the button held make the gesture a drag rather than a click. The last move
    // goes exactly to `to` because integer division can leave a remainder, e.g. (0,0) to (10,0)
    // steps by 2 and would stop at 8.
    const QPoint step = (to - from) / 4;
    for (int i = 1; i <= 4; ++i)
        sendMouse(target, QEvent::MouseMove, i == 4 ? to : from + step * i, Qt::NoButton, button);
    sendMouse(target, QEvent::MouseButtonRelease, to, button, Qt::NoButton);
}

// Checks each pair of visible labels once, in scene coordinates, and skips hidden ones. On the
// first intersecting pair it writes both texts to *which, which must not be null, and returns
// true.
bool overlap(const QList<QGraphicsSimpleTextItem *> &labels, QString *which)
{
    for (int i = 0; i < labels.size(); ++i)
        for (int j = i + 1; j < labels.size(); ++j)
            if (labels[i]->isVisible() && labels[j]->isVisible()
                && labels[i]->sceneBoundingRect().intersects(labels[j]->sceneBoundingRect())) {
                *which = labels[i]->text() + QStringLiteral(" / ") + labels[j]->text();
                return true;
            }
    return false;
}
} // namespace

// Reading the curve: zoom, pan and reset as the operator does them, the
// readout under the pointer, and labels of the reference lines.
class CurveViewTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestPageHost> host;
    // Built with a pointer to host, so cleanup resets it before host.
    std::unique_ptr<CTesterCtrlWidget> screen;
    // Not owned; taken from screen in init and valid only while screen lives.
    CurveView *view = nullptr;

    // Looked up by object name on each call, and callers dereference the result, so the screen
    // must have a child named scrollBar.
    QScrollBar *bar() const { return screen->findChild<QScrollBar *>(QStringLiteral("scrollBar")); }
    QWidget *port() const { return view->viewport(); }
    // Maps the plot area from chart item coordinates to the scene and then to view coordinates,
    // giving the pixel rectangle that `at` and the event helpers work in.
    QRect plot() const
    {
        const QRectF area = view->chart()->plotArea();
        return QRect(view->mapFromScene(view->chart()->mapToScene(area.topLeft())),
            view->mapFromScene(view->chart()->mapToScene(area.bottomRight())));
    }
    // Fractions count from the plot's top-left, e.g. a plot 800 wide starting at x=60 puts fx=0.25
    // at 260. Because y grows downward, fy=0.25 is high pressure, so pressure anchors below are
    // max minus a fraction of the span.
    QPoint at(double fx, double fy) const
    {
        const QRect r = plot();
        return QPoint(r.left() + int(fx * r.width()), r.top() + int(fy * r.height()));
    }
    // Returns the first category axis on the chart, the one carrying the reference lines, or null
    // if there is none.
    QCategoryAxis *referenceAxis() const
    {
        for (QAbstractAxis *a : screen->chartObject()->axes())
            if (auto *c = qobject_cast<QCategoryAxis *>(a))
                return c;
        return nullptr;
    }
    // A finished run long enough for the automatic scroll: the scroll bar shows.
    void showLongRun()
    {
        // 200 samples run past the 100-second window, so the chart has scrolled, and going idle
        // then shows the bar.
        screen->initChart();
        screen->replay(rampRecord(200));
        screen->setIdleState();
        QVERIFY(bar()->isVisible());
    }

private slots:
    // Uses a fixed window size and waits for exposure so the plot geometry is real. QTRY polls
    // because the chart computes its plot area only after layout.
    void init()
    {
        host = std::make_unique<TestPageHost>();
        host->fixture.unitSetting = UnitSetting::kPa();
        host->fixture.fixtureName = QStringLiteral("Valve V20");
        host->fixture.params = TestParameters { 30, 27, 5, -30, -27, 5 };
        screen = std::make_unique<CTesterCtrlWidget>(host.get());
        host->screen = screen.get();
        screen->resize(1024, 600);
        screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
        view = screen->curveView();
        QVERIFY(view);
        QCOMPARE(view->objectName(), QStringLiteral("chartView"));
        screen->initChart();
        QTRY_VERIFY(plot().width() > 100);
    }
    void cleanup()
    {
        // Screen first, since it holds a pointer into host.
        screen.reset();
        host.reset();
    }

    // Each way in zooms or pans what it should and hides the scroll bar; each
    // way out gives back the full view and the scroll bar.
    void zoomAndReset_data()
    {
        // Each row names a gesture, which axes it must change, and the way back to the full view.
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("timeChanges");
        QTest::addColumn<bool>("pressureChanges");
        QTest::addColumn<QString>("reset");
        QTest::newRow("wheel, Home") << "wheel" << true << false << "home";
        QTest::newRow("wheel, double-click") << "wheel" << true << false << "double-click";
        QTest::newRow("Ctrl+wheel, Home") << "ctrl-wheel" << false << true << "home";
        QTest::newRow("rectangle, double-click") << "rectangle" << true << true << "double-click";
        QTest::newRow("right-button pan, Home") << "right-drag" << true << true << "home";
        QTest::newRow("arrow keys, Home") << "keys" << true << true << "home";
    }
    void zoomAndReset()
    {
        QFETCH(QString, action);
        QFETCH(bool, timeChanges);
        QFETCH(bool, pressureChanges);
        QFETCH(QString, reset);
        showLongRun();
        // The ranges before the gesture serve both for the direction checks and for the exact
        // comparison after the reset.
        const CurveView::Range time = view->timeRange(), pressure = view->pressureRange();
        // Each row must produce exactly one emission, including the arrow-key row, which presses
        // two keys.
        QSignalSpy zoomed(view, &CurveView::zoomChanged);
        QVERIFY(zoomed.isValid());

        if (action == QLatin1String("wheel")) {
            // A quarter of the way across the plot, so the time anchor is min + 0.25 * span.
            sendWheel(port(), at(0.25, 0.5), 2, Qt::NoModifier);
        } else if (action == QLatin1String("ctrl-wheel")) {
            // A quarter of the way down, so the pressure anchor is max - 0.25 * span.
            sendWheel(port(), at(0.5, 0.25), 2, Qt::ControlModifier);
        } else if (action == QLatin1String("rectangle")) {
            // The expected result is 0.2 to 0.6 of the old time span, and a top pressure of max -
            // 0.2 * span, both checked below.
            drag(port(), at(0.2, 0.2), at(0.6, 0.5), Qt::LeftButton);
        } else if (action == QLatin1String("right-drag")) {
            drag(port(), at(0.6, 0.6), at(0.3, 0.3), Qt::RightButton);
        } else {
            // keyClick goes to the view's key handling only once the view has focus.
            view->setFocus();
            QTest::keyClick(view, Qt::Key_Right);
            QTest::keyClick(view, Qt::Key_Up);
        }

        QVERIFY(view->isZoomed());
        QCOMPARE(zoomed.count(), 1);
        // Range is compared only with ==, hence the negation to ask "changed".
        QCOMPARE(!(view->timeRange() == time), timeChanges);
        QCOMPARE(!(view->pressureRange() == pressure), pressureChanges);
        if (action.endsWith(QLatin1String("wheel"))) {
            // Zoomed in about the pointer: what was under it stays under it.
            const CurveView::Range now = timeChanges ? view->timeRange() : view->pressureRange();
            const CurveView::Range was = timeChanges ? time : pressure;
            // Two notches must cut the span by more than 30 percent.
            QVERIFY(now.max - now.min < 0.7 * (was.max - was.min));
            // E.g. a time range 50..150 gives anchor 75; a pressure range -90..90 gives 90 - 45 =
            // 45.
            const double anchor
                = timeChanges ? was.min + 0.25 * (was.max - was.min) : was.max - 0.25 * (was.max - was.min);
            QVERIFY2(now.min < anchor && anchor < now.max, qPrintable(QString::number(anchor)));
        }
        if (action == QLatin1String("rectangle")) {
            const double span = time.max - time.min;
            // A tolerance of 1 percent of the span leaves room for pixel rounding of the
            // rectangle's corners.
            QVERIFY(std::abs(view->timeRange().min - (time.min + 0.2 * span)) < 0.01 * span);
            QVERIFY(std::abs(view->timeRange().max - (time.min + 0.6 * span)) < 0.01 * span);
            const double pSpan = pressure.max - pressure.min;
            QVERIFY(std::abs(view->pressureRange().max - (pressure.max - 0.2 * pSpan)) < 0.01 * pSpan);
        }
        if (action == QLatin1String("right-drag")) // dragged left and up: later and lower values come in
            QVERIFY(view->timeRange().min > time.min && view->pressureRange().min < pressure.min);
        // The reference lines stay on the pressure scale.
        QCOMPARE(referenceAxis()->min(), view->pressureRange().min);
        QCOMPARE(referenceAxis()->max(), view->pressureRange().max);
        // While zoomed the bar stays hidden even though the run has scrolled.
        QVERIFY(bar()->isHidden());

        if (reset == QLatin1String("home")) {
            view->setFocus();
            QTest::keyClick(view, Qt::Key_Home);
        } else {
            // Press, release, double-click, release is the order a real double-click delivers, so
            // a handler that counts presses sees the usual sequence.
            sendMouse(port(), QEvent::MouseButtonPress, at(0.5, 0.5), Qt::LeftButton, Qt::LeftButton);
            sendMouse(port(), QEvent::MouseButtonRelease, at(0.5, 0.5), Qt::LeftButton, Qt::NoButton);
            sendMouse(port(), QEvent::MouseButtonDblClick, at(0.5, 0.5), Qt::LeftButton, Qt::LeftButton);
            sendMouse(port(), QEvent::MouseButtonRelease, at(0.5, 0.5), Qt::LeftButton, Qt::NoButton);
        }
        // The reset must restore the exact captured ranges, not nearby ones.
        QVERIFY(!view->isZoomed());
        QVERIFY(view->timeRange() == time);
        QVERIFY(view->pressureRange() == pressure);
        QCOMPARE(referenceAxis()->min(), pressure.min);
        QVERIFY(bar()->isVisible());
    }

    // The chart's own right click zooms out; here it starts a pan and a click
    // without a move leaves the view alone.
    void rightClick_doesNotZoomOut()
    {
        // Three notches zoom first, so a right click that zoomed out would show as a range change
        // or a cleared zoom.
        showLongRun();
        sendWheel(port(), at(0.5, 0.5), 3, Qt::NoModifier);
        const CurveView::Range time = view->timeRange(), pressure = view->pressureRange();
        sendMouse(port(), QEvent::MouseButtonPress, at(0.5, 0.5), Qt::RightButton, Qt::RightButton);
        sendMouse(port(), QEvent::MouseButtonRelease, at(0.5, 0.5), Qt::RightButton, Qt::NoButton);
        QVERIFY(view->timeRange() == time);
        QVERIFY(view->pressureRange() == pressure);
        QVERIFY(view->isZoomed());
    }

    // A run goes on scrolling under a zoomed view; the reset shows where it is now.
    void zoomedDuringRun_viewStays_resetFollowsTheRun()
    {
        screen->initChart();
        // Running state, so the samples below go through the live scrolling path.
        screen->setRunningState();
        for (int i = 0; i < 20; ++i) {
            QVariant sample(30.0);
            screen->showData(sample);
        }
        // Zooming near the left edge, on the 20 samples already shown.
        sendWheel(port(), at(0.1, 0.5), 2, Qt::NoModifier);
        const CurveView::Range zoomedTime = view->timeRange();
        // Samples 20 to 99 take the run past the first scroll point, which moves the home window
        // by half its 100-second width, to 50..150.
        for (int i = 20; i < 100; ++i) { // past index 95: one automatic scroll
            QVariant sample(30.0);
            screen->showData(sample);
        }
        // The zoomed ranges must not move while the run scrolls underneath.
        QVERIFY(view->timeRange() == zoomedTime);
        QCOMPARE(screen->currentScrollMax(), 5);
        QCOMPARE(view->homeTimeRange().min, 50.0);
        screen->setIdleState();
        // Idle would normally show the bar after a scroll; a zoom keeps it hidden.
        QVERIFY(bar()->isHidden()); // zoomed
        // The reset goes to where the run is now (50..150), not to the range shown before the
        // zoom.
        view->resetView();
        QCOMPARE(view->timeRange().min, 50.0);
        QCOMPARE(view->timeRange().max, 150.0);
        QVERIFY(bar()->isVisible());

        // Without a zoom the view follows the run as before.
        screen->initChart();
        QVERIFY(!view->isZoomed());
        screen->replay(rampRecord(100));
        QCOMPARE(view->timeRange().min, 50.0);
    }

    // "Fit": the time axis spans the run, and keeps spanning it while it runs.
    void fit_spansTheRun()
    {
        screen->initChart();
        // 17 samples sit at x = 0 to 16, so a fit spans exactly 0..16.
        screen->replay(rampRecord(17));
        screen->setIdleState();
        QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("fitButton")), Qt::LeftButton);
        QCOMPARE(view->timeRange().min, 0.0);
        QCOMPARE(view->timeRange().max, 16.0);
        QVERIFY(view->isFitted());
        QVariant sample(12.0);
        // A new sample at x = 17 extends the fitted range with it.
        screen->showData(sample);
        QCOMPARE(view->timeRange().max, 17.0);
        view->resetView();
        // The reset leaves fit mode for the normal 100-second window, unscrolled here.
        QCOMPARE(view->timeRange().max, 100.0);
    }

    void readout_showsTimeAndPressureInTheDisplayUnit_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::newRow("kPa") << "kPa";
        QTest::newRow("psi") << "psi";
    }
    void readout_showsTimeAndPressureInTheDisplayUnit()
    {
        QFETCH(QString, unit);
        // The unit is set before initChart so the chart and readout are built in it.
        host->fixture.unitSetting = unit == QLatin1String("psi") ? UnitSetting::psi() : UnitSetting::kPa();
        screen->initChart();
        screen->replay(rampRecord(30));
        auto *readout = screen->findChild<QLabel *>(QStringLiteral("readoutLabel"));
        QVERIFY(readout);
        const CurveView::Range time = view->timeRange(), pressure = view->pressureRange();
        // The expected readout is time min + 0.25 * span and pressure max - 0.75 * span.
        sendMouse(port(), QEvent::MouseMove, at(0.25, 0.75), Qt::NoButton, Qt::NoButton);
        // Captures the time, the pressure and the unit token separated by " s, " and a space; the
        // unit must equal the row's name.
        const QRegularExpressionMatch m
            = QRegularExpression(QStringLiteral("^(-?[0-9.]+) s, (-?[0-9.]+) (\\S+)$"))
                  .match(readout->text());
        QVERIFY2(m.hasMatch(), qPrintable(readout->text()));
        QCOMPARE(m.captured(3), unit);
        // Within two pixels of the point under the pointer.
        const double tPixel = (time.max - time.min) / plot().width();
        const double pPixel = (pressure.max - pressure.min) / plot().height();
        QVERIFY2(std::abs(m.captured(1).toDouble() - (time.min + 0.25 * (time.max - time.min))) <= 2 * tPixel,
            qPrintable(readout->text()));
        QVERIFY2(std::abs(m.captured(2).toDouble() - (pressure.max - 0.75 * (pressure.max - pressure.min)))
                <= 2 * pPixel,
            qPrintable(readout->text()));
        // Zoomed in, it reads finer.
        sendWheel(port(), at(0.25, 0.75), 10, Qt::NoModifier);
        sendMouse(port(), QEvent::MouseMove, at(0.5, 0.5), Qt::NoButton, Qt::NoButton);
        // Takes the first space-separated token (the time) and the text after its first dot, which
        // must have at least two digits.
        QVERIFY2(readout->text().section(QLatin1Char(' '), 0, 0).section(QLatin1Char('.'), 1).size() >= 2,
            qPrintable(readout->text()));
        // With KVR_SCREENSHOTS naming a folder, keeps a picture of the zoomed
        // hold with the readout, as the operator sees it.
        const QString shots = qEnvironmentVariable("KVR_SCREENSHOTS");
        // Only the kPa row writes the picture. The resize and waits let the chart lay out and
        // paint before grab.
        if (!shots.isEmpty() && unit == QLatin1String("kPa")) {
            screen->resize(1280, 800);
            QTest::qWait(100);
            view->resetView();
            drag(port(), at(0.05, 0.28), at(0.32, 0.36), Qt::LeftButton);
            sendMouse(port(), QEvent::MouseMove, at(0.6, 0.5), Qt::NoButton, Qt::NoButton);
            QTest::qWait(200);
            screen->grab().save(QDir(shots).filePath(QStringLiteral("curve-zoomed.png")));
        }
        // Outside the plot there is nothing to read.
        sendMouse(port(), QEvent::MouseMove, QPoint(2, 2), Qt::NoButton, Qt::NoButton);
        QCOMPARE(readout->text(), QString());
    }

    // Every distinct reference value has one label naming all its references,
    // and no two labels overlap, also where values lie close or after a zoom.
    void referenceLabels_allNamedNoneOverlapping_data()
    {
        // The "merged" rows put two names in one label, one per line, and "all equal" gives a
        // single label naming all four.
        QTest::addColumn<QList<double>>("values"); // p target, p min, v target, v min (kPa)
        QTest::addColumn<QStringList>("texts"); // top to bottom
        QTest::newRow("distinct") << QList<double> { 30, 27, -30, -27 }
                                  << QStringList { "p_target", "p_min.", "v_min.", "v_target" };
        QTest::newRow("merged") << QList<double> { 30, 27, -30, 30 }
                                << QStringList { "p_target\nv_min.", "p_min.", "v_target" };
        QTest::newRow("close") << QList<double> { 30, 29.8, -30, -29.9 }
                               << QStringList { "p_target", "p_min.", "v_min.", "v_target" };
        QTest::newRow("all close together") << QList<double> { 1, 0.5, -0.5, 0 }
                                            << QStringList { "p_target", "p_min.", "v_min.", "v_target" };
        QTest::newRow("merged and close") << QList<double> { 30, 29.5, -30, 30 }
                                          << QStringList { "p_target\nv_min.", "p_min.", "v_target" };
        QTest::newRow("all equal") << QList<double> { 5, 5, 5, 5 }
                                   << QStringList { "p_target\np_min.\nv_target\nv_min." };
    }
    void referenceLabels_allNamedNoneOverlapping()
    {
        QFETCH(QList<double>, values);
        QFETCH(QStringList, texts);
        // The parameters change before initChart so the reference lines are rebuilt from them.
        host->fixture.params.pressureTarget = values[0];
        host->fixture.params.pressureMin = values[1];
        host->fixture.params.vacuumTarget = values[2];
        host->fixture.params.vacuumMin = values[3];
        screen->initChart();
        QTest::qWait(20); // the chart lays out its plot
        const QList<QGraphicsSimpleTextItem *> labels = view->referenceLabels();
        QStringList shown;
        for (auto *label : labels) {
            QVERIFY(label->isVisible());
            shown.append(label->text());
            // Whole inside the chart, not cut at its edge.
            QVERIFY2(
                view->chart()->rect().contains(label->mapRectToItem(view->chart(), label->boundingRect())),
                qPrintable(label->text()));
        }
        QCOMPARE(shown, texts);
        QString which;
        QVERIFY2(!overlap(labels, &which), qPrintable(which));
        // Top to bottom as their values.
        for (int i = 1; i < labels.size(); ++i)
            QVERIFY(labels[i]->y() > labels[i - 1]->y());

        // A pressure zoom keeps them apart; marks outside the range have no label.
        sendWheel(port(), at(0.5, 0.5 - values[0] / 180.0), 6, Qt::ControlModifier);
        QVERIFY(!overlap(labels, &which));
        for (int i = 0; i < labels.size(); ++i) {
            // Only the p_target label has a known value here; the other labels get NaN and are
            // skipped by the isfinite test.
            const double v = labels[i]->text().startsWith(QLatin1String("p_target")) ? values[0] : qQNaN();
            if (std::isfinite(v))
                QCOMPARE(
                    labels[i]->isVisible(), v >= view->pressureRange().min && v <= view->pressureRange().max);
        }
    }
};

// Generates main, which creates the application and runs each private slot with init and cleanup
// around it.
QTEST_MAIN(CurveViewTest)
#include "curveviewtest.moc"
