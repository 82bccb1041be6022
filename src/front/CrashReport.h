#pragma once

// The crash report: when the program faults (a bad memory access, a division
// by zero, an illegal instruction, an abort, a stack overflow) or a C++
// exception leaves main, "crash.txt" in the working directory receives
//
//     **************************************************
//     An exception was thrown!
//     Exception code: 3221225477
//     Printing stack trace ...
//     **************************************************
//
// followed by the stack of the faulting thread, one frame a line; standard
// output shows "Writing crash information to "crash.txt" ...", and the program
// ends at once with exit code 1. Nothing else of the shut-down runs.
//
// The codes are the numbers by which Windows names these faults, so that a
// report reads the same whichever system wrote it.
namespace CrashCode {
constexpr unsigned long accessViolation = 3221225477ul;     // 0xC0000005: SIGSEGV, SIGBUS
constexpr unsigned long integerDivideByZero = 3221225620ul; // 0xC0000094: SIGFPE
constexpr unsigned long illegalInstruction = 3221225501ul;  // 0xC000001D: SIGILL
constexpr unsigned long stackOverflow = 3221225725ul;       // 0xC00000FD: SIGSEGV beyond the stack
constexpr unsigned long fatalAppExit = 1073741845ul;        // 0x40000015: SIGABRT
constexpr unsigned long cppException = 3765269347ul;        // 0xE06D7363: std::terminate
} // namespace CrashCode

// Installs the report for the calling thread (the program's main thread) and
// for the whole process: the signal handlers run on an alternate stack of
// their own, so that a stack overflow is reported as well. Call it once,
// first thing in main.
void installCrashReport();

// Writes the report with the exception code and the calling thread's stack;
// returns 1. Uses only async-signal-safe calls, so the signal handlers may
// call it. It does not end the program.
int writeCrashReport(unsigned long code);
