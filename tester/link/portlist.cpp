#include "portlist.h"

#include <QRegularExpression>
#include <QSerialPortInfo>

#include <mutex>

namespace
{
std::mutex providerLock;
std::function<QStringList()> provider;
} // namespace

QStringList PortList::extraPorts()
{
    const QString value = qEnvironmentVariable(EnvironmentVariable);
    return value.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
}

QStringList PortList::candidates()
{
    {
        std::lock_guard<std::mutex> locker(providerLock);
        if (provider)
            return provider();
    }
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        names.append(info.portName());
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
