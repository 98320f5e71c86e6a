#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

// Records the notices of an object the way QSignalSpy does (spy[i][0] the
// code, spy[i][1] the text), also when a worker thread emits them. QSignalSpy
// appends in the emitting thread, without a lock, while the test reads in its
// own: a data race. Here a notice emitted in the spy's thread is recorded at
// once, one from another thread is handed over queued and recorded when the
// test's event loop runs (QTRY_*, qWait), in the order it was emitted.
class NoticeSpy : public QObject, public QList<QList<QVariant>>
{
public:
    template <typename Sender>
    NoticeSpy(const Sender *sender, void (Sender::*signal)(int, QString))
    {
        connect(sender, signal, this,
            [this](int code, const QString &text) { append(QList<QVariant> { code, text }); });
    }
};
