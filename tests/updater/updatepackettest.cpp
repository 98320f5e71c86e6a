// The loader packets, byte for byte.

#include "updatepacket.h"
#include "cfwxprotocol.h"
#include "fwximage.h"

#include <QTemporaryDir>
#include <QtTest>

namespace
{

// A packet passes when it is exactly 37 bytes and its last byte is the low 8 bits of the sum of
// the first 36; bytes 0-35 are read before the size is looked at.
bool checksumHolds(const QByteArray &p)
{
    int sum = 0;
    for (int i = 0; i < 36; ++i)
        sum += quint8(p[i]);
    return p.size() == 37 && quint8(p[36]) == (sum & 0xFF);
}

} // namespace

class UpdatePacketTest : public QObject
{
    Q_OBJECT

private:
    // Holds the image file that load() writes; each test writes to the same file name, so a later
    // load overwrites the earlier one.
    QTemporaryDir dir;

    // The image goes to disk and back through CFwxProtocol::load(), so the tests read it the way
    // the program does; a false return means either the write or the load failed.
    bool load(CFwxProtocol &fwx, const FwxImage &image)
    {
        const QString path = dir.filePath(QStringLiteral("image.fwx"));
        return image.write(path) && fwx.load(path.toLocal8Bit().constData());
    }

private slots:
    void wakeUp_isTheFixedPacket()
    {
        QCOMPARE(UpdatePacket::wakeUp(),
            QByteArray::fromHex(
                "A9A8AAA8ABA8ACA8ADA8AEA8AFA8B0A8B1A8B2A8B3A8B4A8B5A8B6A8B7A8B8A8B9A8BAA84B"));
    }

    void info_carriesTheDecodedHeader_data()
    {
        QTest::addColumn<QByteArray>("model");
        QTest::newRow("six model characters") << QByteArray("A1B2C3");
        // Zero bytes inside the model field; the expected packet still comes from
        // FwxImage::infoPacket(), not from this text.
        QTest::newRow("short model text, zero-filled") << QByteArray("\0X\0\0Y\0", 6);
    }
    void info_carriesTheDecodedHeader()
    {
        QFETCH(QByteArray, model);
        FwxImage image;
        image.model = model;
        CFwxProtocol fwx;
        QVERIFY(load(fwx, image));
        const QByteArray info = UpdatePacket::info(fwx);
        QCOMPARE(info.toHex(' '), image.infoPacket().toHex(' '));
        // Bytes 5-13 carry fixed text in both rows, whatever the model field holds.
        QCOMPARE(info.mid(5, 9), QByteArray("Quillarex"));
    }

    // Worked rows: 33 bytes make two chunks, the second holding 1 byte and 31 bytes of 0xFF; 300
    // is 0x012C high byte first; 8187 bytes give (8187 + 31) / 32 = 256 chunks, the last holding
    // 8187 - 255 * 32 = 27 bytes.
    void data_numbersAndPadsChunks_data()
    {
        QTest::addColumn<int>("payloadSize");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<int>("payloadBytes");
        QTest::newRow("first of two") << 33 << 1 << QByteArray::fromHex("0001") << 32;
        QTest::newRow("short last chunk") << 33 << 2 << QByteArray::fromHex("0002") << 1;
        QTest::newRow("chunk 300, high byte first") << 300 * 32 << 300 << QByteArray::fromHex("012C") << 32;
        QTest::newRow("chunk 256") << 256 * 32 - 5 << 256 << QByteArray::fromHex("0100") << 27;
    }
    void data_numbersAndPadsChunks()
    {
        QFETCH(int, payloadSize);
        QFETCH(int, chunk);
        QFETCH(QByteArray, number);
        QFETCH(int, payloadBytes);
        FwxImage image;
        image.payload = FwxImage::pattern(payloadSize);
        CFwxProtocol fwx;
        QVERIFY(load(fwx, image));
        // Chunks are numbered from 1; the layout checked below is two marker bytes, the number, 32
        // payload bytes padded with 0xFF, and the checksum byte.
        const QByteArray p = UpdatePacket::data(fwx, chunk);
        QCOMPARE(p.left(2), QByteArray::fromHex("A9AA"));
        QCOMPARE(p.mid(2, 2), number);
        // For a short last chunk, mid() returns only the bytes left, so just payloadBytes bytes
        // are compared.
        QCOMPARE(p.mid(4, payloadBytes), image.payload.mid((chunk - 1) * 32, 32));
        QCOMPARE(p.mid(4 + payloadBytes, 32 - payloadBytes), QByteArray(32 - payloadBytes, char(0xFF)));
        QVERIFY(checksumHolds(p));
    }

    void sequence_isWakeUpsInfoDataClosing()
    {
        FwxImage image;
        // 65 bytes make (65 + 31) / 32 = 3 chunks, so 41 wake-ups, one info packet, 3 data packets
        // and 2 closing packets come to 47.
        image.payload = FwxImage::pattern(65);
        CFwxProtocol fwx;
        QVERIFY(load(fwx, image));
        const QList<QByteArray> packets = UpdatePacket::sequence(fwx);
        QCOMPARE(packets.size(), 41 + 1 + 3 + 2);
        for (int i = 0; i < 41; ++i)
            QCOMPARE(packets.at(i), UpdatePacket::wakeUp());
        QCOMPARE(packets.at(41), image.infoPacket());
        for (int k = 1; k <= 3; ++k)
            QCOMPARE(packets.at(41 + k), UpdatePacket::data(fwx, k));
        // A closing packet is its two marker bytes, 34 zero bytes and the checksum: 0xA9 + 0xAB =
        // 0x154, leaving 0x54; for the second, 0xA9 + 0xAC = 0x155, leaving 0x55.
        QCOMPARE(packets.at(45).toHex(), QByteArray("a9ab") + QByteArray(68, '0') + "54");
        QCOMPARE(packets.at(46).toHex(), QByteArray("a9ac") + QByteArray(68, '0') + "55");
        // Wake-up and info packets must pass the same checksum rule as the data packets.
        for (const QByteArray &p : packets)
            QVERIFY2(checksumHolds(p), p.toHex(' ').constData());
    }
};

QTEST_GUILESS_MAIN(UpdatePacketTest)
#include "updatepackettest.moc"
