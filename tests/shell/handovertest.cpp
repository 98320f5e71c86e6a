#include "cfixture.h"
#include "mainwindow.h"
#include "notices.h"
#include "portlist.h"
#include "scriptedprompts.h"
#include "searchthread.h"
#include "singleinstance.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

// A second start hands its record to the running copy: the path arrives whole
// whatever its characters, and the window opens it, except during a run.
class HandOverTest : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir runtimeDir;

private slots:
    void initTestCase()
    {
        QVERIFY(runtimeDir.isValid());
        qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
        QStandardPaths::setTestModeEnabled(true);
        PortList::setProviderForTest([] { return QStringList(); });
        SearchThread::setTimingForTest(100, 10);
    }

    void handOver_deliversThePathWhole_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << QStringLiteral("/data/run 1.kvr");
        QTest::newRow("line break and percent") << QStringLiteral("/data/a\nb%41.kvr");
        QTest::newRow("non-Latin") << QStringLiteral("/data/Prüfung \u6D4B\u8BD5.kpa");
    }
    void handOver_deliversThePathWhole()
    {
        QFETCH(QString, path);
        SingleInstance running(QStringLiteral("handover"));
        QVERIFY(running.acquire());
        QSignalSpy received(&running, &SingleInstance::fileReceived);
        QVERIFY(received.isValid());

        // The second copy blocks while it waits for the answer, as a real one does.
        SingleInstance second(QStringLiteral("handover"));
        QVERIFY(!second.acquire());
        bool accepted = false;
        QThread *sender = QThread::create([&] { accepted = second.handOver(path); });
        sender->start();
        QTRY_VERIFY(sender->isFinished());
        delete sender;
        QVERIFY(accepted);
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toString(), path);
    }

    void handOver_withoutARunningCopy_fails()
    {
        SingleInstance nobody(QStringLiteral("nobody-listens"));
        QVERIFY(!nobody.handOver(QStringLiteral("/data/x.kvr"), 500));
    }

    void window_opensTheRecord_butNotDuringARun()
    {
        const QString record = QStringLiteral(KVR_TEST_DATA "/records/fixed.kvr");
        MainWindow window;
        ScriptedPrompts prompts;
        window.setPrompts(&prompts);
        const QString before = window.settingsStore().value(QStringLiteral("lastOpenFilePath")).toString();

        window.onNotify(NoticeTestStarted, QString());
        window.openFromCommandLine(record);
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.boxes.first().kind, QStringLiteral("information"));
        QVERIFY(prompts.boxes.first().text.contains(record));
        QCOMPARE(window.settingsStore().value(QStringLiteral("lastOpenFilePath")).toString(), before);
        QVERIFY(window.fixtureObject()->samples().isEmpty());

        window.onNotify(NoticeTestStopped, QString());
        window.openFromCommandLine(record);
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(window.settingsStore().value(QStringLiteral("lastOpenFilePath")).toString(), record);
        QVERIFY(!window.fixtureObject()->samples().isEmpty());
        QCOMPARE(window.pages()->currentIndex(), 1);
    }
};

QTEST_MAIN(HandOverTest)
#include "handovertest.moc"
