/*
 * Exposes a line station to a PLC as a Modbus TCP server with a fixed map of holding, input and
 * discrete-input registers. LineModbusServer screens each request against that map before Qt's
 * server stores it, then hands writes that touch the program or command register to ModbusLine,
 * which drives the station and clears the command register. PeerFilter admits connections and
 * counts them, and the server's disconnect signal counts them down. The station's state, status
 * and pressure signals refresh the input and discrete tables, and a one-second timer bumps the
 * alive register once listen() has succeeded.
 */
#include "modbusline.h"

#include "linelog.h"
#include "linestation.h"

#include <QModbusTcpConnectionObserver>
#include <QModbusTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace
{
// Reads the big-endian 16-bit word at byte offset at; every caller checks the data's length first.
quint16 word(const QByteArray &data, int at)
{
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(data.constData()) + at);
}

// The highest value each holding register takes; 0 for the reserved ones.
quint16 holdingMax(int address)
{
    // Write checks compare against this, so a reserved address (3 to 9) accepts only 0 and the
    // command register accepts 0 to 3.
    switch (address) {
    case ModbusLine::CommandRegister:
        return ModbusLine::AcknowledgeCommand;
    case ModbusLine::ProgramRegister:
        return 0xFFFF; // any number is taken; a start refuses one config.ini does not name
    case ModbusLine::ModeRegister:
        return 2;
    default:
        return address >= ModbusLine::SerialRegister ? 0xFFFF : 0;
    }
}
} // namespace

// Lets in only the peers config.ini names. The server owns it.
class PeerFilter : public QModbusTcpConnectionObserver
{
public:
    explicit PeerFilter(ModbusLine *line)
        : line(line)
    {
    }

    bool acceptNewConnection(QTcpSocket *client) override
    {
        const QHostAddress peer = client->peerAddress();
        LineStation *station = line->station;
        if (station->config().acceptsPeer(peer)) {
            qCInfo(lcLine).noquote() << "Modbus client connected:" << peer.toString();
            // Each accepted peer raises the count here; the disconnect handler in ModbusLine's
            // constructor lowers it.
            line->clientCount += 1;
            emit line->clientsChanged(line->clientCount);
            return true;
        }
        qCWarning(lcLine).noquote() << "Modbus connection refused from" << peer.toString()
                                    << "(not in modbusClients)";
        emit line->peerRefused(peer.toString());
        return false;
    }

private:
    ModbusLine *line;
};

// Checks every request against the register map before Qt's server carries it
// out, and hands a write that included the command register to the line once
// all its registers are stored.
class LineModbusServer : public QModbusTcpServer
{
public:
    explicit LineModbusServer(ModbusLine *line)
        : QModbusTcpServer(line)
        , line(line)
    {
    }

protected:
    // The order matters: the request is screened before Qt's server stores anything, so a refused
    // write leaves every register as it was, and the line is called only after the whole write is
    // stored, so onCommand sees the program, mode and serial written alongside the command.
    QModbusResponse processRequest(const QModbusPdu &request) override
    {
        const QModbusPdu::ExceptionCode refusal = check(request);
        if (refusal != QModbusPdu::ExceptionCode(0))
            return QModbusExceptionResponse(request.functionCode(), refusal);
        const QModbusResponse response = QModbusTcpServer::processRequest(request);
        // An exception from Qt's server is passed back without acting on the write.
        if (response.isException())
            return response;
        int first = 0;
        int count = 0;
        if (writtenHolding(request, &first, &count)) {
            // The command goes last, whatever its place in the write.
            if (first <= ModbusLine::ProgramRegister && first + count > ModbusLine::ProgramRegister) {
                quint16 command = 0;
                data(QModbusDataUnit::HoldingRegisters, ModbusLine::CommandRegister, &command);
                quint16 program = 0;
                data(QModbusDataUnit::HoldingRegisters, ModbusLine::ProgramRegister, &program);
                // A start written together with its program skips onProgramWritten, as the start
                // takes the program from the registers itself; a program written alone or with
                // another command is selected at once.
                if (!(first == ModbusLine::CommandRegister && command == ModbusLine::StartCommand))
                    line->onProgramWritten(program);
            }
            // Addresses are never negative, so register 0 is covered only by writes that start
            // there; this catches every write that includes the command register, a mask write
            // too.
            if (first == ModbusLine::CommandRegister)
                line->onCommand();
        }
        return response;
    }

private:
    // The holding registers a (well-formed) write request covers.
    static bool writtenHolding(const QModbusPdu &request, int *first, int *count)
    {
        const QByteArray d = request.data();
        // Offsets follow the request layouts: single and mask writes begin with the address,
        // multiple writes with address and count, and a read-write request puts its write address
        // and count after the read's four bytes.
        switch (request.functionCode()) {
        case QModbusPdu::WriteSingleRegister:
        case QModbusPdu::MaskWriteRegister:
            if (d.size() < 2)
                return false;
            *first = word(d, 0);
            *count = 1;
            return true;
        case QModbusPdu::WriteMultipleRegisters:
            if (d.size() < 4)
                return false;
            *first = word(d, 0);
            *count = word(d, 2);
            return true;
        case QModbusPdu::ReadWriteMultipleRegisters:
            if (d.size() < 8)
                return false;
            *first = word(d, 4);
            *count = word(d, 6);
            return true;
        default:
            return false;
        }
    }

