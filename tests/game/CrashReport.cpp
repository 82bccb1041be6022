// The crash report, each fault raised for real in a child process: the
// report in "crash.txt" with the fault's code, the notice on standard output,
// and exit code 1.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "CrashReport.h"
#include "TestSupport.h"

namespace {

volatile int zero = 0;
volatile int seven = 7;
volatile int* volatile nowhere = nullptr;

// Deep enough for any stack; the volatile buffer keeps every frame alive.
int recurse(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth == zero - 1) return frame[0];
    return recurse(depth + 1) + frame[0];
}

[[noreturn]] void throwUncaught()
{
    throw std::runtime_error("nobody catches this");
}

// The death test would catch an exception that leaves its statement; one
// that leaves a noexcept function goes to std::terminate at once, as one
// that leaves main does.
void escape() noexcept
{
    throwUncaught();
}

struct Fault
{
    const char* name;
    void (*raise)();
    unsigned long code;
};

const Fault faults[] = {
    {"NullWrite", [] { *nowhere = 1; }, CrashCode::accessViolation},
    {"BusError", [] { std::raise(SIGBUS); }, CrashCode::accessViolation},
    {"SegvSentByKill", [] { kill(getpid(), SIGSEGV); }, CrashCode::accessViolation},
    {"DivisionByZero", [] { zero = seven / zero; }, CrashCode::integerDivideByZero},
    {"IllegalInstruction", [] { __builtin_trap(); }, CrashCode::illegalInstruction},
    {"Abort", [] { std::abort(); }, CrashCode::fatalAppExit},
    {"UncaughtException", escape, CrashCode::cppException},
    {"StackOverflow", [] { zero = recurse(0); }, CrashCode::stackOverflow},
};

class CrashReportTest : public testing::TestWithParam<Fault>
{
protected:
    void SetUp() override
    {
        std::remove("crash.txt");
        std::remove("stdout.txt");
    }
};

// What the child does: its standard output goes to a file that the test
// reads afterwards, then the report is installed and the fault raised.
[[noreturn]] void crashWith(const Fault& fault)
{
    const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    installCrashReport();
    fault.raise();
    std::_Exit(42); // the fault did not happen
}

} // namespace

TEST_P(CrashReportTest, WritesTheReportAndEndsWithOne)
{
    const Fault& fault = GetParam();
    EXPECT_EXIT(crashWith(fault), testing::ExitedWithCode(1), "");

    const std::string stars(50, '*');
    const std::string header = stars +
                               "\nAn exception was thrown!\nException code: " + std::to_string(fault.code) +
                               "\nPrinting stack trace ...\n" + stars + "\n\n";
    const std::string report = test::readFile("crash.txt");
    ASSERT_EQ(report.substr(0, header.size()), header);
    // The stack follows, one frame a line with its address.
    EXPECT_NE(report.find("[0x", header.size()), std::string::npos) << report;

    EXPECT_EQ(test::readFile("stdout.txt"), "Writing crash information to \"crash.txt\" ...\n");
}

INSTANTIATE_TEST_SUITE_P(Faults, CrashReportTest, testing::ValuesIn(faults),
                         [](const testing::TestParamInfo<Fault>& info) {
                             return std::string(info.param.name);
                         });

TEST(CrashReport, ReplacesAnEarlierReport)
{
    ASSERT_TRUE(test::writeFile("crash.txt", std::string(100000, 'x')));
    EXPECT_EXIT(
        {
            installCrashReport();
            std::raise(SIGSEGV);
        },
        testing::ExitedWithCode(1), "");
    const std::string report = test::readFile("crash.txt");
    EXPECT_EQ(report.find("xxxx"), std::string::npos);
    EXPECT_EQ(report.rfind(std::string(50, '*'), 0), 0u);
}
