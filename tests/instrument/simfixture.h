#pragma once

// Helpers for tests that play the host against the simulated instrument. The frame
// bytes are written out here rather than taken from the simulator, so the two check
// each other.

#include "simclient.h"
#include "simulatedinstrument.h"

#include <QByteArray>
#include <QScopedPointer>

#include <cstring>

inline QByteArray fromHex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A fixed 20-byte host frame.
inline QByteArray hostFrame(quint16 command, const QByteArray &payload)
{
    QByteArray p = payload.left(11);
    p.append(QByteArray(11 - p.size(), '\0'));
    int sum = (command & 0xFF) + (command >> 8) + 11;
    for (char c : p)
        sum += quint8(c);
    QByteArray f = QByteArray::fromHex("FEFF") + char(command & 0xFF) + char(command >> 8) + char(11) + p;
    return f + char(sum & 0xFF) + char((sum >> 8) & 0xFF) + QByteArray::fromHex("FCFF");
}

// A 37-byte firmware loader packet; the body is cut or zero-filled to 34 bytes.
inline QByteArray loaderPacket(quint8 type, const QByteArray &body)
{
    QByteArray p = QByteArray(1, char(0xA9)) + char(type) + body.left(34);
    p.append(QByteArray(36 - p.size(), '\0'));
    int sum = 0;
    for (char c : p)
        sum += quint8(c);
    return p + char(sum & 0xFF);
}

inline quint16 u16(const QByteArray &f, int at)
{
    return quint16(quint8(f[at]) | (quint8(f[at + 1]) << 8));
}

// The checksum of a 20-byte instrument frame: command, length and all 11 payload bytes.
inline bool checksumOk(const QByteArray &f)
{
    int sum = 0;
    for (int i = 2; i < 16; ++i)
        sum += quint8(f[i]);
    return u16(f, 16) == (sum & 0xFFFF);
}

// The pressure of a CMD_PRESSURE frame: payload bytes 2-5, little-endian float.
inline float pressureOf(const QByteArray &f)
{
    quint32 bits = 0;
    for (int i = 3; i >= 0; --i)
        bits = (bits << 8) | quint8(f[5 + 2 + i]);
    float v;
    memcpy(&v, &bits, sizeof v);
    return v;
}

// Short pump time so runs take fractions of a second.
inline SimOptions quickOptions()
{
    SimOptions o;
    o.pumpSeconds = 0.5;
    o.noise = 0.05;
    return o;
}

// A running simulator with a client on its port.
struct SimFixture {
    bool begin(const SimOptions &options)
    {
        sim.reset(new SimulatedInstrument(options));
        if (!sim->start()) {
            qWarning("start: %s", qPrintable(sim->errorString()));
            return false;
        }
        client.reset(new SimClient);
        return client->open(sim->portName());
    }
    void end()
    {
        client.reset();
        sim.reset();
    }

    QScopedPointer<SimulatedInstrument> sim;
    QScopedPointer<SimClient> client;
};
