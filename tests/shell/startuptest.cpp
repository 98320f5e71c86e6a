#include "application.h"
#include "cprotocols.h"
#include "portlist.h"
#include "singleinstance.h"

#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// The single-instance guard across real processes: a live first copy locks
// out a second, a killed one does not.
class StartupTest : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir runtimeDir;

    bool waitForLock(const QString &path, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (QFile::exists(path))
                return true;
            QTest::qWait(20);
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(runtimeDir.isValid());
        QFile::setPermissions(
            runtimeDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
    }

    // The lock file the serial port library keeps for an open port, wherever
    // this system has it; empty while there is none.
    static QString portLockFile(const QString &port)
    {
        QString name = port;
        name.remove(QRegularExpression(QStringLiteral("^/dev/")));
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        for (const QString &dir :
            { QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"), QStringLiteral("/var/spool/locks"),
                QStringLiteral("/var/spool/uucp"), QStringLiteral("/tmp"), QStringLiteral("/var/tmp"),
                QStringLiteral("/run/lock"), QDir::tempPath() }) {
            const QString path = dir + QStringLiteral("/LCK..") + name;
            if (QFile::exists(path))
                return path;
        }
        return QString();
    }

    void startTester(QProcess &process, const QString &extraPort = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
        env.remove(QStringLiteral("KVR_EXTRA_PORTS"));
        if (!extraPort.isEmpty())
            env.insert(QString::fromLatin1(PortList::EnvironmentVariable), extraPort);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(TESTER_BINARY), QStringList());
        QVERIFY(process.waitForStarted());
    }

    void secondCopy_isRefusedWhileFirstLives_andStartsAfterKill()
    {
        QProcess first;
        startTester(first);
        SingleInstance probe(QStringLiteral("KVR"));
        QVERIFY(waitForLock(probe.lockPath(), 10000));
        QTest::qWait(300);
        QVERIFY2(!probe.acquire(), "a second copy must be refused while the first runs");

        // A second real copy says so and waits for the operator, without a window of its own.
        QProcess second;
        startTester(second);
        const QByteArray message = QString::fromUtf8("The KVR Vacuu\xEF\xBD\x8D Tester has been power on.").toUtf8();
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += second.readAll()).contains(message), 10000);
        QCOMPARE(second.state(), QProcess::Running);
        // ... and the running window comes to the front for the operator.
        QByteArray firstSaid;
        QTRY_VERIFY_WITH_TIMEOUT(
            (firstSaid += first.readAll()).contains("window brought to the front"), 5000);
        second.kill();
        second.waitForFinished(5000);

        ::kill(pid_t(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished(5000));
        QVERIFY(QFile::exists(probe.lockPath())); // the killed copy left its lock behind

        // The next real start takes over the stale lock and runs.
        QProcess next;
        startTester(next);
        const auto lockHolder = [&] {
            QFile lock(probe.lockPath());
            return lock.open(QIODevice::ReadOnly) ? lock.readLine().trimmed().toLongLong() : -1;
        };
        QTRY_COMPARE_WITH_TIMEOUT(lockHolder(), qint64(next.processId()), 10000);
        QTest::qWait(500);
        QCOMPARE(next.state(), QProcess::Running);
        QVERIFY(!next.readAll().contains(message));
        next.kill();
        next.waitForFinished(5000);
    }

    // A logout or a kill must not leave the port locked for the next user of
    // the bench: the program closes it, and its lock file goes with it.
    void stopSignal_closesThePortAndItsLockFile_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void stopSignal_closesThePortAndItsLockFile()
    {
        QFETCH(int, signalNumber);
        QProcess sim;
        sim.start(QStringLiteral(KVR_SIM_BINARY), { QStringLiteral("--verbose") });
        QVERIFY(sim.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), 5000);
        const QString port = QString::fromLocal8Bit(sim.readLine().trimmed());
        QVERIFY(port.startsWith(QLatin1String("/dev/")));

        QProcess tester;
        startTester(tester, port);
        // Connected: the heartbeat reaches the instrument, and the port is locked.
        CProtocols codec;
        const QByteArray heartbeat = "host: " + CProtocols::bytes(codec.pack(CMD_LINK)).toHex(' ');
        QByteArray heard;
        QTRY_VERIFY_WITH_TIMEOUT((heard += sim.readAll()).contains(heartbeat), 15000);
        const QString lock = portLockFile(port);
        QVERIFY2(!lock.isEmpty(), "the open port has a lock file");

        ::kill(pid_t(tester.processId()), signalNumber);
        QVERIFY(tester.waitForFinished(5000));
        QCOMPARE(tester.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tester.exitCode(), 0);
        QVERIFY2(!QFile::exists(lock), qPrintable(lock));
        sim.terminate();
        QVERIFY(sim.waitForFinished(5000));
    }

    // A file refused by a busy running copy is named on a second line.
    void refusal_showsThePowerOnMessageAndReturnsZero_data()
    {
        QTest::addColumn<QString>("detail");
        QTest::newRow("plain") << QString();
        QTest::newRow("busy") << QStringLiteral(
            "It has a dialog open: close it, then open /data/x.kvr again.");
    }
    void refusal_showsThePowerOnMessageAndReturnsZero()
    {
        QFETCH(QString, detail);
        QString shown;
        QTimer::singleShot(100, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            shown = box->text();
            box->accept();
        });
        QCOMPARE(refuseSecondCopy(detail), 0);
        const QString powerOn = QString::fromUtf8("The KVR Vacuu\xEF\xBD\x8D Tester has been power on.");
        QCOMPARE(shown, detail.isEmpty() ? powerOn : powerOn + QLatin1Char('\n') + detail);
    }
};

QTEST_MAIN(StartupTest)
#include "startuptest.moc"
