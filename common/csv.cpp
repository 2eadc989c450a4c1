#include "common/csv.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "common/text.h"

std::string csv_field(std::string_view text) {
    const bool formula = !text.empty() && std::string_view("=+-@'").find(text.front()) != std::string_view::npos;
    const bool special = text.find_first_of(",\"\\") != std::string_view::npos || has_control(text);
    if (!formula && !special) return std::string(text);
    std::string out = formula ? "\"'" : "\"";
    for (const char c : shown(text)) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

bool csv_field_text(std::string_view field, std::string& text) {
    if (field.empty() || field.front() != '"') {
        text = std::string(field);
        return true;
    }
    if (field.size() < 2 || field.back() != '"') return false;
    std::string inner;
    const std::string_view quoted = field.substr(1, field.size() - 2);
    for (size_t k = 0; k < quoted.size(); ++k) {
        if (quoted[k] != '"') {
            inner += quoted[k];
        } else if (k + 1 < quoted.size() && quoted[k + 1] == '"') {
            inner += '"';
            ++k;
        } else {
            return false;  // a lone quote inside
        }
    }
    // Every field that starts with ' was guarded.
    if (!inner.empty() && inner.front() == '\'') inner.erase(0, 1);
    text.clear();
    for (size_t k = 0; k < inner.size(); ++k) {
        if (inner[k] != '\\') {
            text += inner[k];
            continue;
        }
        if (++k >= inner.size()) return false;
        switch (inner[k]) {
        case '\\': text += '\\'; break;
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        case 'e': text += '\x1b'; break;
        case 'x': {
            if (k + 2 >= inner.size()) return false;
            unsigned char byte = 0;
            const char* const hex = inner.data() + k + 1;
            if (!std::isxdigit(static_cast<unsigned char>(hex[0])) ||
                !std::isxdigit(static_cast<unsigned char>(hex[1])) ||
                std::from_chars(hex, hex + 2, byte, 16).ptr != hex + 2)
                return false;
            text += static_cast<char>(byte);
            k += 2;
            break;
        }
        default: return false;
        }
    }
    return true;
}

namespace {

// The end of the quoted field that starts at `start` (one past its closing
// quote), or npos when it is not closed.
size_t quotedEnd(std::string_view record, size_t start) {
    for (size_t k = start + 1; k < record.size(); ++k) {
        if (record[k] != '"') continue;
        if (k + 1 < record.size() && record[k + 1] == '"') {
            ++k;
            continue;
        }
        return k + 1;
    }
    return std::string_view::npos;
}

}  // namespace

bool csv_split(std::string_view record, std::vector<std::string>& fields, bool nameLast, size_t before) {
    fields.clear();
    size_t start = 0;
    for (;;) {
        size_t end = 0;
        if (start < record.size() && record[start] == '"') {
            end = quotedEnd(record, start);
            if (end == std::string_view::npos || (end < record.size() && record[end] != ',')) return false;
            if (nameLast && fields.size() == before && end != record.size()) return false;  // the name is last
        } else if (nameLast && fields.size() == before) {
            end = record.size();
        } else {
            end = std::min(record.find(',', start), record.size());
        }
        std::string text;
        if (!csv_field_text(record.substr(start, end - start), text)) return false;
        fields.push_back(std::move(text));
        if (end == record.size()) return true;
        start = end + 1;
    }
}

bool read_csv_record(std::istream& in, std::string& record) {
    record.clear();
    // Only a quote that starts a field opens a quoted one, as csv_split reads
    // it: one inside an unquoted field, as a name that older files hold
    // unquoted may have (5" disk.pbm), is a character of that field. Past a
    // quote inside a quoted field, a quote is the second of a doubled one,
    // and a comma or anything else follows a closed field, as at a start.
    enum class At { start, plain, quoted };
    At at = At::start;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        for (const char c : line) {
            if (at == At::quoted) at = c == '"' ? At::start : At::quoted;
            else if (at == At::plain) at = c == ',' ? At::start : At::plain;
            else at = c == '"' ? At::quoted : c == ',' ? At::start : At::plain;
        }
        record += line;
        if (at != At::quoted) return true;
        record += '\n';
    }
    return !record.empty();
}
