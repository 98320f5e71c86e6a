/*
 * Checks how LineConfig reads the [line] settings of a cell's config.ini. Each test writes its
 * text into one config.ini in a temporary directory, loads it with LineConfig::fromFile, and
 * inspects the fields, the problems reported and which peers acceptsPeer lets in. One case pins
 * the defaults, one pins every setting taken as written, and a data-driven case checks that each
 * unusable value gives exactly one problem and serves no more than before.
 */
#include "lineconfig.h"

#include <QTemporaryDir>
#include <QtTest>

// The [line] settings as a cell's config.ini carries them.
class LineConfigTest : public QObject
{
    Q_OBJECT

    LineConfig read(const QByteArray &ini, QStringList *problems)
    {
        // Every call writes the same config.ini in the one temporary directory, so Truncate drops
        // whatever a longer earlier text left behind.
        QFile file(dir.filePath(QStringLiteral("config.ini")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return LineConfig();
        file.write(ini);
        // Closed first so fromFile reads the flushed bytes.
        file.close();
        return LineConfig::fromFile(file.fileName(), problems);
    }
    QTemporaryDir dir;

private slots:
    void defaults_serveNothingAndAcceptLoopbackOnly()
    {
        QStringList problems;
        // No [line] group at all; requireSerial is taken from [results], and nothing here counts
        // as a problem.
        const LineConfig c = read("[results]\nrequireSerial=true\n", &problems);
        QVERIFY(problems.isEmpty());
        QVERIFY(!c.modbusEnabled());
        QCOMPARE(c.modbusAddress, QStringLiteral("127.0.0.1"));
        QCOMPARE(c.modbusUnit, 1);
        QVERIFY(c.programs.isEmpty());
        QVERIFY(c.requireSerial);
        // With no templateDir given, the templates folder beside config.ini is used.
        QCOMPARE(c.templateDir, dir.filePath(QStringLiteral("templates")));
        QVERIFY(c.acceptsPeer(QHostAddress(QStringLiteral("127.0.0.1"))));
        QVERIFY(c.acceptsPeer(QHostAddress(QStringLiteral("::1"))));
        // The IPv4-mapped IPv6 form of loopback counts as loopback too.
        QVERIFY(c.acceptsPeer(QHostAddress(QStringLiteral("::ffff:127.0.0.1"))));
        QVERIFY(!c.acceptsPeer(QHostAddress(QStringLiteral("192.168.10.5"))));
    }

    void cellSettings_areTaken()
    {
        QStringList problems;
        // The quotes keep QSettings from splitting the comma into a list, so the program name
        // stays whole; modbusClients takes a comma list that may mix single addresses and CIDR
        // ranges.
        const LineConfig c = read("[line]\nmodbusPort=1502\nmodbusAddress=0.0.0.0\n"
                                  "modbusClients=192.168.10.20, 10.1.0.0/16\nmodbusUnit=17\n"
                                  "program1=Valve V20\nprogram12=\"Manifold, M4\"\n",
            &problems);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        QCOMPARE(c.modbusPort, 1502);
        QCOMPARE(c.modbusAddress, QStringLiteral("0.0.0.0"));
        QCOMPARE(c.modbusUnit, 17);
        QCOMPARE(c.programs.value(1), QStringLiteral("Valve V20"));
        QCOMPARE(c.programs.value(12), QStringLiteral("Manifold, M4"));
        QCOMPARE(c.programs.size(), 2);
        QVERIFY(c.acceptsPeer(QHostAddress(QStringLiteral("192.168.10.20"))));
        QVERIFY(c.acceptsPeer(QHostAddress(QStringLiteral("::ffff:10.1.200.3"))));
        QVERIFY(!c.acceptsPeer(QHostAddress(QStringLiteral("192.168.10.21"))));
        QVERIFY(!c.acceptsPeer(QHostAddress(QStringLiteral("127.0.0.1")))); // named peers only
    }

    // A value that cannot be used is named, and never widens what is served.
    void badValues_areReportedAndLeftSafe_data()
    {
        QTest::addColumn<QByteArray>("ini");
        // enabled is what modbusEnabled must give after the bad value: a bad port or listening
        // address leaves the server off, while the other faults keep it on and drop only the bad
        // entry.
        QTest::addColumn<bool>("enabled");
        QTest::newRow("port not a number") << QByteArray("modbusPort=five") << false;
        QTest::newRow("port too high") << QByteArray("modbusPort=70000") << false;
        QTest::newRow("address not an address")
            << QByteArray("modbusPort=1502\nmodbusAddress=plc-cell") << false;
        QTest::newRow("unit 0") << QByteArray("modbusPort=1502\nmodbusUnit=0") << true;
        QTest::newRow("client not an address") << QByteArray("modbusPort=1502\nmodbusClients=plc") << true;
        QTest::newRow("program 0") << QByteArray("modbusPort=1502\nprogram0=Valve V20") << true;
        QTest::newRow("program without a name") << QByteArray("modbusPort=1502\nprogram3=") << true;
    }
    void badValues_areReportedAndLeftSafe()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, enabled);
        QStringList problems;
        const LineConfig c = read("[line]\n" + ini + "\n", &problems);
        // Each row carries exactly one fault, so exactly one problem.
        QCOMPARE(problems.size(), 1);
        QCOMPARE(c.modbusEnabled(), enabled);
        QCOMPARE(c.modbusUnit, 1);
        QVERIFY(c.programs.isEmpty());
        // A rejected client list must not fall open to strangers.
        QVERIFY(!c.acceptsPeer(QHostAddress(QStringLiteral("192.168.10.5"))));
    }
};

QTEST_GUILESS_MAIN(LineConfigTest)
#include "lineconfigtest.moc"
