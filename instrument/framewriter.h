#pragma once

// Writes the instrument's frames to the pseudo-terminal master, shaped on request the
// way a poor USB adapter would deliver them: in pieces with pauses, several at once,
// or with stray bytes between them. Lives in the simulator's thread.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>

class QSocketNotifier;

class FrameWriter : public QObject
{
    Q_OBJECT
public:
    struct Shape {
        bool split = false;
        bool merge = false;
        bool noiseBytes = false;
    };

    static constexpr int MergeCount = 3; // a merged write carries up to this many frames
    static constexpr int MergeWaitAnswerMs = 40; // keeps a merged answer well inside 100 ms
    static constexpr int MergeWaitMs = 400;
    static constexpr int MaxPieceDelayMs = 5;
    static constexpr int BacklogLimit = 16384; // bytes; beyond it nobody is reading

    explicit FrameWriter(QObject *parent = nullptr);
    ~FrameWriter() override;

    void attach(int fd); // -1 detaches and forgets everything queued
    void seed(quint32 seed) { rng_.seed(seed); }
    // The most the pauses of one split frame may add up to. Set from the frame rate,
    // so a split stream still keeps its pace: at 1000 frames/s the pieces go out in
    // consecutive turns of the event loop, without pauses.
    void setPauseBudgetMs(int ms) { pauseBudgetMs_ = qMax(0, ms); }
    QRandomGenerator &random() { return rng_; }

    // Queues one frame. `answer` marks a reply the host waits for, so merging holds it
    // only briefly. Returns false when the frame was dropped.
    bool send(const QByteArray &frame, const Shape &shape, bool answer);

signals:
    void wrote(int frames, int writes, int dropped);

private:
    struct Piece {
        QByteArray bytes;
        int delayMs = 0;
        int frames = 0; // frames that end in this piece
    };
    void queue(const QByteArray &bytes, int frames, bool split);
    void flushMerged();
    void nextPiece();
    void writeOut();
    int backlog() const;

    QRandomGenerator rng_ { 1 };
    int fd_ = -1;
    QList<QByteArray> merged_;
    bool mergeSplit_ = false;
    int pauseBudgetMs_ = 3 * MaxPieceDelayMs;
    QTimer mergeTimer_ { this }; // parented, so it moves with the writer into the simulator's thread
    QElapsedTimer mergeAge_;
    QList<Piece> pieces_;
    QTimer pieceTimer_ { this };
    QByteArray out_; // what the master could not take yet
    QSocketNotifier *writable_ = nullptr;
};
