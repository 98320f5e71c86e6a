/*
 * Builds the list of ports to probe and answers whether a port is the instrument's USB adapter,
 * each with a test replacement. One mutex guards all three replaceable functions, so tests can
 * swap them while a search thread reads them. A replacement, when set, wins over the system's
 * answer.
 */
#include "portlist.h"

#include <QRegularExpression>
#include <QSerialPortInfo>

#include <mutex>

namespace
{
std::mutex providerLock;
std::function<QStringList()> provider;
std::function<bool(const QString &)> refusedSeam;
std::function<bool(const QString &)> adapterSeam;
} // namespace

QStringList PortList::extraPorts()
{
    const QString value = qEnvironmentVariable(EnvironmentVariable);
    // Splits on any run of commas and whitespace and drops empty parts, so "ttyA, ttyB" and "ttyA
    // ttyB" give the same two names, and an unset variable gives none.
    return value.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
}

QStringList PortList::candidates()
{
    {
        // The provider is called with the lock held; the inner scope lets the lock go before the
        // system's ports are listed.
        std::lock_guard<std::mutex> locker(providerLock);
        if (provider)
            return provider();
    }
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        names.append(info.portName());
    // Extra names come after the system's, and any the system already lists is skipped, so no port
    // is probed twice.
    for (const QString &extra : extraPorts())
        if (!names.contains(extra))
            names.append(extra);
    return names;
}

void PortList::setProviderForTest(std::function<QStringList()> p)
{
    std::lock_guard<std::mutex> locker(providerLock);
    provider = std::move(p);
}

bool PortList::isInstrumentAdapter(const QString &name)
{
    {
        std::lock_guard<std::mutex> locker(providerLock);
        if (adapterSeam)
            return adapterSeam(name);
    }
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports) {
        // A name matches either the short port name or the full system location, so both ttyUSB0
        // and /dev/ttyUSB0 find the port.
        if (info.portName() != name && info.systemLocation() != name)
            continue;
        // Only the first matching port decides; a port without USB identifiers is not the adapter.
        return info.hasVendorIdentifier() && info.hasProductIdentifier()
            && info.vendorIdentifier() == AdapterVendor && info.productIdentifier() == AdapterProduct;
    }
    // A name the system does not list, such as an extra port, never counts as the adapter.
    return false;
}

void PortList::setPermissionSeamForTest(
    std::function<bool(const QString &)> refused, std::function<bool(const QString &)> adapter)
{
    std::lock_guard<std::mutex> locker(providerLock);
    refusedSeam = std::move(refused);
    adapterSeam = std::move(adapter);
}

bool PortList::refusedForTest(const QString &name)
{
    std::lock_guard<std::mutex> locker(providerLock);
    // Without a seam, no port is refused.
    return refusedSeam && refusedSeam(name);
}
