#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class CFwxProtocol;
class Telvo;

// The upload as a timer-driven sequence in the caller's thread: one packet per timer
// shot, so the event loop runs between packets and a window stays responsive, with the
// same bytes and pauses as a blocking loop would have.
class FirmwareUpload : public QObject
{
    Q_OBJECT
public:
    enum Outcome { Completed, WriteFailed, Stopped };
    Q_ENUM(Outcome)

    // The loader needs these pauses; only tests shorten them.
    struct Timing {
        int packetPauseMs = 10; // after every packet
        int wakeUpExtraMs = 30; // on top of that, after each wake-up packet
    };

    // Loads the image at `path` for sending, reading no file larger than an image can be,
    // and returns refusal().
    static QString loadImage(CFwxProtocol &image, const QString &path);
    // Why the image loaded from `path` must not be sent, as a message; empty when it may.
    static QString refusal(const CFwxProtocol &image, const QString &path);
    static QString summary(const CFwxProtocol &image); // model text and payload size
    static int packetCount(const CFwxProtocol &image); // of the whole upload
    // The program's messages, shared by the window and batch mode.
    static QString text(const char *sourceText);

    explicit FirmwareUpload(Telvo *port, QObject *parent = nullptr);
    ~FirmwareUpload() override;

    void setTiming(const Timing &timing) { this->timing = timing; }
    Timing currentTiming() const { return timing; }

    // Starts sending `image` (which must pass refusal()) on the open port; the first
    // packet goes out from the event loop.
    bool start(const CFwxProtocol &image);
    // Sends no further packet; finished(Stopped) comes at once.
    void stop();
    bool isRunning() const { return running; }
    int packetsSent() const { return next; }
    int packetsTotal() const { return int(packets.size()); }

signals:
    void message(QString text);
    void progress(int sent, int total);
    void finished(FirmwareUpload::Outcome outcome);

private slots:
    void sendNext();

private:
    void finish(Outcome outcome);

    Telvo *port;
    Timing timing;
    QTimer pause;
    QList<QByteArray> packets;
    int payloadSize = 0;
    int chunks = 0;
    int next = 0;
    bool running = false;
};
