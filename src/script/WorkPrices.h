#pragma once

#include <cstddef>

// What the work that scripts cause costs them, in units of one Lua
// instruction: every price that the script budget charges, in one table, so
// that they can be weighed against one another. Each is set from what the
// work takes beside an instruction (bench_script_tick, bench_script_call).
namespace WorkPrices {

// Allocated or copied bytes that cost as much as one instruction: on a
// machine where fresh memory is slow to touch, a byte handed out and filled
// takes about as long as an instruction.
constexpr long long bytesPerUnit = 2;
// Allocated bytes charged at once; a larger allocation is paid for before it
// is made.
constexpr std::size_t allocationBatch = 64 * 1024;

// One call from the program into Lua beside its instructions: finding the
// function, the protected call, the budget's own bookkeeping, luabind's
// conversions. Measured (bench_script_call) at about 50 instructions' time
// for a timer's callback; a timer that adds the next one costs some 180 in
// all, its own few instructions counted. Charged at the high end, so that a
// chain of callbacks that each do nearly nothing ends within the tick's time
// as well, while a thousand ordinary timers use a few hundredths of the tick
// budget.
constexpr long long call = 200;
// Running one queued finalizer, beside its instructions.
constexpr long long finalizer = 100;

// The table library: an element moved one place (insert, remove), a value
// joined (concat).
constexpr long long movedElement = 3;
constexpr long long joinedValue = 15;
// table.sort: a value moved or compared where it lies on the stack, the
// same in a table of the sort's own (too long for the stack), and a call of
// the script's order function beside the instructions it runs.
constexpr long long sortMoveOnStack = 1;
constexpr long long sortComparisonOnStack = 2;
constexpr long long sortMoveInTable = 3;
constexpr long long sortComparisonInTable = 6;
constexpr long long orderCall = 8;

// string.format: a call, each conversion in it, two bytes it writes, and a
// digit of a floating number that it works out (those before the point of
// %f a whole one each, those after it a quarter).
constexpr long long formatCall = 40;
constexpr long long conversion = 20;
constexpr long long formattedPair = 2;
constexpr long long foundDigit = 20;

// A kilobyte of the heap that a collection the script asks for goes through.
constexpr long long collectedKilobyte = 100;

// The functions kept from Lua 5.1: a call of the script's function by
// table.foreach and its kin, a key looked at, a part of a dotted name.
constexpr long long visitCall = 20;
constexpr long long key = 7;
constexpr long long namePart = 20;

// The string patterns: bytes compared with memcmp, searched a word at a time,
// copied into a result or read to build a program cost a step (a unit) per
// bytesPerStep; bytes tested one by one against a set while looking for a
// place to start, per testedBytesPerStep.
constexpr long long bytesPerStep = 32;
constexpr long long testedBytesPerStep = 8;

// Work owed by a loop in pieces too small to charge one by one is charged
// once this much has come together (OwedWork).
constexpr long long batch = 1024;

} // namespace WorkPrices
