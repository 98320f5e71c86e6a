#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class BenchSession;
class LineStation;
class ModbusLine;
class MqttPublisher;

// The line interfaces of one bench, as config.ini switches them on: the line
// station over the bench session, the Modbus TCP server for the cell's PLC
// ([line] modbusPort) and the MQTT publisher towards the plant ([mqtt] host).
// The window and `tester --serve` both serve through it.
class LineServices : public QObject
{
    Q_OBJECT
public:
    LineServices(BenchSession *session, const QString &configPath, QObject *parent = nullptr);
    ~LineServices() override;

    // Whether config.ini switches on any interface.
    bool anyConfigured() const { return modbusWanted || mqttWanted; }
    // Starts what is configured. What could not be started (the Modbus port
    // taken by another program, say) is in problems, one line each; the rest
    // serves, unless allOrNothing: then nothing after it starts (a second
    // service on a bench's port must not connect to the broker as the bench
    // either). False when something configured could not start.
    bool start(QStringList *problems, bool allOrNothing = false);
    // Publishes "offline", closes the server and ends the publisher's thread.
    void stop();

    LineStation *station() const { return lineStation; }
    ModbusLine *modbus() const { return modbusServer; }
    MqttPublisher *mqtt() const { return publisher; }

    // One line for the window's status bar: "Modbus :502, PLCs connected: 1 · broker
    // connected"; empty when nothing is on.
    QString statusText() const;

signals:
    void statusChanged(const QString &text);

private:
    void announce();

    QPointer<BenchSession> session;
    QString config;
    bool modbusWanted = false;
    bool mqttWanted = false;
    int modbusPort = 0;
    LineStation *lineStation = nullptr;
    ModbusLine *modbusServer = nullptr;
    MqttPublisher *publisher = nullptr;
    int modbusClients = 0;
    QString publishedState;
    QString publishedFixture;
    bool brokerUp = false;
};
