// The update window driven as an operator would: choosing an image, refusals before
// anything is sent, port choice, progress while the window stays live, a second upload,
// and closing during an upload.

#include "updateform.h"
#include "fwximage.h"
#include "portsguard.h"
#include "scriptedupdateprompts.h"
#include "simloader.h"

#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace
{

// Runs a real event loop (QTRY's waits would stretch the upload's pauses) until the
// window is idle.
bool waitIdle(const UpdateForm &form, int timeoutMs = 20000)
{
    // Each pass runs a new event loop that a 5 ms timer quits, so queued signals and the form's
    // timers run between checks of isUploading.
    QElapsedTimer clock;
    clock.start();
    while (form.isUploading() && clock.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // False means the upload was still running when timeoutMs ran out.
    return !form.isUploading();
}

} // namespace

// Drives UpdateForm through its widgets by object name. Dialogs are answered by
// ScriptedUpdatePrompts, and each test function gets a new simulator and a new form.
class UpdateFormTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    // Created in init and destroyed in cleanup for each test function.
    std::unique_ptr<SimLoader> loader;
    std::unique_ptr<UpdateForm> form;
    // A member, so it outlives each form that holds a pointer to it.
    ScriptedUpdatePrompts prompts;

    // Finds a child widget by objectName; null if the form has none by that name.
    template <typename T> T *child(const char *name) { return form->findChild<T *>(QLatin1String(name)); }
    // The message box's text, one entry per line.
    QStringList messages() { return child<QPlainTextEdit>("edt_msg")->toPlainText().split('\n'); }

    // Writes a pattern image into dir; an empty path means the write failed.
    QString imageFile(const QString &name, int payloadSize, int seed = 1)
    {
        FwxImage image;
        image.payload = FwxImage::pattern(payloadSize, seed);
        const QString path = dir.filePath(name);
        return image.write(path) ? path : QString();
    }

    void clickUpdate() { QTest::mouseClick(child<QPushButton>("btn_update"), Qt::LeftButton); }

private slots:
    void initTestCase() { SimLoader::quietPackets(); }

    void init()
    {
        loader = std::make_unique<SimLoader>();
        QVERIFY(loader->start());
        // Clears the answers and questions left from the previous test function.
        prompts = ScriptedUpdatePrompts();
        form = std::make_unique<UpdateForm>();
        form->setPrompts(&prompts);
        form->setTiming({ 1, 1 });
        form->show();
        // Fails early if the form lacks any widget that is looked up by name later.
        for (const char *name :
            { "edt_path", "btn_browse", "btn_update", "edt_msg", "label_port", "progressBar" })
            QVERIFY2(form->findChild<QWidget *>(QLatin1String(name)), name);
    }

    void cleanup()
    {
        // The form goes before the simulator it may still be talking to.
        form.reset();
        loader.reset();
    }

    void browse_fillsThePathAndShowsWhatTheImageHolds_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("bar"); // the progress bar's text, empty when it shows none
        // Cancelled: the dialog yields an empty path, the field empties, only three message lines
        // remain and the packet count is hidden.
        QTest::newRow("cancelled") << QString() << QString() << QString();
        // 40 payload bytes are 2 chunks of 32, so 41 + 1 + 2 + 2 = 46 packets.
        QTest::newRow("image") << QStringLiteral("good.fwx")
                               << QStringLiteral("Image for model QZA1B2C3, payload 40 bytes.")
                               << QStringLiteral("0 / 46 packets");
        QTest::newRow("shorter than the header")
            << QStringLiteral("short.fwx") << QStringLiteral("holds 100 bytes, less than the 128-byte header")
            << QString();
        QTest::newRow("header without firmware")
            << QStringLiteral("header.fwx")
            << QStringLiteral("header.fwx holds no firmware, only the 128-byte header; nothing was sent.")
            << QString();
    }
    void browse_fillsThePathAndShowsWhatTheImageHolds()
    {
        QFETCH(QString, answer);
        QFETCH(QString, report);
        QFETCH(QString, bar);
        FwxImage image;
        image.payload = FwxImage::pattern(40);
        QVERIFY(image.write(dir.filePath(QStringLiteral("good.fwx"))));
        QVERIFY(FwxImage().write(dir.filePath(QStringLiteral("header.fwx"))));
        auto *progress = child<QProgressBar>("progressBar");
        QVERIFY(!progress->isTextVisible()); // no image, so no count of packets
        // An image chosen first makes the bar's text visible, so each row shows whether browsing
        // updates it or hides it.
        form->choosePath(dir.filePath(QStringLiteral("good.fwx"))); // an earlier choice
        QVERIFY(progress->isTextVisible());
        QFile shortFile(dir.filePath(QStringLiteral("short.fwx")));
        QVERIFY(shortFile.open(QIODevice::WriteOnly) && shortFile.write(image.bytes().left(100)) == 100);
        shortFile.close();
        const QString path = answer.isEmpty() ? QString() : dir.filePath(answer);
        // For the cancelled row this is a null string, which the form treats like a cancelled
        // dialog.
        prompts.openAnswers = QStringList { path };

        QTest::mouseClick(child<QPushButton>("btn_browse"), Qt::LeftButton);
        // Exactly one dialog, the file dialog, was opened.
        QCOMPARE(prompts.asked, QStringList { "File" });
        QVERIFY(prompts.openArguments.at(0).endsWith(QLatin1String("/program/")));
        QCOMPARE(prompts.openArguments.at(1), QStringLiteral("FWX File(*.fwx)"));
        QCOMPARE(child<QLineEdit>("edt_path")->text(), path);
        // The third message line echoes the chosen path, even when it is empty.
        QCOMPARE(messages().at(2), QStringLiteral("Choose file:  %1").arg(path));
        if (report.isEmpty())
            QCOMPARE(messages().size(), 3);
        else
            QVERIFY2(messages().last().contains(report), qPrintable(messages().last()));
        // Hidden text counts as empty, so rows without an image compare against an empty bar.
        QCOMPARE(progress->isTextVisible() ? progress->text() : QString(), bar);
        // Browsing starts no upload, so the bar stays at 0.
        QCOMPARE(progress->value(), 0);
    }

    void update_refusesBeforeSendingAnything_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("ports"); // which port list the machine shows
        QTest::addColumn<QString>("said");
        QTest::newRow("no path") << QString() << "sim"
                                 << "Please choose a fwx file.";
        QTest::newRow("missing file") << "missing.fwx"
                                      << "sim"
                                      << "Cannot read";
        QTest::newRow("shorter than the header") << "short.fwx"
                                                 << "sim"
                                                 << "less than the 128-byte header";
        QTest::newRow("header without firmware") << "header.fwx"
                                                 << "sim"
                                                 << "holds no firmware";
        // Neither adapter has both of the instrument's ids, so none is offered and the refusal
        // names the ids it looked for.
        QTest::newRow("no adapter matches") << "good.fwx"
                                            << "others"
                                            << "No USB serial adapter of the instrument (vendor 1A86, "
                                               "product 5523) found; nothing was sent.";
        // Two candidates and no scripted item answer: chooseItem returns -1, which counts as a
        // cancel.
        QTest::newRow("two match, operator cancels") << "good.fwx"
                                                     << "two"
                                                     << "No port chosen; nothing was sent.";
        QTest::newRow("port cannot be opened") << "good.fwx"
                                               << "absent"
                                               << "Cannot open /nonexistent/tty";
    }
    void update_refusesBeforeSendingAnything()
    {
        QFETCH(QString, file);
        QFETCH(QString, ports);
        QFETCH(QString, said);
        FwxImage image;
        image.payload = "payload";
        QVERIFY(image.write(dir.filePath(QStringLiteral("good.fwx"))));
        QFile shortFile(dir.filePath(QStringLiteral("short.fwx")));
        // 127 bytes, one short of the 128-byte header.
        QVERIFY(shortFile.open(QIODevice::WriteOnly) && shortFile.write(image.bytes().left(127)) == 127);
        shortFile.close();
        QVERIFY(FwxImage().write(dir.filePath(QStringLiteral("header.fwx"))));
        QList<AdapterPorts::Entry> entries;
        if (ports == QLatin1String("sim"))
            entries = { PortsGuard::extra(loader->port()) };
        else if (ports == QLatin1String("others")) // would all pass a test of shared bits
            entries = { PortsGuard::usb(QStringLiteral("ttyUSB0"), 0x0403, 0x6001),
                PortsGuard::usb(QStringLiteral("ttyUSB1"), 0x1A86, 0x7523) };
        else if (ports == QLatin1String("two"))
            entries = { PortsGuard::usb(QStringLiteral("ttyUSB0"), 0x1A86, 0x5523),
                PortsGuard::extra(loader->port()) };
        else
            entries = { PortsGuard::extra(QStringLiteral("/nonexistent/tty")) };
        PortsGuard guard(entries);
        if (!file.isEmpty())
            form->choosePath(dir.filePath(file));

        // The refusal is checked at once, right after the click returns.
        clickUpdate();
        QVERIFY2(messages().last().contains(said), qPrintable(messages().last()));
        QVERIFY(!form->isUploading());
        QVERIFY(child<QPushButton>("btn_update")->isEnabled());
        // Gives any wrongly written bytes time to reach the simulator.
        QTest::qWait(100);
        QCOMPARE(loader->sim.firmwareInfo(), QByteArray());
        QCOMPARE(loader->sim.stats().discardedBytes, 0); // not a single byte arrived
    }

    void update_showsProgressStaysLiveAndCanBeRepeated()
    {
        // Two adapters: the operator names the bench; nothing is picked for them.
        PortsGuard guard({ PortsGuard::usb(QStringLiteral("ttyUSB0"), 0x1A86, 0x5523),
            PortsGuard::extra(loader->port()) });
        auto *progress = child<QProgressBar>("progressBar");
        for (int round = 1; round <= 2; ++round) {
            // 4000 bytes are 125 chunks (170 packets) and 1000 bytes are 32 chunks (77 packets).
            // The second, smaller round shows the form is ready for another upload.
            const int payloadSize = round == 1 ? 4000 : 1000;
            FwxImage image;
            image.payload = FwxImage::pattern(payloadSize, round);
            QVERIFY(image.write(dir.filePath(QStringLiteral("round.fwx"))));
            form->choosePath(dir.filePath(QStringLiteral("round.fwx")));
            // Index 1 is the simulator's port, listed after ttyUSB0.
            prompts.itemAnswers = { 1 };

            // What the window shows amid the data packets, and how often its event loop ran meanwhile.
            const int chunks = (payloadSize + 31) / 32;
            const int total = 41 + 1 + chunks + 2;
            int ticks = 0;
            QTimer ticker;
            // Counts event-loop turns during the upload: about one per 2 ms while the loop is
            // free.
            connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
            ticker.start(2);
            QStringList midData;
            const int before = messages().size();
            // Takes a snapshot halfway through the data packets, at value 42 + 62 = 104 in round
            // 1.
            QMetaObject::Connection probe = connect(progress, &QProgressBar::valueChanged, [&](int value) {
                if (value == 42 + chunks / 2)
                    midData = QStringList { messages().mid(before).join('\n'),
                        child<QPushButton>("btn_update")->isEnabled() ? "update on" : "update off",
                        child<QPushButton>("btn_browse")->isEnabled() ? "browse on" : "browse off",
                        QString::number(ticks) };
            });
            QElapsedTimer clock;
            clock.start();
            clickUpdate();
            QVERIFY(form->isUploading()); // the click returned while packets still go out
            QVERIFY(waitIdle(*form));
            const qint64 elapsed = clock.elapsed();
            // Disconnected so the next round does not reach this round's locals.
            disconnect(probe);

            // Both candidates were offered, in the provider's order.
            QCOMPARE(prompts.offeredItems, QStringList({ "ttyUSB0", loader->port() }));
            QCOMPARE(child<QLabel>("label_port")->text(), QStringLiteral("Port: %1").arg(loader->port()));
            QCOMPARE(midData.size(), 4);
            QVERIFY(midData.at(0).contains(QLatin1String("File is uploading,please wait for a moment.")));
            QVERIFY(!midData.at(0).contains(QLatin1String("Update completely!")));
            QCOMPARE(midData.at(1), QStringLiteral("update off"));
            QCOMPARE(midData.at(2), QStringLiteral("browse off"));
            // A free loop would count elapsed / 2 ticks, and a quarter of that is required; 2000
            // ms needs more than 250.
            QVERIFY2(ticks > elapsed / 2 / 4,
                qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(elapsed)));
            QCOMPARE(progress->maximum(), total);
            // The bar ends at its maximum, the packet total.
            QCOMPARE(progress->value(), total);
            // The last four lines give the size, the start, the chunk count and success.
            QCOMPARE(messages().mid(messages().size() - 4),
                QStringList({ QStringLiteral("Fwx file size: %1 bytes").arg(payloadSize),
                    "File is uploading,please wait for a moment.",
                    QStringLiteral("Send count: %1").arg(chunks), "Update completely!" }));
            QVERIFY(child<QPushButton>("btn_update")->isEnabled());
            QVERIFY(child<QPushButton>("btn_browse")->isEnabled());

            // Status lines arrive queued from the simulator's thread, hence the wait.
            QTRY_VERIFY(loader->closedWith(chunks));
            QCOMPARE(loader->sim.firmwareInfo(), image.infoPacket());
            QCOMPARE(loader->sim.firmwarePayload(), image.paddedPayload());
            // Round 2 then checks only its own status lines.
            loader->status.clear();
        }
    }

    void closing_duringAnUploadAsksFirst_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("window button") << "close";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("OK") << "ok";
    }
    void closing_duringAnUploadAsksFirst()
    {
        QFETCH(QString, how);
        PortsGuard guard({ PortsGuard::extra(loader->port()) });
        // 40000 bytes give 1250 chunks and 1294 packets, enough to close the form mid-upload.
        form->choosePath(imageFile(QStringLiteral("big.fwx"), 40000));
        const auto closeIt = [this, how] {
            if (how == QLatin1String("close"))
                form->close();
            else if (how == QLatin1String("escape"))
                QTest::keyClick(form.get(), Qt::Key_Escape);
            else
                QTest::mouseClick(
                    child<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Ok), Qt::LeftButton);
        };
        // The first confirmation answers no, the second yes.
        prompts.confirmAnswers = { false, true };
        int stoppedAt = -1;
        // The form as context ends this connection when the form is destroyed in cleanup.
        connect(child<QProgressBar>("progressBar"), &QProgressBar::valueChanged, form.get(), [&](int value) {
            if (value == 100 || value == 200) {
                closeIt(); // first "no", then "yes"
                // Records the first value at which closing actually stopped the upload; with the
                // answers above that is 200, not 100.
                if (!form->isUploading() && stoppedAt < 0)
                    stoppedAt = value;
            }
        });
        clickUpdate();
        QVERIFY(waitIdle(*form));
        // Each close during the upload asked, with the same title.
        QCOMPARE(prompts.asked, QStringList({ "Stop the update?", "Stop the update?" }));
        QCOMPARE(stoppedAt, 200); // "no" let it go on
        QVERIFY(form->isVisible()); // still there to say what happened
        QCOMPARE(messages().last(),
            QStringLiteral("Update stopped after 200 of %1 packets: the instrument needs the update again.")
                .arg(41 + 1 + 1250 + 2));
        QVERIFY(!messages().contains(QStringLiteral("Update completely!")));
        // Nothing after the packet that was being sent.
        QTest::qWait(100);
        // 200 packets less the 42 ahead of the data leaves 158 chunks, or 5056 bytes.
        QCOMPARE(loader->sim.firmwarePayload().size(), (200 - 42) * 32);

        // Idle now: closing asks nothing.
        closeIt();
        // No third question, because closing while idle asks nothing.
        QCOMPARE(prompts.asked.size(), 2);
        QVERIFY(!form->isVisible());
    }
};

// Needs a full application object, since the form has widgets.
QTEST_MAIN(UpdateFormTest)
#include "updateformtest.moc"
