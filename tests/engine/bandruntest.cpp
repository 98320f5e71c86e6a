// The learned band against the simulated instrument: passing runs learn it,
// a slow fill, a leak late in the hold and a creeping pressure are noted,
// fresh passing runs mostly are not (the rate is printed), and no verdict
// changes. Short ticks through the controller's timing seam.
#include "bandstore.h"
#include "benchsession.h"
#include "ccontroller.h"
#include "cfixture.h"
#include "runstarter.h"
#include "simulatedinstrument.h"
#include "telvo.h"
#include "unitsetting.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace
{
const QString Fixture = QStringLiteral("Valve V20");
const QString Bench = QStringLiteral("bench-band");
// Pressure only: 30 kPa, at least 27 after a hold of five ticks.
const TestParameters Values { 30.0, 27.0, 5, -30.0, -27.0, 6 };
constexpr int LearningRuns = 30;
constexpr int FreshRuns = 100;
constexpr int RunWaitMs = 20000;

// How far the samples go beyond the band at their worst, kPa; negative: by
// how much they stay inside it. Printed, to show the margins the checks have.
double worstExcess(const CurveBand &band, const QList<float> &samples)
{
    double worst = -1e9;
    for (int s = 0; s < qMin(band.seconds(), samples.size()); ++s)
        worst = qMax(worst, qMax(band.low(s) - samples.at(s), samples.at(s) - band.high(s)));
    return worst;
}
} // namespace

