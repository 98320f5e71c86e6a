/*
 * Replaces AdapterPorts' port list with a fixed one for as long as the guard lives. The
 * constructor installs a provider that returns the captured entries, and the destructor installs
 * an empty one. Copying is deleted, so no copy clears it early.
 */
#pragma once

// Puts a list of serial ports in place of the system's for one scope.

#include "adapterports.h"

class PortsGuard
{
public:
    explicit PortsGuard(QList<AdapterPorts::Entry> entries)
    {
        AdapterPorts::setProviderForTest([entries] { return entries; });
    }
    ~PortsGuard() { AdapterPorts::setProviderForTest({}); }
    PortsGuard(const PortsGuard &) = delete;
    PortsGuard &operator=(const PortsGuard &) = delete;

    static AdapterPorts::Entry extra(const QString &name)
    {
        AdapterPorts::Entry e;
        e.name = e.location = name;
        e.extra = true;
        return e;
    }
    static AdapterPorts::Entry usb(const QString &name, quint16 vendor, quint16 product)
    {
        AdapterPorts::Entry e;
        e.name = name;
        e.location = QStringLiteral("/dev/") + name;
        e.hasIds = true;
        e.vendor = vendor;
        e.product = product;
        return e;
    }
};
