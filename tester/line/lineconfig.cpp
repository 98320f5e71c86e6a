/*
 * Reads a line's settings from config.ini into a LineConfig and decides which peers may connect.
 * fromFile starts from the struct's defaults and overrides each value only when it parses and is
 * in range, naming each rejected value in the optional problems list. acceptsPeer then tests a
 * peer against the client list fromFile kept, or against the loopback default.
 */
#include "lineconfig.h"

#include <QFileInfo>
#include <QSettings>

namespace
{
// An address with an optional prefix length; a bare address is one host.
bool parseClient(const QString &text, QPair<QHostAddress, int> *out)
{
    if (text.contains(QLatin1Char('/'))) {
        const QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(text);
        if (subnet.first.isNull())
            return false;
        *out = subnet;
        return true;
    }
    const QHostAddress address(text);
    if (address.isNull())
        return false;
    *out = { address, address.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32 };
    return true;
}

} // namespace

QList<QPair<QHostAddress, int>> LineConfig::loopbackOnly()
{
    return { { QHostAddress(QHostAddress::LocalHost), 8 },
        { QHostAddress(QHostAddress::LocalHostIPv6), 128 } };
}

bool LineConfig::acceptsPeer(const QHostAddress &peer) const
{
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    const QHostAddress plain = isV4 ? QHostAddress(v4) : peer;
    for (const QPair<QHostAddress, int> &client : modbusClients)
        if (plain.isInSubnet(client))
            return true;
    return false;
}

LineConfig LineConfig::fromFile(const QString &path, QStringList *problems)
{
    LineConfig config;
    const auto problem = [problems](const QString &text) {
        if (problems)
            problems->append(text);
    };
    const QSettings ini(path, QSettings::IniFormat);
    // The template folder is found beside config.ini, whatever the working directory is.
    config.templateDir = QFileInfo(path).absolutePath() + QStringLiteral("/templates");
    config.requireSerial = ini.value(QStringLiteral("results/requireSerial"), false).toBool();

    const QString unitName
        = ini.value(QStringLiteral("DefaultUnits/current-unit"), QStringLiteral("kPa")).toString().trimmed();
    config.unit = unitName.compare(QLatin1String("psi"), Qt::CaseInsensitive) == 0
        ? UnitSetting::psi(unitName)
        : UnitSetting::kPa(unitName);
    bool rateOk = false;
    // The rate is read from the group the unit text names, such as [kPa] Rate; a missing,
    // non-numeric, zero or negative value keeps the unit's default rate.
    const double rate = ini.value(unitName + QStringLiteral("/Rate")).toDouble(&rateOk);
    if (rateOk && rate > 0)
        config.unit.rate = rate;

    const QString group = QStringLiteral("line/");
    const QVariant port = ini.value(group + QStringLiteral("modbusPort"));
    if (port.isValid()) {
        bool ok = false;
        const int number = port.toString().trimmed().toInt(&ok);
        // 0 is accepted and keeps the server off; text or 65536 is reported and leaves the port at
        // 0.
        if (ok && number >= 0 && number <= 65535)
            config.modbusPort = number;
        else
            problem(QStringLiteral("modbusPort \"%1\" is not a port number; the Modbus server stays off")
                        .arg(port.toString()));
    }
    const QString address = ini.value(group + QStringLiteral("modbusAddress")).toString().trimmed();
    if (!address.isEmpty()) {
        if (QHostAddress(address).isNull()) {
            problem(QStringLiteral("modbusAddress \"%1\" is not an address; the Modbus server stays off")
                        .arg(address));
            // A bad address also forces the port to 0, so the server cannot start on the default
            // address instead.
            config.modbusPort = 0;
        } else {
            config.modbusAddress = address;
        }
    }
    // QSettings splits a value with commas into a list.
    QStringList clients = ini.value(group + QStringLiteral("modbusClients")).toStringList();
    if (clients.size() == 1)
        clients = clients.first().split(QLatin1Char(','));
    QList<QPair<QHostAddress, int>> named;
    for (const QString &entry : qAsConst(clients)) {
        const QString text = entry.trimmed();
        if (text.isEmpty())
            continue;
        QPair<QHostAddress, int> client;
        if (parseClient(text, &client))
            named.append(client);
        else
            problem(QStringLiteral("modbusClients: \"%1\" is not an address or subnet; ignored").arg(text));
    }
    // When no entry parses, the loopback default stays rather than an empty list that would accept
    // no peer.
    if (!named.isEmpty())
        config.modbusClients = named;
    const QVariant unit = ini.value(group + QStringLiteral("modbusUnit"));
    if (unit.isValid()) {
        bool ok = false;
        const int number = unit.toString().trimmed().toInt(&ok);
        // Values outside 1..247 are reported and the unit stays 1.
        if (ok && number >= 1 && number <= 247)
            config.modbusUnit = number;
        else
            problem(QStringLiteral("modbusUnit \"%1\" is not a unit identifier (1 to 247); 1 is used")
                        .arg(unit.toString()));
    }

    const QString programKey = QStringLiteral("program");
    // A second QSettings is needed because beginGroup cannot be called on the const ini above;
    // inside [line] its child keys are listed.
    QSettings groups(path, QSettings::IniFormat);
    groups.beginGroup(QStringLiteral("line"));
    for (const QString &key : groups.childKeys()) {
        if (!key.startsWith(programKey))
            continue;
        bool ok = false;
        // The digits after "program" give the number; "programX" fails toInt, and "program07" is
        // refused by the leading-zero test, so each number has one spelling.
        const int number = key.midRef(programKey.size()).toInt(&ok);
        // A name holding a comma must be quoted in config.ini, or it reads as a list.
        const QString name = groups.value(key).toStringList().join(QLatin1Char(',')).trimmed();
        if (!ok || number < 1 || number > 65535 || key.midRef(programKey.size()).startsWith(QLatin1Char('0')))
            problem(
                QStringLiteral("%1 names no program number (program1 to program65535); ignored").arg(key));
        else if (name.isEmpty())
            problem(QStringLiteral("%1 names no template; ignored").arg(key));
        else
            config.programs.insert(number, name);
    }
    return config;
}
