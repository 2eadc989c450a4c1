#pragma once

// The user tools' command lines, read by CLI11: the help it generates, and
// its faults told in the tools' own words (see usage_error in cli.h).

#include <string>

#include <CLI/CLI.hpp>

// Makes `app` a tool's: its help opens with `usage` (one line or more,
// "usage: prog ..."), then `about`, then the options CLI11 lists.
void make_tool_app(CLI::App& app, const std::string& usage, const std::string& about);

// Reads the command line into `app`. --help (or -h) prints the help on
// standard output and exits 0. A fault is a usage error (exit status 2):
// "option --x needs a value" for an option given last without its value,
// "unknown option --y" for an option the tool does not have, CLI11's own
// words otherwise. Values are checked by the tool after this returns.
void read_command_line(CLI::App& app, int argc, char** argv);

// A tool's main: runs `body` with the command line and returns its exit
// status. An exception that escapes the body, which would otherwise abort
// the tool with the C++ runtime's words, ends it as fail() does (cli.h):
// "prog: reason" on standard error, the reason's control characters shown
// as escapes, and exit status 1.
int run_tool(const char* program, int (*body)(int argc, char** argv), int argc, char** argv) noexcept;
