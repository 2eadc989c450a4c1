#pragma once

// What a number is, wherever one is read from a command line, a setting or a
// file this project wrote: decimal digits that make up the whole text, with a
// '-' in front where the type is signed, and nothing left over; a value that
// does not fit the type is no number at all. Reading goes through
// std::from_chars, so the locale never changes what is accepted.

#include <charconv>
#include <concepts>
#include <string_view>
#include <system_error>

// An integer that is the whole of `text`: optional '-' (signed types only),
// then one or more decimal digits; false, with `value` untouched, when the
// text is anything else or the number does not fit T.
template <std::integral T>
bool parse_number(std::string_view text, T& value) {
    T parsed{};
    const char* const end = text.data() + text.size();
    const auto [stop, fault] = std::from_chars(text.data(), end, parsed, 10);
    if (text.empty() || fault != std::errc{} || stop != end) return false;
    value = parsed;
    return true;
}

// A finite decimal number that is the whole of `text`: optional '-', digits
// with an optional point and exponent ("2", "-0.5", ".25", "1e-3"). No
// infinity, no NaN, no hexadecimal; false, with `value` untouched, when the
// text is anything else or lies beyond what a double holds.
bool parse_number(std::string_view text, double& value);

// Whether a decimal reader takes the names of what is no number, as printf
// writes them into the files that hold a failed run's time: "nan" and "inf",
// in any case, with an optional '-' ("-nan", "-inf"), and "infinity" and
// "nan(...)" as well.
enum class NonFinite { refused, accepted };

// A decimal number that is the whole of `text`, as parse_number reads one,
// and with NonFinite::accepted NaN and the infinities by those names too. A
// number beyond what a double holds (1e400, 1e-400) is refused either way.
bool parse_decimal(std::string_view text, double& value, NonFinite nonFinite);

// The same, where a leading '+' is taken too, as std::strtol and std::strtod
// took it where the programs read their options before: "+5" is 5.
template <typename T>
bool parse_signed_number(std::string_view text, T& value) {
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    return parse_number(text, value);
}
