#pragma once

#include <QString>

#include <atomic>

// Asks a PostgreSQL server for a first answer before the driver connects: the
// opening request of the server's protocol (may it use SSL?) gets a one-byte
// reply from any server that is working. A server that takes the connection
// but does not answer within timeoutMs, or a probe whose abort flag is set, is
// reported as not answering; the wait is in short steps, so neither holds the
// caller for long. host is a name, an address, or a folder holding the
// server's Unix socket (empty: the usual socket folder).
namespace ServerProbe
{
bool answers(const QString &host, int port, int timeoutMs, const std::atomic_bool &abort, QString *error);
}
