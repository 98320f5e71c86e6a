#pragma once

#include "engine/unitsetting.h"

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

// What config.ini says about serving a production line: the Modbus TCP
// server's port, address, accepted peers and unit id, the program numbers a
// PLC selects templates by, and what a start needs (a serial number when
// requireSerial is set; the display unit a run is kept in).
struct LineConfig {
    // [line] modbusPort: off when absent or 0.
    int modbusPort = 0;
    // [line] modbusAddress: the address the server listens on.
    QString modbusAddress = QStringLiteral("127.0.0.1");
    // [line] modbusClients: the peers accepted, addresses or subnets
    // ("192.168.10.0/24"), separated by commas. Loopback only when absent:
    // anyone who reaches the port can pressurise a fixture.
    QList<QPair<QHostAddress, int>> modbusClients = loopbackOnly();
    // [line] modbusUnit: the unit identifier the server answers (1..247).
    int modbusUnit = 1;
    // [line] program1=..., program2=...: program number to fixture name as
    // the home page lists it.
    QMap<int, QString> programs;
    // [results] requireSerial.
    bool requireSerial = false;
    // [DefaultUnits] current-unit and its Rate, kept with every run.
    UnitSetting unit = UnitSetting::kPa();
    // The template folder beside config.ini.
    QString templateDir;

    static QList<QPair<QHostAddress, int>> loopbackOnly();

    bool modbusEnabled() const { return modbusPort > 0; }
    // Whether a peer may connect: a listed address or subnet, IPv4 peers also
    // when they come in as IPv4-mapped IPv6 addresses.
    bool acceptsPeer(const QHostAddress &peer) const;

    // Reads config.ini at `path`. Values that cannot be used are left at
    // their defaults (the port at 0: off) and each is named in `problems`.
    static LineConfig fromFile(const QString &path, QStringList *problems = nullptr);
};