    static QModbusPdu::ExceptionCode outside(int first, int count, int size)
    {
        // Example: a read of 10 holding registers from 20 ends at 30, past 26, and is refused with
        // IllegalDataAddress.
        return first + count > size ? QModbusPdu::IllegalDataAddress : QModbusPdu::ExceptionCode(0);
    }

    static QModbusPdu::ExceptionCode checkValues(int first, const QVector<quint16> &values)
    {
        // values[i] goes to address first + i, so a block write across the reserved addresses
        // fails unless those words are 0.
        for (int i = 0; i < values.size(); ++i)
            if (values[i] > holdingMax(first + i))
                return QModbusPdu::IllegalDataValue;
        return QModbusPdu::ExceptionCode(0);
    }

    // 0 when the request may go ahead. Requests too short to decode are
    // left to Qt's server, which answers them.
    QModbusPdu::ExceptionCode check(const QModbusPdu &request) const
    {
        const QByteArray d = request.data();
        // The upper limits are the Modbus quantities per request: 2000 bits, 125 registers read,
        // 123 written, 121 written in a read-write.
        const auto quantityOk = [](int count, int most) { return count >= 1 && count <= most; };
        switch (request.functionCode()) {
        case QModbusPdu::ReadCoils:
        case QModbusPdu::WriteSingleCoil:
        case QModbusPdu::WriteMultipleCoils:
            return QModbusPdu::IllegalDataAddress; // the map has no coils
        case QModbusPdu::ReadDiscreteInputs:
            if (d.size() != 4)
                break;
            if (!quantityOk(word(d, 2), 2000))
                return QModbusPdu::IllegalDataValue;
            return outside(word(d, 0), word(d, 2), ModbusLine::DiscreteCount);
        case QModbusPdu::ReadHoldingRegisters:
        case QModbusPdu::ReadInputRegisters:
            if (d.size() != 4)
                break;
            if (!quantityOk(word(d, 2), 125))
                return QModbusPdu::IllegalDataValue;
            return outside(word(d, 0), word(d, 2),
                request.functionCode() == QModbusPdu::ReadHoldingRegisters ? ModbusLine::HoldingCount
                                                                           : ModbusLine::InputCount);
        case QModbusPdu::WriteSingleRegister:
            if (d.size() != 4)
                break;
            if (word(d, 0) >= ModbusLine::HoldingCount)
                return QModbusPdu::IllegalDataAddress;
            return checkValues(word(d, 0), { word(d, 2) });
        case QModbusPdu::MaskWriteRegister: {
            if (d.size() != 6)
                break;
            const int address = word(d, 0);
            if (address >= ModbusLine::HoldingCount)
                return QModbusPdu::IllegalDataAddress;
            quint16 current = 0;
            data(QModbusDataUnit::HoldingRegisters, quint16(address), &current);
            const quint16 andMask = word(d, 2);
            const quint16 orMask = word(d, 4);
            // The mask is checked on the value it would leave: the mode register holding 1 with
            // and-mask 0 and or-mask 3 would become 3, above its maximum of 2, so it is refused
            // with IllegalDataValue.
            return checkValues(address, { quint16((current & andMask) | (orMask & ~andMask)) });
        }
        case QModbusPdu::WriteMultipleRegisters:
        case QModbusPdu::ReadWriteMultipleRegisters: {
            const bool both = request.functionCode() == QModbusPdu::ReadWriteMultipleRegisters;
            // The write half of a read-write request starts after the read address and count, at
            // byte 4.
            const int at = both ? 4 : 0;
            // Five bytes are the address, count and byte count ahead of the values.
            if (d.size() < at + 5)
                break;
            if (both) {
                // Only the read half is checked here; the write half goes through the same checks
                // as a multiple write below.
                if (!quantityOk(word(d, 2), 125))
                    return QModbusPdu::IllegalDataValue;
                if (outside(word(d, 0), word(d, 2), ModbusLine::HoldingCount))
                    return QModbusPdu::IllegalDataAddress;
            }
            const int first = word(d, at);
            const int count = word(d, at + 2);
            // The byte count and the length must both match the quantity: writing 3 registers
            // needs byte count 6 and, for a plain multiple write, 11 bytes of data.
            if (!quantityOk(count, both ? 121 : 123) || quint8(d[at + 4]) != 2 * count
                || d.size() != at + 5 + 2 * count)
                return QModbusPdu::IllegalDataValue;
            if (outside(first, count, ModbusLine::HoldingCount))
                return QModbusPdu::IllegalDataAddress;
            QVector<quint16> values;
            for (int i = 0; i < count; ++i)
                values << word(d, at + 5 + 2 * i);
            return checkValues(first, values);
        }
        default:
            break;
        }
        return QModbusPdu::ExceptionCode(0);
    }

