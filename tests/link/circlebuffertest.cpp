/*
 * Exercises CircleBuffer, a ring of fixed-size blocks shared by a writer and a reader. Each case
 * builds a 200-byte ring with 20-byte blocks, which gives ten slots. write() waits for a free slot
 * and gives up after the wait time, and read() waits for a block and returns an empty array when
 * the wait runs out. The cases check ordering across wraparound, dropping of wrong-sized blocks,
 * the default wait of about one second, waking a blocked reader, clearing, and, from two threads,
 * that clearing never tears or reorders a block.
 */
#include "circlebuffer.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <thread>

class CircleBufferTest : public QObject
{
    Q_OBJECT
private slots:
    // Any size below one is stored as one, and larger sizes are kept as given.
    void setBlockSize_floorsAtOne_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("expected");
        QTest::newRow("zero") << 0 << 1;
        QTest::newRow("negative") << -5 << 1;
        QTest::newRow("twenty") << 20 << 20;
    }
    void setBlockSize_floorsAtOne()
    {
        QFETCH(int, size);
        QFETCH(int, expected);
        CircleBuffer ring(nullptr, 200);
        ring.setBlockSize(size);
        QCOMPARE(ring.blockSize(), expected);
    }

    void blocksComeOutInOrder_andShortBlocksAreDropped()
    {
        CircleBuffer ring(nullptr, 200);
        // 200 bytes divided by 20-byte blocks gives ten slots.
        ring.setBlockSize(20);
        // A short wait keeps the final empty read from taking the default second.
        ring.setWaitMs(50);
        ring.write(QByteArray(7, 'x')); // wrong size: dropped, slot given back
        for (int i = 0; i < 25; ++i) { // wraps the 200-byte buffer twice
            ring.write(QByteArray(20, char('a' + i)));
            QCOMPARE(ring.read(), QByteArray(20, char('a' + i)));
        }
        QVERIFY(ring.read().isEmpty());
    }

    void eleventhBlockWithoutReader_isDroppedAfterTheWait()
    {
        CircleBuffer ring(nullptr, 200);
        ring.setBlockSize(20);
        // Fills all ten slots with no reader.
        for (int i = 0; i < 10; ++i)
            ring.write(QByteArray(20, char('0' + i)));
        QElapsedTimer timer;
        timer.start();
        // No wait was set, so this write blocks for the default wait and then drops the block. The
        // ten reads that follow get only the first ten blocks, in order.
        ring.write(QByteArray(20, 'X'));
        QVERIFY2(timer.elapsed() >= 900, "the eleventh block waits about one second");
        for (int i = 0; i < 10; ++i)
            QCOMPARE(ring.read(), QByteArray(20, char('0' + i)));
        timer.restart();
        QVERIFY(ring.read().isEmpty());
        QVERIFY2(timer.elapsed() >= 900, "an empty read returns after about one second");
    }

    void wakeReader_endsAWaitingRead_andLeavesTheCountsInStep()
    {
        CircleBuffer ring(nullptr, 200);
        ring.setBlockSize(20);
        QElapsedTimer timer;
        timer.start();
        // The reader blocks in read() with the default wait of about one second.
        std::thread reader([&ring] { QVERIFY(ring.read().isEmpty()); });
        QTest::qWait(50);
        // The wake must end that read early and empty, well under the 500 ms checked below.
        ring.wakeReader();
        reader.join();
        QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));

        // A wake nobody took is taken back: no phantom block, no lost slot.
        ring.setWaitMs(50);
        ring.write(QByteArray(20, 'a'));
        // No reader is waiting, so this wake is left pending.
        ring.wakeReader();
        // Takes the pending wake back. Without this step, the next read could return empty, or
        // lose a slot, instead of returning the block.
        ring.dropWakeups();
        QCOMPARE(ring.read(), QByteArray(20, 'a'));
        QVERIFY(ring.read().isEmpty());
        // Ten blocks must still fit and come out in order, which shows the slot count was not
        // shifted by the wake.
        for (int i = 0; i < 10; ++i)
            ring.write(QByteArray(20, char('0' + i)));
        for (int i = 0; i < 10; ++i)
            QCOMPARE(ring.read(), QByteArray(20, char('0' + i)));
        QVERIFY(ring.read().isEmpty());
    }

    void clear_dropsUnreadBlocks_andWritesAfterItComeOutNext()
    {
        CircleBuffer ring(nullptr, 200);
        ring.setBlockSize(20);
        ring.setWaitMs(50);
        for (char c : { 'a', 'b', 'c' })
            ring.write(QByteArray(20, c));
        QCOMPARE(ring.read(), QByteArray(20, 'a'));
        // Drops 'b' and 'c', which were written but not yet read.
        ring.clear();
        ring.write(QByteArray(20, 'p'));
        ring.write(QByteArray(20, 'q'));
        QCOMPARE(ring.read(), QByteArray(20, 'p'));
        QCOMPARE(ring.read(), QByteArray(20, 'q'));
        QVERIFY(ring.read().isEmpty());
        // All ten slots are free again: ten blocks fit, an eleventh does not.
        ring.setWaitMs(1);
        for (int i = 0; i < 11; ++i)
            ring.write(QByteArray(20, char('0' + i)));
        for (int i = 0; i < 10; ++i)
            QCOMPARE(ring.read(), QByteArray(20, char('0' + i)));
        QVERIFY(ring.read().isEmpty());
    }

    void clearWhileReaderRuns_neverTearsOrReordersABlock()
    {
        // Each block carries its sequence number five times over: a torn block
        // has unequal copies, a stale one goes backwards.
        const auto block = [](quint32 seq) {
            QByteArray b;
            for (int i = 0; i < 5; ++i)
                b.append(reinterpret_cast<const char *>(&seq), 4);
            return b;
        };
        CircleBuffer ring(nullptr, 200);
        ring.setBlockSize(20);
        ring.setWaitMs(20);
        std::atomic<bool> done { false };
        std::atomic<int> torn { 0 }, backwards { 0 }, read { 0 };
        std::thread reader([&] {
            quint32 last = 0;
            // The reader runs until the writer is done and at least one block has been read, so
            // the final checks always have data.
            while (!done || read < 1) {
                const QByteArray b = ring.read();
                if (b.isEmpty())
                    continue;
                quint32 seq;
                // Reads the number back in the same native byte order block() wrote it in.
                memcpy(&seq, b.constData(), 4);
                if (b != block(seq))
                    ++torn;
                // Clearing may skip numbers, but a later block must never carry a smaller or equal
                // number.
                if (seq <= last)
                    ++backwards;
                last = seq;
                ++read;
            }
        });
        for (quint32 i = 1; i <= 5000; ++i) {
            ring.write(block(i));
            // Clears after every seventh write, while the reader may be mid-read.
            if (i % 7 == 0)
                ring.clear();
        }
        // One more block after the loop gives the reader something to find after the last clear.
        ring.write(block(5001));
        done = true;
        reader.join();
        QCOMPARE(torn.load(), 0);
        QCOMPARE(backwards.load(), 0);
        QVERIFY(read > 0);
    }
};

QTEST_GUILESS_MAIN(CircleBufferTest)
#include "circlebuffertest.moc"
