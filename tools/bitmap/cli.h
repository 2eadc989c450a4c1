#pragma once

// What the user tools share on their command lines: a usage error that
// names the program and points to --help, and strict number parsing (the
// whole text, nothing left over, no overflow).

#include <string>

// "prog: message" and "Try 'prog --help'." on standard error, exit status 2.
[[noreturn]] void usage_error(const char* program, const std::string& message);

// "prog: message" on standard error, exit status 1.
[[noreturn]] void fail(const char* program, const std::string& message);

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
