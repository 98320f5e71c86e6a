#include "benchsession.h"
#include "ccontroller.h"
#include "cfixture.h"
#include "lineservices.h"
#include "linestation.h"
#include "modbusline.h"
#include "modbusplc.h"
#include "mosquittobroker.h"
#include "mqttpublisher.h"
#include "resultoutbox.h"
#include "resultstore.h"
#include "simulatedinstrument.h"
#include "telvo.h"
#include "templatefile.h"

#include <QLoggingCategory>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace ModbusPlc;

namespace
{
constexpr int Wait = 15000;
const QString Prefix = QStringLiteral("kvr/cell-4");

QList<QUuid> firstOfEach(const QList<QUuid> &ids)
{
    QList<QUuid> unique;
    QSet<QUuid> seen;
    for (const QUuid &id : ids)
        if (!seen.contains(id)) {
            seen.insert(id);
            unique << id;
        }
    return unique;
}

// A production cell around one bench, in one process: config.ini with the
// Modbus server and the broker switched on, a template with one-second holds
// beside it, the simulated instrument, the bench session with its line
// services as the window or `tester --serve` make them, a mosquitto broker of
// its own, the PLC, and the plant's subscriber with a persistent session.
struct Cell {
    QTemporaryDir dir;
    MosquittoBroker broker { dir.filePath(QStringLiteral("broker")) };
    std::unique_ptr<SimulatedInstrument> sim;
    std::unique_ptr<BenchSession> session;
    std::unique_ptr<LineServices> services;
    std::unique_ptr<Plc> plc;
    std::unique_ptr<Subscriber> subscriber;
    int modbusPort = freePort();

    QString configPath() const { return dir.filePath(QStringLiteral("config.ini")); }

    bool writeConfig()
    {
        TemplateContent part;
        part.fixtureName = QStringLiteral("Cover C7");
        part.params.pressureTarget = 30;
        part.params.pressureMin = 27;
        part.params.pressureHoldTime = 1;
        part.params.vacuumTarget = -30;
        part.params.vacuumMin = -27;
        part.params.vacuumHoldTime = 1;
        QFile ini(configPath());
        return QDir().mkpath(dir.filePath(QStringLiteral("templates")))
            && TemplateFile::write(dir.filePath(QStringLiteral("templates/cover.tp")), part)
            && ini.open(QIODevice::WriteOnly)
            && ini.write(
                   QStringLiteral("[results]\nfile=results.sqlite\n\n"
                                  "[line]\nmodbusPort=%1\nprogram1=Cover C7\n\n"
                                  "[mqtt]\nhost=127.0.0.1\nport=%2\ntopicPrefix=%3\nclientId=kvr-cell-4\n")
                       .arg(modbusPort)
                       .arg(broker.port())
                       .arg(Prefix)
                       .toUtf8())
            > 0;
    }

    // The broker and the subscriber first, then the bench with its instrument.
    void bringUp(double leakRate)
    {
        QVERIFY(dir.isValid());
        QVERIFY(writeConfig());
        QVERIFY(broker.start());
        subscriber = std::make_unique<Subscriber>(
            broker.port(), Prefix + QStringLiteral("/#"), QStringLiteral("plant-collector"));
        QVERIFY(subscriber->started());
        QVERIFY(subscriber->subscribed(broker.port(), Prefix + QStringLiteral("/probe")));

        SimOptions options;
        options.leakRate = leakRate;
        options.pumpSeconds = 0.3;
        options.pressureRate = 50;
        sim = std::make_unique<SimulatedInstrument>(options);
        QVERIFY2(sim->start(), qPrintable(sim->errorString()));
        session = std::make_unique<BenchSession>();
        session->setStoreSettings(StoreSettings::fromConfig(configPath()));
        QVERIFY(session->storeSettings().outbox);
        BenchSession *s = session.get();
        QObject::connect(s->serialWorker(), &Telvo::notice, s,
            [s](int code, const QString &text) { s->takeNotice(code, text); });
        QObject::connect(s->fixture(), &CFixture::notice, s,
            [s](int code, const QString &text) { s->takeNotice(code, text); });
        services = std::make_unique<LineServices>(s, configPath());
        QStringList problems;
        QVERIFY2(services->start(&problems), qPrintable(problems.join(QLatin1Char('\n'))));
        QVERIFY(services->modbus() && services->mqtt());
        plc = std::make_unique<Plc>(modbusPort);
        QVERIFY(plc->connect());
        s->serialWorker()->start(sim->portName());
        QTRY_COMPARE_WITH_TIMEOUT(services->station()->state(), LineStation::Ready, Wait);
        QTRY_VERIFY_WITH_TIMEOUT(services->mqtt()->isConnected(), Wait);
    }

