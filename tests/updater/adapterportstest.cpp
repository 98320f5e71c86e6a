// Which serial ports an image may go to: the instrument's adapter by its exact USB
// identifiers, or a port named in KVR_EXTRA_PORTS.

#include "portsguard.h"

#include <QtTest>

namespace
{
// Shorthand for PortsGuard::usb, which builds an AdapterPorts::Entry from a port name and a vendor
// and product identifier.
const auto usb = PortsGuard::usb;
} // namespace

class AdapterPortsTest : public QObject
{
    Q_OBJECT

private slots:
    // Only the first row matches; the others differ in one identifier, share bits with the match,
    // set every bit, swap the two or are zero, so any bitmask or partial comparison fails at least
    // one row.
    void identifiers_mustMatchExactly_data()
    {
        QTest::addColumn<int>("vendor");
        QTest::addColumn<int>("product");
        QTest::addColumn<bool>("matches");
        QTest::newRow("the instrument's adapter") << 0x1A86 << 0x5523 << true;
        QTest::newRow("same maker, other product") << 0x1A86 << 0x7523 << false;
        QTest::newRow("FTDI, shares bits with both") << 0x0403 << 0x6001 << false;
        QTest::newRow("Prolific") << 0x067B << 0x2303 << false;
        QTest::newRow("all bits set") << 0xFFFF << 0xFFFF << false;
        QTest::newRow("swapped") << 0x5523 << 0x1A86 << false;
        QTest::newRow("no identifiers") << 0 << 0 << false;
    }
    void identifiers_mustMatchExactly()
    {
        QFETCH(int, vendor);
        QFETCH(int, product);
        QFETCH(bool, matches);
        AdapterPorts::Entry e = usb(QStringLiteral("ttyUSB3"), quint16(vendor), quint16(product));
        QCOMPARE(AdapterPorts::matches(e), matches);
        e.hasIds = false; // a port without USB identifiers never matches by them
        QVERIFY(!AdapterPorts::matches(e));
    }

    void matching_keepsOrderAndFindsByNameOrLocation()
    {
        const AdapterPorts::Entry extra = PortsGuard::extra(QStringLiteral("/dev/pts/7"));
        // Only the second USB entry has the matching identifiers; the extra entry matches by being
        // listed, not by identifiers.
        const QList<AdapterPorts::Entry> entries { usb(QStringLiteral("ttyUSB0"), 0x0403, 0x6001),
            usb(QStringLiteral("ttyUSB1"), 0x1A86, 0x5523), extra };
        // matching keeps the input order and returns names only.
        QCOMPARE(AdapterPorts::matching(entries), QStringList({ "ttyUSB1", "/dev/pts/7" }));

        QString name;
        // find accepts the /dev/ path of a USB entry and hands back its short name, while an extra
        // port is found and named by its full path.
        QVERIFY(AdapterPorts::find(entries, QStringLiteral("/dev/ttyUSB1"), &name));
        QCOMPARE(name, QStringLiteral("ttyUSB1"));
        QVERIFY(AdapterPorts::find(entries, QStringLiteral("/dev/pts/7"), &name));
        QCOMPARE(name, QStringLiteral("/dev/pts/7"));
        // A port that exists but is not the instrument's adapter cannot be named either.
        QVERIFY(!AdapterPorts::find(entries, QStringLiteral("ttyUSB0"), &name));
        QVERIFY(!AdapterPorts::find(entries, QStringLiteral("ttyUSB9"), &name));
    }

    void extraPorts_comeFromTheSharedVariable_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QStringList>("ports");
        QTest::newRow("unset") << QByteArray() << QStringList();
        QTest::newRow("one") << QByteArray("/dev/pts/3") << QStringList { "/dev/pts/3" };
        // Surrounding spaces and the trailing comma are dropped, and no empty entry is produced.
        QTest::newRow("comma and spaces")
            << QByteArray(" /dev/pts/3, /tmp/kvr0 ,") << QStringList { "/dev/pts/3", "/tmp/kvr0" };
    }
    void extraPorts_comeFromTheSharedVariable()
    {
        QFETCH(QByteArray, value);
        QFETCH(QStringList, ports);
        QCOMPARE(QByteArray(AdapterPorts::EnvironmentVariable), QByteArray("KVR_EXTRA_PORTS"));
        // The null QByteArray of the "unset" row removes the variable instead of setting it to
        // empty.
        if (value.isNull())
            qunsetenv(AdapterPorts::EnvironmentVariable);
        else
            qputenv(AdapterPorts::EnvironmentVariable, value);
        QCOMPARE(AdapterPorts::extraPorts(), ports);
        // Every extra port must also show up in available as an entry that matching accepts.
        const QList<AdapterPorts::Entry> available = AdapterPorts::available();
        for (const QString &port : ports)
            QVERIFY(AdapterPorts::matching(available).contains(port));
        // Unset again so later tests start with no extra ports.
        qunsetenv(AdapterPorts::EnvironmentVariable);
    }
};

QTEST_GUILESS_MAIN(AdapterPortsTest)
#include "adapterportstest.moc"
