#include "application.h"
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

    void startTester(QProcess &process)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
        env.remove(QStringLiteral("KVR_EXTRA_PORTS"));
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

    void refusal_showsThePowerOnMessageAndReturnsZero()
    {
        QString shown;
        QTimer::singleShot(100, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            shown = box->text();
            box->accept();
        });
        QCOMPARE(refuseSecondCopy(), 0);
        QCOMPARE(shown, QString::fromUtf8("The KVR Vacuu\xEF\xBD\x8D Tester has been power on."));
    }
};

QTEST_MAIN(StartupTest)
#include "startuptest.moc"
