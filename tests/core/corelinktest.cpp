/*
 * Writes a template and finds it again by fixture name, then builds the serial link, fixture and
 * run starter from what was found and records one result through the recorder's thread into
 * SQLite. Only afterwards does it read the process's memory map, so every object has had its
 * chance to load libraries. The check needs the SQLite plugin mapped and no widget, GUI or chart
 * library.
 */
#include "cfixture.h"
#include "resultrecorder.h"
#include "runstarter.h"
#include "telvo.h"
#include "templatefile.h"
#include "templatelookup.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The core a run needs (link, engine, records, results, templates) built and
// used with QCoreApplication alone: no GUI library may come into the process.
class CoreLinkTest : public QObject
{
    Q_OBJECT

private slots:
    void coreObjects_bringInNoGuiLibrary();
};

void CoreLinkTest::coreObjects_bringInNoGuiLibrary()
{
    QVERIFY(QCoreApplication::instance());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    TemplateContent written { QStringLiteral("Valve"), QStringLiteral("valve.png"), {} };
    written.params.pressureTarget = 30;
    written.params.pressureMin = 25;
    written.params.pressureHoldTime = 3;
    written.params.vacuumTarget = -30;
    written.params.vacuumMin = -25;
    written.params.vacuumHoldTime = 3;
    QVERIFY(TemplateFile::write(dir.filePath(QStringLiteral("Valve.tp")), written));
    // The lookup goes by fixture name in the folder, so matching params show the template survived
    // the write and read.
    const TemplateLookup::Found found = TemplateLookup::find(QStringLiteral("Valve"), dir.path());
    QVERIFY2(found.ok(), qPrintable(found.error));
    QCOMPARE(found.content.params, written.params);

    Telvo serial;
    CFixture fixture;
    RunStarter starter(&fixture);
    starter.setSetup(found.content.fixtureName, found.content.params, UnitSetting::kPa());

    // A result through the recorder's thread into SQLite: the driver is a plugin, loaded now.
    StoreSettings settings;
    settings.sqlitePath = dir.filePath(QStringLiteral("results.sqlite"));
    {
        ResultRecorder recorder(settings);
        QSignalSpy recorded(&recorder, &ResultRecorder::recorded);
        TestResult result;
        result.id = QUuid::createUuid();
        result.timeUtc = QDateTime::currentDateTimeUtc();
        result.fixtureName = found.content.fixtureName;
        result.params = found.content.params;
        result.verdict = QStringLiteral("Test pass");
        result.mode = QString::fromLatin1(ResultMode::Combined);
        result.samples = { 30.0f, 29.9f };
        result.sampleCount = 2;
        recorder.record(result);
        // The write happens on the recorder's thread; this waits in the event loop for up to ten
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(recorded.count(), 1, 10000);
    }

    // Each library mapped into this process appears here by path, so a substring match on its name
    // shows it is loaded.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        QSKIP("no /proc/self/maps here");
    const QByteArray mapped = maps.readAll();
    QVERIFY(mapped.contains("libQt5Core"));
    QVERIFY(mapped.contains("libqsqlite")); // the plugins a run loads are in
    for (const char *library : { "libQt5Widgets", "libQt5Gui", "libQt5Charts" })
        QVERIFY2(!mapped.contains(library), library);
}

// Creates only a QCoreApplication, which the test's first check relies on.
QTEST_GUILESS_MAIN(CoreLinkTest)
#include "corelinktest.moc"
