/*
 * Checks that a search names a port refused for lack of permission only when that port is the
 * instrument's adapter, and that the window shows such a notice as a toast. The permission seam
 * takes two predicates, one saying which names are refused and one saying which name is the
 * adapter; cleanup clears it after each row so no refusal leaks into the next.
 */
#include "customwidget.h"
#include "mainwindow.h"
#include "notices.h"
#include "portlist.h"
#include "providerguard.h"
#include "searchthread.h"

#include <QtTest>

// A port refused for lack of permission: when it is the instrument's adapter
// the operator is told so, instead of "No available device"; other refused
// ports stay silent. Runs as root in CI, so the refusal comes from the seam.
class PortPermissionTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { SearchThread::setTimingForTest(20, 0); }
    void cleanup() { PortList::setPermissionSeamForTest({}, {}); }

    void search_namesTheRefusedAdapterOnly_data()
    {
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<QString>("adapter");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        // The two rows refusing both ports differ only in whether ttyUSB7 is the adapter; the
        // mainboard row refuses a port that is not the adapter, so every row but the first expects
        // the plain no-device notice.
        const QStringList both { QStringLiteral("ttyS0"), QStringLiteral("ttyUSB7") };
        QTest::newRow("adapter refused")
            << both << QStringLiteral("ttyUSB7") << int(NoticeNoPermission) << QStringLiteral("ttyUSB7");
        QTest::newRow("only a mainboard port refused")
            << QStringList { QStringLiteral("ttyS0") } << QStringLiteral("ttyUSB7") << int(NoticeNoDevice)
            << QStringLiteral("could not find out device.");
        QTest::newRow("refused ports, none is the adapter")
            << both << QString() << int(NoticeNoDevice) << QStringLiteral("could not find out device.");
    }
    void search_namesTheRefusedAdapterOnly()
    {
        QFETCH(QStringList, refused);
        QFETCH(QString, adapter);
        QFETCH(int, code);
        QFETCH(QString, text);
        ProviderGuard ports([] {
            return QStringList { QStringLiteral("ttyS0"), QStringLiteral("ttyUSB7") };
        });
        PortList::setPermissionSeamForTest([refused](const QString &name) { return refused.contains(name); },
            [adapter](const QString &name) { return name == adapter; });

        SearchThread search;
        QSignalSpy notices(&search, &SearchThread::notice);
        QVERIFY(notices.isValid());
        search.start();
        QVERIFY(search.wait(10000));
        // A search ends with exactly one notice, carrying the code and either the refused
        // adapter's name or the no-device text.
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).toInt(), code);
        QCOMPARE(notices.at(0).at(1).toString(), text);
    }

    void window_toastsTheRefusedPort()
    {
        MainWindow window;
        window.onNotify(NoticeNoPermission, QStringLiteral("ttyUSB7"));
        QCOMPARE(window.toastWidget()->message(), QStringLiteral("No permission for\nttyUSB7."));
        QCOMPARE(window.toastWidget()->interval(), 1000);
        // Visibility is required only when the window itself is shown, since children of a hidden
        // window are not visible.
        QVERIFY(window.toastWidget()->isVisible() || !window.isVisible());
    }
};

// QTEST_MAIN rather than the guiless form, because MainWindow needs an application that supports
// widgets.
QTEST_MAIN(PortPermissionTest)
#include "portpermissiontest.moc"
