/*
 * Runs the tester binary in its --serve mode the way a line cell does, checked from outside. A
 * copy of the program sits in a temporary home beside its own config.ini and template, with
 * kvr-sim on a pseudo-terminal, a mosquitto broker, a Modbus TCP PLC client and a plant
 * subscriber. init() must prepare the broker and a free Modbus port before it writes the config,
 * because the config names both, and it then starts the simulator and reads its port. Each test
 * starts service processes with startServe(), drives them through the PLC registers and watches
 * the broker topics, the local outbox table and the exit codes.
 */
#include "childprocess.h"
#include "modbusplc.h"
#include "mosquittobroker.h"
#include "resultoutbox.h"
#include "resultstore.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

using namespace ModbusPlc;

namespace
{
// Upper bound in milliseconds for polls that wait on the service: PLC connect, state changes and
// broker delivery.
constexpr int Wait = 30000;
const QString Prefix = QStringLiteral("kvr/serve-1");

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}
} // namespace

// tester --serve as a cell runs it: a copy of the program with its own
// config.ini switching on the Modbus server and the broker, no display, kvr-sim
// on a pseudo-terminal, a PLC over Modbus TCP and the plant's subscriber.
class ServeTest : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    // Folder holding the copied program, its config.ini, templates/ and results.sqlite.
    QString programDir;
    QString program;
    // The simulator child. It is rebuilt in each init() and dropped in cleanup().
    std::unique_ptr<Child> sim;
    // The simulator's port name, read from the first line it prints and passed to the service in
    // KVR_EXTRA_PORTS.
    QString simPort;
    std::unique_ptr<MosquittoBroker> broker;
    // Chosen fresh by freePort() in each init(), before writeConfig() puts it into [line].
    int modbusPort = 0;

    QString path(const QString &name) const { return home.filePath(name); }

    // Points at the same results.sqlite that config.ini names with file=results.sqlite, so the
    // test reads the service's own outbox.
    StoreSettings store() const
    {
        StoreSettings s;
        s.sqlitePath = QDir(programDir).filePath(QStringLiteral("results.sqlite"));
        return s;
    }
    // Opens a separate store on each call. It returns -1 if the open fails, so a comparison with 0
    // or 1 fails instead of passing by chance.
    qint64 outboxRows() const
    {
        ResultStore local;
        return local.open(store(), nullptr) ? ResultOutbox::count(local.database()) : -1;
    }

    // With lineOn false, only the units and results groups are written. The last test uses that
    // config to expect exit code 64.
    void writeConfig(bool lineOn)
    {
        QByteArray ini = "[DefaultUnits]\nunits=kPa, psi\ncurrent-unit=kPa\n\n"
                         "[results]\nrequireSerial=false\nfile=results.sqlite\n";
        if (lineOn)
            ini += QStringLiteral("\n[line]\nmodbusPort=%1\nprogram1=Quick\n\n"
                                  "[mqtt]\nhost=127.0.0.1\nport=%2\ntopicPrefix=%3\nclientId=kvr-serve-1\n")
                       .arg(modbusPort)
                       .arg(broker->port())
                       .arg(Prefix)
                       .toUtf8();
        QVERIFY(writeFile(QDir(programDir).filePath(QStringLiteral("config.ini")), ini));
    }

    void startServe(Child &tester)
    {
        // Starts from the real environment and removes every display setting, so the service must
        // run headless.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A line computer may have no display at all.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // HOME and the XDG folders point into the temporary home, so no user settings on the host
        // reach the service.
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("KVR_EXTRA_PORTS"), simPort);
        tester.process.setProcessEnvironment(env);
        tester.process.start(program, { QStringLiteral("--serve") });
        // This only confirms that the process launched. Callers still poll with connectPlc() until
        // the Modbus server listens.
        QVERIFY(tester.process.waitForStarted());
    }

    // The PLC's view once the service has found the instrument.
    bool waitForState(Plc &plc, int state, int ms = Wait)
    {
        // Polls the PLC state input every 50 ms until it equals state or ms has passed.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            if (plc.input(ModbusLine::StateInput) == state)
                return true;
            QTest::qWait(50);
        }
        return false;
    }
    bool connectPlc(Plc &plc)
    {
        // Retries every 100 ms, since the service opens its Modbus port some time after it starts.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < Wait) {
            if (plc.connect())
                return true;
            QTest::qWait(100);
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        // Without mosquitto the whole case is skipped, not failed.
        if (!MosquittoBroker::available())
            QSKIP("needs Debian's mosquitto broker and clients");
        QVERIFY(home.isValid());
        // The program reads config.ini and templates/ beside itself: a copy of its own.
        programDir = path(QStringLiteral("program"));
        program = QDir(programDir).filePath(QStringLiteral("tester"));
        QVERIFY(QDir().mkpath(programDir + QStringLiteral("/templates")));
        // TESTER_BINARY and KVR_SIM_BINARY are paths supplied by the build.
        QVERIFY(QFile::copy(QStringLiteral(TESTER_BINARY), program));
        // The template file name matches program1=Quick in [line], and its fixtureName is the
        // "fixture" value checked in the delivered result.
        QVERIFY(writeFile(programDir + QStringLiteral("/templates/Quick.tp"),
            R"(<?xml version="1.0" encoding="UTF-8"?>
<Kelvane version="1.0">
    <Information>
        <Member property="fixtureName">Quick</Member>
    </Information>
    <Parameter>
        <Item property="airPressure">30</Item>
        <Item property="pressureHoldTime">1</Item>
        <Item property="pressureReference">27</Item>
        <Item property="airVacuum">-30</Item>
        <Item property="vacuumHoldTime">1</Item>
        <Item property="vacuumReference">-27</Item>
    </Parameter>
</Kelvane>
)"));
    }

    void init()
    {
        // Removing the database gives each test an empty outbox.
        QFile::remove(QDir(programDir).filePath(QStringLiteral("results.sqlite")));
        // Each test gets its own broker folder, named after the running test function. The broker
        // is only built here, and each test decides when to start it.
        broker = std::make_unique<MosquittoBroker>(
            path(QStringLiteral("broker-%1").arg(QTest::currentTestFunction())));
        modbusPort = freePort();
        // Must come after the broker and modbusPort are set, since the config names both.
        writeConfig(true);
        sim = std::make_unique<Child>();
        sim->process.start(QStringLiteral(KVR_SIM_BINARY),
            { QStringLiteral("--stable-link"), QStringLiteral("--pump-seconds"), QStringLiteral("0.5") });
        QVERIFY(sim->process.waitForStarted());
        // Waits up to 5 s for the simulator's first full line, which holds the port name.
        QTRY_VERIFY_WITH_TIMEOUT(sim->out.contains('\n'), 5000);
        simPort = QString::fromLocal8Bit(sim->out.left(sim->out.indexOf('\n')).trimmed());
        QVERIFY(!simPort.isEmpty());
    }

    void cleanup()
    {
        // Drops the simulator and broker so the next init() builds fresh ones.
        sim.reset();
        broker.reset();
    }

    // A run started over Modbus while the broker is down waits in the
    // outbox across the end of the service; started again with the broker
    // up, the service sends it, and the outbox empties.
    void restart_withResultInOutbox_deliversIt()
    {
        // Declared outside the inner block so the result id outlives the first service process.
        QUuid id;
        {
            // The first service runs inside this block, so its Child is gone before the second one
            // starts, and the broker stays stopped the whole time.
            Child serve;
            startServe(serve);
            Plc plc(modbusPort);
            QVERIFY2(connectPlc(plc), qPrintable(serve.why()));
            QVERIFY2(waitForState(plc, 0), qPrintable(serve.why()));
            // A zero return from plc.write is what each PLC write here must give.
            QCOMPARE(plc.write(0, startWrite(1, 1, "SRV-0001")), 0);
            QVERIFY2(waitForState(plc, 2), qPrintable(serve.why()));
            QCOMPARE(plc.input(ModbusLine::VerdictInput), 1);
            QCOMPARE(plc.write(ModbusLine::CommandRegister, { ModbusLine::AcknowledgeCommand }), 0);
            // The broker is down, so the finished, acknowledged run must sit as one outbox row.
            QCOMPARE(outboxRows(), 1);
            ResultStore local;
            QVERIFY(local.open(store(), nullptr));
            const QList<ResultOutbox::Entry> waiting = ResultOutbox::entries(local.database(), 0, 10);
            QCOMPARE(waiting.size(), 1);
            id = waiting.first().resultId;

            // The service is expected to end with a normal exit and code 0 even while a result is
            // still undelivered.
            serve.terminate();
            QVERIFY(serve.waitForEnd(10000));
            QVERIFY2(serve.process.exitStatus() == QProcess::NormalExit && serve.process.exitCode() == 0,
                qPrintable(serve.why()));
        }
        // The row must survive the end of the process.
        QCOMPARE(outboxRows(), 1);

        QVERIFY(broker->start());
        Subscriber plant(broker->port(), Prefix + QStringLiteral("/#"), QStringLiteral("plant-serve"));
        QVERIFY(plant.started());
        // Confirms the subscription is live before the service starts, so its first publish cannot
        // be missed.
        QVERIFY(plant.subscribed(broker->port(), Prefix + QStringLiteral("/probe")));
        Child serve;
        startServe(serve);
        QTRY_VERIFY2_WITH_TIMEOUT(plant.resultIds().contains(id), qPrintable(serve.why()), Wait);
        // Exactly one copy of the id: the result is delivered once, not again on retry.
        QCOMPARE(plant.resultIds().count(id), 1);
        QTRY_COMPARE_WITH_TIMEOUT(outboxRows(), 0, 5000);
        // The payload must carry the serial written over Modbus and the fixture name from the
        // template.
        const QJsonObject result = plant.messages(QStringLiteral("/result")).first().payload;
        QCOMPARE(result.value(QStringLiteral("serial")).toString(), QStringLiteral("SRV-0001"));
        QCOMPARE(result.value(QStringLiteral("fixture")).toString(), QStringLiteral("Quick"));

        // A clean end says "offline" itself.
        serve.terminate();
        QVERIFY(serve.waitForEnd(10000));
        QCOMPARE(serve.process.exitCode(), 0);
        // The last state message, not the first, must be "offline", because earlier state messages
        // arrive on the same topic.
        QTRY_VERIFY(!plant.messages(QStringLiteral("/state")).isEmpty());
        QTRY_COMPARE(
            plant.messages(QStringLiteral("/state")).last().payload.value(QStringLiteral("state")).toString(),
            QStringLiteral("offline"));
    }

    // One process serves a port: a second service on it says so and ends
    // with 3, serving nothing: the first keeps its PLC and its broker
    // connection undisturbed. With nothing switched on, 64.
    void secondServe_samePort_exitsThreeServingNothing()
    {
        // Here the broker runs from the start, so the first service connects and publishes its
        // state.
        QVERIFY(broker->start());
        Subscriber plant(broker->port(), Prefix + QStringLiteral("/state"), QStringLiteral("plant-second"));
        QVERIFY(plant.started());
        Child first;
        startServe(first);
        Plc plc(modbusPort);
        QVERIFY2(connectPlc(plc), qPrintable(first.why()));
        QVERIFY2(waitForState(plc, 0), qPrintable(first.why()));
        // Waits for the service's own "broker connected" line on stderr before counting state
        // messages.
        QTRY_VERIFY_WITH_TIMEOUT(first.err.contains("broker connected"), Wait);
        // Lets any state messages still in flight arrive, so statesBefore is final.
        QTest::qWait(500);
        const int statesBefore = plant.messages(QStringLiteral("/state")).size();
        QVERIFY(statesBefore > 0);

        Child second;
        // Same config as the first service: same Modbus port and same clientId.
        startServe(second);
        QVERIFY(second.waitForEnd(10000));
        QVERIFY2(second.process.exitStatus() == QProcess::NormalExit && second.process.exitCode() == 3,
            qPrintable(second.why()));
        // The error output must name Modbus and the port number that was taken.
        QVERIFY2(second.err.contains("Modbus") && second.err.contains(QByteArray::number(modbusPort)),
            qPrintable(second.why()));
        // A second client under the same id would have taken the first one's
        // broker session over; the first would have connected again and said
        // its state once more.
        QTest::qWait(2500);
        // The first service's stderr must not contain "connection to", and no extra state message
        // may appear.
        QVERIFY2(!first.err.contains("connection to"), qPrintable(first.why()));
        QCOMPARE(plant.messages(QStringLiteral("/state")).size(), statesBefore);
        // The PLC still reads state 0 from the first service.
        QCOMPARE(plc.input(ModbusLine::StateInput), 0);
        first.terminate();
        QVERIFY(first.waitForEnd(10000));
        QCOMPARE(first.process.exitCode(), 0);

        // Rewrites config.ini without [line] and [mqtt], so the service has nothing to serve.
        writeConfig(false);
        Child idle;
        startServe(idle);
        QVERIFY(idle.waitForEnd(10000));
        QVERIFY2(
            idle.process.exitCode() == 64 && idle.err.contains("nothing to serve"), qPrintable(idle.why()));
    }
};

QTEST_GUILESS_MAIN(ServeTest)
#include "servetest.moc"
