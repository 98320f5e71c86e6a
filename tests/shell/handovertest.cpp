/*
 * Checks that a second start of the program reaches the copy already running through
 * SingleInstance, and that MainWindow acts on what arrives. Each hand-over test acquires a running
 * SingleInstance under a key. It then calls handOverFromSecondCopy with the same key, whose failed
 * acquire and blocking handOver play the second copy while this thread keeps serving events.
 * initTestCase points XDG_RUNTIME_DIR at an owner-only temporary folder. Two tests swap the
 * environment only around a constructor and restore it straight after, because the folder is
 * picked when the object is built. The window tests give MainWindow ScriptedPrompts instead of
 * real dialogs and read back the boxes it records.
 */
#include "cfixture.h"
#include "ctesterctrlwidget.h"
#include "mainwindow.h"
#include "notices.h"
#include "portlist.h"
#include "scriptedprompts.h"
#include "searchthread.h"
#include "singleinstance.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using Answer = SingleInstance::Answer;
// QFETCH and addColumn need FolderFacts registered as a metatype, or the isPrivateFolder data
// table would not compile.
Q_DECLARE_METATYPE(SingleInstance::FolderFacts)

namespace
{
// Hands `path` over from another thread, as a second copy does (it blocks
// while it waits for the answer), keeping this thread's events going.
Answer handOverFromSecondCopy(const QString &key, const QString &path)
{
    // A successful acquire means no copy holds the key yet, so there is nobody to hand over to and
    // the helper returns NoAnswer without sending.
    SingleInstance second(key);
    if (second.acquire())
        return Answer::NoAnswer;
    Answer answer = Answer::NoAnswer;
    // The lambda writes answer by reference; that stays valid because the thread is always waited
    // for before this function returns.
    QThread *sender = QThread::create([&] { answer = second.handOver(path); });
    sender->start();
    QElapsedTimer waited;
    waited.start();
    // The running copy's server lives on this thread, so without processEvents it could never
    // accept the connection and handOver would wait for nothing; the 10000 ms bound stops a hung
    // hand-over from spinning here forever.
    while (!sender->isFinished() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // If the bound ran out, wait still blocks until handOver returns, so the thread is never
    // deleted while it runs.
    sender->wait();
    delete sender;
    return answer;
}
} // namespace

// A second start hands its record to the running copy: the path arrives whole
// whatever its characters, and the window opens it, except during a run or
// while a dialog is open. The socket and the lock live only in a folder of
// the user's own.
class HandOverTest : public QObject
{
    Q_OBJECT
private:
    // Private folder used as XDG_RUNTIME_DIR by every test; it lives as long as the test object,
    // so it outlasts each test.
    QTemporaryDir runtimeDir;

private slots:
    void initTestCase()
    {
        QVERIFY(runtimeDir.isValid());
        // Owner-only permissions make the folder pass isPrivateFolder, so SingleInstance can put
        // its lock and socket here.
        QFile::setPermissions(
            runtimeDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Set before any SingleInstance is made, because the folder is chosen when the object is
        // built.
        qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
        QStandardPaths::setTestModeEnabled(true);
        // An empty provider gives the window tests no ports to find, whatever the machine has.
        PortList::setProviderForTest([] { return QStringList(); });
        SearchThread::setTimingForTest(100, 10);
    }

    void handOver_deliversThePathWhole_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << QStringLiteral("/data/run 1.kvr");
        // A line break and a percent sign followed by hex digits must come through unchanged,
        // neither splitting the message nor being decoded.
        QTest::newRow("line break and percent") << QStringLiteral("/data/a\nb%41.kvr");
        // Characters outside Latin-1 check that the path survives whatever encoding the hand-over
        // uses.
        QTest::newRow("non-Latin") << QStringLiteral("/data/Prüfung \u6D4B\u8BD5.kpa");
    }
    void handOver_deliversThePathWhole()
    {
        QFETCH(QString, path);
        SingleInstance running(QStringLiteral("handover"));
        QVERIFY(running.acquire());
        // The private runtimeDir from initTestCase is taken as it is.
        QCOMPARE(running.folder(), runtimeDir.path());
        QSignalSpy received(&running, &SingleInstance::fileReceived);
        QVERIFY(received.isValid());
        // Accepted is what the second copy hears back, and fileReceived must carry the exact
        // string that was handed over.
        QCOMPARE(handOverFromSecondCopy(QStringLiteral("handover"), path), Answer::Accepted);
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toString(), path);
    }

