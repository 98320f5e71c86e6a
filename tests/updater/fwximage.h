#pragma once

// Builds ".fwx" images for tests from plain values, scrambling them here rather than with
// the updater's code, so the two check each other.

#include <QByteArray>
#include <QFile>
#include <QString>

struct FwxImage {
    // Key material b80..b85; with these, K = 0xCF (worked out by hand: P = 12^34^9A = BC,
    // Q = 12^56^BC = F8, K = C0 | 0F).
    QByteArray keyMaterial = QByteArray::fromHex("123456789ABC");
    quint8 key = 0xCF;
    quint8 value96 = 0x07;
    QByteArray model = "A1B2C3"; // decoded bytes 108-113
    QByteArray values = QByteArray::fromHex("0102030405060708090A0B0C0D0E"); // decoded 114-127
    QByteArray payload; // decoded

    QByteArray bytes() const
    {
        QByteArray file(128, '\0');
        for (int i = 0; i < 128; ++i)
            file[i] = char(i * 7 + 3); // the regions the updater never reads
        file.replace(80, 6, keyMaterial);
        file[96] = char(value96 ^ key);
        for (int i = 0; i < 6; ++i)
            file[108 + i] = char(quint8(model.at(i)) ^ key);
        for (int i = 0; i < 14; ++i)
            file[114 + i] = char(quint8(values.at(i)) ^ key);
        for (char c : payload)
            file.append(char(quint8(c) ^ key));
        return file;
    }

    bool write(const QString &path) const
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes()) == 128 + payload.size();
    }

    // The info packet the loader must receive, written out field by field.
    QByteArray infoPacket() const
    {
        QByteArray p = QByteArray::fromHex("A9A90000") + char(value96) + QByteArray("Quillarex");
        QByteArray text = "QZ";
        for (char c : model)
            if (c)
                text += c;
        p += text.leftJustified(8, '\0');
        p += values;
        int sum = 0;
        for (char c : p)
            sum += quint8(c);
        return p + char(sum & 0xFF);
    }

    // The payload as the loader keeps it: whole chunks, the last padded with 0xFF.
    QByteArray paddedPayload() const
    {
        const int padded = (payload.size() + 31) / 32 * 32;
        return payload + QByteArray(padded - payload.size(), char(0xFF));
    }

    static QByteArray pattern(int size, int seed = 1)
    {
        QByteArray b(size, '\0');
        quint32 x = quint32(seed) * 2654435761u + 1;
        for (int i = 0; i < size; ++i) {
            x = x * 1103515245u + 12345u;
            b[i] = char(x >> 16);
        }
        return b;
    }
};
