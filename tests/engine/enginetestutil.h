/*
 * Frame and parameter builders shared by the engine tests. Inbound frames are assembled by hand,
 * outbound ones come from the production codec, and TestParametersRow gives the data tables a
 * short form of TestParameters.
 */
#pragma once

#include "cprotocols.h"
#include "testparameters.h"

#include <QByteArray>
#include <QMetaType>
#include <QtEndian>

#include <cstring>

// Inbound frames as the instrument sends them.
inline QByteArray deviceFrame(
    quint16 command, const QByteArray &payload, int length = 11, bool goodChecksum = true)
{
    // Always 20 bytes: header, command low byte then high byte, length, eleven payload bytes, a
    // little-endian checksum and the trailer. Payload beyond eleven bytes is dropped.
    QByteArray f(20, '\0');
    f[0] = char(0xFA);
    f[1] = char(0xFF);
    f[2] = char(command & 0xFF);
    f[3] = char(command >> 8);
    f[4] = char(length);
    for (int i = 0; i < payload.size() && i < 11; ++i)
        f[5 + i] = payload[i];
    // The checksum covers only the first length payload bytes, so length 5 sums five of them.
    int sum = (command & 0xFF) + (command >> 8) + length;
    for (int i = 0; i < qMin(length, 11); ++i)
        sum += quint8(f[5 + i]);
    if (!goodChecksum)
        ++sum;
    f[16] = char(sum & 0xFF);
    f[17] = char((sum >> 8) & 0xFF);
    f[18] = char(0xFB);
    f[19] = char(0xFF);
    return f;
}

inline QByteArray pressurePayload(float kPa)
{
    QByteArray payload(11, '\0');
    quint32 bits;
    // memcpy moves the float's bits into an integer without aliasing, and they land little-endian
    // at payload bytes 2 to 5.
    std::memcpy(&bits, &kPa, 4);
    qToLittleEndian(bits, payload.data() + 2);
    return payload;
}

inline QByteArray pressureFrame(float kPa, int length = 11, bool goodChecksum = true)
{
    return deviceFrame(CMD_PRESSURE, pressurePayload(kPa), length, goodChecksum);
}

// Packed by CProtocols, so expected frames match what the engine itself sends.
inline QByteArray hostFrame(quint16 command, const QByteArray &payload = QByteArray())
{
    CProtocols codec;
    return CProtocols::bytes(codec.pack(command, payload.constData(), payload.size()));
}

inline QByteArray hexBytes(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A compact row for data-driven tables: pressure target/min/hold, vacuum target/min/hold.
struct TestParametersRow {
    double pt = 0, pm = 0;
    int ph = 1;
    double vt = 0, vm = 0;
    int vh = 1;
    TestParameters toParameters() const
    {
        TestParameters p;
        p.pressureTarget = pt;
        p.pressureMin = pm;
        p.pressureHoldTime = ph;
        p.vacuumTarget = vt;
        p.vacuumMin = vm;
        p.vacuumHoldTime = vh;
        return p;
    }
};
Q_DECLARE_METATYPE(TestParametersRow)