    // Also the server's QObject parent, passed in the constructor.
    ModbusLine *line;
};

ModbusLine::ModbusLine(LineStation *lineStation, QObject *parent)
    : QObject(parent)
    , station(lineStation)
    , server(new LineModbusServer(this))
{
    QModbusDataUnitMap map;
    // Each table starts at address 0 with the sizes check() tests against.
    map.insert(QModbusDataUnit::HoldingRegisters, { QModbusDataUnit::HoldingRegisters, 0, HoldingCount });
    map.insert(QModbusDataUnit::InputRegisters, { QModbusDataUnit::InputRegisters, 0, InputCount });
    map.insert(QModbusDataUnit::DiscreteInputs, { QModbusDataUnit::DiscreteInputs, 0, DiscreteCount });
    server->setMap(map);
    server->installConnectionObserver(new PeerFilter(this));
    connect(server, &QModbusTcpServer::modbusClientDisconnected, this, [this] {
        // Clamped at 0, so a disconnect never drives the count below zero.
        clientCount = qMax(0, clientCount - 1);
        emit clientsChanged(clientCount);
    });
    // State and status changes rewrite the whole input and discrete tables; a pressure change
    // writes only its two registers.
    connect(station, &LineStation::stateChanged, this, &ModbusLine::updateInputs);
    connect(station, &LineStation::statusChanged, this, &ModbusLine::updateInputs);
    connect(station, &LineStation::pressureChanged, this, [this](double kPa) {
        server->setData(
            QModbusDataUnit(QModbusDataUnit::InputRegisters, PressureInput, floatWords(float(kPa))));
    });
    // Fills the tables once, so a PLC reading before any station signal sees the current state.
    updateInputs();
    aliveTimer.setInterval(1000);
    // alive is a quint16 and wraps from 65535 to 0; the timer starts only in listen(), so the
    // register stays still while not serving.
    connect(&aliveTimer, &QTimer::timeout, this,
        [this] { server->setData(QModbusDataUnit::InputRegisters, AliveInput, ++alive); });
}

ModbusLine::~ModbusLine()
{
    // The server is a child of this object and still exists here, so close() can disconnect it.
    close();
}

bool ModbusLine::listen(QString *error)
{
    const LineConfig &cfg = station->config();
    server->setConnectionParameter(QModbusDevice::NetworkPortParameter, cfg.modbusPort);
    server->setConnectionParameter(QModbusDevice::NetworkAddressParameter, cfg.modbusAddress);
    server->setServerAddress(cfg.modbusUnit);
    // Both the call's result and the state are tested, so a server left in any state other than
    // connected counts as a failure.
    if (!server->connectDevice() || server->state() != QModbusDevice::ConnectedState) {
        // Qt's server keeps only the text of the listening socket's error.
        const QString reason = server->errorString();
        QString hint;
        // The hint is chosen from the error text: "in use" points to another program, otherwise a
        // port below 1024 points to missing privileges, and anything else gets no hint.
        if (reason.contains(QLatin1String("in use")))
            hint = QStringLiteral("; another program serves it");
        else if (cfg.modbusPort < 1024)
            hint = QStringLiteral("; a port below 1024 needs CAP_NET_BIND_SERVICE when not run as root");
        const QString why = QStringLiteral("Modbus TCP: cannot serve %1 port %2 (%3)%4")
                                .arg(cfg.modbusAddress)
                                .arg(cfg.modbusPort)
                                .arg(reason, hint);
        qCWarning(lcLine).noquote() << why;
        if (error)
            *error = why;
        // Returns the server to the unconnected state so a later listen() can try again.
        server->disconnectDevice();
        return false;
    }
    qCInfo(lcLine).noquote() << "Modbus TCP serving" << cfg.modbusAddress << "port" << cfg.modbusPort
                             << "unit" << cfg.modbusUnit;
    aliveTimer.start();
    return true;
}

void ModbusLine::close()
{
    // Stopping the timer freezes alive while not serving; a second close() does nothing more.
    aliveTimer.stop();
    if (server->state() != QModbusDevice::UnconnectedState)
        server->disconnectDevice();
}