    void handOver_withoutARunningCopy_fails()
    {
        SingleInstance nobody(QStringLiteral("nobody-listens"));
        // Without acquire no server listens under this key, so handOver is expected to report
        // NoAnswer rather than wait.
        QCOMPARE(nobody.handOver(QStringLiteral("/data/x.kvr"), 500), Answer::NoAnswer);
    }

    // A second start without a file brings the window up, even while the
    // running copy takes no file; a file is refused then, and the second
    // copy is told so.
    void handOver_whileBusy_refusesFilesButStillRaises()
    {
        SingleInstance running(QStringLiteral("busy"));
        QVERIFY(running.acquire());
        bool busy = true;
        // The check captures busy by reference, so flipping the flag later changes the answer
        // without installing a new check.
        running.setAcceptCheck([&busy] { return !busy; });
        QSignalSpy received(&running, &SingleInstance::fileReceived);
        QSignalSpy raised(&running, &SingleInstance::raiseRequested);
        QVERIFY(received.isValid() && raised.isValid());

        // A file while busy comes back Busy to the second copy and never reaches fileReceived.
        QCOMPARE(handOverFromSecondCopy(QStringLiteral("busy"), QStringLiteral("/data/x.kvr")), Answer::Busy);
        QCOMPARE(received.count(), 0);
        // An empty path is a request to raise the window; it is Accepted and emits raiseRequested
        // even though the accept check says no.
        QCOMPARE(handOverFromSecondCopy(QStringLiteral("busy"), QString()), Answer::Accepted);
        QCOMPARE(raised.count(), 1);
        QCOMPARE(received.count(), 0);

        // With the check now true, the same path is accepted and delivered once.
        busy = false;
        QCOMPARE(
            handOverFromSecondCopy(QStringLiteral("busy"), QStringLiteral("/data/x.kvr")), Answer::Accepted);
        QCOMPARE(received.count(), 1);
    }

    // Connections that never send are closed after the bound, those beyond the
    // cap at once, and the server goes on serving.
    void silentConnections_areClosed_andTheServerKeepsServing()
    {
        SingleInstance running(QStringLiteral("silent"));
        QVERIFY(running.acquire());
        QList<QLocalSocket *> silent;
        // MaxPeers + 4 connections: the first MaxPeers fill the cap and the four beyond it are
        // expected to be dropped at once.
        for (int i = 0; i < SingleInstance::MaxPeers + 4; ++i) {
            auto *peer = new QLocalSocket(this);
            peer->connectToServer(running.socketPath());
            QVERIFY(peer->waitForConnected(2000));
            silent.append(peer);
            // The short pause gives the server's event loop time to accept each connection before
            // the next one comes.
            QTest::qWait(5);
        }
        const auto connected = [&silent] {
            return int(std::count_if(silent.begin(), silent.end(),
                [](QLocalSocket *s) { return s->state() == QLocalSocket::ConnectedState; }));
        };
        // The ones beyond the cap go at once; the others wait out the bound.
        QTRY_COMPARE_WITH_TIMEOUT(connected(), SingleInstance::MaxPeers, 1000);
        // Timed from when only MaxPeers are left, so the lower bound below shows that they were
        // kept until the timeout and not closed early.
        QElapsedTimer sinceFull;
        sinceFull.start();
        QTRY_COMPARE_WITH_TIMEOUT(connected(), 0, SingleInstance::PeerTimeoutMs + 1500);
        // The 500 ms slack covers the time those peers had already waited before the cap was
        // reached.
        QVERIFY(sinceFull.elapsed() >= SingleInstance::PeerTimeoutMs - 500);
        // The sockets are children of the test object and would otherwise live until it is
        // destroyed.
        qDeleteAll(silent);

        // After peers have been dropped and timed out, the server must still take a real
        // hand-over.
        QVERIFY(running.isListening());
        QSignalSpy received(&running, &SingleInstance::fileReceived);
        QCOMPARE(handOverFromSecondCopy(QStringLiteral("silent"), QStringLiteral("/data/y.kvr")),
            Answer::Accepted);
        QCOMPARE(received.count(), 1);
    }

