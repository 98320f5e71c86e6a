#include "circlebuffer.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <thread>

class CircleBufferTest : public QObject
{
    Q_OBJECT
private slots:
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
        ring.setBlockSize(20);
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
        for (int i = 0; i < 10; ++i)
            ring.write(QByteArray(20, char('0' + i)));
        QElapsedTimer timer;
        timer.start();
        ring.write(QByteArray(20, 'X'));
        QVERIFY2(timer.elapsed() >= 900, "the eleventh block waits about one second");
        for (int i = 0; i < 10; ++i)
            QCOMPARE(ring.read(), QByteArray(20, char('0' + i)));
        timer.restart();
        QVERIFY(ring.read().isEmpty());
        QVERIFY2(timer.elapsed() >= 900, "an empty read returns after about one second");
    }

    void clearWhileReaderRuns_neverTearsABlock()
    {
        CircleBuffer ring(nullptr, 200);
        ring.setBlockSize(20);
        ring.setWaitMs(20);
        std::atomic<bool> done { false };
        std::atomic<int> torn { 0 };
        std::thread reader([&] {
            while (!done) {
                const QByteArray block = ring.read();
                if (block.isEmpty())
                    continue;
                // A block is either all one letter or all zero after a clear.
                const char first = block[0];
                for (char c : block)
                    if (c != first)
                        ++torn;
            }
        });
        for (int i = 0; i < 5000; ++i) {
            ring.write(QByteArray(20, char('a' + i % 26)));
            if (i % 7 == 0)
                ring.clear();
        }
        done = true;
        reader.join();
        QCOMPARE(torn.load(), 0);
    }
};

QTEST_GUILESS_MAIN(CircleBufferTest)
#include "circlebuffertest.moc"