    ~Cell()
    {
        plc.reset();
        services.reset();
        if (session) {
            session->shutDown();
            session->releaseRecorder();
        }
        session.reset();
        sim.reset();
        subscriber.reset();
    }

    // One part as the PLC runs it: start with the program and serial, poll the
    // state until done, read the verdict. The state register's value at the
    // end; the inputs read then in `in`.
    int runPart(const QByteArray &serial, int mode, QVector<quint16> *in)
    {
        if (plc->write(0, startWrite(1, mode, serial)) != 0)
            return -1;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < Wait) {
            *in = plc->inputs();
            const int state = in->value(ModbusLine::StateInput, -1);
            if (state != LineStation::Busy)
                return state;
            QTest::qWait(10);
        }
        return LineStation::Busy;
    }

    qint64 storedRows() const
    {
        ResultStore store;
        return store.open(session->storeSettings(), nullptr) ? store.totals(ResultFilter()).count : -1;
    }
    qint64 outboxRows() const
    {
        ResultStore store;
        return store.open(session->storeSettings(), nullptr) ? ResultOutbox::count(store.database()) : -1;
    }
    QJsonObject resultMessage(const QUuid &id) const
    {
        for (const Subscriber::Message &m : subscriber->messages(QStringLiteral("/result")))
            if (QUuid(m.payload.value(QStringLiteral("resultId")).toString()) == id)
                return m.payload;
        return {};
    }
};
} // namespace