    void isPrivateFolder_data()
    {
        // The first FolderFacts field is false only in the "a file" row, the second is the owner
        // id, the third the permissions; isPrivateFolder is always asked on behalf of uid 1000.
        QTest::addColumn<SingleInstance::FolderFacts>("facts");
        QTest::addColumn<bool>("isPrivate");
        const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        const uint me = 1000;
        // Only this row passes: owned by the asking user, with owner read, write and enter, and no
        // bit for group or others.
        QTest::newRow("own, 0700") << SingleInstance::FolderFacts { true, me, owner } << true;
        // Group and others may only read and enter here, and that alone is enough to fail.
        QTest::newRow("own, 0755") << SingleInstance::FolderFacts { true, me,
            owner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther }
                                   << false;
        QTest::newRow("own, group may write")
            << SingleInstance::FolderFacts { true, me, owner | QFile::WriteGroup } << false;
        QTest::newRow("another user's, 0700") << SingleInstance::FolderFacts { true, 1001, owner } << false;
        QTest::newRow("the shared temporary folder") << SingleInstance::FolderFacts { true, 0,
            owner | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther }
                                                     << false;
        // Without the owner's enter bit the folder fails, even though nobody else has any access.
        QTest::newRow("own, not enterable")
            << SingleInstance::FolderFacts { true, me, QFile::ReadOwner | QFile::WriteOwner } << false;
        QTest::newRow("a file") << SingleInstance::FolderFacts { false, me, owner } << false;
        // Default-constructed facts stand for a folder that does not exist, and it must fail.
        QTest::newRow("missing") << SingleInstance::FolderFacts {} << false;
    }
    void isPrivateFolder()
    {
        QFETCH(SingleInstance::FolderFacts, facts);
        QFETCH(bool, isPrivate);
        // The same uid 1000 as in the rows, so ownership is judged against it and not against the
        // real user running the test.
        QCOMPARE(SingleInstance::isPrivateFolder(facts, 1000), isPrivate);
    }

    // A runtime folder others may enter is not used; the lock and the socket
    // go to a folder of the user's own, or nowhere.
    void openRuntimeFolder_isNotUsed()
    {
        QTemporaryDir open;
        QVERIFY(open.isValid());
        // Group and others may read and enter, so this folder fails isPrivateFolder and must be
        // passed over.
        QFile::setPermissions(open.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                | QFile::ReadOther | QFile::ExeOther);
        // The variable is swapped only around the constructor and restored straight after, so the
        // folder is chosen at construction and later tests still see runtimeDir.
        qputenv("XDG_RUNTIME_DIR", open.path().toLocal8Bit());
        SingleInstance guard(QStringLiteral("open-folder"));
        qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
        QVERIFY(!guard.folder().startsWith(open.path()));
        QVERIFY(guard.folder() != QDir::tempPath());
        // An empty folder means no private place was found; then only the acquire below is
        // checked, and it must still succeed.
        if (!guard.folder().isEmpty()) {
            QVERIFY(
                SingleInstance::isPrivateFolder(SingleInstance::factsOf(guard.folder()), uint(::geteuid())));
            QCOMPARE(QFileInfo(guard.lockPath()).absolutePath(), guard.folder());
            QCOMPARE(QFileInfo(guard.socketPath()).absolutePath(), guard.folder());
        }
        QVERIFY(guard.acquire());
        // The test expects a lock named after the key; its absence shows nothing was written into
        // the open folder, even by acquire.
        QVERIFY(!QFile::exists(open.filePath(QStringLiteral("open-folder.lock"))));
    }

