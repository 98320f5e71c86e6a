// The upload sequence against the simulated instrument's loader: what arrives, in what
// order, with which pauses, and what happens when the line breaks.

#include "firmwareupload.h"
#include "cfwxprotocol.h"
#include "fwximage.h"
#include "simloader.h"
#include "telvo.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Registered in initTestCase as well, so QSignalSpy can keep finished's argument and value<>() can
// read it back.
Q_DECLARE_METATYPE(FirmwareUpload::Outcome)

class FirmwareUploadTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    bool loadImage(CFwxProtocol &fwx, const FwxImage &image)
    {
        const QString path = dir.filePath(QStringLiteral("image.fwx"));
        // The image is written by FwxImage, not by the updater, so loading it checks the updater's
        // reader against an independent build.
        return image.write(path) && fwx.load(path.toLocal8Bit().constData());
    }

private slots:
    void initTestCase()
    {
        SimLoader::quietPackets();
        qRegisterMetaType<FirmwareUpload::Outcome>();
    }

    void image_reachesTheLoaderWhole_data()
    {
        QTest::addColumn<int>("payloadSize");
        // One byte, exactly one chunk, one byte past a chunk, and many chunks.
        for (int size : { 1, 32, 33, 40000 })
            QTest::newRow(qPrintable(QStringLiteral("%1 bytes").arg(size))) << size;
    }
    void image_reachesTheLoaderWhole()
    {
        QFETCH(int, payloadSize);
        SimLoader loader;
        QVERIFY(loader.start());
        FwxImage image;
        // Seeding with the size gives each row a different payload.
        image.payload = FwxImage::pattern(payloadSize, payloadSize);
        CFwxProtocol fwx;
        QVERIFY(loadImage(fwx, image));

        Telvo telvo;
        QVERIFY(telvo.open(loader.port()));
        FirmwareUpload upload(&telvo);
        // Short pauses keep the test fast; productionTiming_keepsTheLoaderPauses checks the
        // defaults of 10 and 30 ms.
        upload.setTiming({ 1, 1 });
        QSignalSpy progress(&upload, &FirmwareUpload::progress);
        QSignalSpy messages(&upload, &FirmwareUpload::message);
        QSignalSpy finished(&upload, &FirmwareUpload::finished);
        QVERIFY(progress.isValid() && messages.isValid() && finished.isValid());
        QVERIFY(upload.start(fwx));
        QVERIFY(!upload.start(fwx)); // one upload at a time
        QVERIFY(finished.wait(20000)); // a real event loop: QTRY's waits would stretch every pause
        QCOMPARE(finished.at(0).at(0).value<FirmwareUpload::Outcome>(), FirmwareUpload::Completed);

        // Chunks are rounded up: 33 bytes need 2.
        const int chunks = (payloadSize + 31) / 32;
        // 41 wake-up packets, one info packet, the data chunks and two closing packets; for 33
        // bytes that is 41 + 1 + 2 + 2 = 46.
        const int total = 41 + 1 + chunks + 2;
        QCOMPARE(progress.count(), total + 1); // 0, then one per packet
        for (int i = 0; i <= total; ++i)
            QCOMPARE(progress.at(i), QVariantList({ i, total }));
        QStringList texts;
        for (const QVariantList &m : messages)
            texts.append(m.at(0).toString());
        QCOMPARE(texts,
            QStringList({ QStringLiteral("Fwx file size: %1 bytes").arg(payloadSize),
                QStringLiteral("File is uploading,please wait for a moment."),
                QStringLiteral("Send count: %1").arg(chunks), QStringLiteral("Update completely!") }));

        // Polled because the loader can still be handling the last packets after finished fires;
        // its status log is shown on failure.
        QTRY_VERIFY2(loader.closedWith(chunks), qPrintable(loader.status.join('\n')));
        // The loader must hold exactly the info packet and padded payload FwxImage builds on its
        // own, with no gaps, bad packets or discarded bytes.
        QCOMPARE(loader.sim.firmwareInfo().toHex(' '), image.infoPacket().toHex(' '));
        QCOMPARE(loader.sim.firmwarePayload(), image.paddedPayload());
        QCOMPARE(loader.sim.firmwareMissingChunks(), QList<int>());
        QCOMPARE(loader.sim.firmwareBadPackets(), 0);
        QCOMPARE(loader.sim.stats().discardedBytes, 0);
    }

    void productionTiming_keepsTheLoaderPauses()
    {
        SimLoader loader;
        QVERIFY(loader.start());
        FwxImage image;
        image.payload = "z";
        CFwxProtocol fwx;
        QVERIFY(loadImage(fwx, image));
        Telvo telvo;
        QVERIFY(telvo.open(loader.port()));
        FirmwareUpload upload(&telvo);
        QCOMPARE(upload.currentTiming().packetPauseMs, 10);
        QCOMPARE(upload.currentTiming().wakeUpExtraMs, 30);
        QSignalSpy finished(&upload, &FirmwareUpload::finished);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(upload.start(fwx));
        QVERIFY(finished.wait(10000));
        const qint64 elapsed = clock.elapsed();
        // 41 wake-ups at 40 ms, then info, one data and two closing packets at 10 ms.
        const qint64 bound = 41 * 40 + 4 * 10;
        // For a one-byte payload the bound is 41 × 40 + 4 × 10 = 1680 ms, where 40 is the 10 ms
        // packet pause plus the 30 ms wake-up extra; it may run 2% short or up to 50% long.
        QVERIFY2(elapsed >= bound * 98 / 100 && elapsed < bound * 3 / 2,
            qPrintable(QStringLiteral("%1 ms for a bound of %2 ms").arg(elapsed).arg(bound)));
        QTRY_VERIFY(loader.closedWith(1));
    }

    void brokenLine_endsTheUploadAsFailed()
    {
        SimLoader loader;
        QVERIFY(loader.start());
        FwxImage image;
        image.payload = FwxImage::pattern(40000);
        CFwxProtocol fwx;
        QVERIFY(loadImage(fwx, image));
        Telvo telvo;
        QVERIFY(telvo.open(loader.port()));
        FirmwareUpload upload(&telvo);
        // A 2 ms pause and no wake-up extra.
        upload.setTiming({ 2, 0 });
        QSignalSpy messages(&upload, &FirmwareUpload::message);
        QSignalSpy finished(&upload, &FirmwareUpload::finished);
        // At the 100th packet of 41 + 1 + 1250 + 2 = 1294, vanish(-1) cuts the simulated line in
        // mid-upload.
        connect(&upload, &FirmwareUpload::progress, &loader.sim, [&loader](int sent) {
            if (sent == 100)
                loader.sim.vanish(-1); // the adapter is pulled out
        });
        QVERIFY(upload.start(fwx));
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.at(0).at(0).value<FirmwareUpload::Outcome>(), FirmwareUpload::WriteFailed);
        QVERIFY(upload.packetsSent() < upload.packetsTotal());
        QVERIFY(!upload.isRunning());
        for (const QVariantList &m : messages)
            QVERIFY(m.at(0).toString() != QLatin1String("Update completely!"));
    }

    // Bytes the driver took are not yet on the line: a packet counts only once the port
    // has let go of it, and a port that keeps it is given up after the drain bound.
    void undrainedPacket_isNotCounted_andEndsTheUpload()
    {
        SimLoader loader;
        QVERIFY(loader.start());
        FwxImage image;
        image.payload = FwxImage::pattern(4096);
        CFwxProtocol fwx;
        QVERIFY(loadImage(fwx, image));
        Telvo telvo;
        QVERIFY(telvo.open(loader.port()));
        FirmwareUpload upload(&telvo);
        upload.setTiming({ 1, 0 });
        int packetsOut = 0;
        // The output-queue stub reports nothing pending while fewer than 50 packets are out, then
        // 37 bytes for good, so the 51st packet never drains.
        Telvo::setOutputQueueForTest([&packetsOut](qintptr) { return packetsOut < 50 ? 0 : 37; });
        // progress keeps packetsOut current for the stub.
        connect(&upload, &FirmwareUpload::progress, this, [&packetsOut](int sent) { packetsOut = sent; });
        QSignalSpy finished(&upload, &FirmwareUpload::finished);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(upload.start(fwx));
        const bool ended = finished.wait(10000);
        const qint64 elapsed = clock.elapsed();
        // Reset before any check, since a failed QVERIFY returns early and would leave the stub in
        // place for later tests.
        Telvo::setOutputQueueForTest({});
        QVERIFY(ended);
        QCOMPARE(finished.at(0).at(0).value<FirmwareUpload::Outcome>(), FirmwareUpload::WriteFailed);
        // Exactly 50: the packet stuck in the queue is not counted.
        QCOMPARE(upload.packetsSent(), 50);
        // The upload gives up only once the drain bound has passed, with under 2 s of slack.
        QVERIFY2(elapsed >= Telvo::DrainWaitMs && elapsed < Telvo::DrainWaitMs + 2000,
            qPrintable(QStringLiteral("given up after %1 ms").arg(elapsed)));
        QVERIFY2(telvo.errorString().contains(QLatin1String("37 bytes still not sent")),
            qPrintable(telvo.errorString()));
    }
};

QTEST_GUILESS_MAIN(FirmwareUploadTest)
#include "firmwareuploadtest.moc"
