#pragma once

#include <QMetaType>
#include <QString>

// Where the bench sends its results and state: the plant's MQTT broker.
//
// config.ini, group [mqtt] (off when host is absent):
//   host=<broker name or IP>
//   port=1883
//   topicPrefix=<prefix>           default kvr/<bench>
//   clientId=<id>                  default kvr-<this machine's name>
//   username=<name>
//   passwordFile=<path>            a file holding the password (config.ini holds no secret)
//   caFile=<path>                  the broker's CA certificates; turns TLS on
// Relative paths are taken from the folder of config.ini.
struct MqttSettings {
    QString host;
    int port = 1883;
    QString topicPrefix;
    QString clientId;
    QString username;
    QString passwordFile;
    QString caFile;
    // Not read from config.ini: how long a silent broker is trusted, and the
    // reconnect backoff (doubling from min to max, in whole seconds).
    int keepAliveSeconds = 30;
    int reconnectMinSeconds = 1;
    int reconnectMaxSeconds = 30;

    bool enabled() const { return !host.isEmpty(); }
    QString stateTopic() const { return topicPrefix + QStringLiteral("/state"); }
    QString resultTopic() const { return topicPrefix + QStringLiteral("/result"); }
    QString pressureTopic() const { return topicPrefix + QStringLiteral("/pressure"); }

    // The settings of config.ini; bench is the name the results carry.
    static MqttSettings fromConfig(const QString &configIniPath, const QString &bench);
    // The default prefix for a bench: kvr/<bench>, with the characters a topic
    // level cannot hold (/ + # and NUL) replaced by _.
    static QString defaultPrefix(const QString &bench);
    // The password the password file holds (its first line), or a null string
    // when there is none; error says why a named file could not be read.
    QString password(QString *error = nullptr) const;
};

Q_DECLARE_METATYPE(MqttSettings)
