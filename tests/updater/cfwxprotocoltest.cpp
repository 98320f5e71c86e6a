// The image reader: key byte, header values, payload chunks, and which files load.

#include "cfwxprotocol.h"
#include "fwximage.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class CFwxProtocolTest : public QObject
{
    Q_OBJECT

private:
    // One directory for the whole class; writeFile reuses names, so each test overwrites the file
    // an earlier one wrote.
    QTemporaryDir dir;

    // qFatal because QVERIFY cannot be used inside a function that returns a value.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void keyByte_comesFromBytes80To85_data()
    {
        QTest::addColumn<QByteArray>("material");
        QTest::addColumn<int>("key");
        // All-zero material gives key 0, so the image is stored unscrambled.
        QTest::newRow("all zero") << QByteArray(6, '\0') << 0x00;
        // P = 12^34^9A = BC, Q = 12^56^BC = F8: low nibble of P, high nibble of Q.
        QTest::newRow("12 34 56 78 9A BC") << QByteArray::fromHex("123456789ABC") << 0xCF;
        // P = 05, Q = A0; b83 takes no part.
        QTest::newRow("00 05 A0 FF 00 00") << QByteArray::fromHex("0005A0FF0000") << 0x5A;
    }
    void keyByte_comesFromBytes80To85()
    {
        QFETCH(QByteArray, material);
        QFETCH(int, key);
        FwxImage image;
        image.keyMaterial = material;
        image.key = quint8(key);
        image.payload = "plain";
        CFwxProtocol fwx;
        QVERIFY(fwx.load(writeFile(QStringLiteral("key.fwx"), image.bytes()).toLocal8Bit().constData()));
        QCOMPARE(int(fwx.keyByte()), key);
        // headerByte returns decoded values: byte 96 XORed back gives value96, and byte 127 is the
        // last of FwxImage::values, 0x0E.
        QCOMPARE(int(fwx.headerByte(96)), int(image.value96));
        QCOMPARE(int(fwx.headerByte(127)), 0x0E);
        QByteArray out(5, '\0');
        // decodePayload(buffer, offset, length) writes unscrambled bytes; the next call checks
        // that a null buffer is ignored.
        fwx.decodePayload(out.data(), 0, 5);
        QCOMPARE(out, QByteArray("plain"));
        fwx.decodePayload(nullptr, 0, 5); // must not crash
    }

    void sizes_loadAndChunk_data()
    {
        QTest::addColumn<int>("fileSize");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<bool>("hasHeader");
        QTest::addColumn<int>("chunks");
        // Loading needs at least 2 bytes and the header needs all 128; the payload is cut into
        // 32-byte chunks, rounded up, so 161 bytes leave 33 payload bytes in 2 chunks.
        QTest::newRow("empty") << 0 << false << false << 0;
        QTest::newRow("1 byte") << 1 << false << false << 0;
        QTest::newRow("2 bytes, header missing") << 2 << true << false << 0;
        QTest::newRow("127 bytes, header short") << 127 << true << false << 0;
        QTest::newRow("header only") << 128 << true << true << 0;
        QTest::newRow("1-byte payload") << 129 << true << true << 1;
        QTest::newRow("32-byte payload") << 160 << true << true << 1;
        QTest::newRow("33-byte payload") << 161 << true << true << 2;
    }
    void sizes_loadAndChunk()
    {
        QFETCH(int, fileSize);
        QFETCH(bool, loads);
        QFETCH(bool, hasHeader);
        QFETCH(int, chunks);
        FwxImage image;
        image.payload = FwxImage::pattern(qMax(0, fileSize - 128));
        // The full image is cut to fileSize, so short rows keep the real header bytes up to where
        // they stop.
        const QByteArray bytes = image.bytes().left(fileSize);
        CFwxProtocol fwx;
        QCOMPARE(fwx.load(writeFile(QStringLiteral("size.fwx"), bytes).toLocal8Bit().constData()), loads);
        QCOMPARE(fwx.hasHeader(), hasHeader);
        QCOMPARE(fwx.chunkCount(), chunks);
        if (hasHeader) {
            QCOMPARE(fwx.payloadSize(), fileSize - 128);
            // The last chunk holds the rest; a read past the payload leaves the buffer alone.
            QByteArray out(32, char(0xFF));
            // For 161 bytes: chunks = 2, lastOffset = 32, rest = 1, so one byte is written and the
            // other 31 must stay 0xFF.
            const int lastOffset = qMax(0, (chunks - 1) * 32);
            fwx.decodePayload(out.data(), lastOffset, 32);
            const int rest = fwx.payloadSize() - lastOffset;
            QCOMPARE(out.left(rest), image.payload.mid(lastOffset));
            QCOMPARE(out.mid(rest), QByteArray(32 - rest, char(0xFF)));
        }
    }

    void modelText_leavesZeroBytesOut_data()
    {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QString>("text");
        // The text is "QZ" followed by the model's non-zero bytes; an all-zero model leaves only
        // the prefix.
        QTest::newRow("six characters") << QByteArray("A1B2C3") << QStringLiteral("QZA1B2C3");
        QTest::newRow("zero in the middle") << QByteArray("A1\0B2C", 6) << QStringLiteral("QZA1B2C");
        QTest::newRow("all zero") << QByteArray(6, '\0') << QStringLiteral("QZ");
    }
    void modelText_leavesZeroBytesOut()
    {
        QFETCH(QByteArray, model);
        QFETCH(QString, text);
        FwxImage image;
        image.model = model;
        CFwxProtocol fwx;
        QVERIFY(fwx.load(writeFile(QStringLiteral("model.fwx"), image.bytes()).toLocal8Bit().constData()));
        QCOMPARE(QString::fromStdString(fwx.modelText()), text);
    }

    void missingFile_failsAndReplacesAnEarlierImage()
    {
        FwxImage image;
        image.payload = "x";
        CFwxProtocol fwx;
        QVERIFY(fwx.load(writeFile(QStringLiteral("good.fwx"), image.bytes()).toLocal8Bit().constData()));
        // A failed load wipes the image the earlier good load held: not valid, size 0, no chunks,
        // header bytes read 0.
        QVERIFY(!fwx.load(dir.filePath(QStringLiteral("missing.fwx")).toLocal8Bit().constData()));
        QVERIFY(!fwx.isValid());
        QCOMPARE(fwx.size(), 0);
        QCOMPARE(fwx.chunkCount(), 0);
        QCOMPARE(int(fwx.headerByte(96)), 0);
    }
};

QTEST_GUILESS_MAIN(CFwxProtocolTest)
#include "cfwxprotocoltest.moc"
