#include "common/parse.h"

#include <cmath>

bool parse_decimal(std::string_view text, double& value, NonFinite nonFinite) {
    // from_chars also reads "inf" and "nan", which are names, not numbers,
    // unless the caller takes them.
    double parsed = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, fault] = std::from_chars(text.data(), end, parsed, std::chars_format::general);
    if (text.empty() || fault != std::errc{} || stop != end) return false;
    if (nonFinite == NonFinite::refused && !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

bool parse_number(std::string_view text, double& value) { return parse_decimal(text, value, NonFinite::refused); }
