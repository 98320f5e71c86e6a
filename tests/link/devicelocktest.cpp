#include "devicelock.h"
#include "ptypair.h"
#include "telvo.h"

#include <QtTest>

// The instrument's device is held by whoever opened it, under any name that
// leads to it: the port library's lock file goes by name only, and root is
// let past the terminal's exclusive mode, so a link used to get in.
class DeviceLockTest : public QObject
{
    Q_OBJECT
private slots:
    void heldDevice_isBusyUnderEveryName_data()
    {
        QTest::addColumn<bool>("holderUsesLink");
        QTest::addColumn<bool>("otherUsesLink");
        QTest::newRow("same name") << false << false;
        QTest::newRow("held by name, opened through a link") << false << true;
        QTest::newRow("held through a link, opened by name") << true << false;
    }
    void heldDevice_isBusyUnderEveryName()
    {
        QFETCH(bool, holderUsesLink);
        QFETCH(bool, otherUsesLink);
        PtyPair pty;
        QVERIFY(pty.isValid());
        const QString link = pty.shortName();
        QVERIFY(!link.isEmpty());
        Telvo holder;
        QVERIFY(holder.open(holderUsesLink ? link : pty.slaveName()));

        const QString otherName = otherUsesLink ? link : pty.slaveName();
        Telvo other;
        QVERIFY(!other.open(otherName));
        QCOMPARE(other.lastOpen(), InstrumentPort::Access::Busy);
        QVERIFY(!other.isOpen());
        DeviceLock bare;
        QCOMPARE(bare.take(otherName), DeviceLock::Busy);

        holder.stop();
        QVERIFY(other.open(otherName));
        QCOMPARE(other.lastOpen(), InstrumentPort::Access::Opened);
        QCOMPARE(bare.take(holderUsesLink ? link : pty.slaveName()), DeviceLock::Busy);
        other.stop();
        QCOMPARE(bare.take(otherName), DeviceLock::Held);
    }

    void take_tellsWhyItFailed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("state");
        QTest::newRow("no such path")
            << QStringLiteral("/tmp/kvr-no-such-port/x") << int(DeviceLock::Missing);
        QTest::newRow("no such name under /dev") << QStringLiteral("ttyKVRnone") << int(DeviceLock::Missing);
    }
    void take_tellsWhyItFailed()
    {
        QFETCH(QString, name);
        QFETCH(int, state);
        DeviceLock lock;
        QCOMPARE(int(lock.take(name)), state);
        QVERIFY(!lock.isHeld());
    }

    void linkToAVanishedTerminal_isMissing()
    {
        QString link;
        {
            PtyPair pty;
            QVERIFY(pty.isValid());
            link = QStringLiteral("/tmp/kvr-gone-%1").arg(QCoreApplication::applicationPid());
            QVERIFY(QFile::link(pty.slaveName(), link));
        }
        Telvo telvo;
        const bool opened = telvo.open(link);
        QFile::remove(link);
        // The number may have been handed out again meanwhile; then it is just another terminal.
        if (opened)
            QSKIP("the terminal's number was taken again at once");
        QCOMPARE(telvo.lastOpen(), InstrumentPort::Access::Missing);
    }
};

QTEST_GUILESS_MAIN(DeviceLockTest)
#include "devicelocktest.moc"
