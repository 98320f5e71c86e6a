#pragma once

#include <QString>

// An exclusive hold on the device behind a port name, whichever name or link
// leads to it.
//
// The serial port library locks a port by a file named after the name it was
// given ("LCK..ttyUSB0"), so a link to the same device (/dev/serial/by-id/…,
// or the simulator's /tmp/kvrN) gets a lock file of its own and opens, and
// root is let past the terminal's exclusive mode. Here the device itself is
// locked: a descriptor of its own is opened (following any link to the one
// device node) and flock()ed. Such a lock belongs to that node whatever name
// opened it, holds for root too, needs no file to be written anywhere, and
// ends with the process, so a crash leaves nothing stale behind.
//
// It is taken before the library opens the port, on a descriptor of its own:
// a port the library opened and closed again while someone else uses it would
// have had its line settings rewritten and its exclusive mode cleared.
class DeviceLock
{
public:
    enum State {
        Held, // this object holds the device
        Busy, // another program (or another port in this one) holds it
        NoPermission, // this user may not open the device
        Missing, // no device by that name
        Failed, // could not be opened for another reason
    };

    DeviceLock() = default;
    ~DeviceLock();
    DeviceLock(const DeviceLock &) = delete;
    DeviceLock &operator=(const DeviceLock &) = delete;

    // Releases what was held, then tries once, without waiting.
    State take(const QString &portName);
    void release();
    bool isHeld() const { return fd >= 0; }

    // The path the serial port library opens for `portName` ("ttyUSB0" -> "/dev/ttyUSB0").
    static QString systemLocation(const QString &portName);

private:
    int fd = -1;
};
