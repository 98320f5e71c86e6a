// The instrument's reading of the host's byte stream: any split, frames merged with
// noise and loader packets, and recovery from damaged input.

#include "hostframeparser.h"

#include <QtTest>

namespace
{

// Spaces in the text are removed first, so frames can be written as spaced byte pairs.
QByteArray fromHex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Builds a 37-byte firmware packet: 0xA9, the type, 34 fill bytes, then the low byte of the sum of
// all preceding bytes.
QByteArray firmwarePacket(quint8 type, char fill)
{
    QByteArray p = QByteArray(1, char(0xA9)) + char(type) + QByteArray(34, fill);
    int sum = 0;
    for (char c : p)
        sum += quint8(c);
    return p + char(sum & 0xFF);
}

} // namespace

class HostFrameParserTest : public QObject
{
    Q_OBJECT

private slots:
    void frame_isFoundAtEverySplit_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<quint16>("command");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("heartbeat") << fromHex("FE FF 04 80 0B 00 00 00 00 00 00 00 00 00 00 00 8F 00 FC FF")
                                   << quint16(0x8004) << QByteArray(11, '\0');
        QTest::newRow("probe COM3") << fromHex("FE FF 04 80 0B 43 4F 4D 33 00 00 00 00 00 00 00 A1 01 FC FF")
                                    << quint16(0x8004) << QByteArray("COM3").append(QByteArray(7, '\0'));
        QTest::newRow("variable form abc")
            << fromHex("FE FF 06 80 03 61 62 63 AF 01 FC FF") << quint16(0x8006) << QByteArray("abc");
        QTest::newRow("variable form, signed checksum")
            << fromHex("FE FF 06 80 01 90 17 00 FC FF") << quint16(0x8006) << fromHex("90");
        QTest::newRow("variable form, empty")
            << fromHex("FE FF 06 80 00 86 00 FC FF") << quint16(0x8006) << QByteArray();
        QTest::newRow("name A to K, 21 bytes")
            << fromHex("FE FF 06 80 0C 01 41 42 43 44 45 46 47 48 49 4A 4B 95 03 FC FF") << quint16(0x8006)
            << QByteArray("\x01"
                          "ABCDEFGHIJK");
    }
    void frame_isFoundAtEverySplit()
    {
        QFETCH(QByteArray, frame);
        QFETCH(quint16, command);
        QFETCH(QByteArray, payload);
        // cut runs from 0 to size, so empty first and empty second feeds are tested too; a new
        // parser for each cut keeps the cuts independent.
        for (int cut = 0; cut <= frame.size(); ++cut) {
            HostFrameParser parser;
            QList<HostMessage> got = parser.feed(frame.left(cut));
            got += parser.feed(frame.mid(cut));
            QCOMPARE(got.size(), 1);
            QCOMPARE(got[0].kind, HostMessage::Frame);
            QVERIFY(got[0].valid);
            QCOMPARE(got[0].raw, frame);
            QCOMPARE(got[0].command, command);
            QCOMPARE(got[0].payload, payload);
            // A finished frame must leave nothing buffered.
            QVERIFY(!parser.hasPartial());
        }
        HostFrameParser bytewise;
        QList<HostMessage> got;
        for (char c : frame)
            got += bytewise.feed(QByteArray(1, c));
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].raw, frame);
    }

    void mergedStream_yieldsEveryMessageInOrder()
    {
        const QByteArray a = fromHex("FE FF 04 80 0B 43 4F 4D 33 00 00 00 00 00 00 00 A1 01 FC FF");
        const QByteArray b = fromHex("FE FF 06 80 03 61 62 63 AF 01 FC FF");
        // A 0xFE fill checks that head bytes inside a firmware packet are not taken as the start
        // of a frame.
        const QByteArray fw = firmwarePacket(0xAA, char(0xFE)); // body full of head bytes
        HostFrameParser parser;
        const QList<HostMessage> got = parser.feed(fromHex("00 FF FE") + a + fromHex("A9 12") + fw + b + a);
        QCOMPARE(got.size(), 4);
        QCOMPARE(got[0].raw, a);
        QCOMPARE(got[1].kind, HostMessage::FirmwarePacket);
        QCOMPARE(got[1].raw, fw);
        QCOMPARE(got[2].raw, b);
        QCOMPARE(got[3].raw, a);
        // 5 discarded bytes are the three leading noise bytes plus the two bytes before the
        // firmware packet.
        QCOMPARE(parser.discardedBytes(), 5);
    }

    void damagedInput_isSkipped_data()
    {
        QTest::addColumn<QByteArray>("damaged");
        QTest::addColumn<int>("invalidFrames");
        QByteArray badSum = fromHex("FE FF 04 80 0B 43 4F 4D 33 00 00 00 00 00 00 00 A2 01 FC FF");
        QByteArray badTail = fromHex("FE FF 04 80 0B 43 4F 4D 33 00 00 00 00 00 00 00 A1 01 FC FE");
        // Only the bad checksum yields a message marked invalid; a bad tail or a cut-short frame
        // yields none and is simply dropped.
        QTest::newRow("bad checksum") << badSum << 1;
        QTest::newRow("bad tail") << badTail << 0;
        QTest::newRow("frame cut short") << fromHex("FE FF 04 80 0B 43 4F") << 0;
    }
    void damagedInput_isSkipped()
    {
        QFETCH(QByteArray, damaged);
        QFETCH(int, invalidFrames);
        const QByteArray good = fromHex("FE FF 06 80 03 61 62 63 AF 01 FC FF");
        HostFrameParser parser;
        QList<HostMessage> got = parser.feed(damaged + good + good);
        int invalid = 0;
        QList<QByteArray> valid;
        for (const HostMessage &m : got)
            m.valid ? void(valid.append(m.raw)) : void(++invalid);
        QCOMPARE(invalid, invalidFrames);
        // Both good frames must survive, so no damaged prefix may swallow the bytes that follow
        // it.
        QCOMPARE(valid, QList<QByteArray>({ good, good }));
    }

    void noisyLengthByte_doesNotHoldBackLaterFrames()
    {
        // A length byte of 0xF0 asks for 249 bytes; the whole frame behind it is not kept waiting.
        const QByteArray good = fromHex("FE FF 06 80 03 61 62 63 AF 01 FC FF");
        HostFrameParser parser;
        const QList<HostMessage> got = parser.feed(fromHex("FE FF 06 80 F0") + good);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].raw, good);
        QVERIFY(!parser.hasPartial());

        // With nothing behind it, it waits until the stall is given up.
        QVERIFY(parser.feed(fromHex("FE FF 06 80 F0 61 62")).isEmpty());
        QVERIFY(parser.hasPartial());
        // resync drops the stalled partial frame and yields nothing here, and a later good frame
        // parses normally.
        QVERIFY(parser.resync().isEmpty());
        QVERIFY(!parser.hasPartial());
        QCOMPARE(parser.feed(good).size(), 1);
    }

    void randomNoiseAndPieces_loseNoFrame()
    {
        const QList<QByteArray> kinds = {
            fromHex("FE FF 04 80 0B 43 4F 4D 33 00 00 00 00 00 00 00 A1 01 FC FF"),
            fromHex("FE FF 06 80 0C 01 41 42 43 44 45 46 47 48 49 4A 4B 95 03 FC FF"),
            fromHex("FE FF 06 80 01 90 17 00 FC FF"),
        };
        // A fixed seed makes every run produce the same streams and split points.
        QRandomGenerator rng(12345);
        for (int round = 0; round < 200; ++round) {
            QByteArray stream;
            QList<QByteArray> sent;
            for (int i = 0; i < 5; ++i) {
                for (int n = int(rng.bounded(6)); n > 0; --n) // noise, head bytes included
                    stream += char(rng.bounded(4) == 0 ? 0xFE : rng.bounded(256));
                sent << kinds[int(rng.bounded(kinds.size()))];
                stream += sent.last();
            }
            HostFrameParser parser;
            QList<QByteArray> got;
            for (int at = 0; at < stream.size();) {
                // Pieces of 1 to 25 bytes split frames at arbitrary points.
                const int piece = 1 + int(rng.bounded(25));
                for (const HostMessage &m : parser.feed(stream.mid(at, piece)))
                    got << m.raw;
                at += piece;
            }
            // resync is called until no partial remains, since one call may release messages while
            // another stall stays buffered.
            while (parser.hasPartial())
                for (const HostMessage &m : parser.resync())
                    got << m.raw;
            // Exact equality means no frame is lost or repeated and no noise comes through as a
            // frame.
            QCOMPARE(got, sent);
        }
    }
};

QTEST_GUILESS_MAIN(HostFrameParserTest)
#include "hostframeparsertest.moc"
