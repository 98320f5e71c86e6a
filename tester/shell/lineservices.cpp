/*
 * Runs a bench's links to the production line. A LineStation sits over the session; on it runs an
 * optional Modbus TCP server, and beside it an optional MQTT publisher that is fed by the
 * station's states, the session's samples and its stored results. The constructor only notes from
 * config which services are wanted. start builds the services and stop tears them down, with the
 * station deleted last. announce sends the summary from statusText through statusChanged whenever
 * a client count or the broker link changes.
 */
#include "lineservices.h"

#include "benchsession.h"
#include "lineconfig.h"
#include "linestation.h"
#include "modbusline.h"
#include "mqttpublisher.h"
#include "mqttsettings.h"

#include <QDebug>

// Reads only whether each service is wanted, and the Modbus port for statusText. start reads the
// line config again so that its problems can reach the caller. Without a session, MQTT is judged
// with an empty bench name.
LineServices::LineServices(BenchSession *session, const QString &configPath, QObject *parent)
    : QObject(parent)
    , session(session)
    , config(configPath)
{
    const LineConfig line = LineConfig::fromFile(config);
    modbusWanted = line.modbusEnabled();
    modbusPort = line.modbusPort;
    mqttWanted = MqttSettings::fromConfig(config, session ? session->benchName() : QString()).enabled();
}

LineServices::~LineServices()
{
    stop();
}

// Returns true and does nothing when there is no session or the services are already running. The
// LineStation is built even if Modbus fails. With allOrNothing, a Modbus failure also skips MQTT,
// and the result is false.
bool LineServices::start(QStringList *problems, bool allOrNothing)
{
    if (!session || lineStation)
        return true;
    QStringList configProblems;
    const LineConfig line = LineConfig::fromFile(config, &configProblems);
    for (const QString &problem : configProblems)
        qWarning().noquote() << "line:" << problem;
    if (problems)
        *problems << configProblems;
    bool allStarted = true;
    lineStation = new LineStation(session, line, this);
    if (modbusWanted) {
        modbusServer = new ModbusLine(lineStation, this);
        QString error;
        if (!modbusServer->listen(&error)) {
            qWarning().noquote() << "Modbus TCP server not started:" << error;
            if (problems)
                *problems << tr("Modbus TCP server not started: %1").arg(error);
            delete modbusServer;
            modbusServer = nullptr;
            allStarted = false;
        } else {
            // Keeps the PLC count that statusText shows and announces each change.
            connect(modbusServer, &ModbusLine::clientsChanged, this, [this](int count) {
                modbusClients = count;
                announce();
            });
        }
    }
    if (mqttWanted && (allStarted || !allOrNothing)) {
        const MqttSettings settings = MqttSettings::fromConfig(config, session->benchName());
        publisher = new MqttPublisher(settings, session->storeSettings(), this);
        connect(publisher, &MqttPublisher::connectionChanged, this, [this](bool connected, const QString &) {
            brokerUp = connected;
            announce();
        });
        // The plant sees the fixed list of states: an error of the line shows
        // as ready there, and a change the plant cannot see is not sent again.
        const auto publishState = [this](LineStation::State state, const QString &fixture) {
            const QString name = LineStation::stateName(state);
            if (name == publishedState && fixture == publishedFixture)
                return;
            publishedState = name;
            publishedFixture = fixture;
            publisher->setState(name, fixture);
        };
        // With the publisher as the connection's context, the state link goes away when stop
        // deletes the publisher.
        connect(lineStation, &LineStation::stateChanged, publisher, publishState);
        // Publishes the station's current state at once, since no stateChanged may follow for a
        // while.
        publishState(lineStation->state(), lineStation->fixtureName());
        connect(session, &BenchSession::sampleTaken, publisher, &MqttPublisher::publishSample);
        // Each stored result has its row in the outbox by now; results an
        // earlier run left there go first.
        connect(session, &BenchSession::resultRecorded, publisher, &MqttPublisher::drainOutbox);
        // Drains at start so that rows an earlier run left in the outbox are sent before new ones.
        publisher->drainOutbox();
    }
    announce();
    return allStarted;
}

// The publisher and the server are closed before they are deleted, and the station goes last
// because the server was built on it. Calling stop a second time does nothing more, and the
// destructor relies on that.
void LineServices::stop()
{
    if (publisher) {
        publisher->close();
        delete publisher;
        publisher = nullptr;
    }
    if (modbusServer) {
        modbusServer->close();
        delete modbusServer;
        modbusServer = nullptr;
    }
    delete lineStation;
    lineStation = nullptr;
}

// A wanted but failed Modbus server shows as "off". For example, port 1502 with two PLCs and a
// live broker gives "Modbus :1502, PLCs connected: 2 · broker connected".
QString LineServices::statusText() const
{
    QStringList parts;
    if (modbusServer)
        parts << tr("Modbus :%1, PLCs connected: %2").arg(modbusPort).arg(modbusClients);
    else if (modbusWanted)
        parts << tr("Modbus off (see the log)");
    if (publisher)
        parts << (brokerUp ? tr("broker connected") : tr("broker not connected"));
    return parts.join(QStringLiteral(" · "));
}

void LineServices::announce()
{
    emit statusChanged(statusText());
}
