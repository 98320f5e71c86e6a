#pragma once

// Puts a port-list provider in place for one scope and the given one (none by
// default) back when the scope ends, also when a check returns early, so no
// later search calls into a test's finished locals.

#include "portlist.h"

#include <functional>

class ProviderGuard
{
public:
    explicit ProviderGuard(std::function<QStringList()> provider, std::function<QStringList()> after = {})
        : after(std::move(after))
    {
        PortList::setProviderForTest(std::move(provider));
    }
    ~ProviderGuard() { PortList::setProviderForTest(after); }
    ProviderGuard(const ProviderGuard &) = delete;
    ProviderGuard &operator=(const ProviderGuard &) = delete;

private:
    std::function<QStringList()> after;
};
