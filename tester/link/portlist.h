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
} // namespace PortList
