#pragma once

// The host's side for tests: opens the simulator's port with the program's line
// settings and reads 20-byte instrument frames, resynchronising on the FA FF head.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QSerialPort>

class SimClient
{
public:
    bool open(const QString &name)
    {
        port.setPortName(name);
        if (!port.open(QIODevice::ReadWrite))
            return false;
        return port.setBaudRate(250000) && port.setDataBits(QSerialPort::Data8)
            && port.setStopBits(QSerialPort::TwoStop) && port.setParity(QSerialPort::NoParity)
            && port.setFlowControl(QSerialPort::NoFlowControl);
    }
    void close() { port.close(); }

    void send(const QByteArray &bytes)
    {
        port.write(bytes);
        port.waitForBytesWritten(1000);
    }

    // Bytes that arrive within timeoutMs, returning early once `atLeast` are in.
    QByteArray readRaw(int timeoutMs, int atLeast = 1 << 30)
    {
        QElapsedTimer timer;
        timer.start();
        while (pending.size() < atLeast && timer.elapsed() < timeoutMs) {
            if (port.waitForReadyRead(int(qMax<qint64>(1, timeoutMs - timer.elapsed()))))
                pending.append(port.readAll());
        }
        const QByteArray out = pending;
        pending.clear();
        return out;
    }

    // Up to `count` frames FA FF ... FB FF within timeoutMs; bytes between frames are
    // counted in `skipped`.
    QList<QByteArray> frames(int count, int timeoutMs)
    {
        QList<QByteArray> out;
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            while (pending.size() >= 20 && out.size() < count) {
                if (quint8(pending[0]) == 0xFA && quint8(pending[1]) == 0xFF && quint8(pending[18]) == 0xFB
                    && quint8(pending[19]) == 0xFF) {
                    out.append(pending.left(20));
                    pending.remove(0, 20);
                } else {
                    pending.remove(0, 1);
                    ++skipped;
                }
            }
            const qint64 left = timeoutMs - timer.elapsed();
            if (out.size() >= count || left <= 0)
                return out;
            if (port.waitForReadyRead(int(left)))
                pending.append(port.readAll());
        }
    }

    QByteArray frame(int timeoutMs)
    {
        const QList<QByteArray> one = frames(1, timeoutMs);
        return one.isEmpty() ? QByteArray() : one.first();
    }

    QSerialPort port;
    QByteArray pending;
    int skipped = 0;
};
