// What a number is: tables worked out by hand, the edges included.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "common/parse.h"

namespace {

// Starting value of the output in the integer table and the expected value of its refused rows, so
// a row fails if parse_number writes to its output before refusing the text. No accepted row may
// expect 4242, or an output left alone would pass for a parsed one.
constexpr long kUntouched = 4242;

TEST(Parse, AnIntegerIsDigitsWithAnOptionalMinusAndNothingElse) {
    const struct {
        std::string text;
        bool ok;
        long value;
    } cases[] = {
        {"0", true, 0},
        {"7", true, 7},
        {"007", true, 7},  // leading zeros are decimal, not octal
        {"-12", true, -12},
        {"-0", true, 0},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, kUntouched},  // one past the top
        {"-9223372036854775809", false, kUntouched},
        {"99999999999999999999999", false, kUntouched},
        {"", false, kUntouched},
        {"-", false, kUntouched},
        {"+5", false, kUntouched},
        {"--5", false, kUntouched},
        {" 5", false, kUntouched},
        {"5 ", false, kUntouched},
        {"5x", false, kUntouched},
        {"1.5", false, kUntouched},
        {"1e3", false, kUntouched},
        {"0x10", false, kUntouched},
        {"x", false, kUntouched},
    };
    for (const auto& c : cases) {
        // Set afresh for each row, so that a number read by an earlier row cannot stand in for
        // this one's.
        long value = kUntouched;
        EXPECT_EQ(parse_number(c.text, value), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
}

TEST(Parse, AnUnsignedTypeTakesNoSignAndItsOwnRange) {
    const struct {
        std::string text;
        bool ok;
        // In a refused row this is the 1 the loop starts from. For "+1" a parsed value would look
        // the same, so there only the check of ok tells the two apart.
        uint64_t value;
    } cases[] = {
        {"18446744073709551615", true, UINT64_MAX},
        {"18446744073709551616", false, 1},
        {"-1", false, 1},
        {"-0", false, 1},
        {"+1", false, 1},
        {"000", true, 0},
    };
    for (const auto& c : cases) {
        uint64_t value = 1;
        EXPECT_EQ(parse_number(c.text, value), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
    // The range is that of the output's type: 256 must be refused, not wrapped to 0. The calls
    // build on each other, as the 255 expected after the refusal is the one stored by the call
    // before it.
    uint8_t small = 9;
    EXPECT_TRUE(parse_number("255", small));
    EXPECT_EQ(small, 255);
    EXPECT_FALSE(parse_number("256", small));
    EXPECT_EQ(small, 255);
    // The two ends differ by one: 32768 is just past the top of int16_t, while -32768 is its
    // lowest value and must be read.
    int16_t half = 0;
    EXPECT_FALSE(parse_number("32768", half));
    EXPECT_TRUE(parse_number("-32768", half));
    EXPECT_EQ(half, -32768);
}

TEST(Parse, ADecimalNumberIsFiniteAndTheWholeText) {
    const struct {
        std::string text;
        bool ok;
        double value;
    } cases[] = {
        {"2", true, 2},     {"-0.5", true, -0.5},     {".25", true, 0.25},  {"3.", true, 3},      {"1e-3", true, 0.001},
        {"1E2", true, 100}, {"0010.5", true, 10.5},   {"1e400", false, -7},  // beyond a double
        {"inf", false, -7}, {"-infinity", false, -7}, {"nan", false, -7},   {"0x1p3", false, -7}, {"", false, -7},
        {".", false, -7},   {"-", false, -7},         {"+1", false, -7},    {" 1", false, -7},    {"1 ", false, -7},
        {"1e", false, -7},  {"1.5.2", false, -7},     {"1,5", false, -7},  // a point, whatever the locale
    };
    for (const auto& c : cases) {
        double value = -7;
        EXPECT_EQ(parse_number(c.text, value), c.ok) << '"' << c.text << '"';
        // Exact comparison is meant: the text "1e-3" and the literal 0.001 must give the same
        // nearest double. Refused rows keep the -7 set above, which no accepted row expects.
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
}

// The names of what is no number, taken only where the caller asks: the
// results files hold "nan" and "-nan" for a failed run, as printf wrote them.
// Kinds: 'n' a number of that value, 'N' NaN, 'x' refused.
TEST(Parse, NanAndInfinityAreTakenOnlyWhenAskedFor) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const struct {
        std::string text;
        // "inf" is 'x' then 'n': refused by default, read as infinity when asked for. "1e400" is
        // 'x' twice, because a number too large for a double is not a spelled infinity, and
        // "1e-400" is refused too, not rounded to zero.
        char refused, accepted;  // the kind read under each option
        // Compared only for kind 'n'; the 0 in the other rows is a filler.
        double value;
    } cases[] = {
        {"1.500000", 'n', 'n', 1.5},  {"-0", 'n', 'n', -0.0},  {"nan", 'x', 'N', 0},    {"-nan", 'x', 'N', 0},
        {"NaN", 'x', 'N', 0},         {"nan(7)", 'x', 'N', 0}, {"inf", 'x', 'n', kInf}, {"-inf", 'x', 'n', -kInf},
        {"Infinity", 'x', 'n', kInf}, {"1e400", 'x', 'x', 0},  {"-1e400", 'x', 'x', 0}, {"1e-400", 'x', 'x', 0},
        {"+nan", 'x', 'x', 0},        {" nan", 'x', 'x', 0},   {"nan ", 'x', 'x', 0},   {"nanx", 'x', 'x', 0},
        {"in", 'x', 'x', 0},          {"", 'x', 'x', 0},       {"0x1p3", 'x', 'x', 0},
    };
    for (const auto& c : cases)
        for (const NonFinite option : {NonFinite::refused, NonFinite::accepted}) {
            const char kind = option == NonFinite::refused ? c.refused : c.accepted;
            double value = -7;
            EXPECT_EQ(parse_decimal(c.text, value, option), kind != 'x') << '"' << c.text << '"';
            if (kind == 'x') {
                EXPECT_EQ(value, -7) << '"' << c.text << '"';
            } else if (kind == 'N') {
                // NaN equals nothing, itself included, so an equality check would fail here even
                // on a correct result.
                EXPECT_TRUE(std::isnan(value)) << '"' << c.text << '"';
            } else {
                EXPECT_EQ(value, c.value) << '"' << c.text << '"';
                // -0.0 == 0.0 holds, so without the sign check "-0" read as plain zero would pass.
                EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << '"' << c.text << '"';
            }
        }
}

TEST(Parse, APlusIsTakenWhereTheOptionsTookItBefore) {
    long whole = 0;
    EXPECT_TRUE(parse_signed_number("+5", whole));
    EXPECT_EQ(whole, 5);
    EXPECT_TRUE(parse_signed_number("-5", whole));
    EXPECT_EQ(whole, -5);
    EXPECT_FALSE(parse_signed_number("+-5", whole));
    EXPECT_FALSE(parse_signed_number("++5", whole));
    EXPECT_FALSE(parse_signed_number("+", whole));
    // Still the value of the last accepted call, "-5": none of the three refusals in between may
    // touch the output.
    EXPECT_EQ(whole, -5);
    double part = 0;
    EXPECT_TRUE(parse_signed_number("+0.5", part));
    EXPECT_EQ(part, 0.5);
    // Taking a plus does not let infinity in; part keeps the 0.5 read before.
    EXPECT_FALSE(parse_signed_number("+inf", part));
    EXPECT_EQ(part, 0.5);
}

}  // namespace