// The bench in a production cell, end to end: the PLC drives it over Modbus
// TCP through the line services the window and the service make, and every
// result reaches the plant's broker, also across a broker that dies.
class LineCyclesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!MosquittoBroker::available())
            QSKIP("needs Debian's mosquitto broker and clients");
        // 200 runs of frames would bury the figures at the end.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    }
    void init() { CController::setTimingForTest({ 100, 20000, 20 }); }
    void cleanup() { CController::setTimingForTest({}); }

    // Start, done, verdict, acknowledge for a sound part and a leaking one:
    // the PLC reads the verdict's code and its bit, and the plant gets the
    // same verdict with the part's serial and the state the PLC saw.
    void part_verdictReachesPlcAndPlant_data()
    {
        QTest::addColumn<double>("leak");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("verdict");
        QTest::newRow("pass") << 0.0 << int(LineStation::Pass) << QStringLiteral("Test pass");
        // 200 kPa/s from 30 kPa: below 27 kPa within the (shortened) one-second hold.
        QTest::newRow("leak") << 200.0 << int(LineStation::PressureFail) << QStringLiteral("Pressure fail");
    }
    void part_verdictReachesPlcAndPlant()
    {
        QFETCH(double, leak);
        QFETCH(int, code);
        QFETCH(QString, verdict);
        Cell cell;
        cell.bringUp(leak);
        if (QTest::currentTestFailed())
            return;
        QVector<quint16> in;
        QCOMPARE(cell.runPart("SN-A-0001", 0, &in), int(LineStation::Done));
        QCOMPARE(int(in[ModbusLine::VerdictInput]), code);
        QCOMPARE(in[ModbusLine::ErrorInput], quint16(0));
        const bool pass = code == LineStation::Pass;
        QCOMPARE(cell.plc->discrete(), (QVector<quint16> { 0, 0, 1, pass, !pass }));
        const QUuid id = cell.session->lastResult().id;
        QTRY_VERIFY_WITH_TIMEOUT(!cell.resultMessage(id).isEmpty(), Wait);
        const QJsonObject result = cell.resultMessage(id);
        QCOMPARE(result.value(QStringLiteral("verdict")).toString(), verdict);
        QCOMPARE(result.value(QStringLiteral("serial")).toString(), QStringLiteral("SN-A-0001"));
        QCOMPARE(result.value(QStringLiteral("fixture")).toString(), QStringLiteral("Cover C7"));
        QCOMPARE(result.value(QStringLiteral("mode")).toString(), QStringLiteral("combined"));
        // The pressure of this run went out while it ran.
        bool sampled = false;
        for (const Subscriber::Message &m : cell.subscriber->messages(QStringLiteral("/pressure")))
            sampled |= QUuid(m.payload.value(QStringLiteral("resultId")).toString()) == id;
        QVERIFY(sampled);

        QCOMPARE(cell.plc->write(ModbusLine::CommandRegister, { ModbusLine::AcknowledgeCommand }), 0);
        QCOMPARE(cell.plc->input(ModbusLine::StateInput), int(LineStation::Ready));
        // The plant saw the bench go busy, wait with the result, and take the next part.
        QStringList states;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                states.clear();
                for (const Subscriber::Message &m : cell.subscriber->messages(QStringLiteral("/state")))
                    states << m.payload.value(QStringLiteral("state")).toString();
                return states.endsWith(QStringLiteral("ready"));
            }(),
            Wait);
        const int busy = states.lastIndexOf(QStringLiteral("busy"));
        QVERIFY2(busy >= 0 && states.mid(busy) == (QStringList { "busy", "done", "ready" }),
            qPrintable(states.join(QLatin1Char(' '))));
        QTRY_COMPARE(cell.outboxRows(), 0);
    }

    // 200 parts through Modbus with the broker killed outright for a stretch
    // of them and started again: every run has its row, every result reaches
    // the plant once at least, in the order of the runs, with its part's
    // serial, and the outbox is empty at the end.
    void cycles_brokerKilledForAStretch_everyResultArrives()
    {
        const int cycles = 200, killAt = 60, restartAt = 100;
        Cell cell;
        cell.bringUp(0.0);
        if (QTest::currentTestFailed())
            return;
        QSignalSpy recorded(cell.session.get(), &BenchSession::resultRecorded);
        QVERIFY(recorded.isValid());
        QList<QUuid> ids;
        QElapsedTimer clock;
        clock.start();
        qint64 heldMost = 0;
        for (int n = 0; n < cycles; ++n) {
            if (n == killAt) {
                // Killed once the plant has what was sent so far: a broker
                // killed outright keeps only its last autosave (every
                // second), and the subscriber's session is older than that.
                QTRY_COMPARE_WITH_TIMEOUT(firstOfEach(cell.subscriber->resultIds()).size(), n, Wait);
                QTest::qWait(1500);
                cell.broker.kill();
                QTRY_VERIFY_WITH_TIMEOUT(!cell.services->mqtt()->isConnected(), Wait);
            }
            if (n == restartAt) {
                QTRY_COMPARE_WITH_TIMEOUT(recorded.count(), n, Wait);
                heldMost = cell.outboxRows();
                QVERIFY(cell.broker.start());
            }
            const QByteArray serial = "CYC-" + QByteArray::number(n).rightJustified(4, '0');
            QVector<quint16> in;
            const int state = cell.runPart(serial, 1, &in);
            QVERIFY2(state == LineStation::Done,
                qPrintable(QStringLiteral("part %1: state %2").arg(n).arg(state)));
            QCOMPARE(int(in[ModbusLine::VerdictInput]), int(LineStation::Pass));
            QCOMPARE(
                (quint32(in[ModbusLine::RunsInput]) << 16) | in[ModbusLine::RunsInput + 1], quint32(n + 1));
            ids << cell.session->lastResult().id;
            QCOMPARE(cell.plc->write(ModbusLine::CommandRegister, { ModbusLine::AcknowledgeCommand }), 0);
            QCOMPARE(cell.plc->input(ModbusLine::StateInput), int(LineStation::Ready));
        }
        const qint64 cyclesMs = clock.elapsed();
        // Every run done while the broker was away waited in the outbox.
        QCOMPARE(heldMost, qint64(restartAt - killAt));

        QTRY_COMPARE_WITH_TIMEOUT(firstOfEach(cell.subscriber->resultIds()).size(), cycles, 45000);
        QCOMPARE(firstOfEach(cell.subscriber->resultIds()), ids);
        QCOMPARE(QSet<QUuid>(ids.begin(), ids.end()).size(), cycles);
        for (int n = 0; n < cycles; ++n) {
            const QString serial = cell.resultMessage(ids[n]).value(QStringLiteral("serial")).toString();
            QCOMPARE(serial, QStringLiteral("CYC-%1").arg(n, 4, 10, QLatin1Char('0')));
        }
        QCOMPARE(recorded.count(), cycles);
        QCOMPARE(cell.storedRows(), qint64(cycles));
        QTRY_COMPARE(cell.outboxRows(), 0);
        qInfo().noquote() << QStringLiteral("%1 parts in %2 s; %3 results held while the broker was down; "
                                            "copies received twice: %4")
                                 .arg(cycles)
                                 .arg(cyclesMs / 1000.0, 0, 'f', 1)
                                 .arg(heldMost)
                                 .arg(cell.subscriber->resultIds().size() - cycles);
    }
};

QTEST_GUILESS_MAIN(LineCyclesTest)
#include "linecyclestest.moc"
