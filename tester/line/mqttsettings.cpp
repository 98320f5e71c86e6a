/*
 * Builds MqttSettings from the [mqtt] group of config.ini, starting from defaults derived from the
 * bench and host name and overriding each one only with a usable value; the password is read from
 * its own file only when asked for.
 */
#include "mqttsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSysInfo>

namespace
{
QString pathFrom(const QString &base, const QString &value)
{
    // Empty stays null; a relative path is resolved against base, an absolute one is kept, so
    // certs/ca.pem beside /etc/x/config.ini becomes /etc/x/certs/ca.pem.
    return value.isEmpty() ? QString() : QDir(base).absoluteFilePath(value);
}
} // namespace

QString MqttSettings::defaultPrefix(const QString &bench)
{
    QString level = bench.isEmpty() ? QSysInfo::machineHostName() : bench;
    // Example: bench A/B#1 gives kvr/A_B_1.
    for (QChar &c : level)
        if (c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#') || c.isNull())
            c = QLatin1Char('_');
    return QStringLiteral("kvr/") + level;
}

MqttSettings MqttSettings::fromConfig(const QString &configIniPath, const QString &bench)
{
    MqttSettings s;
    s.topicPrefix = defaultPrefix(bench);
    s.clientId = QStringLiteral("kvr-") + QSysInfo::machineHostName();
    // Without a file the defaults stand, and the empty host leaves MQTT off.
    if (configIniPath.isEmpty() || !QFileInfo::exists(configIniPath))
        return s;
    const QString base = QFileInfo(configIniPath).absolutePath();
    QSettings ini(configIniPath, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("mqtt"));
    s.host = ini.value(QStringLiteral("host")).toString().trimmed();
    bool ok = false;
    const int port = ini.value(QStringLiteral("port")).toInt(&ok);
    // A missing, non-numeric or out-of-range port keeps 1883.
    if (ok && port > 0 && port < 65536)
        s.port = port;
    // A trailing slash would make an empty topic level.
    QString prefix = ini.value(QStringLiteral("topicPrefix")).toString().trimmed();
    // Example: plant/line// becomes plant/line; a prefix made only of slashes ends up empty, and
    // the default is kept.
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    if (!prefix.isEmpty())
        s.topicPrefix = prefix;
    const QString clientId = ini.value(QStringLiteral("clientId")).toString().trimmed();
    if (!clientId.isEmpty())
        s.clientId = clientId;
    s.username = ini.value(QStringLiteral("username")).toString();
    s.passwordFile = pathFrom(base, ini.value(QStringLiteral("passwordFile")).toString().trimmed());
    s.caFile = pathFrom(base, ini.value(QStringLiteral("caFile")).toString().trimmed());
    return s;
}

QString MqttSettings::password(QString *error) const
{
    if (passwordFile.isEmpty())
        return QString();
    QFile file(passwordFile);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return QString();
    }
    // Only the first line is the password; CR and LF are stripped, so a file saved with either
    // line ending reads the same.
    QByteArray line = file.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}
