/*
 * Ends a tool with a message, parses the numbers on its command line and finds its input files.
 * The parsers hand the text to the shared number parsing and report failure by their result; only
 * parse_integer turns a failure into a usage error, which ends the process.
 */
#include "tools/bitmap/cli.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>

#include "common/text.h"
#include "common/parse.h"

void usage_error(const char* program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, shown(message).c_str(), program);
    std::exit(2);
}

void fail(const char* program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program, shown(message).c_str());
    std::exit(1);
}

namespace {

// std::strtol and std::strtod skipped leading white space, and the tools'
// options have taken " 5" since; they still do.
std::string_view without_leading_blanks(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    return text;
}

}  // namespace

bool parse_long(const std::string& text, long& value) {
    return parse_signed_number(without_leading_blanks(text), value);
}

// The range is inclusive at both ends. Since usage_error does not return, the value reaches the
// caller only when it was parsed and lies in range.
long parse_integer(const char* program, const std::string& text, const char* what, long low, long high) {
    long value = 0;
    if (!parse_long(text, value) || value < low || value > high)
        usage_error(program, std::string(what) + " must be an integer from " + std::to_string(low) + " to " +
                                 std::to_string(high) + ", not '" + text + "'");
    return value;
}

// Unlike the signed parsers, this one does not strip leading white space first.
bool parse_unsigned(const std::string& text, unsigned long long& value) { return parse_number(text, value); }

bool parse_double(const std::string& text, double& value) {
    return parse_signed_number(without_leading_blanks(text), value);
}

std::string input_path(const char* program, const std::string& given, const std::string& base) {
    struct stat info;
    if (given.empty() || stat(given.c_str(), &info) == 0 || base.empty()) return given;
    // The two parts are joined without a separator, so base must bring its own: "maps/" and
    // "a.pgm" give "maps/a.pgm".
    std::string under = base + given;
    if (stat(under.c_str(), &info) != 0) return given;
    std::fprintf(stderr, "%s: %s: not found; using %s\n", program, given.c_str(), under.c_str());
    return under;
}
