#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

// A child process whose output is gathered as it comes; killed if it still
// runs when the test lets go of it.
struct Child {
    QProcess process;
    QByteArray out;
    QByteArray err;

    Child()
    {
        QObject::connect(
            &process, &QProcess::readyReadStandardOutput, [this] { out += process.readAllStandardOutput(); });
        QObject::connect(
            &process, &QProcess::readyReadStandardError, [this] { err += process.readAllStandardError(); });
    }
    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    // What is left in the pipes.
    void collect()
    {
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
    }
    // Waits in the event loop, so that output keeps being read.
    bool waitForEnd(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (process.state() != QProcess::NotRunning && clock.elapsed() < ms)
            QTest::qWait(20);
        collect();
        return process.state() == QProcess::NotRunning;
    }
    void terminate() { ::kill(pid_t(process.processId()), SIGTERM); }
    QString why() const
    {
        return QString::fromLocal8Bit(
            "exit " + QByteArray::number(process.exitCode()) + "\nstderr:\n" + err + "\nstdout:\n" + out);
    }
};
