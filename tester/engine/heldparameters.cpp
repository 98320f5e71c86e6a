/*
 * set records a name and values as known; forget resets all three, so holds stays false until the
 * next set, even for default values.
 */
#include "heldparameters.h"

bool HeldParameters::holds(const QString &fixtureName, const TestParameters &params) const
{
    return known && name == fixtureName && values == params;
}

void HeldParameters::set(const QString &fixtureName, const TestParameters &params)
{
    known = true;
    name = fixtureName;
    values = params;
}

void HeldParameters::forget()
{
    known = false;
    name.clear();
    values = TestParameters();
}
