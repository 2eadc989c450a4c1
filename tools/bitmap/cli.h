#pragma once

// What the user tools share on their command lines: a usage error that
// names the program and points to --help, and strict number parsing (the
// whole text, nothing left over, no overflow).

#include <string>

// "prog: message" and "Try 'prog --help'." on standard error, exit status 2;
// control characters in the message (a file name's, say) shown as escapes.
[[noreturn]] void usage_error(const char* program, const std::string& message);

// "prog: message" on standard error, exit status 1, the message as above.
[[noreturn]] void fail(const char* program, const std::string& message);

// The base folder the labellers and the driver take names under (BASE_DIR,
// ending in '/'), as this tool was built with it.
const char* tool_base_dir();

// The path of an input file: `given` as it is when something is there, or
// else the same name under `base` when that exists, which is then told on
// standard error ("prog: NAME: not found; using BASE/NAME"). When neither is
// there, `given` itself, so that its error names what the user typed.
std::string input_path(const char* program, const std::string& given, const std::string& base = tool_base_dir());

// A decimal integer that is the whole of `text`; false when it is not one
// or does not fit a long.
bool parse_long(const std::string& text, long& value);

// A decimal integer from `low` to `high`, or a usage error
// "<what> must be an integer from <low> to <high>, not '<text>'".
long parse_integer(const char* program, const std::string& text, const char* what, long low, long high);

// An unsigned decimal integer that is the whole of `text` (no sign); false
// when it is not one or does not fit.
bool parse_unsigned(const std::string& text, unsigned long long& value);

// A finite decimal number that is the whole of `text`; false otherwise.
bool parse_double(const std::string& text, double& value);
