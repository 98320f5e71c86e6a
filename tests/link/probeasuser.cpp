// Probes one port as another user and prints the probe's outcome as a
// number: how an operator's window (not root) sees a port that root holds.
// Usage: probeasuser UID PORT

#include "deviceprobe.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const auto id = static_cast<uid_t>(std::strtoul(argv[1], nullptr, 10));
    // Group first: once the user is changed, the group may no longer be.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid_t(id)) != 0 || ::setuid(id) != 0)
        return 3;
    QCoreApplication app(argc, argv);
    const ProbeResult result = DeviceProbe::probe(QString::fromLocal8Bit(argv[2]), 50);
    std::printf("%d\n", int(result.outcome));
    return 0;
}
