// A tool's body run by run_tool: its own exit status passed on, and an
// exception that escapes it told as the tools tell a failure.

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "tools/bitmap/command_line.h"

namespace {

int returnsItsArgumentCount(int argc, char**) { return argc; }
int throwsARuntimeError(int, char**) { throw std::runtime_error("data/a\x1b[2J.pbm: cannot be read"); }
int throwsBadAlloc(int, char**) { throw std::bad_alloc(); }
int throwsAnInt(int, char**) { throw 7; }

TEST(RunTool, PassesTheStatusOnAndTellsAnEscapingException) {
    char name[] = "tool";
    char* argv[] = {name, name, nullptr};
    const struct {
        int (*body)(int, char**);
        int argc, status;
        std::string said;
    } cases[] = {
        {returnsItsArgumentCount, 0, 0, ""},
        {returnsItsArgumentCount, 2, 2, ""},
        {throwsARuntimeError, 1, 1, "tool: data/a\\e[2J.pbm: cannot be read\n"},
        {throwsBadAlloc, 1, 1, "tool: std::bad_alloc\n"},
        {throwsAnInt, 1, 1, "tool: an exception of no known kind\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        const int status = run_tool("tool", c.body, c.argc, argv);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status) << c.said;
        EXPECT_EQ(said, c.said);
    }
}

}  // namespace