class BandRunTest : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    StoreSettings store;
    std::unique_ptr<SimulatedInstrument> sim;
    std::unique_ptr<BenchSession> session;

    SimOptions goodPart() const
    {
        SimOptions o;
        o.pumpSeconds = 0.5;
        o.noise = 0.05;
        return o;
    }

    // One pressure run to its end; its result.
    TestResult runOnce(bool *ok)
    {
        *ok = false;
        QSignalSpy finished(session.get(), &BenchSession::runFinished);
        RunStarter *starter = session->runStarter();
        starter->setSetup(Fixture, Values, UnitSetting::kPa());
        const RunStarter::StartOutcome started = starter->start(1);
        if (started != RunStarter::Started && started != RunStarter::Uploading) {
            qWarning() << "not started:" << started;
            return TestResult();
        }
        if (!finished.wait(RunWaitMs) && finished.isEmpty())
            return TestResult();
        QElapsedTimer idle;
        idle.start();
        while (session->runGoing() && idle.elapsed() < RunWaitMs)
            QTest::qWait(10);
        *ok = !session->runGoing();
        return finished.at(0).at(0).value<TestResult>();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Every frame is logged at debug level: far too much for 130 runs.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        CController::setTimingForTest({ 200, 20000, 100 });
        sim = std::make_unique<SimulatedInstrument>(goodPart());
        QVERIFY2(sim->start(), qPrintable(sim->errorString()));
        session = std::make_unique<BenchSession>();
        session->setBenchName(Bench);
        store.sqlitePath = dir.filePath(QStringLiteral("results.sqlite"));
        session->setStoreSettings(store);
        BenchSession *s = session.get();
        connect(s->serialWorker(), &Telvo::notice, s,
            [s](int code, const QString &text) { s->takeNotice(code, text); });
        connect(s->fixture(), &CFixture::notice, s,
            [s](int code, const QString &text) { s->takeNotice(code, text); });
        QSignalSpy link(s, &BenchSession::linkChanged);
        s->serialWorker()->start(sim->portName());
        QTRY_VERIFY_WITH_TIMEOUT(!link.isEmpty() && link.last().at(0).toBool(), 5000);
    }

    void cleanupTestCase()
    {
        if (session) {
            session->shutDown();
            session->releaseRecorder();
        }
        session.reset();
        sim.reset();
        CController::setTimingForTest({});
    }

    void learnedBand_flagsFaultsNotGoodParts()
    {
        QSignalSpy recorded(session.get(), &BenchSession::resultRecorded);
        for (int i = 0; i < LearningRuns; ++i) {
            bool ok = false;
            const TestResult r = runOnce(&ok);
            QVERIFY2(ok, qPrintable(QStringLiteral("learning run %1 did not end").arg(i)));
            QCOMPARE(r.verdict, QStringLiteral("Test pass"));
            QVERIFY(r.bandNote.isEmpty()); // no band yet
        }
        QTRY_COMPARE_WITH_TIMEOUT(recorded.count(), LearningRuns, 10000);

        CurveBand band;
        {
            ResultStore results;
            QString error;
            QVERIFY2(results.open(store, &error), qPrintable(error));
            QVERIFY2(BandStore::learn(results, Fixture, Bench, Values, CurveBand::DefaultRuns,
                         CurveBand::DefaultK, CurveBand::DefaultMinWidth, &band, &error),
                qPrintable(error));
            QVERIFY2(!band.isEmpty(), qPrintable(error));
        }
        QCOMPARE(band.runs, LearningRuns);
        // The session reads the band from the store (a new loader forgets what it looked up).
        session->setStoreSettings(store);

        struct Fault {
            const char *name;
            SimOptions options;
        };
        QVector<Fault> faults;
        SimOptions slow = goodPart();
        slow.pumpSeconds = 1.2;
        faults.append({ "slow fill", slow });
        // Each fault leaves the band by well over its width (which the hold's
        // level, set by the tick that reached the target, widens to about a
        // kPa either side), and none fails the part.
        SimOptions late = goodPart();
        late.lateLeakRate = 4.0; // 2.4 kPa by the end of the hold: the part still passes
        late.lateLeakAfter = 0.4;
        faults.append({ "late small leak", late });
        SimOptions creep = goodPart();
        creep.creepRate = 3.0;
        faults.append({ "creeping pressure", creep });
        for (const Fault &fault : qAsConst(faults)) {
            sim->setOptions(fault.options);
            bool ok = false;
            const TestResult r = runOnce(&ok);
            QVERIFY2(ok, fault.name);
            qInfo().noquote() << fault.name << "->" << r.verdict << "/" << r.bandNote << "/ beyond the band by"
                              << worstExcess(band, r.samples) << "kPa";
            QVERIFY2(r.bandNote.startsWith(QLatin1String("outside the learned band at ")), fault.name);
            QCOMPARE(r.verdict, QStringLiteral("Test pass")); // the band notes, it does not judge
        }

        sim->setOptions(goodPart());
        int flagged = 0;
        double closest = -1e9; // the good runs' nearest approach to the band's edge
        for (int i = 0; i < FreshRuns; ++i) {
            bool ok = false;
            const TestResult r = runOnce(&ok);
            QVERIFY2(ok, qPrintable(QStringLiteral("fresh run %1 did not end").arg(i)));
            QCOMPARE(r.verdict, QStringLiteral("Test pass"));
            closest = qMax(closest, worstExcess(band, r.samples));
            if (!r.bandNote.isEmpty()) {
                ++flagged;
                qInfo().noquote() << "good run" << i << "flagged:" << r.bandNote;
            }
        }
        qInfo().noquote() << QStringLiteral("flagged good runs: %1 of %2 (%3 %)")
                                 .arg(flagged)
                                 .arg(FreshRuns)
                                 .arg(100.0 * flagged / FreshRuns, 0, 'f', 1)
                         << "; nearest to the edge:" << closest << "kPa";
        // Four sigma either side leaves a good run outside rarely; a busy
        // machine's late tick now and then is what this allows for.
        QVERIFY2(flagged <= FreshRuns / 20, qPrintable(QString::number(flagged)));

        // The note is kept in the results row.
        QTRY_COMPARE_WITH_TIMEOUT(recorded.count(), LearningRuns + faults.size() + FreshRuns, 10000);
    }
};

QTEST_GUILESS_MAIN(BandRunTest)
#include "bandruntest.moc"
