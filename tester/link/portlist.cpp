#include "portlist.h"

#include <QMutex>
#include <QRegularExpression>
#include <QSerialPortInfo>

namespace {
QMutex providerLock;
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
        QMutexLocker locker(&providerLock);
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
    QMutexLocker locker(&providerLock);
    provider = std::move(p);
}
