#pragma once

// A stand-in for the leak-test instrument on a pseudo-terminal. It runs its I/O in a
// thread of its own, so a busy caller never delays an answer; every public method may
// be called from any thread (but not from a slot running in the simulator's thread
// itself, such as one connected directly to hostFrameReceived, for start and stop).

#include "simoptions.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class InstrumentWorker;
class QThread;
struct SimShared;

class SimulatedInstrument : public QObject
{
    Q_OBJECT
public:
    explicit SimulatedInstrument(const SimOptions &options = {}, QObject *parent = nullptr);
    ~SimulatedInstrument() override; // stops the thread, closes the pty

    bool start(); // opens the pty; false + errorString() on failure
    void stop();
    bool isRunning() const;
    QString portName() const; // "/dev/pts/N"
    QString errorString() const;

    void setOptions(const SimOptions &options);
    SimOptions options() const;

    void vanish(int forMs); // close the pty now; come back on the same name after forMs (<0: never)
    bool isPresent() const;

    UploadedParameters uploaded() const;
    double pressure() const; // current model pressure, kPa, without noise

    QList<QByteArray> hostFrames() const; // every complete host frame received, raw, in order
    void clearHostFrames();
    int heartbeatCount() const; // empty CMD_LINK frames received
    SimStats stats() const;

    QByteArray firmwareInfo() const; // the 37-byte info packet
    QByteArray firmwarePayload() const; // the data packets' 32-byte bodies in chunk order
    int firmwareBadPackets() const;
    QList<int> firmwareMissingChunks() const;
    // Info packet then payload; true only if written and the image came whole.
    bool writeFirmware(const QString &path, QString *error = nullptr) const;

signals:
    void hostFrameReceived(QByteArray frame); // emitted from the simulator thread
    void statusMessage(QString text); // a line for logs; emitted from the simulator thread

private:
    std::shared_ptr<SimShared> shared_;
    QThread *thread_ = nullptr;
    InstrumentWorker *worker_ = nullptr;
};
