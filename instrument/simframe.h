#pragma once

// The instrument's own frame code. It is written apart from the program's codec on
// purpose, so that tests running both against each other catch a bug in either.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace simframe
{

constexpr quint16 CmdStart = 0x8001;
constexpr quint16 CmdHold = 0x8002;
constexpr quint16 CmdPressure = 0x8003;
constexpr quint16 CmdLink = 0x8004;
constexpr quint16 CmdEnd = 0x8005;
constexpr quint16 CmdParam = 0x8006;

constexpr int PayloadSize = 11;
constexpr int FrameSize = 20; // every frame the instrument sends
constexpr int FrameOverhead = 9; // head, command, length, checksum, tail around the payload

// Head and tail bytes: FE FF ... FC FF from the host, FA FF ... FB FF from the instrument.
constexpr quint8 HostHead0 = 0xFE, HostTail0 = 0xFC, DeviceHead0 = 0xFA, DeviceTail0 = 0xFB, Marker1 = 0xFF;

// Sum of the low and high command bytes, the length byte and `length` payload bytes,
// each payload byte taken as unsigned (fixed frames) or as signed (the host's
// variable-length name frame), modulo 65536.
quint16 unsignedChecksum(quint16 command, int length, const char *payload);
quint16 signedChecksum(quint16 command, int length, const char *payload);

// Deliberate faults for frames the instrument sends. A faulty frame keeps a checksum
// that is right for its bytes unless badChecksum is set, so only the one fault shows.
struct Faults {
    bool badChecksum = false;
    bool wrongHead = false;
    bool wrongTail = false;
    bool wrongCommand = false;
};

// A 20-byte instrument frame; the payload is cut or zero-filled to 11 bytes.
QByteArray deviceFrame(quint16 command, const QByteArray &payload, const Faults &faults = {});

// Host frames, for tests and tools that play the program's side: the fixed 20-byte form
// and the variable length + 9 form with the signed-byte checksum.
QByteArray hostFrame(quint16 command, const QByteArray &payload);
QByteArray hostVariableFrame(quint16 command, const QByteArray &data);

// CMD_PRESSURE payload: byte 0 carries the instrument's phase (informative only),
// bytes 2-5 the pressure in kPa as a little-endian float.
QByteArray pressurePayload(float kPa, quint8 phase);

float readFloatLE(const QByteArray &bytes, int offset);
void writeFloatLE(QByteArray &bytes, int offset, float value);
quint16 readU16LE(const QByteArray &bytes, int offset);

QString hex(const QByteArray &bytes);

} // namespace simframe
