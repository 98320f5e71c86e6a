#pragma once

#include <QSerialPort>
#include <QString>

class DeviceLock;

// Opening a port to the instrument, as the link and the search both do: the
// device lock first, then the port with the instrument's line settings.
namespace InstrumentPort
{
enum class Access {
    Opened,
    // Held by another program or another port of this one: by the device
    // lock, the library's lock file of a live process, or the terminal's
    // exclusive mode. Worth trying again later; never a permission problem.
    Busy,
    NoPermission, // this user may not open it, or a stale lock file of another user is in the way
    Missing, // no such device
    Failed, // not a serial port, or refused for another reason
};

// Sets the instrument's settings on `port` and opens it for reading and
// writing. On Opened, `lock` holds the device until it is released, which
// the caller does right after closing the port; otherwise both are closed.
Access open(QSerialPort &port, DeviceLock &lock, const QString &name);

const char *nameOf(Access access);
} // namespace InstrumentPort
