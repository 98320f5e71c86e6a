/*
 * Tests the toast widget: it is placed once at construction as a 300 by 100 rectangle centred in
 * its parent, each display shows it for its interval and then hides it, and a second display with
 * new text restarts that interval.
 */
#include "customwidget.h"

#include <QElapsedTimer>
#include <QtTest>

class CustomWidgetTest : public QObject
{
    Q_OBJECT
private slots:
    void construction_centresInParentOnce()
    {
        QWidget parent;
        parent.resize(1280, 720);
        CustomWidget toast(QStringLiteral("x"), 0, &parent);
        // With a 1280 by 720 parent: x = (1280 - 300) / 2 = 490, y = (720 - 100) / 2 = 310.
        QCOMPARE(toast.geometry(), QRect(490, 310, 300, 100));
        QVERIFY(toast.testAttribute(Qt::WA_TranslucentBackground));
        parent.resize(800, 600);
        // The parent's resize leaves the toast where it was, since centring happens only at
        // construction.
        QCOMPARE(toast.geometry(), QRect(490, 310, 300, 100));
    }

    void display_showsForTheInterval_data()
    {
        QTest::addColumn<int>("interval");
        QTest::newRow("short") << 300;
        QTest::newRow("long") << 900;
    }
    void display_showsForTheInterval()
    {
        QFETCH(int, interval);
        QWidget parent;
        parent.resize(1280, 720);
        parent.show();
        CustomWidget toast(QString(), 0, &parent);
        toast.hide();
        toast.setMessage(QStringLiteral("No available\ndevice."));
        toast.setInterval(interval);
        QElapsedTimer timer;
        timer.start();
        toast.display();
        QVERIFY(toast.isVisible());
        // Waiting up to three intervals keeps a loaded machine from failing the check.
        QTRY_VERIFY_WITH_TIMEOUT(!toast.isVisible(), interval * 3);
        QVERIFY(timer.elapsed() >= interval - 50);
    }

    void secondDisplay_replacesTextAndRestartsTheInterval()
    {
        QWidget parent;
        parent.show();
        CustomWidget toast(QStringLiteral("first"), 400, &parent);
        toast.display();
        QTest::qWait(250);
        toast.setMessage(QStringLiteral("second"));
        QElapsedTimer timer;
        timer.start();
        toast.display();
        QCOMPARE(toast.message(), QStringLiteral("second"));
        QTest::qWait(250); // the first timer's time has passed: still shown
        QVERIFY(toast.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!toast.isVisible(), 1000);
        // The 400 ms interval restarted at the second display, with 50 ms slack for timer
        // granularity.
        QVERIFY(timer.elapsed() >= 350);
    }
};

QTEST_MAIN(CustomWidgetTest)
#include "customwidgettest.moc"
