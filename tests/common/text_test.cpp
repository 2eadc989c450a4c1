// Outside strings escaped for a terminal, Markdown and gnuplot, and numbers
// written as the programs show them.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/csv.h"
#include "common/text.h"

namespace {

TEST(Escape, ControlCharactersAreShownAndEveryStringStaysInItsPlace) {
    const struct {
        std::string text, terminal, markdown, code, gnuplot;
    } cases[] = {
        {"plain.pbm", "plain.pbm", "plain.pbm", "`plain.pbm`", "'plain.pbm'"},
        {"", "", "", "``", "''"},
        {"a\nb\r\tc", "a\\nb\\r\\tc", "a\\\\nb\\\\r\\\\tc", "`a\\nb\\r\\tc`", "'a\\nb\\r\\tc'"},
        {"\x1b[31mred\x07\x7f", "\\e[31mred\\x07\\x7f", "\\\\e\\[31mred\\\\x07\\\\x7f", "`\\e[31mred\\x07\\x7f`",
         "'\\e[31mred\\x07\\x7f'"},
        {std::string("nul\0end", 7), "nul\\x00end", "nul\\\\x00end", "`nul\\x00end`", "'nul\\x00end'"},
        // A C1 control in UTF-8 and a lone byte of its range; other UTF-8 stays.
        {"\xc2\x9b"
         "2J \x9b ç × €",
         "\\xc2\\x9b2J \\x9b ç × €", "\\\\xc2\\\\x9b2J \\\\x9b ç × €", "`\\xc2\\x9b2J \\x9b ç × €`",
         "'\\xc2\\x9b2J \\x9b ç × €'"},
        {"back\\slash", "back\\\\slash", "back\\\\\\\\slash", "`back\\\\slash`", "'back\\\\slash'"},
        {"<b>&amp;</b>", "<b>&amp;</b>", "&lt;b&gt;&amp;amp;&lt;/b&gt;", "`<b>&amp;</b>`", "'<b>&amp;</b>'"},
        {"*a* [l](u) |c|", "*a* [l](u) |c|", "\\*a\\* \\[l\\](u) \\|c\\|", "`*a* [l](u) |c|`", "'*a* [l](u) |c|'"},
        // Code fences one longer than the longest run; a space before a
        // backtick at either end.
        {"a`b", "a`b", "a\\`b", "``a`b``", "'a`b'"},
        {"x``y`", "x``y`", "x\\`\\`y\\`", "``` x``y` ```", "'x``y`'"},
        {"`", "`", "\\`", "`` ` ``", "'`'"},
        {"it's", "it's", "it's", "`it's`", "'it''s'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(c.text), c.terminal) << c.text;
        EXPECT_EQ(markdown_text(c.text), c.markdown) << c.text;
        EXPECT_EQ(markdown_code(c.text), c.code) << c.text;
        EXPECT_EQ(gnuplot_string(c.text), c.gnuplot) << c.text;
    }
    EXPECT_EQ(gnuplot_data_string("say \"hi\"\n"), "\"say 'hi'\\n\"");
}

// Whatever the bytes, the escaped forms hold no control character, C1 ones
// included, and a code span's fence never occurs inside it.
TEST(Escape, NoByteEscapesAnyForm) {
    for (int a = 0; a < 256; ++a)
        for (const int b : {0x00, 0x0a, 0x1b, 0x60, 0x80, 0x9b, 0xc2, 0xff}) {
            const std::string text = {'x', char(a), char(b), '`', char(a)};
            for (const std::string& escaped :
                 {shown(text), markdown_text(text), markdown_code(text), gnuplot_string(text)})
                for (size_t k = 0; k < escaped.size(); ++k) {
                    const auto c = static_cast<unsigned char>(escaped[k]);
                    ASSERT_FALSE(c < 0x20 || c == 0x7f) << a << "," << b;
                    // No sequence in the text is longer than two bytes, so a
                    // byte of the C1 range left must end one, and not a C1.
                    if (c >= 0x80 && c <= 0x9f) {
                        ASSERT_TRUE(k > 0 && static_cast<unsigned char>(escaped[k - 1]) >= 0xc3 &&
                                    static_cast<unsigned char>(escaped[k - 1]) <= 0xdf)
                            << a << "," << b;
                    }
                }
            const std::string code = markdown_code(text);
            const size_t fence = code.find_first_not_of('`');
            ASSERT_EQ(code.substr(code.size() - fence), code.substr(0, fence));
            ASSERT_EQ(code.substr(fence, code.size() - 2 * fence).find(code.substr(0, fence)), std::string::npos);
        }
}

// What a CommonMark reader shows of a code span: the text between its
// fences, less one space at each end when it both starts and ends with one
// and is not all spaces.
std::string readCodeSpan(const std::string& span) {
    const size_t fence = span.find_first_not_of('`');
    std::string content = span.substr(fence, span.size() - 2 * fence);
    if (content.size() >= 2 && content.front() == ' ' && content.back() == ' ' &&
        content.find_first_not_of(' ') != std::string::npos)
        content = content.substr(1, content.size() - 2);
    return content;
}

// Spaces and backticks at the ends of a name, which a reader would strip
// or join to the fence, read back as they are.
TEST(Escape, ACodeSpanReadsBackAsTheShownText) {
    for (const std::string text :
         {" a ", "a ", " a", "  a  ", " ", "   ", "`", "` ", " `", " `a` ", "`a`", "a b", " \n ", "``"}) {
        const std::string code = markdown_code(text);
        EXPECT_EQ(readCodeSpan(code), shown(text)) << "[" << text << "] as " << code;
    }
}

}  // namespace

// A CSV field: plain ones as they are; others quoted, a formula's first
// character guarded, control characters and backslashes escaped; and every
// field read back as the text it was, an unquoted one (as older files hold
// names) as it is.
TEST(Escape, CsvFieldsAreQuotedGuardedAndReadBack) {
    const struct {
        std::string text, field;
    } cases[] = {
        {"images/a.pbm", "images/a.pbm"},
        {"", ""},
        {"my,page.pbm", "\"my,page.pbm\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1.pbm", "\"'+1.pbm\""},
        {"-x.pbm", "\"'-x.pbm\""},
        {"@SUM(A1).pbm", "\"'@SUM(A1).pbm\""},
        {"'quoted.pbm", "\"''quoted.pbm\""},
        {"a=b-c.pbm", "a=b-c.pbm"},
        {"bad\x1b[2J.pbm", "\"bad\\e[2J.pbm\""},
        {"two\nlines", "\"two\\nlines\""},
        {"bell\x07\x7f", "\"bell\\x07\\x7f\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"=\x01,\"", "\"'=\\x01,\"\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(csv_field(c.text), c.field) << c.text;
        std::string back;
        EXPECT_TRUE(csv_field_text(c.field, back)) << c.field;
        EXPECT_EQ(back, c.text) << c.field;
    }
    std::string text;
    EXPECT_TRUE(csv_field_text("images/a,b.pbm", text));  // an older file's raw name
    EXPECT_EQ(text, "images/a,b.pbm");
    for (const char* bad : {"\"open", "\"a\"b\"", "\"end\\\"", "\"\\q\"", "\"\\x4\"", "\"\\xzz\""})
        EXPECT_FALSE(csv_field_text(bad, text)) << bad;
}

// What a program printed, kept to one short line: shown() of its start, and
// "..." when there was more; has_control() tells a text that shown() would
// change by more than its backslashes.
TEST(Escape, AShownStartAndAControlCharacterTest) {
    EXPECT_EQ(shown_start("1.5 ERROR", 40), "1.5 ERROR");
    EXPECT_EQ(shown_start(std::string(41, 'g'), 40), std::string(40, 'g') + "...");
    EXPECT_EQ(shown_start("ab\ncd", 3), "ab\\n...");
    EXPECT_EQ(shown_start(std::string("2.5\0x", 5), 40), "2.5\\x00x");
    for (const char* plain : {"", "images/a.pbm", "back\\slash", "caf\xc3\xa9"})
        EXPECT_FALSE(has_control(plain)) << plain;
    for (const char* control : {"a\nb", "\x1b[2J", "del\x7f", "c1\xc2\x9b", "bad\xff"})
        EXPECT_TRUE(has_control(control)) << control;
}

// Each formatter against figures worked out by hand: ties of an exact binary
// value round to even (0.125 is exact), a decimal tie that binary cannot hold
// rounds as its nearest double does (1.005 lies below, 0.995 too), the sign of
// a negative that rounds to zero stays, and a text longer than the first
// buffer comes whole.
TEST(NumberText, EachFormatOnItsEdges) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string text, expected;
    };
    const Case cases[] = {
        {fixed_text(1.25, 3), "1.250"},
        {fixed_text(0.125, 2), "0.12"},
        {fixed_text(0.375, 2), "0.38"},
        {fixed_text(2.5, 0), "2"},
        {fixed_text(3.5, 0), "4"},
        {fixed_text(1.005, 2), "1.00"},
        {fixed_text(0.0, 3), "0.000"},
        {fixed_text(-0.0, 2), "-0.00"},
        {fixed_text(-0.001, 2), "-0.00"},
        {fixed_text(-1.5, 1), "-1.5"},
        {fixed_text(1.0, 80), "1." + std::string(80, '0')},
        {fixed_text(kNaN, 2), "nan"},
        {fixed_text(-kInf, 1), "-inf"},
        {significant_text(0.0369, 3), "0.0369"},
        {significant_text(123456.7, 6), "123457"},
        {significant_text(1e6, 6), "1e+06"},
        {significant_text(0.5, 2), "0.5"},
        {significant_text(1 / 3.0, 2), "0.33"},
        {significant_text(0.0001, 6), "0.0001"},
        {significant_text(0.00001, 6), "1e-05"},
        {exponent_text(1e9, 3), "1.000e+09"},
        {exponent_text(0.09996, 2), "1.00e-01"},
        {exponent_text(-2.5e-7, 1), "-2.5e-07"},
        {factor_text(1.25), "1.25×"},
        {factor_text(0.995), "0.99×"},
        {factor_text(2, 3), "2.000×"},
        {factor_text(-0.0), "-0.00×"},
        {percent_text(0.041), "4.1%"},
        {percent_text(0.12345), "12.3%"},
        {percent_text(0.5, 0), "50%"},
        {percent_text(kNaN), "nan%"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}
