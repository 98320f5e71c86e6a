#include "devicelock.h"
#include "deviceprobe.h"
#include "ptypair.h"
#include "telvo.h"

#include <QProcess>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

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

    // An operator's window is not root: there the terminal's exclusive mode
    // refuses the second open, and the port library's lock file of root's
    // process refuses it too; both are a port in use, not a lack of permission.
    void heldDevice_isBusyToAnotherUser()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to play another user");
        PtyPair pty;
        QVERIFY(pty.isValid());
        QVERIFY(::chmod(pty.slaveName().toLocal8Bit().constData(), 0666) == 0);
        const auto probeAsNobody = [&pty] {
            QProcess probe;
            probe.start(QStringLiteral(KVR_PROBE_AS_USER), { QStringLiteral("65534"), pty.slaveName() });
            if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
                return -1;
            return probe.readAllStandardOutput().trimmed().toInt();
        };
        Telvo holder;
        QVERIFY(holder.open(pty.slaveName()));
        QCOMPARE(probeAsNobody(), int(ProbeResult::Busy));
        holder.stop();
        QCOMPARE(probeAsNobody(), int(ProbeResult::NoAnswer));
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
