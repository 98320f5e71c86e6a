// A race left in on purpose. The ThreadSanitizer pass runs this first and
// insists on a report: if the suppressions for the hand-overs inside Qt (which
// the checker cannot see) ever grow wide enough to hide a sample list shared
// without a lock, the pass fails here instead of passing on nothing.
//
// The shapes follow the fixture's samples: a worker thread appends from a
// timer tick while the main thread clears the list from a test function, or
// reads it in a slot reached through a queued signal; and a verdict text the
// worker sets while the main thread copies it.

#include <QThread>
#include <QtTest>

namespace
{
struct Record {
    QList<float> data; // no lock: this is the fault the checker must see
    QString verdict; // nor here
};

class Ticker : public QObject
{
    Q_OBJECT
public:
    explicit Ticker(Record *record)
        : record(record)
    {
    }
public slots:
    void begin() { startTimer(1); }
signals:
    void ticked();

protected:
    void timerEvent(QTimerEvent *) override
    {
        record->data.append(1.0f);
        record->verdict = QString::number(record->data.size());
        emit ticked();
    }

private:
    Record *record;
};

class Reader : public QObject
{
    Q_OBJECT
public:
    explicit Reader(Record *record)
        : record(record)
    {
    }
    int seen = 0;
public slots:
    void onTicked() { seen += record->data.size(); }

private:
    Record *record;
};
} // namespace

class RaceCanary : public QObject
{
    Q_OBJECT

    template <typename Body> void withTicker(Record &record, Body body)
    {
        QThread thread;
        auto *ticker = new Ticker(&record);
        ticker->moveToThread(&thread);
        connect(&thread, &QThread::finished, ticker, &QObject::deleteLater);
        Reader reader(&record);
        connect(ticker, &Ticker::ticked, &reader, &Reader::onTicked);
        thread.start();
        QMetaObject::invokeMethod(ticker, "begin", Qt::QueuedConnection);
        body(reader);
        thread.quit();
        thread.wait();
    }

private slots:
    void clearWhileTicking()
    {
        Record record;
        withTicker(record, [&](Reader &) {
            for (int i = 0; i < 200; ++i) {
                record.data.clear();
                QTest::qWait(1);
            }
        });
    }

    void copyStringWhileTicking()
    {
        Record record;
        withTicker(record, [&](Reader &) {
            int length = 0;
            for (int i = 0; i < 200; ++i) {
                const QString copy = record.verdict;
                length += copy.size();
                QTest::qWait(1);
            }
            QVERIFY(length >= 0);
        });
    }

    void readInQueuedSlotWhileTicking()
    {
        Record record;
        withTicker(record, [&](Reader &reader) { QTRY_VERIFY_WITH_TIMEOUT(reader.seen > 1000, 5000); });
    }
};

QTEST_GUILESS_MAIN(RaceCanary)
#include "racecanary.moc"
