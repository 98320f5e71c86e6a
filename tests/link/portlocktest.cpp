/*
 * Checks PortLock's reading of the serial port library's lock file on a pseudo-terminal. holderOf
 * parses the file at fileOf's path into a pid and whether that process has ended, explain turns
 * this into text, and Telvo's open and stop are expected to create and remove the file. Lock files
 * are written by hand here carrying the pid of an ended or of a live process.
 */
#include "portlock.h"
#include "ptypair.h"
#include "telvo.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSysInfo>
#include <QtTest>

// The serial port's lock file: one left by a process that has ended does not
// keep the port closed, one of a live process does, and either is named.
class PortLockTest : public QObject
{
    Q_OBJECT

    // A process id that was in use and has ended.
    static qint64 endedProcess()
    {
        // Runs a process that exits at once, so its pid was real but belongs to no running process
        // afterwards; returns 0 if it never started, which the caller rejects.
        QProcess gone;
        gone.start(QStringLiteral("true"), QStringList());
        if (!gone.waitForStarted(5000))
            return 0;
        const qint64 pid = gone.processId();
        gone.waitForFinished(5000);
        return pid;
    }

private slots:
    void openPort_isLockedInTheNamedFile_andFreedOnClose()
    {
        PtyPair pty;
        QVERIFY(pty.isValid());
        Telvo telvo;
        QVERIFY(telvo.open(pty.slaveName()));
        const PortLock::Holder holder = PortLock::holderOf(pty.slaveName());
        QVERIFY2(!holder.path.isEmpty(), "the lock file is where the port library put it");
        QCOMPARE(holder.pid, QCoreApplication::applicationPid());
        QVERIFY(!holder.processGone);
        telvo.stop();
        // Stopping the port must delete the lock file, and with no file explain has nothing to
        // say.
        QVERIFY(!QFile::exists(holder.path));
        QVERIFY(PortLock::explain(pty.slaveName()).isEmpty());
    }

    void lockOfAnEndedProcess_doesNotKeepThePort_data()
    {
        QTest::addColumn<QByteArray>("form"); // %1: the pid
        // Two forms: pid, user and host on separate lines, and the pid alone. arg(gone, 10)
        // right-aligns the pid in ten characters, so both forms carry leading spaces the parser
        // must skip.
        QTest::newRow("library form")
            << QByteArray("%1\ntester\n") + QSysInfo::machineHostName().toUtf8() + '\n';
        QTest::newRow("pid alone, padded") << QByteArray("%1\n");
    }
    void lockOfAnEndedProcess_doesNotKeepThePort()
    {
        QFETCH(QByteArray, form);
        PtyPair pty;
        QVERIFY(pty.isValid());
        const qint64 gone = endedProcess();
        QVERIFY(gone > 0);
        const QString path = PortLock::fileOf(pty.slaveName());
        QVERIFY(!path.isEmpty());
        QFile lock(path);
        QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        lock.write(QString::fromUtf8(form).arg(gone, 10).toUtf8());
        lock.close();

        const PortLock::Holder holder = PortLock::holderOf(pty.slaveName());
        QCOMPARE(holder.pid, gone);
        QVERIFY(holder.processGone);
        QVERIFY(PortLock::explain(pty.slaveName()).contains(QLatin1String("has ended")));

        Telvo telvo;
        // The stale lock must not block the open; afterwards the file names this process instead
        // of the ended one.
        QVERIFY(telvo.open(pty.slaveName()));
        QCOMPARE(PortLock::holderOf(pty.slaveName()).pid, QCoreApplication::applicationPid());
        telvo.stop();
        QVERIFY(!QFile::exists(path));
    }

    void lockOfALiveProcess_keepsThePort_andIsNamed()
    {
        PtyPair pty;
        QVERIFY(pty.isValid());
        QProcess holderProcess;
        // A sleeping process gives a pid that stays alive through the test; it is killed and its
        // lock file removed at the end so later tests do not find the port taken.
        holderProcess.start(QStringLiteral("sleep"), { QStringLiteral("30") });
        QVERIFY(holderProcess.waitForStarted());
        const QString path = PortLock::fileOf(pty.slaveName());
        QFile lock(path);
        QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        lock.write(QByteArray::number(holderProcess.processId()) + "\nsleep\n"
            + QSysInfo::machineHostName().toUtf8() + '\n');
        lock.close();

        Telvo telvo;
        QVERIFY(!telvo.open(pty.slaveName()));
        // The port library reports another process's lock only as a permission error, so explain
        // is what names the holder's pid and the file.
        QCOMPARE(telvo.port()->error(), QSerialPort::PermissionError);
        const QString why = PortLock::explain(pty.slaveName());
        QVERIFY2(
            why.contains(QString::number(holderProcess.processId())) && why.contains(path), qPrintable(why));
        QVERIFY(!why.contains(QLatin1String("has ended")));
        holderProcess.kill();
        holderProcess.waitForFinished(5000);
        QFile::remove(path);
    }
};

QTEST_GUILESS_MAIN(PortLockTest)
#include "portlocktest.moc"
