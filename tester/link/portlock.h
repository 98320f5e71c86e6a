#pragma once

#include <QString>

// The lock file that the serial port library keeps for an open port on Linux
// ("LCK..ttyUSB0" in /var/lock or one of the other usual lock folders),
// read to tell why a port is refused. The library itself takes over a lock
// whose process has ended, but only when this user may delete the file: in
// the shared lock folder another user's stale lock stays until its owner or
// an administrator removes it, so the operator must be told which file it is.
namespace PortLock
{
// Where the lock of `portName` is or would be made; empty when no folder fits.
QString fileOf(const QString &portName);

struct Holder {
    QString path; // empty when there is no lock file
    qint64 pid = 0; // 0 when the file names none
    bool processGone = false; // the process it names (on this machine) has ended
    uint ownerId = uint(-2);
};
Holder holderOf(const QString &portName);

// A line for the log saying why a lock keeps `portName` closed; empty when no
// lock is in the way.
QString explain(const QString &portName);
} // namespace PortLock
