#include "CrashReport.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <exception>

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

// Everything that runs after a fault runs inside a signal handler, in a
// process whose heap, locks and stdio may be broken: only async-signal-safe
// calls from here on (open, write, close, _exit, and glibc's
// backtrace_symbols_fd, which writes without allocating). No std::string, no
// streams, no malloc.

namespace {

constexpr int maxFrames = 128;
const char* const stars = "**************************************************";

// The handlers' own stack: a stack overflow leaves none to run on.
alignas(16) char alternateStack[256 * 1024];

// The lowest address down to which the main thread's stack may grow; a bad
// access just below it, within the kernel's guard gap, is a stack overflow.
std::uintptr_t stackLimit = 0;
constexpr std::uintptr_t guardGap = 2u << 20;
constexpr std::uintptr_t guardSlack = 64u << 10;

// Set by the first fault: a second one while the report is written (a
// broken heap under backtrace_symbols_fd, another thread crashing too) ends
// the program at once instead of writing a second report over the first.
volatile sig_atomic_t reporting = 0;

const int handledSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void writeAll(int fd, const char* text, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = write(fd, text, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

void writeText(int fd, const char* text)
{
    std::size_t length = 0;
    while (text[length] != '\0')
        ++length;
    writeAll(fd, text, length);
}

void writeLine(int fd, const char* text)
{
    writeText(fd, text);
    writeAll(fd, "\n", 1);
}

void writeDecimal(int fd, unsigned long value)
{
    char digits[24];
    char* cursor = digits + sizeof digits;
    do {
        *--cursor = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    writeAll(fd, cursor, static_cast<std::size_t>(digits + sizeof digits - cursor));
}

bool isStackOverflow(const siginfo_t* info)
{
    // Only a fault the kernel raised has a fault address; a SIGSEGV sent by
    // kill carries the sender's id there instead.
    if (stackLimit == 0 || info->si_code <= 0) return false;
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    return address + guardGap >= stackLimit && address < stackLimit + guardSlack;
}

unsigned long exceptionCode(int signal, const siginfo_t* info)
{
    switch (signal) {
    case SIGSEGV:
        return isStackOverflow(info) ? CrashCode::stackOverflow : CrashCode::accessViolation;
    case SIGBUS:
        return CrashCode::accessViolation;
    case SIGFPE:
        return CrashCode::integerDivideByZero;
    case SIGILL:
        return CrashCode::illegalInstruction;
    default:
        return CrashCode::fatalAppExit;
    }
}

void onFault(int signal, siginfo_t* info, void*)
{
    if (reporting) _exit(1);
    reporting = 1;
    writeCrashReport(exceptionCode(signal, info));
    _exit(1);
}

[[noreturn]] void onTerminate()
{
    if (reporting) _exit(1);
    reporting = 1;
    writeCrashReport(CrashCode::cppException);
    _exit(1);
}

void findStackLimit()
{
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
    void* lowest = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attributes, &lowest, &size) == 0)
        stackLimit = reinterpret_cast<std::uintptr_t>(lowest);
    pthread_attr_destroy(&attributes);
}

} // namespace

void installCrashReport()
{
    // The first backtrace loads the unwinder (libgcc_s), which allocates:
    // that must happen now, not inside a handler.
    void* frames[1];
    backtrace(frames, 1);

    findStackLimit();

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);

    struct sigaction action
    {
    };
    action.sa_sigaction = onFault;
    sigemptyset(&action.sa_mask);
    // SA_NODEFER: a fault inside the handler enters it again and ends the
    // program with 1, where a blocked signal would kill it by the signal.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    for (int signal : handledSignals)
        sigaction(signal, &action, nullptr);

    std::set_terminate(onTerminate);
}

int writeCrashReport(unsigned long code)
{
    writeLine(STDOUT_FILENO, "Writing crash information to \"crash.txt\" ...");

    const int fd = open("crash.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 1;
    writeLine(fd, stars);
    writeLine(fd, "An exception was thrown!");
    writeText(fd, "Exception code: ");
    writeDecimal(fd, code);
    writeLine(fd, "");
    writeLine(fd, "Printing stack trace ...");
    writeLine(fd, stars);
    writeLine(fd, "");

    void* frames[maxFrames];
    const int count = backtrace(frames, maxFrames);
    backtrace_symbols_fd(frames, count, fd);
    close(fd);
    return 1;
}
