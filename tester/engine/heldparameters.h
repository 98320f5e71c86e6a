#pragma once

#include "testparameters.h"

#include <QString>

// What the instrument holds: the fixture name and the six values uploaded to it
// on the port as it is open now, or nothing known. The instrument keeps what it
// was sent last, but loses it when it is switched off or replugged, and another
// program may have programmed it meanwhile; so only a finished upload on the
// open port makes the values known, and every opening or loss of the port
// forgets them.
class HeldParameters
{
public:
    bool isKnown() const { return known; }
    // Whether the instrument is known to hold exactly this name and these values.
    bool holds(const QString &name, const TestParameters &values) const;
    void set(const QString &name, const TestParameters &values);
    void forget();

    // Meaningful only while known.
    QString fixtureName() const { return name; }
    TestParameters params() const { return values; }

private:
    bool known = false;
    QString name;
    TestParameters values;
};
