/*
 * Opens a serial port for the instrument in a fixed order. The line settings (250000 baud, 8 data
 * bits, two stop bits, no parity, no flow control) are set first, then the device lock is taken,
 * and the port is opened only while that lock is held. Each failure maps to an Access value. When
 * the open itself fails, the lock is released again, and a permission error is checked against the
 * port's lock file to tell a live holder (Busy) from a refusal (NoPermission).
 */
#include "instrumentport.h"

#include "devicelock.h"
#include "portlist.h"
#include "portlock.h"

#include <QDebug>

namespace
{
// DeviceLock::Failed, and any state not listed here, falls through to Access::Failed.
InstrumentPort::Access accessOf(DeviceLock::State state)
{
    switch (state) {
    case DeviceLock::Held:
        return InstrumentPort::Access::Opened;
    case DeviceLock::Busy:
        return InstrumentPort::Access::Busy;
    case DeviceLock::NoPermission:
        return InstrumentPort::Access::NoPermission;
    case DeviceLock::Missing:
        return InstrumentPort::Access::Missing;
    case DeviceLock::Failed:
        break;
    }
    return InstrumentPort::Access::Failed;
}
} // namespace

InstrumentPort::Access InstrumentPort::open(QSerialPort &port, DeviceLock &lock, const QString &name)
{
    port.setPortName(name);
    port.setBaudRate(250000, QSerialPort::AllDirections);
    port.setDataBits(QSerialPort::Data8);
    port.setStopBits(QSerialPort::TwoStop);
    port.setParity(QSerialPort::NoParity);
    port.setFlowControl(QSerialPort::NoFlowControl);
    // A port refused by the test seam stops here, before any lock is taken, so nothing needs to be
    // released.
    if (PortList::refusedForTest(name))
        return Access::NoPermission;
    const Access locked = accessOf(lock.take(name));
    if (locked != Access::Opened) {
        if (locked == Access::Busy)
            qDebug().noquote() << name << "is held by another program";
        return locked;
    }
    if (port.open(QIODevice::ReadWrite))
        return Access::Opened;
    // The lock is released before the error is sorted out, so every path except Opened returns
    // with the lock given back.
    lock.release();
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError:
        return Access::Missing;
    case QSerialPort::PermissionError: {
        // The library says "permission" for its lock file too. A lock of a
        // live process means the port is in use under this very name by a
        // program that does not lock the device.
        const PortLock::Holder holder = PortLock::holderOf(name);
        const QString why = PortLock::explain(name);
        if (!why.isEmpty())
            qWarning().noquote() << why;
        // Busy only when a lock file exists, names a positive pid, and that process is not known
        // to have ended; a stale file, or one naming no pid, counts as a permission problem.
        if (!holder.path.isEmpty() && holder.pid > 0 && !holder.processGone)
            return Access::Busy;
        return Access::NoPermission;
    }
    default:
        qDebug().noquote() << "cannot open" << name << port.errorString();
        return Access::Failed;
    }
}

const char *InstrumentPort::nameOf(Access access)
{
    switch (access) {
    case Access::Opened:
        return "opened";
    case Access::Busy:
        return "busy";
    case Access::NoPermission:
        return "no permission";
    case Access::Missing:
        return "missing";
    case Access::Failed:
        break;
    }
    // Reached by Failed and by any value outside the enum.
    return "failed";
}
