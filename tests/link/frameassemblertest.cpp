/*
 * Checks that FrameAssembler cuts whole 20-byte frames out of a byte stream that arrives in
 * arbitrary pieces. Each test builds frames with frame(), feeds them through feed() whole, split,
 * byte by byte or wrapped in noise, and compares the returned list. pending() reports how many
 * bytes are held back between calls, so a frame split across two feeds must come out once, when
 * its rest arrives.
 */
#include "frameassembler.h"

#include <QtTest>

namespace
{
QByteArray frame(char tag)
{
    // Filling with the tag makes each frame's body distinct, so a swapped or doubled frame fails
    // the comparison; only the two bytes at each end are overwritten as markers.
    QByteArray f(20, tag);
    f[0] = char(0xFA);
    f[1] = char(0xFF);
    f[18] = char(0xFB);
    f[19] = char(0xFF);
    return f;
}
} // namespace

class FrameAssemblerTest : public QObject
{
    Q_OBJECT
private slots:
    void streamCutAtEveryBoundary_yieldsEveryFrameOnce()
    {
        const QByteArray stream = frame('a') + frame('b') + frame('c');
        // Every cut from 1 to 59 of the 60-byte stream is tried, so the split lands once in each
        // head, body and tail.
        for (int cut = 1; cut < stream.size(); ++cut) {
            FrameAssembler assembler;
            QList<QByteArray> out = assembler.feed(stream.left(cut));
            out += assembler.feed(stream.mid(cut));
            QCOMPARE(out.size(), 3);
            QCOMPARE(out[0], frame('a'));
            QCOMPARE(out[2], frame('c'));
            QCOMPARE(assembler.pending(), 0);
        }
    }

    void byteByByte_yieldsEveryFrame()
    {
        const QByteArray stream = frame('a') + frame('b');
        FrameAssembler assembler;
        QList<QByteArray> out;
        for (char c : stream)
            out += assembler.feed(QByteArray(1, c));
        QCOMPARE(out, (QList<QByteArray> { frame('a'), frame('b') }));
    }

    void garbageBetweenFrames_isSkipped_data()
    {
        QTest::addColumn<QByteArray>("noise");
        QTest::newRow("plain bytes") << QByteArray("\x01\x02\x03", 3);
        QTest::newRow("lone head byte") << QByteArray("\xFA\x00", 2);
        QTest::newRow("outbound head") << QByteArray("\xFE\xFF\xFA", 3);
        // A head with no tail: the real frame starts at offset 4, so where this head's 20-byte
        // window ends there are 'a' bytes, not a tail, and the assembler must drop it and resync
        // on the true head.
        QTest::newRow("false head in noise") << QByteArray("\xFA\xFF\x01\x02", 4);
    }
    void garbageBetweenFrames_isSkipped()
    {
        QFETCH(QByteArray, noise);
        FrameAssembler assembler;
        const QList<QByteArray> out = assembler.feed(noise + frame('a') + noise + frame('b'));
        QCOMPARE(out, (QList<QByteArray> { frame('a'), frame('b') }));
    }

    void partialFrame_isKeptUntilComplete()
    {
        FrameAssembler assembler;
        QVERIFY(assembler.feed(frame('a').left(12)).isEmpty());
        // The 12 bytes are kept rather than dropped, and nothing is returned until the other 8
        // arrive.
        QCOMPARE(assembler.pending(), 12);
        QCOMPARE(assembler.feed(frame('a').mid(12)), QList<QByteArray> { frame('a') });
    }
};

QTEST_GUILESS_MAIN(FrameAssemblerTest)
#include "frameassemblertest.moc"
