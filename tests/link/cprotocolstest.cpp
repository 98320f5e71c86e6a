/*
 * Checks CProtocols, the frame codec, against exact wire bytes. pack() builds a fixed frame for a
 * command and copies at most 11 bytes of data into its payload, and bytes() turns the frame into
 * the 20 bytes sent. toByteArray() instead writes a frame sized to its data: the data plus 9
 * bytes. fromByteArray() parses bytes back into a ProtocolFrame. accept() checks a parsed frame's
 * head, tail, length and command, and checks its checksum only when asked.
 */
#include "cprotocols.h"

#include <QtTest>

namespace
{
// Lets byte tables be written as spaced hex, such as "FE FF 04": spaces are removed before
// decoding.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
} // namespace

class CProtocolsTest : public QObject
{
    Q_OBJECT
private slots:
    void pack_matchesWireBytes_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray empty = hex("FE FF 04 80 0B 00 00 00 00 00 00 00 00 00 00 00 8F 00 FC FF");
        QTest::newRow("heartbeat") << int(CMD_LINK) << QByteArray() << 0 << empty;
        QTest::newRow("probe COM3") << int(CMD_LINK) << QByteArray("COM3") << 4
                                    << hex("FE FF 04 80 0B 43 4F 4D 33 00 00 00 00 00 00 00 A1 01 FC FF");
        // A null pointer with a nonzero length must give the same bytes as the heartbeat, not read
        // memory.
        QTest::newRow("null data with a length") << int(CMD_LINK) << QByteArray() << 5 << empty;
        // A length of 12 is above the 11-byte payload, so nothing is copied and the frame equals
        // the empty one.
        QTest::newRow("length 12 leaves payload zero")
            << int(CMD_LINK) << QByteArray("ABCDEFGHIJKL") << 12 << empty;
        QTest::newRow("non-null, length 0") << int(CMD_LINK) << QByteArray("AB") << 0 << empty;
        // Eleven bytes is the largest payload that is copied in.
        QTest::newRow("exactly 11 fill the payload")
            << int(CMD_LINK) << QByteArray("ABCDEFGHIJK") << 11
            << hex("FE FF 04 80 0B 41 42 43 44 45 46 47 48 49 4A 4B 91 03 FC FF");
    }
    void pack_matchesWireBytes()
    {
        QFETCH(int, command);
        QFETCH(QByteArray, data);
        QFETCH(int, length);
        QFETCH(QByteArray, expected);
        CProtocols codec;
        const ProtocolFrame frame
            = codec.pack(quint16(command), data.isNull() ? nullptr : data.constData(), length);
        QCOMPARE(CProtocols::bytes(frame).toHex(' '), expected.toHex(' '));
        QCOMPARE(codec.version, QStringLiteral("V2.0"));
    }

    void toByteArray_usesSignedChecksum_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("abc") << hex("61 62 63") << 3 << hex("FE FF 06 80 03 61 62 63 AF 01 FC FF");
        QTest::newRow("0x90 counts as negative") << hex("90") << 1 << hex("FE FF 06 80 01 90 17 00 FC FF");
        QTest::newRow("empty is 9 bytes") << QByteArray("") << 0 << hex("FE FF 06 80 00 86 00 FC FF");
        QTest::newRow("null data claiming 3 bytes is empty")
            << QByteArray() << 3 << hex("FE FF 06 80 00 86 00 FC FF");
    }
    void toByteArray_usesSignedChecksum()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, length);
        QFETCH(QByteArray, expected);
        CProtocols codec;
        ProtocolFrame frame = codec.pack(CMD_PARAM);
        const QByteArray sent = codec.toByteArray(frame, data.isNull() ? nullptr : data.constData(), length);
        QCOMPARE(sent.toHex(' '), expected.toHex(' '));
        // Worked example: the "abc" frame is 12 bytes, and 12 - 9 gives a length field of 3.
        QCOMPARE(int(frame.length), expected.size() - 9);
    }

    void fromByteArray_padsAndCuts()
    {
        CProtocols codec;
        // Only four bytes are given. Head and command are read from them, the missing tail reads
        // as 0, and accept() rejects the frame.
        const ProtocolFrame shortFrame = codec.fromByteArray(hex("FA FF 03 80"));
        QCOMPARE(shortFrame.head, quint16(HEAD_DEVICE));
        QCOMPARE(shortFrame.command, quint16(CMD_PRESSURE));
        QCOMPARE(shortFrame.tail, quint16(0));
        QVERIFY(!codec.accept(shortFrame, CMD_PRESSURE));

        // Two extra bytes after a full 20-byte frame must be cut off, and the parsed frame must
        // write back as the first 20 bytes.
        QByteArray longer = CProtocols::bytes(codec.pack(CMD_END)) + hex("DE AD");
        QCOMPARE(CProtocols::bytes(codec.fromByteArray(longer)), longer.left(20));
    }

    void accept_appliesTheRuleInOrder_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("withChecksum");
        QTest::addColumn<bool>("withoutChecksum");
        const QByteArray good = hex("FA FF 03 80 0B 00 00 00 00 20 41 00 00 00 00 00 EF 00 FB FF");
        // Each variant changes one byte of the good frame: the byte at index 16 for the checksum,
        // index 0 for the head, index 18 for the tail and index 4 for the length.
        QByteArray badSum = good;
        badSum[16] = 0x00;
        QByteArray badHead = good;
        // Gives the frame the FE head that the packed outgoing frames start with, so an echoed
        // outgoing frame is refused.
        badHead[0] = char(0xFE);
        QByteArray badTail = good;
        badTail[18] = char(0xFC);
        QByteArray longLength = good;
        longLength[4] = 12;
        QTest::newRow("valid") << good << true << true;
        // Only a wrong checksum passes when checksum checking is off.
        QTest::newRow("wrong checksum") << badSum << false << true;
        QTest::newRow("outbound head") << badHead << false << false;
        QTest::newRow("outbound tail") << badTail << false << false;
        QTest::newRow("length above 11") << longLength << false << false;
    }
    void accept_appliesTheRuleInOrder()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, withChecksum);
        QFETCH(bool, withoutChecksum);
        CProtocols codec;
        const ProtocolFrame f = codec.fromByteArray(frame);
        QCOMPARE(codec.accept(f, CMD_PRESSURE, true), withChecksum);
        QCOMPARE(codec.accept(f, CMD_PRESSURE, false), withoutChecksum);
        // The right frame with the wrong command is refused even without the checksum.
        QVERIFY(!codec.accept(f, CMD_LINK, false));
    }
};

QTEST_GUILESS_MAIN(CProtocolsTest)
#include "cprotocolstest.moc"
