#include "common/parse.h"

#include <cmath>

bool parse_number(std::string_view text, double& value) {
    // from_chars also reads "inf" and "nan"; those are names, not numbers.
    double parsed = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, fault] = std::from_chars(text.data(), end, parsed, std::chars_format::general);
    if (text.empty() || fault != std::errc{} || stop != end || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}
