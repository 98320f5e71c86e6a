/*
 * Exercises CTesterCtrlWidget the way an operator and the main window would. It clicks and types
 * on named child widgets and makes the calls the window makes: initChart, showData, the running
 * and idle states and the verdict calls. Dialogs and message boxes are answered by the scripted
 * TestPageHost. Each slot gets a fresh host and screen from init, which sets a kPa unit, reference
 * parameters and an available link, then initialises the chart and, through holdSetup, marks those
 * parameters as uploaded, so starts are allowed. Checks read back axes, series, labels, button
 * states, notices emitted on the fixture, the boxes, captions and folders the host recorded, and
 * files written to temporary folders.
 */
#include "ctesterctrlwidget.h"
#include "curveband.h"
#include "notices.h"
#include "noticespy.h"
#include "pdftext.h"
#include "reportactions.h"
#include "records/recordfiles.h"
#include "testpagehost.h"
#include "writeguards.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QToolButton>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QValueAxis>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace QtCharts;

namespace
{
// Returns the first value axis with the given alignment (bottom is time, left is pressure), or
// null.
QValueAxis *axis(CTesterCtrlWidget &screen, Qt::Alignment alignment)
{
    for (QAbstractAxis *a : screen.chartObject()->axes())
        if (auto *v = qobject_cast<QValueAxis *>(a))
            if (v->alignment() == alignment)
                return v;
    return nullptr;
}

// Returns the first category axis, which holds the reference marks, or null.
QCategoryAxis *referenceAxis(CTesterCtrlWidget &screen)
{
    for (QAbstractAxis *a : screen.chartObject()->axes())
        if (auto *c = qobject_cast<QCategoryAxis *>(a))
            return c;
    return nullptr;
}

// Swings between -40 and +40 with a period of about 107 samples (2π·17), so the record crosses
// zero and long records scroll many times.
QList<float> waveRecord(int count)
{
    QList<float> samples;
    for (int i = 0; i < count; ++i)
        samples.append(float(40.0 * std::sin(i / 17.0)));
    return samples;
}
} // namespace

// The test screen driven as an operator and as the window would drive it,
// in a test window that stands in for the main window.
class ScreenTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestPageHost> host;
    std::unique_ptr<CTesterCtrlWidget> screen;

    // The test set up and, as far as the starter knows, on the instrument:
    // the upload is answered as the window's link would deliver it.
    void holdSetup(const TestParameters &params)
    {
        host->starter.setSetup(QStringLiteral("Valve V20"), params, UnitSetting::kPa());
        QVERIFY(host->starter.upload());
        emit host->fixture.notice(NoticeUploadDone, QStringLiteral("upload ok"));
        QVERIFY(host->starter.held().holds(QStringLiteral("Valve V20"), params));
        // An upload alone must not start a controller; only a start does.
        QVERIFY(!host->fixture.workThread);
    }

    // What is saved is on the screen, as after a run or a reopened record.
    void showRecord()
    {
        // Replays the fixture's samples, then goes idle, which is the state the save, report and
        // print paths expect to work from.
        screen->replay(host->fixture.samples());
        screen->setIdleState();
    }

    // qFatal aborts the whole run on a missing name instead of failing one slot, so a renamed
    // widget shows at once.
    template <typename T> T *child(const char *name)
    {
        auto *w = screen->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }

