/*
 * Lists the serial ports an upload may use and picks the matching ones. available() either returns
 * the list from a provider that a test installed, or gathers the system's ports with their USB
 * identifiers and then appends the names from the environment variable as extra entries.
 * matching() and find() both filter that list through matches(), so an extra entry counts without
 * identifiers and any other port counts only with both identifiers equal.
 */
#include "adapterports.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSerialPortInfo>

namespace
{
// Empty unless a test sets it; while it is set, available() reads neither the system's ports nor
// the environment.
std::function<QList<AdapterPorts::Entry>()> provider;
} // namespace

bool AdapterPorts::matches(const Entry &entry)
{
    // Equality, not shared bits: almost any USB serial adapter shares a bit with these.
    return entry.extra || (entry.hasIds && entry.vendor == VendorId && entry.product == ProductId);
}

QString AdapterPorts::identifiers()
{
    return QStringLiteral("vendor %1, product %2")
        .arg(QString::number(VendorId, 16).toUpper(), QString::number(ProductId, 16).toUpper());
}

QStringList AdapterPorts::extraPorts()
{
    const QString value = qEnvironmentVariable(EnvironmentVariable);
    // Splits on runs of commas and whitespace and drops empty parts, so "a, b,,c" gives a, b and
    // c; an unset variable gives an empty list.
    return value.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
}

QList<AdapterPorts::Entry> AdapterPorts::available()
{
    if (provider)
        return provider();
    QList<Entry> entries;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports) {
        Entry e;
        e.name = info.portName();
        e.location = info.systemLocation();
        // A port that reports only one of the two identifiers has hasIds false and so never
        // matches.
        e.hasIds = info.hasVendorIdentifier() && info.hasProductIdentifier();
        e.vendor = info.vendorIdentifier();
        e.product = info.productIdentifier();
        qDebug().noquote() << e.name << Qt::hex << Qt::showbase << e.product << e.vendor;
        entries.append(e);
    }
    for (const QString &name : extraPorts()) {
        Entry e;
        e.name = name;
        e.location = name;
        e.extra = true;
        entries.append(e);
    }
    return entries;
}

QStringList AdapterPorts::matching(const QList<Entry> &entries)
{
    QStringList names;
    // A name is kept only the first time it matches, so an extra port that repeats a system port's
    // name appears once, in its first position.
    for (const Entry &e : entries)
        if (matches(e) && !names.contains(e.name))
            names.append(e.name);
    return names;
}

QStringList AdapterPorts::matching()
{
    return matching(available());
}

bool AdapterPorts::find(const QList<Entry> &entries, const QString &wanted, QString *name)
{
    for (const Entry &e : entries) {
        // The first matching entry wins, and `wanted` may be either its short name or its full
        // location; with a null `name` only the result is returned.
        if (matches(e) && (e.name == wanted || e.location == wanted)) {
            if (name)
                *name = e.name;
            return true;
        }
    }
    return false;
}

void AdapterPorts::setProviderForTest(std::function<QList<Entry>()> p)
{
    provider = std::move(p);
}