    // Without XDG_RUNTIME_DIR the per-user folder sits in the shared
    // temporary folder, where another user may have made it first: neither
    // it nor the shared folder itself may hold the lock and the socket.
    void runtimeFolderMadeByAnotherUser_isNotUsed()
    {
        // Giving a folder to another owner needs root; as root geteuid is 0, which is why the last
        // check asks isPrivateFolder for uid 0.
        if (::geteuid() != 0)
            QSKIP("needs root to give a folder to another user");
        QTemporaryDir shared;
        QVERIFY(shared.isValid());
        QFile::setPermissions(
            shared.path(), QFileDevice::Permissions(0x7777)); // like /tmp, less the sticky bit
        const passwd *me = ::getpwuid(::geteuid());
        QVERIFY(me);
        const QString taken
            = shared.filePath(QStringLiteral("runtime-") + QString::fromLocal8Bit(me->pw_name));
        QVERIFY(QDir().mkdir(taken));
        QFile::setPermissions(taken, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // After this the folder is owner-only but not owned by the running user, so it must fail
        // isPrivateFolder even though its mode looks right.
        QCOMPARE(::chown(QFile::encodeName(taken).constData(), 65534, 65534), 0);

        // TMPDIR is saved so it can be put back; an empty saved value is restored as unset.
        const QByteArray savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", shared.path().toLocal8Bit());
        qunsetenv("XDG_RUNTIME_DIR");
        // Built with XDG_RUNTIME_DIR unset and TMPDIR on the shared folder, so the fallback under
        // TMPDIR is the path under test.
        SingleInstance guard(QStringLiteral("taken"));
        qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
        if (savedTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTmp);

        QVERIFY2(!guard.folder().startsWith(shared.path()), qPrintable(guard.folder()));
        QVERIFY(guard.acquire());
        // QDir::System also lists sockets, so this shows that neither the lock nor the socket
        // landed in the shared folder itself.
        QVERIFY(QDir(shared.path()).entryList(QDir::Files | QDir::System).isEmpty());
        if (!guard.folder().isEmpty())
            QVERIFY(SingleInstance::isPrivateFolder(SingleInstance::factsOf(guard.folder()), 0));
    }

    void window_opensTheRecord_butNotDuringARun()
    {
        const QString record = QStringLiteral(KVR_TEST_DATA "/records/fixed.kvr");
        // With ScriptedPrompts the window's message boxes are recorded in prompts.boxes instead of
        // shown.
        MainWindow window;
        ScriptedPrompts prompts;
        window.setPrompts(&prompts);
        // The last opened path from the settings, kept to prove that a refused open leaves it
        // alone.
        const QString before = window.settingsStore().value(QStringLiteral("lastOpenFilePath")).toString();

        // Started marks a run in progress; an open from the command line then only shows an
        // information box naming the record, and loads nothing.
        window.onNotify(NoticeTestStarted, QString());
        window.openFromCommandLine(record);
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.boxes.first().kind, QStringLiteral("information"));
        QVERIFY(prompts.boxes.first().text.contains(record));
        QCOMPARE(window.settingsStore().value(QStringLiteral("lastOpenFilePath")).toString(), before);
        QVERIFY(window.fixtureObject()->samples().isEmpty());

        // Once stopped, the same open loads the record, stores it as the last opened path and
        // turns to page 1 without another box.
        window.onNotify(NoticeTestStopped, QString());
        window.openFromCommandLine(record);
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(window.settingsStore().value(QStringLiteral("lastOpenFilePath")).toString(), record);
        QVERIFY(!window.fixtureObject()->samples().isEmpty());
        QCOMPARE(window.pages()->currentIndex(), 1);
    }

