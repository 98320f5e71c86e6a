#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The serial ports an image may go to: USB adapters with exactly the instrument's
// identifiers, plus the names in KVR_EXTRA_PORTS (comma-separated), which is how a
// simulated instrument on a pseudo-terminal (no USB identifiers) stands in. The
// variable is the one tester reads; with it unset only real adapters count.
namespace AdapterPorts
{
inline constexpr const char *EnvironmentVariable = "KVR_EXTRA_PORTS";
inline constexpr quint16 VendorId = 0x1A86;
inline constexpr quint16 ProductId = 0x5523;

struct Entry {
    QString name; // "ttyUSB0", or a path for an extra port
    QString location; // "/dev/ttyUSB0"; the name again for an extra port
    bool hasIds = false;
    quint16 vendor = 0;
    quint16 product = 0;
    bool extra = false; // named in the environment variable
};

bool matches(const Entry &entry);
QString identifiers(); // "vendor 1A86, product 5523", for messages
QStringList extraPorts();
QList<Entry> available(); // the system's ports, then the extra ones
QStringList matching(const QList<Entry> &entries); // names of the matching entries, in order
QStringList matching(); // of available()

// True when `wanted` names a matching entry, by name or location; its name goes to *name.
bool find(const QList<Entry> &entries, const QString &wanted, QString *name);

// Test seam: replaces available() (an empty function restores the system's list).
void setProviderForTest(std::function<QList<Entry>()> provider);
} // namespace AdapterPorts
