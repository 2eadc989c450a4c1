/*
 * Pins down how a benchmark run is judged: from the bytes a child printed and its wait status to a
 * time in milliseconds or a worded reason for refusing it. The tests climb in layers: le_tempo
 * reads the number, julga decides whether the run counts, execute starts real programs and
 * delivers the verdict, and Resumo counts the times that came out. Two more tests cover
 * prepara_execucoes, which takes the time limit and the CPU from the environment. That state
 * outlives a test, being environment variables, a stored limit and the process's CPU affinity, so
 * these tests set it up before use and put it back afterwards.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "bench/execute.h"
#include "bench/summary.h"
#include "common/text.h"

namespace {

// Reading is separate from judging: le_tempo accepts "12.5ms" and "-0.5" because a number stands
// at the front, while julga refuses such output later.
TEST(Execute, TheNumberPercentLfTakesFromWhatTheChildPrinted) {
    const struct {
        std::string printed;
        bool ok;
        double time;
        // Bytes used up from the start of the text, leading blanks included: "  \n\t3.250000" has
        // four blanks and eight characters of number, so 12. For "12.5ms" it stops at 4, which
        // tells a caller that something follows.
        size_t taken;
    } cases[] = {
        {"2.500000", true, 2.5, 8},
        {"  \n\t3.250000", true, 3.25, 12},
        {"4.250000\n7.5 more", true, 4.25, 8},
        {"12.5ms", true, 12.5, 4},
        {"-0.5", true, -0.5, 4},
        {"1e3", true, 1000.0, 3},
        {"", false, 0, 0},
        {" \n ", false, 0, 0},
        {"xyz\n", false, 0, 0},
        {"ms 2.5", false, 0, 0},
    };
    for (const auto& c : cases) {
        double time = -99;
        size_t taken = 0;
        EXPECT_EQ(le_tempo(c.printed, time, &taken), c.ok) << c.printed;
        // After a failed read neither output is compared, so the table's zeros there are only
        // fillers.
        if (c.ok) {
            EXPECT_EQ(time, c.time) << c.printed;
            EXPECT_EQ(taken, c.taken) << c.printed;
        }
    }
}

// The statuses are raw wait statuses, not exit codes: W_EXITCODE puts the exit code in the second
// byte, and a bare SIGSEGV in the low bits means killed by that signal.
constexpr int kExitZero = W_EXITCODE(0, 0);

// The rows also fix which reason wins when several apply. With exit status 1, " -5" is reported as
// a failed run, not as a negative time.
TEST(Execute, ARunCountsOnlyOnExitZeroWithAFiniteNonNegativeTimeWithinTheLimit) {
    const struct {
        std::string printed;
        int status;
        // The limit is in seconds but the printed time is in milliseconds: a limit of 60 allows
        // exactly 60000.0 and refuses 60000.001, and 1.25 refuses 1500.0 because it allows 1250.
        double limit;  // seconds
        double time;   // when it counts; NaN: it does not
        std::string reason;
    } cases[] = {
        {"2.500000", kExitZero, 60, 2.5, ""},
        {"0.000000", kExitZero, 60, 0.0, ""},
        {" \n\t3.250000", kExitZero, 60, 3.25, ""},
        {"4.250000\n7.5 more", kExitZero, 60, NAN, "printed \"4.250000\\n7.5 more\", more than a time"},
        {"1.5 ERROR something went wrong", kExitZero, 60, NAN,
         "printed \"1.5 ERROR something went wrong\", more than a time"},
        {std::string("2.5\0garbage", 11), kExitZero, 60, NAN, "printed \"2.5\\x00garbage\", more than a time"},
        {std::string("2.5\0", 4), kExitZero, 60, NAN, "printed \"2.5\\x00\", more than a time"},
        {"12.5ms", kExitZero, 60, NAN, "printed \"12.5ms\", more than a time"},
        {"2.500000 \t\r\n\v\f", kExitZero, 60, 2.5, ""},
        {"1e3", kExitZero, 60, 1000.0, ""},
        {"60000.000000", kExitZero, 60, 60000.0, ""},  // the whole limit
        {"60000.001000", kExitZero, 60, NAN, "printed \"60000.001000\", more than the run time limit of 60 s"},
        {"1e308", kExitZero, 60, NAN, "printed \"1e308\", more than the run time limit of 60 s"},
        {"1500.0", kExitZero, 1.25, NAN, "printed \"1500.0\", more than the run time limit of 1.25 s"},
        {"2.500000", W_EXITCODE(3, 0), 60, NAN, "printed \"2.500000\", then failed (exit status 3)"},
        {"2.500000", SIGSEGV, 60, NAN, "printed \"2.500000\", then failed (killed by signal 11: Segmentation fault)"},
        {" -5", W_EXITCODE(1, 0), 60, NAN, "printed \"-5\", then failed (exit status 1)"},
        {"-5", kExitZero, 60, NAN, "printed \"-5\", a negative time"},
        {"-0.000000", kExitZero, 60, NAN, "printed \"-0.000000\", a negative time"},
        {"inf", kExitZero, 60, NAN, "printed \"inf\", not a finite time"},
        {"-infinity", kExitZero, 60, NAN, "printed \"-infinity\", not a finite time"},
        {"nan", kExitZero, 60, NAN, "printed \"nan\", not a finite time"},
        {"1e999", kExitZero, 60, NAN, "printed \"1e999\", not a finite time"},
        {"0x1p3", kExitZero, 60, NAN, "printed \"0x1p3\", a hexadecimal number, not a time"},
        {"0X10", kExitZero, 60, NAN, "printed \"0X10\", a hexadecimal number, not a time"},
        {"", kExitZero, 60, NAN, "printed nothing (exit status 0)"},
        {"", W_EXITCODE(3, 0), 60, NAN, "printed nothing (exit status 3)"},
        {"", SIGSEGV, 60, NAN, "printed nothing (killed by signal 11: Segmentation fault)"},
        {"xyz\n", kExitZero, 60, NAN, "printed \"xyz\\n\" instead of a time (exit status 0)"},
        {" \r\t\"\\\x01", W_EXITCODE(1, 0), 60, NAN,
         "printed \" \\r\\t\"\\\\\\x01\" instead of a time (exit status 1)"},
        {std::string(41, 'g'), kExitZero, 60, NAN,
         "printed \"" + std::string(40, 'g') + "...\" instead of a time (exit status 0)"},
    };
    for (const auto& c : cases) {
        const Execucao run = julga({c.printed, c.status, false}, c.limit);
        EXPECT_EQ(run.ok, !std::isnan(c.time)) << c.printed;
        if (run.ok) {
            EXPECT_EQ(run.tempo, c.time) << c.printed;
        }
        // Checked for counted runs too, whose reason must stay empty.
        EXPECT_EQ(run.motivo, c.reason) << c.printed;
    }
    // Past what the driver keeps, the rest is unseen: no longer one number alone.
    const Execucao cut = julga({"2.500000" + std::string(4088, ' '), kExitZero, true}, 60);
    EXPECT_FALSE(cut.ok);
    // The text is 8 + 4088 = 4096 bytes, a number with only blanks after it, which would count if
    // it were whole; the true flag, marking it as cut, is what refuses it. The quote keeps 40
    // characters, the 8 of the number and 32 blanks, before the dots.
    EXPECT_EQ(cut.motivo, "printed \"2.500000" + std::string(32, ' ') + "...\", more than a time");
}

// Real programs stand in for labellers: echo and printf print the input name they are given, so
// the input column decides what is judged. A bare "echo" is looked for as ./echo and not along
// PATH, hence its failure to start.
TEST(Execute, StartsANameFromTheWorkingFolderAndAPathAsItIsAndGivesTheReasonWhereAsked) {
    const struct {
        std::string program, input;
        double time;  // NaN: none
        std::string reason;
    } cases[] = {
        {"/bin/echo", "2.5", 2.5, ""},
        {"/bin/echo", "-5", NAN, "printed \"-5\", a negative time"},
        {"/usr/bin/printf", "2.5\\0garbage", NAN, "printed \"2.5\\x00garbage\", more than a time"},
        {"/usr/bin/printf", "1.5 ERROR something went wrong", NAN,
         "printed \"1.5 ERROR something went wrong\", more than a time"},
        {"/bin/false", "2.5", NAN, "printed nothing (exit status 1)"},
        {"/no/such/program", "2.5", NAN, "cannot start /no/such/program: No such file or directory"},
        {"echo", "2.5", NAN, "cannot start ./echo: No such file or directory"},
        // A name's control characters reach the terminal as escapes, once.
        {"\x1b[31m", "2.5", NAN, "cannot start ./\\e[31m: No such file or directory"},
        {"/no/\x1b[31m", "\x1b[31m", NAN, "cannot start /no/\\e[31m: No such file or directory"},
    };
    for (const auto& c : cases) {
        // Each row runs twice, since a failure is told in one place only: in the caller's string
        // when a pointer is given, otherwise as one line on stderr.
        for (bool asked : {true, false}) {
            std::string reason = "untouched";
            testing::internal::CaptureStderr();
            const double time = execute(c.program.c_str(), c.input.c_str(), "", 0, asked ? &reason : nullptr);
            const std::string err = testing::internal::GetCapturedStderr();
            if (std::isnan(c.time)) {
                EXPECT_TRUE(std::isnan(time)) << c.program << " " << c.input;
            } else {
                EXPECT_EQ(time, c.time) << c.program << " " << c.input;
            }
            const bool failed = !c.reason.empty();
            // The sentinel must survive a successful run, and also a run where no string was
            // passed.
            EXPECT_EQ(reason, asked && failed ? c.reason : "untouched") << c.program;
            // c.reason already holds its escapes, so only the program and input go through shown
            // here; escaping the reason again would double its backslashes.
            EXPECT_EQ(err, !asked && failed
                               ? "labelbench: " + shown(c.program) + ": " + shown(c.input) + ": " + c.reason + "\n"
                               : "")
                << c.program;
        }
    }
}

// Without the variable the limit is a base plus a share per million pixels, so 64000000 pixels add
// 64 shares. A value from the environment replaces that sum whatever the image size.
TEST(Execute, TheTimeLimitGrowsWithTheImageAndTheEnvironmentSetsIt) {
    unsetenv("LABELBENCH_TIMEOUT");
    ASSERT_TRUE(prepara_execucoes());
    EXPECT_EQ(limite_execucao(0), kLimiteBase);
    EXPECT_EQ(limite_execucao(64000000), kLimiteBase + 64 * kLimitePorMegapixel);
    EXPECT_GT(limite_execucao(268435456), limite_execucao(67108864));
    // Taken while the variable is unset, as the expected limit for the row with an empty value,
    // which must behave like no setting.
    const double unset = limite_execucao(1000000000);

    const struct {
        const char* value;
        // The range is above 0 up to and including 1e6. "1e-999" underflows to zero and is
        // refused, while the subnormal 1e-310 is still above zero and is taken.
        double limit;  // 0: refused
    } cases[] = {
        {"2.5", 2.5}, {"600", 600.0},   {"1e3", 1000.0}, {"0.05", 0.05}, {"", unset},        {"0", 0},
        {"-1", 0},    {"abc", 0},       {"5s", 0},       {"inf", 0},     {"nan", 0},         {"0x10", 0},
        {" 5", 0},    {"1e7", 0},       {"+2.5", 2.5},   {"5.", 5.0},    {".5", 0.5},        {"1e+2", 100.0},
        {"1e6", 1e6}, {"1000000.5", 0}, {"-0", 0},       {"+-5", 0},     {"++5", 0},         {"5 ", 0},
        {"2.5.1", 0}, {"1e", 0},        {"1e999", 0},    {"1e-999", 0},  {"1e-310", 1e-310}, {".", 0},
    };
    for (const auto& c : cases) {
        setenv("LABELBENCH_TIMEOUT", c.value, 1);
        testing::internal::CaptureStderr();
        const bool ok = prepara_execucoes();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, c.limit > 0) << c.value;
        if (ok) {
            // Asked for a thousand million pixels, so a limit that still grew with the image would
            // not match.
            EXPECT_EQ(limite_execucao(1000000000), c.limit) << c.value;
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(err, std::string("labelbench: LABELBENCH_TIMEOUT: \"") + c.value +
                               "\" is not a time limit: give seconds above 0, up to 1e+06\n");
        }
    }
    unsetenv("LABELBENCH_TIMEOUT");
    // Unsetting the variable is not enough: the limit changes only when prepara_execucoes reads
    // the environment again.
    ASSERT_TRUE(prepara_execucoes());
    EXPECT_EQ(limite_execucao(0), kLimiteBase);  // unset again: back to the image's limit
}

// LABELBENCH_CPU is a CPU number, decimal digits and nothing else; one
// that is no CPU of this machine cannot be run on. A CPU taken pins this
// process, which gets its own CPUs back at the end.
TEST(Execute, TheCpuSettingTakesDigitsAloneAndPinsToThatCpu) {
    // A leftover time limit could make prepara_execucoes fail for a reason unrelated to the CPU.
    unsetenv("LABELBENCH_TIMEOUT");
    cpu_set_t own;
    ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
    // The process may not be allowed on CPU 0, so the lowest CPU of its own mask is used.
    size_t first = 0;
    while (!CPU_ISSET(first, &own)) ++first;
    const std::string cpu = std::to_string(first);
    const std::string notANumber = "\" is not a CPU number\n";
    const std::string cannotRun = "labelbench: LABELBENCH_CPU: cannot run on CPU ";
    const struct {
        // For text that is no number this holds only the end of the message, as the start quotes
        // the value. 18446744073709551615 still fits 64 bits, so it gets as far as the attempt to
        // pin and fails there; one more overflows and is refused as a number.
        std::string value, err;  // err empty: taken
    } cases[] = {
        {cpu, ""},
        {"000" + cpu, ""},
        {"-0", notANumber},
        {"-1", notANumber},
        {"+" + cpu, notANumber},
        {" " + cpu, notANumber},
        {cpu + " ", notANumber},
        {cpu + "x", notANumber},
        {cpu + ".0", notANumber},
        {"0x1", notANumber},
        {"abc", notANumber},
        {"18446744073709551616", notANumber},  // one past unsigned 64 bits
        {"1234567", cannotRun + "1234567: Invalid argument\n"},
        {"18446744073709551615", cannotRun + "18446744073709551615: Invalid argument\n"},
    };
    for (const auto& c : cases) {
        setenv("LABELBENCH_CPU", c.value.c_str(), 1);
        testing::internal::CaptureStderr();
        const bool ok = prepara_execucoes();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, c.err.empty()) << c.value;
        if (c.err == notANumber) {
            EXPECT_EQ(err, "labelbench: LABELBENCH_CPU: \"" + shown(c.value) + notANumber) << c.value;
        } else {
            EXPECT_EQ(err, c.err) << c.value;
        }
        if (ok) {
            cpu_set_t now;
            ASSERT_EQ(sched_getaffinity(0, sizeof now, &now), 0);
            EXPECT_EQ(CPU_COUNT(&now), 1) << c.value;
            EXPECT_TRUE(CPU_ISSET(first, &now)) << c.value;
        }
        // Pinning lasts for the whole process and is inherited by children, so the mask is
        // restored after every row.
        ASSERT_EQ(sched_setaffinity(0, sizeof own, &own), 0);
    }
    unsetenv("LABELBENCH_CPU");
}

// A run without a time arrives as NaN and is skipped, so {2.0, nan, 4.0} counts 2. Zero counts as
// a time, with either sign.
TEST(Summary, CountsTheRunsThatGaveATime) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::vector<double> times;
        int counted;
    } cases[] = {
        {{}, 0},
        {{nan, nan}, 0},
        {{2.0, nan, 4.0}, 2},
        {{0.0, -0.0, 1e6, 3e6}, 4},
    };
    for (const auto& c : cases) {
        Resumo resumo;
        for (double t : c.times) resumo.conta(t);
        EXPECT_EQ(resumo.contadas, c.counted);
    }
}

}  // namespace