    // Something that is not a regular file would block the window in its read.
    void window_refusesWhatIsNotARegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << QStringLiteral("fifo");
        QTest::newRow("folder") << QStringLiteral("folder");
    }
    void window_refusesWhatIsNotARegularFile()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("record.kvr"));
        // A FIFO with no writer would make a plain read wait forever, which the 1000 ms bound
        // below would catch.
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            QVERIFY(QDir().mkdir(path));
        MainWindow window;
        ScriptedPrompts prompts;
        window.setPrompts(&prompts);
        QElapsedTimer took;
        took.start();
        window.openFromCommandLine(path);
        QVERIFY(took.elapsed() < 1000);
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.boxes[0].kind, QStringLiteral("critical"));
        // The message is compared word for word, so any change to its wording must be made here as
        // well.
        QCOMPARE(prompts.boxes[0].text,
            QStringLiteral("Catch an error: a wrong file path or unsupport file.\n%1 is not a regular file.")
                .arg(path));
        // Page 0 stays shown because nothing was opened.
        QCOMPARE(window.pages()->currentIndex(), 0);
    }

    // A record handed over while the Save dialog is open must not become what
    // is saved: the hand-over is refused, and the run shown is saved.
    void handOverDuringTheSaveDialog_isRefused_andTheShownRecordIsSaved()
    {
        QTemporaryDir dir;
        const QString shown = QStringLiteral(KVR_TEST_DATA "/records/fixed.kvr");
        const QString other = QStringLiteral(KVR_TEST_DATA "/records/leak-b04.kpa");
        MainWindow window;
        ScriptedPrompts prompts;
        window.setPrompts(&prompts);
        SingleInstance running(QStringLiteral("save-dialog"));
        QVERIFY(running.acquire());
        // The accept check asks the window and fileReceived opens the file, so whether a hand-over
        // is taken depends on the window's own state.
        running.setAcceptCheck([&window] { return window.takesHandOver(); });
        connect(&running, &SingleInstance::fileReceived, &window, &MainWindow::openFromCommandLine);

        window.openFromCommandLine(shown);
        const QList<float> shownSamples = window.fixtureObject()->samples();
        QVERIFY(!shownSamples.isEmpty());
        // Before the dialog the window takes hand-overs, so the Busy below can only come from the
        // open dialog.
        QVERIFY(window.takesHandOver());

        const QString saved = dir.filePath(QStringLiteral("saved.kvr"));
        // One answer and one filter for the single Save dialog that the click opens.
        prompts.saveAnswers = QStringList { saved };
        prompts.saveFilters = QStringList { QStringLiteral("KVR File(*.kvr)") };
        Answer duringDialog = Answer::NoAnswer;
        // whileOpen runs while the scripted Save dialog is up, so the hand-over arrives at the
        // moment the window must refuse it.
        prompts.whileOpen
            = [&] { duringDialog = handOverFromSecondCopy(QStringLiteral("save-dialog"), other); };
        auto *save = window.testScreen()->findChild<QAbstractButton *>(QStringLiteral("saveButton"));
        QVERIFY(save);
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(duringDialog, Answer::Busy);
        QVERIFY(prompts.boxes.isEmpty());
        // The refused record never loaded, so the shown samples are unchanged.
        QCOMPARE(window.fixtureObject()->samples(), shownSamples);

        // Reading the saved file into a separate fixture shows that the shown run, not the other
        // record, was written.
        CFixture check;
        QVERIFY(check.loadRecord(saved, 0));
        QCOMPARE(check.samples(), shownSamples);
        QVERIFY(window.takesHandOver()); // once the dialog is closed
    }
};

QTEST_MAIN(HandOverTest)
#include "handovertest.moc"
