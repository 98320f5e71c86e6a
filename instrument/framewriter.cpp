/*
 * Shapes frames and writes them to a descriptor in three stages. send() may prefix 1-4 random
 * noise bytes, then either queues the frame at once or gathers it in merged_ until three frames
 * are held or a timer fires. queue() turns a byte run into timed pieces, cut at random points when
 * splitting. nextPiece() moves one piece at a time into out_, and writeOut() drains out_ into the
 * descriptor, enabling the write notifier only while bytes remain. attach() empties every stage,
 * so a new descriptor never gets bytes queued for the old one.
 */
#include "framewriter.h"

#include <QSocketNotifier>

#include <algorithm>

#include <cerrno>
#include <unistd.h>

FrameWriter::FrameWriter(QObject *parent)
    : QObject(parent)
{
    mergeTimer_.setSingleShot(true);
    mergeTimer_.setTimerType(Qt::PreciseTimer);
    connect(&mergeTimer_, &QTimer::timeout, this, &FrameWriter::flushMerged);
    pieceTimer_.setSingleShot(true);
    pieceTimer_.setTimerType(Qt::PreciseTimer);
    connect(&pieceTimer_, &QTimer::timeout, this, &FrameWriter::nextPiece);
}

FrameWriter::~FrameWriter()
{
    attach(-1);
}

void FrameWriter::attach(int fd)
{
    mergeTimer_.stop();
    pieceTimer_.stop();
    merged_.clear();
    pieces_.clear();
    out_.clear();
    delete writable_;
    writable_ = nullptr;
    fd_ = fd;
    if (fd_ >= 0) {
        writable_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
        writable_->setEnabled(false);
        connect(writable_, &QSocketNotifier::activated, this, &FrameWriter::writeOut);
    }
}

bool FrameWriter::send(const QByteArray &frame, const Shape &shape, bool answer)
{
    // With no descriptor or an overfull backlog, the frame is dropped and reported through wrote()
    // as one dropped frame.
    if (fd_ < 0 || backlog() > BacklogLimit) {
        emit wrote(0, 0, 1);
        return false;
    }
    QByteArray bytes;
    if (shape.noiseBytes) {
        const int count = 1 + int(rng_.bounded(4));
        for (int i = 0; i < count; ++i)
            bytes.append(char(rng_.bounded(256)));
    }
    bytes.append(frame);
    if (!shape.merge) {
        queue(bytes, 1, shape.split);
        return true;
    }
    if (merged_.isEmpty())
        mergeAge_.start();
    merged_.append(bytes);
    if (merged_.size() >= MergeCount) {
        flushMerged();
    } else {
        const int wait = answer ? MergeWaitAnswerMs : MergeWaitMs;
        // The wait counts from the batch's first frame: with a 400 ms wait and 150 ms gone, 250 ms
        // are left. An answer can shorten a running timer but never lengthen it.
        const int left = qMax(0, wait - int(mergeAge_.elapsed()));
        if (!mergeTimer_.isActive() || mergeTimer_.remainingTime() > left)
            mergeTimer_.start(left);
    }
    // The split decision is taken when the batch goes out.
    mergeSplit_ = shape.split;
    return true;
}

void FrameWriter::flushMerged()
{
    mergeTimer_.stop();
    if (merged_.isEmpty())
        return;
    QByteArray batch;
    for (const QByteArray &bytes : qAsConst(merged_))
        batch.append(bytes);
    const int frames = merged_.size();
    merged_.clear();
    queue(batch, frames, mergeSplit_);
}

void FrameWriter::queue(const QByteArray &bytes, int frames, bool split)
{
    if (!split || bytes.size() < 2) {
        pieces_.append({ bytes, 0, frames });
    } else {
        // 2 to 4 pieces at random cut points, each after a short pause.
        const int count = qMin(2 + int(rng_.bounded(3)), int(bytes.size()));
        QList<int> cuts;
        while (cuts.size() < count - 1) {
            const int cut = 1 + int(rng_.bounded(bytes.size() - 1));
            if (!cuts.contains(cut))
                cuts.append(cut);
        }
        std::sort(cuts.begin(), cuts.end());
        cuts.append(bytes.size());
        int from = 0;
        int budget = pauseBudgetMs_;
        for (int i = 0; i < cuts.size(); ++i) {
            // Pauses draw on the budget. With a 15 ms budget, pieces after the first wait 1-5 ms
            // each until the budget is spent, and later pieces follow without pause.
            const int delay = i == 0 ? 0 : qMin(budget, 1 + int(rng_.bounded(MaxPieceDelayMs)));
            budget -= delay;
            pieces_.append({ bytes.mid(from, cuts[i] - from), delay, i + 1 == cuts.size() ? frames : 0 });
            from = cuts[i];
        }
    }
    if (!pieceTimer_.isActive())
        pieceTimer_.start(pieces_.first().delayMs);
}

void FrameWriter::nextPiece()
{
    if (pieces_.isEmpty() || fd_ < 0)
        return;
    const Piece piece = pieces_.takeFirst();
    emit wrote(piece.frames, 1, 0); // counted first, so a reader that has the bytes sees the count
    out_.append(piece.bytes);
    writeOut();
    if (!pieces_.isEmpty())
        pieceTimer_.start(pieces_.first().delayMs);
}

void FrameWriter::writeOut()
{
    while (!out_.isEmpty() && fd_ >= 0) {
        const ssize_t n = ::write(fd_, out_.constData(), size_t(out_.size()));
        if (n > 0) {
            out_.remove(0, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // EAGAIN: the line is full, wait until it takes more
    }
    // The notifier fires only while bytes are pending, so an idle but writable descriptor does not
    // keep waking the loop.
    if (writable_)
        writable_->setEnabled(!out_.isEmpty());
}

int FrameWriter::backlog() const
{
    int bytes = out_.size();
    for (const Piece &piece : pieces_)
        bytes += piece.bytes.size();
    for (const QByteArray &frame : merged_)
        bytes += frame.size();
    return bytes;
}