private slots:
    void init()
    {
        host = std::make_unique<TestPageHost>();
        host->fixture.unitSetting = UnitSetting::kPa();
        host->fixture.fixtureName = QStringLiteral("Valve V20");
        host->fixture.params = TestParameters { 30, 27, 5, -30, -27, 5 };
        screen = std::make_unique<CTesterCtrlWidget>(host.get());
        host->screen = screen.get();
        screen->resize(1280, 660);
        screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
        // The link is available before initChart and holdSetup, so the start buttons are usable by
        // default.
        screen->setLinkAvailable(true);
        screen->initChart();
        holdSetup(host->fixture.params);
    }
    void cleanup()
    {
        screen.reset();
        host.reset();
    }

    void autoScroll_firstAtIndex96_scrollBarShownAfterRunOnlyIfScrolled()
    {
        auto *bar = child<QScrollBar>("scrollBar");
        QValueAxis *time = axis(*screen, Qt::AlignBottom);
        // A new chart shows a 0..100 second window.
        QCOMPARE(time->max(), 100.0);
        screen->setRunningState();
        // Samples 0 to 95, 96 in all, stay inside the first window.
        for (int i = 0; i <= 95; ++i) {
            QVariant v(10.0);
            screen->showData(v);
        }
        QCOMPARE(screen->currentViewMaxX(), 100.0);
        QCOMPARE(time->min(), 0.0);
        QVariant v96(12.5);
        // Sample index 96 is the first to scroll: the view max goes to 150 and the min to 50.
        screen->showData(v96);
        QCOMPARE(screen->currentViewMaxX(), 150.0);
        // Five scroll steps, each a tenth of the 100-second width (10 s); the bar sits at its
        // maximum, the newest view.
        QCOMPARE(screen->currentScrollMax(), 5);
        QCOMPARE(bar->maximum(), 5);
        QCOMPARE(bar->value(), 5);
        QCOMPARE(time->min(), 50.0); // half the plot width
        QVERIFY(bar->isHidden()); // running
        QCOMPARE(child<QLabel>("currentPressureLabel")->text(), QStringLiteral("Current pressure: 12.5(kPa)"));
        screen->setIdleState();
        QVERIFY(!bar->isHidden());

        // Dragging from 5 to 3 moves the view left by two tenths of its width.
        bar->setValue(3);
        QCOMPARE(screen->currentScrollValue(), 3);
        // Two steps back is 2 * 10 s = 20 s, so 50..150 becomes 30..130.
        QCOMPARE(time->min(), 50.0 - 20.0);
        QCOMPARE(time->max(), 150.0 - 20.0);

        // A new chart forgets the scrolls; a short run leaves the bar hidden.
        screen->initChart();
        QCOMPARE(time->min(), 0.0);
        QCOMPARE(time->max(), 100.0);
        screen->setRunningState();
        QVariant one(1.0);
        screen->showData(one);
        screen->setIdleState();
        QVERIFY(bar->isHidden());
    }

    void referenceMarks_data()
    {
        QTest::addColumn<QList<double>>("values"); // p target, p min, v target, v min (kPa)
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QList<double>>("ends");
        // Labels and ends are listed in ascending value, bottom to top. Merged names are joined
        // with ", " on this axis, not one per line.
        QTest::newRow("distinct") << QList<double> { 30, 27, -30, -27 }
                                  << QStringList { "v_target", "v_min.", "p_min.", "p_target" }
                                  << QList<double> { -30, -27, 27, 30 };
        // Equal values give one mark that names them all.
        QTest::newRow("p target equals v min") << QList<double> { 0, 0, -20, 0 }
                                               << QStringList { "v_target", "p_target, p_min., v_min." }
                                               << QList<double> { -20, 0 };
        QTest::newRow("all zero") << QList<double> { 0, 0, 0, 0 }
                                  << QStringList { "p_target, p_min., v_target, v_min." } << QList<double> { 0 };
    }
    void referenceMarks()
    {
        QFETCH(QList<double>, values);
        QFETCH(QStringList, labels);
        QFETCH(QList<double>, ends);
        host->fixture.params.pressureTarget = values[0];
        host->fixture.params.pressureMin = values[1];
        host->fixture.params.vacuumTarget = values[2];
        host->fixture.params.vacuumMin = values[3];
        // Rebuilds the marks from the new parameters.
        screen->initChart();
        QCategoryAxis *marks = referenceAxis(*screen);
        QVERIFY(marks);
        QCOMPARE(marks->categoriesLabels(), labels);
        for (int i = 0; i < labels.size(); ++i)
            QCOMPARE(marks->endValue(labels[i]), ends[i]);
        // The mark axis spans the same -90..90 kPa as the pressure axis.
        QCOMPARE(marks->min(), -90.0);
        QCOMPARE(marks->max(), 90.0);

        // Shown in the display unit.
        host->fixture.unitSetting = UnitSetting::psi();
        // Rebuilds in psi; 0.145038 is psi per kPa, e.g. -30 kPa gives -4.351 psi.
        screen->initChart();
        QCOMPARE(marks->categoriesLabels(), labels);
        // Adding 1.0 to both sides lets qFuzzyCompare cope with values at or near zero, where its
        // relative test fails.
        QVERIFY(qFuzzyCompare(1.0 + marks->endValue(labels.first()), 1.0 + ends.first() * 0.145038));
        QCOMPARE(axis(*screen, Qt::AlignLeft)->titleText(), QStringLiteral("Pressure(psi)"));
    }

    void verdictColour_data()
    {
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QColor>("colour");
        // Only the rows containing "pass", in any letter case, expect blue; every other verdict,
        // even an empty one, expects red.
        QTest::newRow("Test pass") << "Test pass" << QColor(Qt::blue);
        QTest::newRow("test PASS") << "test PASS" << QColor(Qt::blue);
        QTest::newRow("Test fail") << "Test fail" << QColor(Qt::red);
        QTest::newRow("Pressure fail") << "Pressure fail" << QColor(Qt::red);
        QTest::newRow("empty") << "" << QColor(Qt::red);
    }
    void verdictColour()
    {
        QFETCH(QString, verdict);
        QFETCH(QColor, colour);
        screen->showJudgment(verdict);
        auto *label = child<QLabel>("judgmentLabel");
        QCOMPARE(label->text(), verdict);
        // Both the Active and Inactive palette groups are checked, so the colour holds when the
        // window loses focus.
        QCOMPARE(label->palette().color(QPalette::Active, QPalette::WindowText), colour);
        QCOMPARE(label->palette().color(QPalette::Inactive, QPalette::WindowText), colour);
        QCOMPARE(label->font().pixelSize(), 24);
        QCOMPARE(label->alignment(), Qt::AlignCenter);
    }

    void controls_data()
    {
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<bool>("isRunning");
        QTest::addColumn<bool>("linkUp");
        // exit start pressure vacuum stop save manual auto: 'v'isible+enabled, 'd'isabled, 'h'idden
        QTest::addColumn<QString>("states");
        // Idle with no run on the screen: nothing to save.
        QTest::newRow("manual idle") << false << false << true << "v h v v d d v v";
        // While running, only stop is enabled; the mode boxes are disabled so the mode cannot
        // change mid-run.
        QTest::newRow("manual running") << false << true << true << "d h d d v d d d";
        // Manual mode shows the pressure and vacuum buttons and hides start; automatic mode does
        // the reverse.
        QTest::newRow("auto idle") << true << false << true << "v v h h d d v v";
        QTest::newRow("auto running") << true << true << true << "d d h h v d d d";
        // Without a link the start buttons are disabled, while exit and the mode boxes stay
        // usable.
        QTest::newRow("manual idle, no link") << false << false << false << "v h d d d d v v";
        QTest::newRow("auto idle, no link") << true << false << false << "v d h h d d v v";
    }
    void controls()
    {
        QFETCH(bool, automatic);
        QFETCH(bool, isRunning);
        QFETCH(bool, linkUp);
        QFETCH(QString, states);
        screen->setLinkAvailable(linkUp);
        // Clicking one box must leave the two mutually exclusive, as the next two checks require.
        QTest::mouseClick(child<QCheckBox>(automatic ? "autoCheck" : "manualCheck"), Qt::LeftButton);
        QCOMPARE(child<QCheckBox>("manualCheck")->isChecked(), !automatic);
        QCOMPARE(child<QCheckBox>("autoCheck")->isChecked(), automatic);
        if (isRunning)
            screen->setRunningState();
        else
            screen->setIdleState();
        const QStringList expected = states.split(QLatin1Char(' '));
        const char *names[] = { "exitButton", "startButton", "pressureBtn", "vacuumBtn", "stopButton",
            "saveButton", "manualCheck", "autoCheck" };
        for (int i = 0; i < 8; ++i) {
            QWidget *w = child<QWidget>(names[i]);
            // A hidden widget counts as 'h' whatever its enabled state.
            const QString actual = w->isHidden() ? "h" : (w->isEnabled() ? "v" : "d");
            QVERIFY2(actual == expected[i], names[i]);
        }
        // Export stays hidden in every state.
        QVERIFY(child<QPushButton>("exportButton")->isHidden());
        if (!linkUp)
            QVERIFY(!child<QToolButton>("pressureBtn")->toolTip().isEmpty());
    }

    void startButtons_emitNotices_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("holdText");
        QTest::addColumn<int>("mode"); // the test mode the controller is started with
        // The pressure and automatic starts carry the hold time 7 from held below, the vacuum
        // start carries 9. Modes are 1 for pressure, 2 for vacuum and 7 for automatic.
        QTest::newRow("auto start") << "startButton" << "7" << 7;
        QTest::newRow("pressure") << "pressureBtn" << "7" << 1;
        QTest::newRow("vacuum") << "vacuumBtn" << "9" << 2;
    }
    void startButtons_emitNotices()
    {
        QFETCH(QString, button);
        QFETCH(QString, holdText);
        QFETCH(int, mode);
        TestParameters held { 30, 27, 7, -30, -27, 9 };
        holdSetup(held);
        host->fixture.params = TestParameters(); // a record shown meanwhile: the setup still runs
        // Records the notices emitted from here on: [i][0] is the kind and [i][1] the text.
        NoticeSpy notices(&host->fixture, &CFixture::notice);
        if (button == QLatin1String("startButton"))
            QTest::mouseClick(child<QCheckBox>("autoCheck"), Qt::LeftButton);
        QTest::mouseClick(child<QToolButton>(qPrintable(button)), Qt::LeftButton);
        // A start sends exactly two notices: test started with empty text, then the hold time as
        // text.
        QCOMPARE(notices.count(), 2);
        QCOMPARE(notices[0][0].toInt(), int(NoticeTestStarted));
        QCOMPARE(notices[0][1].toString(), QString());
        QCOMPARE(notices[1][0].toInt(), int(NoticeHoldTime));
        QCOMPARE(notices[1][1].toString(), holdText);
        QVERIFY(host->fixture.workThread); // a controller was started
        QCOMPARE(host->fixture.runMode, mode);
        // The started run uses the held setup, not the cleared fixture params.
        QCOMPARE(host->fixture.params, held);

        // The window's reaction makes the screen run; stop asks the run to end.
        screen->setRunningState();
        QTest::mouseClick(child<QToolButton>("stopButton"), Qt::LeftButton);
        QCOMPARE(notices.count(), 3);
        QCOMPARE(notices[2][0].toInt(), int(NoticeTestStopped));
        QCOMPARE(notices[2][1].toString(), QString());
        // Ends the controller thread so the next slot starts without one.
        host->fixture.stopWorkThread();
    }

    // A scanner types the serial and presses Enter, possibly while the start
    // button has been clicked before: Enter must never start a run, and the
    // next scan replaces the last one.
    void serialScan_enterNeverStarts_nextScanReplaces()
    {
        NoticeSpy notices(&host->fixture, &CFixture::notice);
        auto *edit = child<QLineEdit>("serialEdit");
        QCOMPARE(child<QLabel>("serialLabel")->text(), QStringLiteral("Serial No."));
        QTest::mouseClick(child<QCheckBox>("autoCheck"), Qt::LeftButton);
        edit->setFocus();
        // The trailing space is part of the scan; the field must keep it trimmed.
        QTest::keyClicks(edit, QStringLiteral("SN-0001 "));
        QTest::keyClick(edit, Qt::Key_Return);
        // Both Return and keypad Enter are sent, and neither may produce a notice or a controller.
        QTest::keyClick(edit, Qt::Key_Enter);
        QCOMPARE(notices.count(), 0);
        QVERIFY(!host->fixture.workThread);
        QCOMPARE(edit->text(), QStringLiteral("SN-0001"));
        // keyClicks types at the cursor, so the expected text shows the first scan did not stay in
        // front of the second.
        QTest::keyClicks(edit, QStringLiteral("SN-0002"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(edit->text(), QStringLiteral("SN-0002"));
        QCOMPARE(notices.count(), 0);
    }

    // The station's keys: the start key starts what the mode's start button
    // starts, Esc stops a run, and the buttons' tooltips name the keys.
    void stationKeys_data()
    {
        QTest::addColumn<bool>("automatic");
        // The default start key is F5, going by the rows. Setting F9 replaces F5, which then
        // starts nothing, and Esc never starts.
        QTest::addColumn<QKeySequence>("configured"); // empty: the default
        QTest::addColumn<int>("pressed");
        QTest::addColumn<int>("mode"); // 0: nothing starts
        QTest::newRow("F5, manual: pressure test") << false << QKeySequence() << int(Qt::Key_F5) << 1;
        QTest::newRow("F5, automatic") << true << QKeySequence() << int(Qt::Key_F5) << 7;
        QTest::newRow("foot switch key") << true << QKeySequence(Qt::Key_F9) << int(Qt::Key_F9) << 7;
        QTest::newRow("F5 once another key is set")
            << false << QKeySequence(Qt::Key_F9) << int(Qt::Key_F5) << 0;
        QTest::newRow("Esc starts nothing") << false << QKeySequence() << int(Qt::Key_Escape) << 0;
    }
    void stationKeys()
    {
        QFETCH(bool, automatic);
        QFETCH(QKeySequence, configured);
        QFETCH(int, pressed);
        QFETCH(int, mode);
        if (!configured.isEmpty())
            screen->setStartKey(configured);
        // The tooltips must contain the start key in native text in parentheses, e.g. "(F5)".
        const QString key = screen->startKey().toString(QKeySequence::NativeText);
        QVERIFY(child<QToolButton>("pressureBtn")->toolTip().contains(QStringLiteral("(%1)").arg(key)));
        QVERIFY(child<QToolButton>("startButton")->toolTip().contains(QStringLiteral("(%1)").arg(key)));
        QVERIFY(child<QToolButton>("stopButton")->toolTip().contains(QStringLiteral("(Esc)")));
        if (automatic)
            QTest::mouseClick(child<QCheckBox>("autoCheck"), Qt::LeftButton);
        // Key presses reach window-wide shortcuts only while the window is active, so the test
        // waits for that.
        screen->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(screen.get()));
        NoticeSpy notices(&host->fixture, &CFixture::notice);
        // Wherever the focus is on the screen: here the serial field.
        child<QLineEdit>("serialEdit")->setFocus();
        // Sent to the serial field, so the key must work wherever the focus is.
        QTest::keyClick(child<QLineEdit>("serialEdit"), Qt::Key(pressed));
        if (mode == 0) {
            QCOMPARE(notices.count(), 0);
            return;
        }
        // At least one notice, since a start is also followed by the hold-time notice.
        QVERIFY(notices.count() >= 1);
        QCOMPARE(notices[0][0].toInt(), int(NoticeTestStarted));
        QCOMPARE(host->fixture.runMode, mode);
        // The window's reaction makes the screen run; the key again starts no second run.
        screen->setRunningState();
        // A second press while running adds no notice (the count stays 2); Esc adds the stop as
        // the third.
        QTest::keyClick(screen.get(), Qt::Key(pressed));
        QCOMPARE(notices.count(), 2);
        QTest::keyClick(screen.get(), Qt::Key_Escape);
        QCOMPARE(notices.count(), 3);
        QCOMPARE(notices[2][0].toInt(), int(NoticeTestStopped));
        host->fixture.stopWorkThread();
    }

    // A scan ends with Enter: it starts the automatic test only where the
    // station is set up for it and a test can start; else it only confirms.
    void scanThenEnter_startsOnlyWhenSetUpForIt_data()
    {
        QTest::addColumn<bool>("startAfterScan");
        QTest::addColumn<bool>("setUp");
        QTest::addColumn<bool>("linkUp");
        QTest::addColumn<bool>("starts");
        QTest::newRow("start after scan") << true << true << true << true;
        QTest::newRow("not configured") << false << true << true << false;
        QTest::newRow("no template set up") << true << false << true << false;
        QTest::newRow("no instrument") << true << true << false << false;
    }
    void scanThenEnter_startsOnlyWhenSetUpForIt()
    {
        QFETCH(bool, startAfterScan);
        QFETCH(bool, setUp);
        QFETCH(bool, linkUp);
        QFETCH(bool, starts);
        // Used by the "no template set up" row: a screen whose starter holds nothing.
        TestPageHost bare; // a starter that was never given a setup
        bare.fixture.unitSetting = UnitSetting::kPa();
        CTesterCtrlWidget other(&bare);
        bare.screen = &other;
        // Picks the screen and fixture for the row, so the notice spy and checks follow the same
        // pair.
        CTesterCtrlWidget &shown = setUp ? *screen : other;
        CFixture &fixture = setUp ? host->fixture : bare.fixture;
        shown.setStartAfterScan(startAfterScan);
        shown.setLinkAvailable(linkUp);
        NoticeSpy notices(&fixture, &CFixture::notice);
        auto *edit = shown.findChild<QLineEdit *>(QStringLiteral("serialEdit"));
        QVERIFY(edit);
        QTest::keyClicks(edit, QStringLiteral("SN-0042 "));
        QTest::keyClick(edit, Qt::Key_Return);
        // QTRY allows a start that arrives later in the event loop. The extra 20 ms and the second
        // check catch a late start in rows that must not start.
        QTRY_COMPARE(notices.count() > 0, starts);
        QTest::qWait(20);
        QCOMPARE(notices.count() > 0, starts);
        QCOMPARE(edit->text(), QStringLiteral("SN-0042"));
        if (starts) {
            QCOMPARE(notices[0][0].toInt(), int(NoticeTestStarted));
            // Mode 7 is the automatic test, the same one the start button runs.
            QCOMPARE(fixture.runMode, 7);
            QCOMPARE(shown.serialNumber(), QStringLiteral("SN-0042"));
            QCOMPARE(fixture.serialNumber, QStringLiteral("SN-0042"));
            fixture.stopWorkThread();
        }
        // Neither host showed a box: a scan that does not start only confirms, silently.
        QVERIFY(bare.scripted.boxes.isEmpty());
        QVERIFY(host->scripted.boxes.isEmpty());
    }

    // After a run the field is emptied and focused for the next part's scan,
    // unless the station keeps the serial.
    void runEnded_serialFieldReadyForTheNextPart_data()
    {
        QTest::addColumn<bool>("keepSerial");
        QTest::newRow("emptied") << false;
        QTest::newRow("kept") << true;
    }
    void runEnded_serialFieldReadyForTheNextPart()
    {
        QFETCH(bool, keepSerial);
        screen->setKeepSerial(keepSerial);
        screen->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(screen.get()));
        auto *edit = child<QLineEdit>("serialEdit");
        QTest::keyClicks(edit, QStringLiteral("SN-7"));
        // Moving focus away first means the focus check proves the screen put it back on the
        // field.
        child<QPushButton>("saveButton")->setFocus();
        screen->setRunningState();
        // Called before setIdleState, in the order a run ends.
        screen->readyForNextPart(); // the run ended; the screen is idle a moment later
        screen->setIdleState();
        QCOMPARE(edit->text(), keepSerial ? QStringLiteral("SN-7") : QString());
        QCOMPARE(edit->hasFocus(), !keepSerial);
    }

    // After a run the verdict fills a band across the screen in its colour,
    // until the next chart or until the screen is left.
    void verdictBand_data()
    {
        // An empty verdict goes through showNotJudged with the row's linkLost flag. Not-judged
        // bands use a brown shade, pass blue and every failure red.
        QTest::addColumn<QString>("verdict"); // empty: a run that was not judged
        QTest::addColumn<bool>("linkLost");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("pass") << "Test pass" << false << "Test pass" << QColor(Qt::blue);
        QTest::newRow("fail") << "Pressure fail" << false << "Pressure fail" << QColor(Qt::red);
        QTest::newRow("timeout") << "Test timeout" << false << "Test timeout" << QColor(Qt::red);
        QTest::newRow("stopped") << "" << false << "Stopped \u2014 not judged" << QColor(176, 96, 0);
        QTest::newRow("link lost") << "" << true << "Link lost \u2014 not judged" << QColor(176, 96, 0);
    }
    void verdictBand()
    {
        QFETCH(QString, verdict);
        QFETCH(bool, linkLost);
        QFETCH(QString, shown);
        QFETCH(QColor, colour);
        auto *band = child<QLabel>("verdictBand");
        // Hidden before any verdict.
        QVERIFY(!band->isVisible());
        screen->resize(1024, 600);
        if (verdict.isEmpty())
            screen->showNotJudged(linkLost);
        else
            screen->showJudgment(verdict);
        QTRY_VERIFY(band->isVisible());
        QCOMPARE(band->text(), shown);
        // At least a sixth of the screen height, e.g. 100 px of 600.
        QVERIFY2(band->height() * 6 >= screen->height(), qPrintable(QString::number(band->height())));
        // The colour comes from the style sheet and is matched by its hex name, e.g. "#0000ff" for
        // blue.
        QVERIFY(band->styleSheet().contains(colour.name()));
        // The whole text must fit the band's contents width, so nothing is clipped.
        QVERIFY(QFontMetrics(band->font()).horizontalAdvance(shown) <= band->contentsRect().width());
        QVERIFY(band->font().pixelSize() >= 40); // readable from across the bench
        QVERIFY(!child<QLabel>("judgmentLabel")->isVisible()); // said once, large
        screen->resize(1920, 1080);
        // QTRY because the band's new height follows the resize only after layout; it must keep
        // its share at 1080.
        QTRY_VERIFY(band->height() * 6 >= 1080);

        // The next chart hides the band and shows the small judgment label again.
        screen->initChart(); // the next start
        QVERIFY(!band->isVisible());
        QVERIFY(child<QLabel>("judgmentLabel")->isVisible());
        screen->showJudgment(verdict.isEmpty() ? QStringLiteral("Test pass") : verdict);
        QVERIFY(band->isVisible());
        // Hiding and showing again clears the band even though no new verdict came.
        screen->hide(); // the operator leaves the screen
        screen->show();
        QVERIFY(!band->isVisible());
    }

    void requiredSerial_refusesStartWithoutOne_data()
    {
        QTest::addColumn<bool>("required");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("starts");
        QTest::newRow("required, empty") << true << "" << false;
        // Blanks only count as empty, since the serial is trimmed.
        QTest::newRow("required, blanks only") << true << "   " << false;
        QTest::newRow("required, given") << true << "SN-7" << true;
        QTest::newRow("optional, empty") << false << "" << true;
        // 64 characters start; a longer serial is refused whole, not cut to fit.
        QTest::newRow("64 characters") << false << QString(64, 'S') << true;
        QTest::newRow("65 characters, refused not cut") << false << QString(65, 'S') << false;
        QTest::newRow("65 characters, required") << true << QString(60, 'S') + " 12345" << false;
    }
    void requiredSerial_refusesStartWithoutOne()
    {
        QFETCH(bool, required);
        QFETCH(QString, typed);
        QFETCH(bool, starts);
        screen->setSerialRequired(required);
        QTest::keyClicks(child<QLineEdit>("serialEdit"), typed);
        NoticeSpy notices(&host->fixture, &CFixture::notice);
        // The pressure button is the manual start path.
        QTest::mouseClick(child<QToolButton>("pressureBtn"), Qt::LeftButton);
        QCOMPARE(notices.count(), starts ? 2 : 0);
        QCOMPARE(host->fixture.workThread != nullptr, starts);
        if (starts) {
            QVERIFY(host->scripted.boxes.isEmpty());
            // The stored serial is the trimmed text.
            QCOMPARE(screen->serialNumber(), typed.trimmed());
            // The record keeps the part and the start for its files.
            QCOMPARE(host->fixture.serialNumber, typed.trimmed());
            // The start time is taken in UTC at the click, so it is within 5 s of now.
            QVERIFY(qAbs(host->fixture.startTime.secsTo(QDateTime::currentDateTimeUtc())) < 5);
        } else {
            // A refusal shows exactly one warning, which mentions the serial number.
            QCOMPARE(host->scripted.boxes.size(), 1);
            QCOMPARE(host->scripted.boxes[0].kind, QStringLiteral("warning"));
            QVERIFY(host->scripted.boxes[0].text.contains(QLatin1String("serial number")));
            // For a too-long serial the warning gives its length, counted from the text as typed.
            if (!typed.trimmed().isEmpty()) // too long: says so, and the field keeps the whole scan
                QVERIFY2(host->scripted.boxes[0].text.contains(QStringLiteral("%1 characters").arg(typed.size())),
                    qPrintable(host->scripted.boxes[0].text));
            // The field keeps exactly what was typed, spaces included.
            QCOMPARE(child<QLineEdit>("serialEdit")->text(), typed);
        }
        host->fixture.stopWorkThread();
    }

    // A unit configured or recorded with more ticks than an axis can show.
    void initChart_tickCounts_heldToWhatAnAxisShows()
    {
        // Values far beyond what an axis can show; the time axis must clamp to MaxTickCount
        // exactly.
        host->fixture.unitSetting.xTickCount = 20000;
        host->fixture.unitSetting.yTickCount = 2000000000;
        screen->initChart();
        QCOMPARE(axis(*screen, Qt::AlignBottom)->tickCount(), UnitSetting::MaxTickCount);
        // The pressure axis also keeps to what its height can label.
        QVERIFY(axis(*screen, Qt::AlignLeft)->tickCount() <= UnitSetting::MaxTickCount);
        QVERIFY(axis(*screen, Qt::AlignLeft)->tickCount() >= 2);
    }

    // A low window labels fewer pressure ticks, on a multiple of the
    // configured step; a tall one all of them.
    void pressureTicks_fitThePlotsHeight_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("all");
        QTest::newRow("1024x600") << QSize(1024, 600) << false;
        QTest::newRow("1920x1080") << QSize(1920, 1080) << true;
    }
    void pressureTicks_fitThePlotsHeight()
    {
        QFETCH(QSize, size);
        QFETCH(bool, all);
        // A 120 kPa span from -90 to 30.
        host->fixture.unitSetting.yRange = QStringList { QStringLiteral("-90"), QStringLiteral("30") };
        host->fixture.unitSetting.yTickCount = 21; // a mark every 6 kPa
        screen->resize(size);
        screen->initChart();
        // The verdict band takes height from the plot, making the low window tighter still.
        screen->showJudgment(QStringLiteral("Test pass")); // the band takes its share of the height
        QTest::qWait(50);
        QValueAxis *pressure = axis(*screen, Qt::AlignLeft);
        const int ticks = pressure->tickCount();
        QCOMPARE(ticks == 21, all);
        // ticks-1 must divide the 20 configured intervals, so labels fall on multiples of 6 kPa,
        // e.g. 11 ticks give 12 kPa and 5 give 30 kPa.
        QCOMPARE(20 % (ticks - 1), 0);
        const double spacing = screen->chartObject()->plotArea().height() / (ticks - 1);
        // Tick spacing must be at least 1.4 label heights, so the labels do not crowd.
        QVERIFY2(spacing >= QFontMetrics(pressure->labelsFont()).height() * 1.4,
            qPrintable(QString::number(spacing)));
    }

    // A phase aimed at 0 is refused with the reason; a template without a
    // vacuum target still runs pressure tests.
    void start_phaseWithoutTarget_isRefused_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<double>("pressureTarget");
        QTest::addColumn<double>("vacuumTarget");
        // A substring of the refusal box text; a row with empty text must start.
        QTest::addColumn<QString>("reason"); // part of the refusal; empty when the run starts
        QTest::newRow("pressure test, no vacuum target") << "pressureBtn" << 30.0 << 0.0 << "";
        QTest::newRow("vacuum test, no vacuum target") << "vacuumBtn" << 30.0 << 0.0 << "vacuum target is 0";
        QTest::newRow("pressure test, no pressure target")
            << "pressureBtn" << 0.0 << -30.0 << "pressure target is 0";
        QTest::newRow("combined test, no vacuum target")
            << "startButton" << 30.0 << 0.0 << "vacuum target is 0";
        QTest::newRow("combined test, no targets") << "startButton" << 0.0 << 0.0 << "targets are 0";
        QTest::newRow("combined test, both targets") << "startButton" << 30.0 << -30.0 << "";
    }
    void start_phaseWithoutTarget_isRefused()
    {
        QFETCH(QString, button);
        QFETCH(double, pressureTarget);
        QFETCH(double, vacuumTarget);
        QFETCH(QString, reason);
        TestParameters params = host->fixture.params;
        params.pressureTarget = pressureTarget;
        // The minima follow a zero target so the template stays consistent: pressureMin = min(27,
        // 0) = 0 and vacuumMin = max(-27, 0) = 0.
        params.pressureMin = qMin(27.0, pressureTarget);
        params.vacuumTarget = vacuumTarget;
        params.vacuumMin = qMax(-27.0, vacuumTarget);
        holdSetup(params);
        // The combined test runs only in automatic mode.
        if (button == QLatin1String("startButton"))
            QTest::mouseClick(child<QCheckBox>("autoCheck"), Qt::LeftButton);
        NoticeSpy notices(&host->fixture, &CFixture::notice);
        QTest::mouseClick(child<QToolButton>(qPrintable(button)), Qt::LeftButton);
        const bool starts = reason.isEmpty();
        // A start sends two notices; a refusal sends none and starts no controller.
        QCOMPARE(notices.count(), starts ? 2 : 0);
        QCOMPARE(host->fixture.workThread != nullptr, starts);
        if (!starts) {
            QCOMPARE(host->scripted.boxes.size(), 1);
            QCOMPARE(host->scripted.boxes[0].kind, QStringLiteral("warning"));
            QVERIFY2(host->scripted.boxes[0].text.contains(reason), qPrintable(host->scripted.boxes[0].text));
        }
        host->fixture.stopWorkThread();
    }

    // The run's serial names the chart and the file offered on "Save", in the
    // folder of the last save.
    void serial_inTitleAndDefaultFileName_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("lastSave");
        QTest::addColumn<QString>("offered");
        // An empty lastSave file name means the folder alone. Without a serial, the last saved
        // path is offered as it was.
        QTest::newRow("after a save") << "SN-42"
                                      << "/data/runs/old.kvr"
                                      << "/data/runs/SN-42.kvr";
        QTest::newRow("folder only") << "SN-42"
                                     << "/data/runs/"
                                     << "/data/runs/SN-42.kvr";
        // Each of / : * < > becomes an underscore.
        QTest::newRow("path characters") << "A/B:7*<x>"
                                         << "/data/"
                                         << "/data/A_B_7__x_.kvr";
        // A leading dot and the backslash become underscores; the second dot stays.
        QTest::newRow("dot first") << "..\\up"
                                   << "/data/"
                                   << "/data/_._up.kvr";
        QTest::newRow("no serial") << ""
                                   << "/data/runs/old.kvr"
                                   << "/data/runs/old.kvr";
    }
    void serial_inTitleAndDefaultFileName()
    {
        QFETCH(QString, serial);
        QFETCH(QString, lastSave);
        QFETCH(QString, offered);
        QTest::keyClicks(child<QLineEdit>("serialEdit"), serial);
        // Starts with the typed serial, then stops the controller at once; only the recorded
        // serial matters here.
        QTest::mouseClick(child<QToolButton>("pressureBtn"), Qt::LeftButton);
        host->fixture.stopWorkThread();
        screen->initChart(); // as the window does on the start notice
        QVariant sample(1.0);
        screen->showData(sample);
        // One sample and idle, so save is enabled.
        screen->setIdleState();
        const QString title = screen->chartObject()->title();
        QVERIFY2(title.startsWith(QLatin1String("Valve V20")), qPrintable(title));
        if (!serial.isEmpty())
            QVERIFY2(
                title.endsWith(QStringLiteral("Serial No. ") + serial.toHtmlEscaped()), qPrintable(title));
        // Save reads this setting to choose the folder it offers.
        host->settings.setValue(QStringLiteral("lastSaveFilePath"), lastSave);
        QTest::mouseClick(child<QPushButton>("saveButton"), Qt::LeftButton); // answered as cancelled
        // Exactly one dialog opened, at the offered path.
        QCOMPARE(host->scripted.dialogDirs, QStringList { offered });
    }

    void leakRate_shownBesideTheVerdict_data()
    {
        QTest::addColumn<double>("pressure"); // kPa/s
        QTest::addColumn<double>("vacuum");
        QTest::addColumn<int>("runMode"); // 0: a reopened record, whose holds are not known
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("text");
        // NaN stands for a rate that was not measured.
        const double none = qQNaN();
        const QString kPa = QStringLiteral("kPa"), psi = QStringLiteral("psi");
        QTest::newRow("none") << none << none << 0 << kPa << "";
        // Rates come in kPa/s and are shown in Pa/s, e.g. 0.0123 kPa/s is 12.3 Pa/s, with three
        // significant digits (1.25, 2.00, 500.0). A positive rate is a loss and a negative one a
        // gain.
        QTest::newRow("pressure hold") << 0.0123 << none << 1 << kPa << "Leak rate: pressure loss 12.3 Pa/s";
        // A record does not say which holds it had; its rates still say which they are.
        QTest::newRow("small vacuum leak") << none << 0.00125 << 0 << kPa << "Leak rate: vacuum loss 1.25 Pa/s";
        QTest::newRow("gaining pressure") << -0.002 << none << 0 << kPa << "Leak rate: pressure gain 2.00 Pa/s";
        QTest::newRow("deepening vacuum") << none << -0.0105 << 2 << kPa << "Leak rate: vacuum gain 10.5 Pa/s";
        QTest::newRow("no change") << 0.0 << none << 1 << kPa << "Leak rate: pressure loss 0.00 Pa/s";
        QTest::newRow("combined") << 0.0123 << 0.5 << 7 << kPa
                                  << "Leak rate: pressure loss 12.3 Pa/s, vacuum loss 500.0 Pa/s";
        // In psi also in the display unit per second, three significant digits.
        QTest::newRow("psi") << 0.00725 << none << 1 << psi
                             << "Leak rate: pressure loss 7.25 Pa/s (0.00105 psi/s)";
        // 0.0068919 * 0.145038 = 0.00099959 psi/s, which rounds up to 0.00100: the rounding moves
        // to the next power of ten and still shows three significant digits.
        QTest::newRow("psi, gain, rounded up to the next power")
            << -0.0068919 << none << 1 << psi << "Leak rate: pressure gain 6.89 Pa/s (0.00100 psi/s)";
        QTest::newRow("psi, combined") << 0.5 << 0.0421 << 7 << psi
                                       << "Leak rate: pressure loss 500.0 Pa/s (0.0725 psi/s), "
                                          "vacuum loss 42.1 Pa/s (0.00611 psi/s)";
        // A hold the run had but could not measure is a dash, never 0.00.
        QTest::newRow("pressure hold not measured") << none << none << 1 << kPa << "Leak rate: pressure \u2014";
        QTest::newRow("vacuum hold not measured") << none << none << 2 << psi << "Leak rate: vacuum \u2014";
        QTest::newRow("combined, vacuum not measured")
            << 0.0123 << none << 7 << kPa << "Leak rate: pressure loss 12.3 Pa/s, vacuum \u2014";
        QTest::newRow("combined, neither measured")
            << none << none << 7 << kPa << "Leak rate: pressure \u2014, vacuum \u2014";
    }
    void leakRate_shownBesideTheVerdict()
    {
        QFETCH(double, pressure);
        QFETCH(double, vacuum);
        QFETCH(int, runMode);
        QFETCH(QString, unit);
        QFETCH(QString, text);
        host->fixture.unitSetting = unit == QLatin1String("psi") ? UnitSetting::psi() : UnitSetting::kPa();
        auto *label = child<QLabel>("leakRateLabel");
        screen->showJudgment(QStringLiteral("Test pass"));
        // holdsOfMode turns the run mode into the holds the run had: 1 pressure, 2 vacuum, 7 both,
        // 0 none known.
        screen->showLeakRate(pressure, vacuum, CTesterCtrlWidget::holdsOfMode(runMode));
        QCOMPARE(label->text(), text);
        screen->initChart(); // a new run starts without one
        QCOMPARE(label->text(), QString());
    }

    // No setup (only a record shown, say): a start says what to do and starts nothing.
    void start_withoutSetup_isRefused()
    {
        TestPageHost bare;
        CTesterCtrlWidget other(&bare);
        bare.screen = &other;
        other.setLinkAvailable(true);
        // The bare host's starter never got a setup, so the click must be refused with a box that
        // points to setting up a project.
        NoticeSpy notices(&bare.fixture, &CFixture::notice);
        QTest::mouseClick(other.findChild<QToolButton *>(QStringLiteral("pressureBtn")), Qt::LeftButton);
        QCOMPARE(notices.count(), 0);
        QVERIFY(!bare.fixture.workThread);
        QCOMPARE(bare.scripted.boxes.size(), 1);
        QVERIFY(bare.scripted.boxes[0].text.contains(QLatin1String("Setup project")));
    }

    // Save needs a run or a record on the screen; a new chart has neither.
    void save_enabledOnlyWithARunOrRecordShown_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::newRow("samples of a run") << "samples";
        QTest::newRow("a replayed record") << "replay";
        QTest::newRow("a verdict") << "verdict";
        QTest::newRow("a run cut short") << "not judged";
    }
    void save_enabledOnlyWithARunOrRecordShown()
    {
        QFETCH(QString, shown);
        auto *save = child<QPushButton>("saveButton");
        // Disabled on a new chart; a status text alone does not count as something to save.
        QVERIFY(!save->isEnabled());
        screen->showStatus(QStringLiteral("Uploading\u2026")); // no run yet
        QVERIFY(!save->isEnabled());
        if (shown == QLatin1String("samples")) {
            screen->setRunningState();
            QVariant v(1.0);
            screen->showData(v);
            QVERIFY(!save->isEnabled()); // not while running
            screen->setIdleState();
        } else if (shown == QLatin1String("replay")) {
            screen->replay({ 1.0f, 2.0f });
        } else if (shown == QLatin1String("verdict")) {
            screen->showJudgment(QStringLiteral("Test pass"));
        } else {
            // A cut-short run enables saving too.
            screen->showNotJudged(false);
        }
        QVERIFY(save->isEnabled());
        screen->initChart();
        // The next chart disables save again.
        QVERIFY(!save->isEnabled());
    }

    // A run cut short keeps its curve and says it was not judged, until the next chart.
    void notJudged_keepsTheCurve_data()
    {
        QTest::addColumn<bool>("linkLost");
        QTest::addColumn<QString>("text");
        QTest::newRow("stopped") << false << QStringLiteral("Stopped \u2014 not judged");
        QTest::newRow("link lost") << true << QStringLiteral("Link lost \u2014 not judged");
    }
    void notJudged_keepsTheCurve()
    {
        QFETCH(bool, linkLost);
        QFETCH(QString, text);
        screen->setRunningState();
        for (double p : { 5.0, 10.0, 12.0 }) {
            QVariant v(p);
            screen->showData(v);
        }
        screen->setIdleState();
        screen->showNotJudged(linkLost);
        auto *label = child<QLabel>("judgmentLabel");
        QCOMPARE(label->text(), text);
        // All three samples remain as points after the not-judged verdict.
        QCOMPARE(screen->seriesObject()->count(), 3);
        screen->initChart();
        QCOMPARE(label->text(), QString());
    }

    void exit_returnsToHomePage()
    {
        QTest::mouseClick(child<QPushButton>("exitButton"), Qt::LeftButton);
        // The host records each page step asked for; exit asks for exactly one step of -1.
        QCOMPARE(host->pageSteps, QList<int> { -1 });
    }

    // "Report…" and "Print…" put the run on the screen on paper: the run as
    // the window recorded it, or a reopened record's own fields.
    // A run whose curve left its learned band says so beside its verdict, in
    // the operator's language, until the next run begins; the verdict stands.
    void bandNote_shownBesideVerdictUntilNextRun()
    {
        host->fixture.setSamples({ 12.0f, 30.5f, 30.4f, 30.3f });
        host->fixture.judgeResult = QStringLiteral("Test pass");
        showRecord();
        // Builds the result from the fixture, then adds the band note and shows it with the
        // verdict.
        TestResult run = ReportActions::fromFixture(host->fixture);
        run.bandNote = QStringLiteral("outside the learned band at 2 s, 3 samples");
        screen->setShownResult(run);
        screen->showJudgment(run.verdict);
        auto *note = child<QLabel>("bandNoteLabel");
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), run.bandNote);
        // The note does not change the verdict text.
        QCOMPARE(child<QLabel>("judgmentLabel")->text(), QStringLiteral("Test pass"));
        screen->initChart();
        QVERIFY(!note->isVisible());
    }

    // The learned band lies behind the curve, in the display unit, one point a second.
    void band_drawnBehindTheCurveInTheDisplayUnit()
    {
        host->fixture.unitSetting = UnitSetting::psi();
        QVector<QList<float>> runs;
        // Ten runs of four samples, whose second sample alternates between 20.0 and 20.1.
        for (int i = 0; i < 10; ++i)
            runs << QList<float> { 0.0f, 20.0f + 0.1f * (i % 2), 30.0f, 30.0f };
        const CurveBand band = CurveBand::learn(runs, 4.0, 0.5);
        screen->showBand(band);
        QVERIFY(screen->bandShown());
        QtCharts::QAreaSeries *area = nullptr;
        for (QtCharts::QAbstractSeries *s : screen->chartObject()->series())
            if (s->objectName() == QLatin1String("bandSeries"))
                area = qobject_cast<QtCharts::QAreaSeries *>(s);
        QVERIFY(area);
        // Index 0 in the series list means it is drawn first, behind the curve.
        QCOMPARE(screen->chartObject()->series().indexOf(area), 0); // drawn first, behind the curve
        const QVector<QPointF> high = area->upperSeries()->pointsVector();
        QCOMPARE(high.size(), 4);
        // One point per second, so the fourth point is at x = 3.
        QCOMPARE(high.at(3).x(), 3.0);
        // The upper edge at the last second is 30.5 in kPa, multiplied by the unit's rate to get
        // psi.
        QVERIFY(qAbs(high.at(3).y() - 30.5 * host->fixture.unitSetting.rate) < 1e-6);
        // An empty band removes it.
        screen->showBand(CurveBand());
        QVERIFY(!screen->bandShown());
    }

    void report_savesAndPrintsTheRunShown_data()
    {
        QTest::addColumn<bool>("recorded");
        QTest::newRow("a recorded run") << true;
        QTest::newRow("a reopened record") << false;
    }
    void report_savesAndPrintsTheRunShown()
    {
        QFETCH(bool, recorded);
        auto *report = child<QPushButton>("reportButton");
        auto *print = child<QPushButton>("printButton");
        // Both stay disabled until something is shown.
        QVERIFY(!report->isEnabled() && !print->isEnabled()); // nothing shown yet
        host->fixture.setSamples({ 12.0f, 30.5f, 30.4f, 30.3f });
        host->fixture.judgeResult = QStringLiteral("Test pass");
        host->fixture.serialNumber = QStringLiteral("SN-77");
        host->fixture.pressureLeakRate = 0.00725;
        host->fixture.runMode = 1;
        showRecord();
        // Only the recorded row adds operator, host and port, and only that row's PDFs must
        // contain the operator's name.
        if (recorded) {
            TestResult run = ReportActions::fromFixture(host->fixture);
            run.operatorName = QStringLiteral("Ann Example");
            run.host = QStringLiteral("bench-7");
            run.port = QStringLiteral("ttyUSB1");
            screen->setShownResult(run);
        }
        QVERIFY(report->isEnabled() && print->isEnabled());
        QVERIFY(!child<QLabel>("bandNoteLabel")->isVisible());
        screen->setRunningState();
        // Both are disabled while running.
        QVERIFY(!report->isEnabled() && !print->isEnabled());
        screen->setIdleState();

        QTemporaryDir dir;
        host->settings.setValue(QStringLiteral("lastSaveFilePath"), dir.path() + QLatin1Char('/'));
        // The answer has no suffix; the report is written as part.pdf.
        host->scripted.saveAnswers = QStringList { dir.filePath(QStringLiteral("part")) };
        QTest::mouseClick(report, Qt::LeftButton);
        QCOMPARE(host->scripted.dialogCaptions, QStringList { "Save Report" });
        // The offered name starts with the serial and an underscore, in the last-save folder.
        QVERIFY2(host->scripted.dialogDirs.value(0).startsWith(dir.filePath(QStringLiteral("SN-77_"))),
            qPrintable(host->scripted.dialogDirs.value(0)));
        const QString saved = dir.filePath(QStringLiteral("part.pdf"));
        QVERIFY(host->scripted.boxes.isEmpty());
        // The first print dialog is cancelled and writes nothing; the second prints to printFile,
        // and both dialogs are counted.
        host->scripted.printAnswers = { false, true };
        host->scripted.printFile = dir.filePath(QStringLiteral("printed.pdf"));
        QTest::mouseClick(print, Qt::LeftButton); // cancelled
        QVERIFY(!QFileInfo::exists(host->scripted.printFile));
        QTest::mouseClick(print, Qt::LeftButton);
        QCOMPARE(host->scripted.printDialogs, 2);
        for (const QString &file : { saved, host->scripted.printFile }) {
            const QString text = pdfText(file);
            // 0.00725 kPa/s is shown as 7.25 Pa/s; every check needs the whole report on one page.
            for (const char *wanted : { "Valve V20", "SN-77", "Test pass", "pressure loss 7.25 Pa/s" })
                QVERIFY2(text.contains(QLatin1String(wanted)), qPrintable(file + QLatin1Char('\n') + text));
            QCOMPARE(text.contains(QLatin1String("Ann Example")), recorded);
            QCOMPARE(pdfPages(file), 1);
        }
    }

    void save_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("written"); // relative to the folder; empty: nothing
        QTest::addColumn<QString>("boxText"); // start of the warning; empty: none
        QTest::addColumn<QString>("reason"); // the writer's reason, named in the warning
        // The suffix keeps its case. A missing suffix takes the filter's, and a dot in a folder
        // name is not read as a suffix.
        QTest::newRow("kvr") << "run.kvr" << "KVR File(*.kvr)" << "run.kvr" << "" << "";
        QTest::newRow("KVR upper") << "run.KVR" << "KVR File(*.kvr)" << "run.KVR" << "" << "";
        QTest::newRow("xlsx") << "run.xlsx" << "KVR File(*.kvr)" << "run.xlsx" << "" << "";
        QTest::newRow("no suffix, kvr filter") << "run7" << "KVR File(*.kvr)" << "run7.kvr" << "" << "";
        QTest::newRow("no suffix, excel filter") << "run7" << "Excel(*.xlsx)" << "run7.xlsx" << "" << "";
        QTest::newRow("dotted folder") << "v1.2/run7" << "Excel(*.xlsx)" << "v1.2/run7.xlsx" << "" << "";
        // A suffix other than the two formats is refused with a warning.
        QTest::newRow("other suffix") << "run.txt" << "KVR File(*.kvr)" << "" << "Only .kvr" << "";
        // The parent "plain" is a file, so the write must fail; an existing folder in the target's
        // place fails with "not a file".
        QTest::newRow("below a file") << "plain/run.kvr" << "KVR File(*.kvr)" << ""
                                      << "The result could not be saved" << "";
        QTest::newRow("below a file, xlsx") << "plain/run.xlsx" << "Excel(*.xlsx)" << ""
                                            << "The result could not be saved" << "";
        QTest::newRow("folder in its place") << "taken.kvr" << "KVR File(*.kvr)" << ""
                                             << "The result could not be saved" << "not a file";
        QTest::newRow("folder in its place, xlsx") << "taken.xlsx" << "Excel(*.xlsx)" << ""
                                                   << "The result could not be saved" << "not a file";
    }
    void save()
    {
        QFETCH(QString, answer);
        QFETCH(QString, filter);
        QFETCH(QString, written);
        QFETCH(QString, boxText);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        // Prepares the dotted folder and the two folders that occupy target names, then the plain
        // file.
        for (const char *folder : { "v1.2", "taken.kvr", "taken.xlsx" })
            QVERIFY(QDir(dir.path()).mkpath(QLatin1String(folder)));
        QFile plain(dir.filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        host->fixture.setSamples({ 1.5f, 2.5f });
        host->fixture.judgeResult = QStringLiteral("Test pass");
        showRecord();
        host->scripted.saveAnswers = QStringList { dir.filePath(answer) };
        host->scripted.saveFilters = QStringList { filter };
        QTest::mouseClick(child<QPushButton>("saveButton"), Qt::LeftButton);

        QCOMPARE(host->scripted.dialogCaptions, QStringList { "Save Project" });
        const QString expectedPath = dir.filePath(written.isEmpty() ? answer : written);
        // The setting takes the chosen path even when the save is refused or fails.
        QCOMPARE(host->settings.value("lastSaveFilePath").toString(), expectedPath);
        if (!written.isEmpty()) {
            QVERIFY(QFileInfo(expectedPath).isFile());
            // The suffix test ignores case, so run.KVR is read back too and must hold the same
            // samples and verdict.
            if (expectedPath.endsWith(QLatin1String("kvr"), Qt::CaseInsensitive)) {
                FixtureRecord back;
                RecordFiles::readJsonRecord(back, expectedPath);
                QCOMPARE(back.data, (QList<float> { 1.5f, 2.5f }));
                QCOMPARE(back.judgeResult, QStringLiteral("Test pass"));
            }
        }
        if (boxText.isEmpty()) {
            QVERIFY(host->scripted.boxes.isEmpty());
        } else {
            QCOMPARE(host->scripted.boxes.size(), 1);
            QCOMPARE(host->scripted.boxes[0].kind, QStringLiteral("warning"));
            const QString &text = host->scripted.boxes[0].text;
            QVERIFY2(text.startsWith(boxText), qPrintable(text));
            // The warning names the full path and the writer's reason.
            QVERIFY(text.contains(expectedPath));
            QVERIFY2(text.contains(reason), qPrintable(text));
        }
        // A refused or failed save leaves the folder as it was: no file, no temporary beside it.
        const QStringList untouched { "plain", "taken.kvr", "taken.xlsx", "v1.2" };
        // No extra entry, hidden ones included, so no partial or temporary file is left.
        if (written.isEmpty())
            QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                untouched);
    }

    void save_cancelled_asksForLocation()
    {
        // No save answer is scripted, so the dialog answers as cancelled.
        host->fixture.setSamples({ 1.0f });
        showRecord();
        QTest::mouseClick(child<QPushButton>("saveButton"), Qt::LeftButton);
        QCOMPARE(host->scripted.boxes.size(), 1);
        QCOMPARE(host->scripted.boxes[0].kind, QStringLiteral("information"));
        QCOMPARE(host->scripted.boxes[0].title, QStringLiteral("warning"));
        // Compared exactly, trailing spaces included.
        QCOMPARE(host->scripted.boxes[0].text, QStringLiteral("Please choose a available location.            "));
    }

    void save_failingPartWay_warnsAndKeepsOldFile_data()
    {
        QTest::addColumn<int>("samples");
        QTest::newRow("long record") << 20000;
        QTest::newRow("record smaller than a write buffer") << 40;
    }
    void save_failingPartWay_warnsAndKeepsOldFile()
    {
        QFETCH(int, samples);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("old.kvr"));
        host->fixture.setSamples({ 3.0f });
        // Writes a one-sample record and keeps its bytes for the final comparison.
        QVERIFY(host->fixture.saveRecord(file));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();

        host->fixture.setSamples(waveRecord(samples));
        showRecord();
        host->scripted.saveAnswers = QStringList { file };
        {
            // Scoped to the block, so it ends before the checks that follow.
            FileSizeLimit limit(before.size() + 10); // the new record does not fit: a full disk
            QTest::mouseClick(child<QPushButton>("saveButton"), Qt::LeftButton);
        }
        QCOMPARE(host->scripted.boxes.size(), 1);
        QVERIFY(host->scripted.boxes[0].text.contains(file));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The old file is byte for byte unchanged after the failed save.
        QCOMPARE(f.readAll(), before);
    }

    void replay_endsAsPerSampleShowData()
    {
        const QList<float> record = waveRecord(320); // scrolls at 96, 146, 196, 246, 296
        QList<float> withGap = record;
        // A NaN sample in the middle, to check that replay and live data treat a gap the same way.
        withGap[150] = std::numeric_limits<float>::quiet_NaN();

        // Shares the host and is fed sample by sample through showData, as a live run would be.
        CTesterCtrlWidget other(host.get());
        other.resize(screen->size());
        other.show();
        other.setLinkAvailable(true);
        other.initChart();
        screen->replay(withGap);
        for (float s : withGap) {
            QVariant v(s);
            other.showData(v);
        }
        screen->setIdleState();
        other.setIdleState();

        // Five scrolls of 50 s each: 100 + 5 * 50 = 350.
        QCOMPARE(screen->currentViewMaxX(), 350.0);
        QCOMPARE(screen->currentViewMaxX(), other.currentViewMaxX());
        QCOMPARE(screen->currentScrollMax(), other.currentScrollMax());
        QCOMPARE(screen->currentScrollValue(), other.currentScrollValue());
        QCOMPARE(screen->seriesObject()->pointsVector(), other.seriesObject()->pointsVector());
        // The NaN keeps its index but gets no point, so 320 samples give 319 points, and the point
        // after the gap is sample 151.
        QCOMPARE(screen->seriesObject()->count(), 319); // the NaN keeps its index but has no point
        QCOMPARE(screen->seriesObject()->at(150).x(), 151.0);
        QCOMPARE(child<QLabel>("currentPressureLabel")->text(),
            other.findChild<QLabel *>(QStringLiteral("currentPressureLabel"))->text());
        QCOMPARE(child<QScrollBar>("scrollBar")->isHidden(),
            other.findChild<QScrollBar *>(QStringLiteral("scrollBar"))->isHidden());
        for (Qt::Alignment a : { Qt::AlignBottom, Qt::AlignLeft }) {
            QValueAxis *mine = axis(*screen, a), *theirs = axis(other, a);
            const double width = theirs->max() - theirs->min();
            // A relative tolerance of 1e-9 of the axis width absorbs floating-point differences
            // between the two paths.
            QVERIFY(std::abs(mine->min() - theirs->min()) <= 1e-9 * width);
            QVERIFY(std::abs(mine->max() - theirs->max()) <= 1e-9 * width);
        }
    }

    void nonFiniteSample_keepsAxesAndShowsDash()
    {
        QValueAxis *time = axis(*screen, Qt::AlignBottom);
        QValueAxis *pressure = axis(*screen, Qt::AlignLeft);
        // Infinity and NaN are both non-finite; each must show a dash and add no point.
        for (double value : { 5.0, qInf(), qQNaN(), 6.0 }) {
            QVariant v(value);
            screen->showData(v);
            if (!std::isfinite(value))
                QCOMPARE(child<QLabel>("currentPressureLabel")->text(),
                    QStringLiteral("Current pressure: \u2014(kPa)"));
        }
        // 6.0 lands at x = 3: skipped samples keep their index.
        QCOMPARE(screen->seriesObject()->pointsVector(), (QVector<QPointF> { { 0, 5 }, { 3, 6 } }));
        // Both axes stay at their initial ranges, so non-finite values never stretch them.
        QCOMPARE(time->min(), 0.0);
        QCOMPARE(time->max(), 100.0);
        QCOMPARE(pressure->min(), -90.0);
        QCOMPARE(pressure->max(), 90.0);
    }
};

// Generates main, which creates the application and runs each private slot with init and cleanup
// around it.
QTEST_MAIN(ScreenTest)
#include "screentest.moc"
