#pragma once

#include <QString>

struct ProbeResult {
    enum Outcome {
        Found, // the port answered the link probe: the instrument is there
        NoAnswer, // opened, but nothing echoed within the answer time
        Busy, // held by another program (a window or a run): try again later
        NoPermission, // this user may not open it
        Missing, // no such port
        Unusable, // could not be opened as a serial port for another reason
    };
    Outcome outcome = NoAnswer;
    // Found only: the name the instrument echoed, which is the probed name as
    // far as the frame's 11 bytes carry it (a longer name comes back empty).
    QString echo;
};

// One port asked whether the instrument is behind it, as the search asks every
// port: opened under the device lock, sent the link command with its own
// name, and read for the echo among whatever else the instrument streams.
// Synchronous; the port and its device lock are let go before it returns.
class DeviceProbe
{
public:
    // Reads are waited for answerWaitMs each, ten of them at most; the search uses 100.
    static ProbeResult probe(const QString &port, int answerWaitMs);
};
