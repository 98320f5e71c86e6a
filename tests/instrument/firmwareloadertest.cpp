// The loader keeps what the updater sent in chunk order and says when the image is
// not whole, so a test comparing it with the sent image cannot be fooled.

#include "firmwareloader.h"
#include "simfixture.h"

#include <QTemporaryDir>
#include <QtTest>

namespace
{

// Builds a 0xAA packet from a two-byte chunk number, high byte first, followed by 32 fill bytes;
// chunk 300 gives 0x01, 0x2C.
QByteArray data(int chunk, char fill)
{
    return loaderPacket(0xAA, QByteArray(1, char(chunk >> 8)) + char(chunk & 0xFF) + QByteArray(32, fill));
}

} // namespace

class FirmwareLoaderTest : public QObject
{
    Q_OBJECT

private slots:
    // Chunks arrive out of order as 3, 1, 300 and 2; chunk n is expected at offset (n-1)*32, and
    // chunkCount follows the highest chunk seen.
    void chunks_areKeptInChunkOrder()
    {
        FirmwareLoader loader;
        const QByteArray info = loaderPacket(0xA9, "info");
        QCOMPARE(loader.accept(loaderPacket(0xA8, {})), FirmwareLoader::Result::WakeUp);
        QCOMPARE(loader.accept(info), FirmwareLoader::Result::Info);
        for (int chunk : { 3, 1, 300, 2 }) // 300 = 0x012C, high byte first
            QCOMPARE(loader.accept(data(chunk, char('a' + chunk % 26))), FirmwareLoader::Result::Data);
        QCOMPARE(loader.chunkCount(), 300);
        // The fills are 'a' + chunk % 26, so chunks 1, 2 and 3 hold 'b', 'c' and 'd'.
        QCOMPARE(loader.payload().left(96), QByteArray(32, 'b') + QByteArray(32, 'c') + QByteArray(32, 'd'));
        QCOMPARE(loader.payload().mid(299 * 32), QByteArray(32, char('a' + 300 % 26)));
        // 300 chunks are expected and 4 arrived, which leaves 296 missing.
        QCOMPARE(loader.missingChunks().size(), 296);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fw.bin"));
        QString error;
        // write reports failure, yet the file still appears; its expected size counts all 300
        // chunks, so every gap keeps its 32 bytes.
        QVERIFY2(!loader.write(path, &error), "an image with holes must not pass for whole");
        QVERIFY(error.contains(QLatin1String("missing")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.size(), 37 + 300 * 32);
    }

    void badPackets_areCountedAndNotKept_data()
    {
        QTest::addColumn<QByteArray>("bad");
        QByteArray badSum = data(1, 'x');
        // Flipping one bit of byte 36 is expected to spoil the checksum.
        badSum[36] = char(badSum[36] ^ 0x01);
        QTest::newRow("bad checksum") << badSum;
        // Chunk numbers start at 1, so chunk 0 is refused.
        QTest::newRow("chunk 0") << data(0, 'x');
        QTest::newRow("unknown type") << loaderPacket(0xB0, {});
        QTest::newRow("short") << data(1, 'x').left(36);
    }
    void badPackets_areCountedAndNotKept()
    {
        QFETCH(QByteArray, bad);
        FirmwareLoader loader;
        // A refused packet only raises badPackets and stores no chunk.
        QCOMPARE(loader.accept(bad), FirmwareLoader::Result::Rejected);
        QCOMPARE(loader.badPackets(), 1);
        QCOMPARE(loader.chunkCount(), 0);
    }

    void wakeUpAfterAnUpload_startsANewImage()
    {
        FirmwareLoader loader;
        loader.accept(loaderPacket(0xA8, {}));
        loader.accept(loaderPacket(0xA9, "old"));
        loader.accept(data(1, 'o'));
        loader.accept(data(2, 'o'));
        loader.accept(loaderPacket(0xAB, {}));
        loader.accept(loaderPacket(0xAC, {}));
        QVERIFY(loader.closed());
        // After 0xAB and 0xAC close the upload, a fresh wake-up must start over: wakeUps counts
        // only the two after the close, and the old info and chunk 2 are gone.
        loader.accept(loaderPacket(0xA8, {}));
        loader.accept(loaderPacket(0xA8, {}));
        const QByteArray info = loaderPacket(0xA9, "new");
        loader.accept(info);
        loader.accept(data(1, 'n'));
        QCOMPARE(loader.wakeUps(), 2);
        QVERIFY(!loader.closed());
        QCOMPARE(loader.info(), info);
        QCOMPARE(loader.payload(), QByteArray(32, 'n'));

        QTemporaryDir dir;
        QVERIFY(loader.write(dir.filePath(QStringLiteral("fw.bin"))));
        // write fails rather than creating missing parent folders.
        QVERIFY(!loader.write(dir.filePath(QStringLiteral("no/such/dir/fw.bin"))));
    }
};

QTEST_GUILESS_MAIN(FirmwareLoaderTest)
#include "firmwareloadertest.moc"
