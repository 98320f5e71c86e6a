#pragma once

#include <QStringList>

#include <functional>

// The serial ports to probe for the instrument: what the system lists, then
// the names in KVR_EXTRA_PORTS (comma-separated), which is how a simulated or
// bridged instrument is attached. With the variable unset, only the system's list.
namespace PortList
{
inline constexpr const char *EnvironmentVariable = "KVR_EXTRA_PORTS";

QStringList candidates();
QStringList extraPorts();

// Test seam: replaces the whole list (an empty function restores the default).
void setProviderForTest(std::function<QStringList()> provider);

// True when `name` is the instrument's own USB serial adapter (vendor 1a86,
// product 5523). A search that cannot open it for lack of permission says so,
// while other refused ports (a ttyS0 of the mainboard) stay silent.
bool isInstrumentAdapter(const QString &name);
constexpr quint16 AdapterVendor = 0x1a86;
constexpr quint16 AdapterProduct = 0x5523;

// Test seam: ports for which `refused` answers true fail to open as a port
// without permission does (tests run as root, where nothing is refused), and
// `adapter` stands in for the USB identifiers. Empty functions restore both.
void setPermissionSeamForTest(
    std::function<bool(const QString &)> refused, std::function<bool(const QString &)> adapter);
bool refusedForTest(const QString &name);
} // namespace PortList
