#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

class LineStation;
class LineModbusServer;
class PeerFilter;

// The bench's Modbus TCP server for the cell's PLC: a fixed register map
// over a line station. Holding registers 0-25 are the PLC's commands
// (command, program, mode, serial number), input registers 0-11 and discrete
// inputs 0-4 the bench's state and last result. Values are checked as they
// are written (exception 2 outside the map, 3 for a value out of range), and
// a write that includes the command register is acted on once all its
// registers are stored. Only the peers config.ini names may connect.
class ModbusLine : public QObject
{
    Q_OBJECT
public:
    // Holding registers.
    static constexpr int CommandRegister = 0;
    static constexpr int ProgramRegister = 1;
    static constexpr int ModeRegister = 2;
    static constexpr int SerialRegister = 10;
    static constexpr int SerialRegisters = 16; // 32 characters, two per register
    static constexpr int HoldingCount = 26;
    // Input registers.
    static constexpr int StateInput = 0;
    static constexpr int VerdictInput = 1;
    static constexpr int PressureLeakInput = 2;
    static constexpr int VacuumLeakInput = 4;
    static constexpr int PressureInput = 6;
    static constexpr int RunsInput = 8;
    static constexpr int AliveInput = 10;
    static constexpr int ErrorInput = 11;
    static constexpr int InputCount = 12;
    // Discrete inputs: ready, busy, done, pass, fail.
    static constexpr int DiscreteCount = 5;

    enum Command { NoCommand = 0, StartCommand = 1, StopCommand = 2, AcknowledgeCommand = 3 };

    // The port, address, unit and accepted peers are the station's config;
    // the station outlives this server.
    explicit ModbusLine(LineStation *station, QObject *parent = nullptr);
    ~ModbusLine() override;

    // Starts serving. False, with the reason, when the port cannot be had:
    // another program serves it, or the port needs privileges this one lacks.
    bool listen(QString *error);
    void close();
    bool isListening() const;

    // The serial number the registers carry: two characters per register,
    // the first in the high byte, up to the first NUL pair at the end. Bytes
    // that are not printable stay in, for the start to refuse.
    static QString serialFrom(const QVector<quint16> &registers);
    // One float or unsigned 32-bit value over two registers, high word first.
    static QVector<quint16> floatWords(float value);
    static QVector<quint16> wordsOf(quint32 value);

    // The PLCs connected now.
    int clients() const { return clientCount; }

signals:
    // A peer config.ini does not name was turned away.
    void peerRefused(const QString &address);
    void clientsChanged(int count);

private:
    friend class LineModbusServer;
    friend class PeerFilter;
    // After a write that included the command register.
    void onCommand();
    void onProgramWritten(quint16 program);
    void updateInputs();

    LineStation *station;
    LineModbusServer *server;
    QTimer aliveTimer;
    quint16 alive = 0;
    int clientCount = 0;
};
