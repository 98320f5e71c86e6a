#pragma once

#include "modbusline.h"

#include <QElapsedTimer>
#include <QModbusReply>
#include <QModbusTcpClient>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <cstring>

// A cell's PLC as the line tests and benchmarks play it: Qt's Modbus TCP
// client with blocking helpers, and the register words a PLC program builds.
namespace ModbusPlc
{
// A port nobody listens on now; the server takes it right after.
inline int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Decoded as a PLC does: IEEE 754, high word first.
inline float floatAt(const QVector<quint16> &regs, int at)
{
    const quint32 bits = (quint32(regs[at]) << 16) | regs[at + 1];
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Two characters a register, the first in the high byte, NUL-padded.
inline QVector<quint16> serialWords(const QByteArray &text)
{
    QVector<quint16> words(ModbusLine::SerialRegisters, 0);
    for (int i = 0; i < text.size() && i < 32; ++i)
        words[i / 2] |= quint16(quint8(text[i])) << (i % 2 ? 0 : 8);
    return words;
}

// The PLC: Qt's Modbus TCP client, with blocking helpers.
class Plc
{
public:
    explicit Plc(int port, int unit = 1)
        : unitId(unit)
    {
        client.setConnectionParameter(QModbusDevice::NetworkAddressParameter, QStringLiteral("127.0.0.1"));
        client.setConnectionParameter(QModbusDevice::NetworkPortParameter, port);
        client.setTimeout(500);
        client.setNumberOfRetries(0);
    }
    bool connect()
    {
        client.connectDevice();
        QElapsedTimer timer;
        timer.start();
        while (client.state() == QModbusDevice::ConnectingState && timer.elapsed() < 3000)
            QTest::qWait(10);
        return client.state() == QModbusDevice::ConnectedState;
    }
    void disconnect() { client.disconnectDevice(); }

    // The exception code of the answer: 0 when it was taken, -1 when none came.
    int raw(QModbusPdu::FunctionCode function, const QByteArray &hex, QVector<quint16> *values = nullptr)
    {
        return finish(
            client.sendRawRequest(QModbusRequest(function, QByteArray::fromHex(hex)), unitId), values);
    }
    int write(int address, const QVector<quint16> &values)
    {
        return finish(client.sendWriteRequest(
                          QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, values), unitId),
            nullptr);
    }
    QVector<quint16> read(QModbusDataUnit::RegisterType table, int address, int count)
    {
        QVector<quint16> values;
        finish(client.sendReadRequest(QModbusDataUnit(table, address, quint16(count)), unitId), &values);
        return values;
    }
    QVector<quint16> inputs() { return read(QModbusDataUnit::InputRegisters, 0, ModbusLine::InputCount); }
    QVector<quint16> holding()
    {
        return read(QModbusDataUnit::HoldingRegisters, 0, ModbusLine::HoldingCount);
    }
    QVector<quint16> discrete()
    {
        return read(QModbusDataUnit::DiscreteInputs, 0, ModbusLine::DiscreteCount);
    }
    int input(int address) { return inputs().value(address, -1); }

    QModbusTcpClient client;

private:
    int finish(QModbusReply *reply, QVector<quint16> *values)
    {
        if (!reply)
            return -1;
        if (!reply->isFinished()) {
            QSignalSpy done(reply, &QModbusReply::finished);
            done.wait(3000);
        }
        int code = -1;
        if (reply->error() == QModbusDevice::NoError) {
            code = 0;
            if (values)
                *values = reply->result().isValid() ? reply->result().values() : QVector<quint16>();
        } else if (reply->error() == QModbusDevice::ProtocolError) {
            code = reply->rawResult().exceptionCode();
        }
        reply->deleteLater();
        return code;
    }
    int unitId;
};

// The whole start as one write: command first, acted on after the rest.
inline QVector<quint16> startWrite(int program, int mode, const QByteArray &serial)
{
    QVector<quint16> regs(ModbusLine::HoldingCount, 0);
    regs[ModbusLine::CommandRegister] = ModbusLine::StartCommand;
    regs[ModbusLine::ProgramRegister] = quint16(program);
    regs[ModbusLine::ModeRegister] = quint16(mode);
    const QVector<quint16> words = serialWords(serial);
    std::copy(words.begin(), words.end(), regs.begin() + ModbusLine::SerialRegister);
    return regs;
}
} // namespace ModbusPlc
