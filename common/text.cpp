#include "common/text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

void appendHex(std::string& out, unsigned char c) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", c);
    out += text;
}

// What `print(buffer, room)` writes, an snprintf of one number: tried in a
// small buffer first, and again in one of the length it asked for.
template <typename Print>
std::string printed(const Print& print) {
    char small[64];
    const int length = print(small, sizeof small);
    if (length < 0) return "";
    if (size_t(length) < sizeof small) return std::string(small, size_t(length));
    std::string text(size_t(length), '\0');
    print(text.data(), text.size() + 1);
    return text;
}

}  // namespace

// The length of the UTF-8 sequence at text[k], or 0 when the bytes there
// are not one.
static size_t sequenceLength(std::string_view text, size_t k) {
    const auto lead = static_cast<unsigned char>(text[k]);
    const size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                          : lead >= 0xe0 && lead <= 0xef ? 3
                          : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                         : 0;
    if (length == 0 || k + length > text.size()) return 0;
    for (size_t next = 1; next < length; ++next)
        if ((static_cast<unsigned char>(text[k + next]) & 0xc0) != 0x80) return 0;
    return length;
}

std::string shown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t k = 0; k < text.size();) {
        const auto c = static_cast<unsigned char>(text[k]);
        if (c < 0x80) {
            if (c == '\\') out += "\\\\";
            else if (c == '\n') out += "\\n";
            else if (c == '\r') out += "\\r";
            else if (c == '\t') out += "\\t";
            else if (c == 0x1b) out += "\\e";
            else if (c < 0x20 || c == 0x7f) appendHex(out, c);
            else out += static_cast<char>(c);
            ++k;
            continue;
        }
        const size_t length = sequenceLength(text, k);
        // A byte outside a UTF-8 sequence, or a C1 control character
        // (U+0080 to U+009F), which terminals act on like C0 ones.
        const bool c1 = length == 2 && c == 0xc2 && static_cast<unsigned char>(text[k + 1]) <= 0x9f;
        if (length == 0 || c1) {
            for (size_t byte = 0; byte < (c1 ? 2 : 1); ++byte)
                appendHex(out, static_cast<unsigned char>(text[k + byte]));
            k += c1 ? 2 : 1;
        } else {
            out.append(text.substr(k, length));
            k += length;
        }
    }
    return out;
}

std::string shown_start(std::string_view text, size_t bytes) {
    if (text.size() <= bytes) return shown(text);
    return shown(text.substr(0, bytes)) + "...";
}

bool has_control(std::string_view text) {
    const std::string escaped = shown(text);
    size_t backslashes = 0;
    for (const char c : text) backslashes += c == '\\';
    return escaped.size() != text.size() + backslashes;
}

std::string markdown_text(std::string_view text) {
    std::string out;
    for (const char c : shown(text)) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '\\':
        case '`':
        case '*':
        case '[':
        case ']':
        case '|':
            out += '\\';
            out += c;
            break;
        default: out += c;
        }
    }
    return out;
}

std::string markdown_code(std::string_view text) {
    const std::string body = shown(text);
    size_t longest = 0, run = 0;
    for (const char c : body) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const std::string fence(longest + 1, '`');
    // A space keeps a backtick at either end from joining the fence; the
    // reader strips one from each side, as it does from a text that starts
    // and ends with a space, unless the text is all spaces.
    const bool allSpaces = body.find_first_not_of(' ') == std::string::npos;
    const bool pad = !body.empty() && (body.front() == '`' || body.back() == '`' ||
                                       (body.front() == ' ' && body.back() == ' ' && !allSpaces));
    return fence + (pad ? " " : "") + body + (pad ? " " : "") + fence;
}

std::string gnuplot_string(std::string_view text) {
    std::string out = "'";
    for (const char c : shown(text)) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

std::string gnuplot_data_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : shown(text)) out += c == '"' ? '\'' : c;
    return out + "\"";
}

std::string fixed_text(double value, int decimals) {
    return printed([&](char* out, size_t room) { return std::snprintf(out, room, "%.*f", decimals, value); });
}

std::string significant_text(double value, int digits) {
    return printed([&](char* out, size_t room) { return std::snprintf(out, room, "%.*g", digits, value); });
}

std::string exponent_text(double value, int decimals) {
    return printed([&](char* out, size_t room) { return std::snprintf(out, room, "%.*e", decimals, value); });
}

std::string factor_text(double value, int decimals) { return fixed_text(value, decimals) + "×"; }

std::string percent_text(double fraction, int decimals) { return fixed_text(fraction * 100, decimals) + "%"; }
