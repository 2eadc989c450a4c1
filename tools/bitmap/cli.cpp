#include "tools/bitmap/cli.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "common/escape.h"

void usage_error(const char* program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, shown(message).c_str(), program);
    std::exit(2);
}

void fail(const char* program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program, shown(message).c_str());
    std::exit(1);
}

bool parse_long(const std::string& text, long& value) {
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || errno) return false;
    value = parsed;
    return true;
}

long parse_integer(const char* program, const std::string& text, const char* what, long low, long high) {
    long value = 0;
    if (!parse_long(text, value) || value < low || value > high)
        usage_error(program, std::string(what) + " must be an integer from " + std::to_string(low) + " to " +
                                 std::to_string(high) + ", not '" + text + "'");
    return value;
}

bool parse_unsigned(const std::string& text, unsigned long long& value) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
    if (*end || errno) return false;
    value = parsed;
    return true;
}

bool parse_double(const std::string& text, double& value) {
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

std::string input_path(const char* program, const std::string& given, const std::string& base) {
    struct stat info;
    if (given.empty() || stat(given.c_str(), &info) == 0 || base.empty()) return given;
    std::string under = base + given;
    if (stat(under.c_str(), &info) != 0) return given;
    std::fprintf(stderr, "%s: %s: not found; using %s\n", program, given.c_str(), under.c_str());
    return under;
}
