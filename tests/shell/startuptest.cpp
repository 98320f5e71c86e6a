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

    void secondCopy_isRefusedWhileFirstLives_andStartsAfterKill()
    {
        QProcess first;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
        env.insert(QStringLiteral("KVR_EXTRA_PORTS"), QString());
        first.setProcessEnvironment(env);
        first.start(QStringLiteral(TESTER_BINARY), QStringList());
        QVERIFY(first.waitForStarted());
        SingleInstance probe(QStringLiteral("KVR"));
        QVERIFY(waitForLock(probe.lockPath(), 10000));
        QTest::qWait(300);
        QVERIFY2(!probe.acquire(), "a second copy must be refused while the first runs");

        ::kill(pid_t(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished(5000));
        QVERIFY(QFile::exists(probe.lockPath())); // the killed copy left its lock behind
        SingleInstance next(QStringLiteral("KVR"));
        QVERIFY2(next.acquire(), "a killed first copy must not lock out the next start");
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
