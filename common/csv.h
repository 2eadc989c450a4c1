#pragma once

// The one CSV dialect of this project's files: RFC 4180 fields, written so
// that every record stays on one line and no spreadsheet takes a field for a
// formula, and read back together with the lines older versions wrote.

#include <istream>
#include <string>
#include <string_view>
#include <vector>

// `text` as one field of a CSV file. A plain field is written as it is; any
// other goes between double quotes, a quote doubled (RFC 4180), with its
// control characters and backslashes shown as in shown(), and with a ' in
// front when it starts with =, +, -, @ or ' itself, so that no spreadsheet
// takes it for a formula. A field is plain when it holds no comma, quote,
// backslash or control character and starts with none of those five.
std::string csv_field(std::string_view text);

// The text of a field that csv_field() wrote. A field that does not start
// with a quote is taken as it is, as files from before the quoting hold
// names. False when a quoted field is not one csv_field() could write.
bool csv_field_text(std::string_view field, std::string& text);

// The fields of `record`, each as csv_field_text() gives it: fields are
// separated by commas, and one that starts with a double quote runs to the
// closing quote, commas, doubled quotes and line breaks inside it included.
// When `nameLast` is true, an unquoted last field takes the rest of the
// record, commas and all, as the files that put a name last unquoted hold it;
// the caller then says how many fields come before it in `before`. False when
// a quoted field is not closed, is followed by anything but a comma, or is
// not one csv_field() could write.
bool csv_split(std::string_view record, std::vector<std::string>& fields, bool nameLast = false, size_t before = 0);

// Reads one record from `in` into `record`, without its line break (CR LF or
// LF): a line, or more than one where a quoted field holds a line break.
// False at the end of the input, with nothing read.
bool read_csv_record(std::istream& in, std::string& record);