bool ModbusLine::isListening() const
{
    return server->state() == QModbusDevice::ConnectedState;
}

QString ModbusLine::serialFrom(const QVector<quint16> &registers)
{
    // Example: registers {0x4142, 0x4300, 0x0000} give bytes 41 42 43 00 00 00; the trailing NULs
    // are chopped, leaving "ABC".
    QByteArray bytes;
    for (const quint16 r : registers)
        bytes.append(char(r >> 8)).append(char(r & 0xFF));
    // Only trailing NULs go, so an odd-length serial loses its padding byte while a NUL in the
    // middle stays.
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    // Latin-1 keeps every byte as one character: a NUL inside or a byte above
    // 0x7E reaches the start's check as it came.
    return QString::fromLatin1(bytes.constData(), bytes.size());
}

QVector<quint16> ModbusLine::floatWords(float value)
{
    quint32 bits = 0;
    // memcpy takes the float's raw bits without a type-punning cast.
    std::memcpy(&bits, &value, sizeof bits);
    if (std::isnan(value))
        bits = 0x7FC00000u; // one quiet NaN, whatever the computation left
    return wordsOf(bits);
}

QVector<quint16> ModbusLine::wordsOf(quint32 value)
{
    // Example: 0x00010002 gives {0x0001, 0x0002}, the high word at the lower address.
    return { quint16(value >> 16), quint16(value & 0xFFFF) };
}

// A program of 0 is ignored, so clearing the register selects nothing.
void ModbusLine::onProgramWritten(quint16 program)
{
    // Taken now when the bench is idle, so the screen shows the template;
    // otherwise at the next start.
    if (program != 0)
        station->selectProgram(program);
}

void ModbusLine::onCommand()
{
    // The whole holding table is copied at once, so command, program, mode and serial all come
    // from the same stored state.
    QModbusDataUnit holding(QModbusDataUnit::HoldingRegisters, 0, HoldingCount);
    server->data(&holding);
    switch (holding.value(CommandRegister)) {
    case StartCommand: {
        // mid(10, 16) takes registers 10 to 25, the serial field of 32 characters.
        const QString serial = serialFrom(holding.values().mid(SerialRegister, SerialRegisters));
        // The serial registers are zeroed only when the station accepts the start; a refused start
        // leaves them as written.
        if (station->start(holding.value(ProgramRegister), holding.value(ModeRegister), serial)
            == LineStation::ErrorNone)
            // A missed serial write never files the next part under this one.
            server->setData(QModbusDataUnit(
                QModbusDataUnit::HoldingRegisters, SerialRegister, QVector<quint16>(SerialRegisters, 0)));
        break;
    }
    case StopCommand:
        station->stop();
        break;
    case AcknowledgeCommand:
        station->acknowledge();
        break;
    // Any other value, NoCommand included, does nothing but is still cleared below.
    default:
        break;
    }
    // The command register reads 0 after every handled write to it, whatever the command or its
    // outcome.
    server->setData(QModbusDataUnit::HoldingRegisters, CommandRegister, 0);
}

void ModbusLine::updateInputs()
{
    const LineStation::State state = station->state();
    const int verdict = station->verdict();
    // All twelve input registers are built here and written in one setData call.
    QVector<quint16> inputs(InputCount, 0);
    inputs[StateInput] = quint16(state);
    inputs[VerdictInput] = quint16(verdict);
    const auto put = [&inputs](int at, const QVector<quint16> &words) {
        inputs[at] = words[0];
        inputs[at + 1] = words[1];
    };
    put(PressureLeakInput, floatWords(float(station->pressureLeakRate())));
    put(VacuumLeakInput, floatWords(float(station->vacuumLeakRate())));
    put(PressureInput, floatWords(float(station->currentPressure())));
    put(RunsInput, wordsOf(station->finishedRuns()));
    // The current alive value is written back, so a refresh never resets the counter.
    inputs[AliveInput] = alive;
    inputs[ErrorInput] = quint16(station->lastError());
    server->setData(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, inputs));

    // Ready means a start is taken: also after a refusal.
    const QVector<quint16> bits { quint16(state == LineStation::Ready || state == LineStation::Error),
        quint16(state == LineStation::Busy), quint16(state == LineStation::Done),
        quint16(verdict == LineStation::Pass),
        quint16(verdict == LineStation::PressureFail || verdict == LineStation::VacuumFail
            || verdict == LineStation::Timeout) };
    // Five bits at addresses 0 to 4: ready, busy, done, pass, fail; only a pressure, vacuum or
    // timeout verdict sets fail, so any other verdict but Pass leaves both pass and fail at 0.
    server->setData(QModbusDataUnit(QModbusDataUnit::DiscreteInputs, 0, bits));
}
