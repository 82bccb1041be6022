#pragma once

#include "WorkPrices.h"

// Work that a loop does in pieces too small to charge one by one (the charge
// would cost more than the piece): the pieces are owed, and paid once a batch
// of them has come together; what is left is paid at the end. Trivially
// destructible: it may sit on a C stack that a Lua error unwinds.
class OwedWork
{
public:
    // Adds the units to the debt; what is to be paid now: the whole debt
    // once it has reached a batch, else nothing.
    long long owe(long long units)
    {
        owed += units;
        return owed < WorkPrices::batch ? 0 : settle();
    }
    // The whole debt, to be paid now.
    long long settle()
    {
        const long long due = owed;
        owed = 0;
        return due;
    }

private:
    long long owed = 0;
};
