#pragma once

// The text the programs write: outside strings (file names, titles, names
// read from files) made safe for what they go into, a terminal, Markdown, a
// gnuplot script; and numbers written one way wherever they are shown.

#include <string>
#include <string_view>

// `text` with every control character shown as an escape (\n, \r, \t, \e
// or \xHH), C0, DEL and the C1 range alike, so that no byte of it can move
// the cursor, change colours or start a new line on a terminal. A
// backslash is doubled, so that the escapes cannot be imitated.
std::string shown(std::string_view text);

// shown() of the first `bytes` bytes of `text`, followed by "..." when
// `text` is longer: what a file or a program said, kept to one short line.
std::string shown_start(std::string_view text, size_t bytes);

// `text` holds a byte that shown() would show as an escape: a control
// character, or a byte outside UTF-8 (a backslash aside, which it doubles).
bool has_control(std::string_view text);

// `text` as Markdown text that stands for itself: control characters shown
// as in shown() (so that no new line, heading or list can start), `<`, `>`
// and `&` as entities, and the backslash and the characters that would
// start code, emphasis, links or table cells (`, *, [, ], |) escaped with a
// backslash.
std::string markdown_text(std::string_view text);

// `text` as a Markdown code span: fenced by one backtick more than its
// longest run of backticks, control characters shown as in shown().
std::string markdown_code(std::string_view text);

// `text` as a gnuplot single-quoted string, which gnuplot never expands
// (no backquote commands, no macros): quotes doubled, control characters
// shown as in shown(), so that the string cannot end the script's line.
std::string gnuplot_string(std::string_view text);

// `text` as one double-quoted column of a gnuplot data file: control
// characters shown as in shown(), double quotes, which cannot be escaped
// there, turned into single ones.
std::string gnuplot_data_string(std::string_view text);

// Numbers, each as one printf conversion writes it in the C locale, which no
// program here changes: the sign as printf keeps it, so -0.001 with two
// decimals is "-0.00", and NaN and the infinities as printf spells them
// ("nan", "-inf"), for a caller that shows them otherwise to test first.

// `value` with `decimals` decimals (%.*f): "1.250".
std::string fixed_text(double value, int decimals);
// `value` in `digits` significant digits (%.*g): "0.0369", "1e+06".
std::string significant_text(double value, int digits);
// `value` in exponent form with `decimals` decimals (%.*e): "1.000e+09".
std::string exponent_text(double value, int decimals);
// A factor, fixed_text followed by a multiplication sign: "1.25×".
std::string factor_text(double value, int decimals = 2);
// A fraction as a percentage with `decimals` decimals: 0.041 is "4.1%".
std::string percent_text(double fraction, int decimals = 1);
