/*
 * Walks a text once with a single cursor, at_, and builds a tree of JsonValue nodes that a test
 * then indexes by name or position. parse() starts parseValue(), which picks the form from the
 * first byte and calls itself for members and items; the helpers that succeed leave the cursor
 * just past what they took. The parser keeps a reference to the text and does not rewind, so the
 * text must outlive it and a second parse needs a new parser. A lookup that finds nothing gives a
 * shared null value, so lookups can be chained.
 */
#pragma once

// A plain JSON reader for the tests: parses a whole text strictly (RFC 8259;
// a \u escape outside ASCII reads as U+FFFD), so that a test can both check
// that a file is well formed and look its values up.

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

struct JsonValue {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool flag = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    // The member or item, or a null value when there is none.
    const JsonValue& operator[](const std::string& name) const {
        // Members stay in file order and duplicates are kept, so the first match wins:
        // {"a":1,"a":2} gives 1 for "a".
        for (const auto& [key, value] : members)
            if (key == name) return value;
        return missing();
    }
    const JsonValue& operator[](size_t index) const { return index < items.size() ? items[index] : missing(); }
    // The static lives until the program ends, so a returned reference stays valid. Its kind is
    // Null, which makes an absent member look the same as one written as null.
    static const JsonValue& missing() {
        static const JsonValue none;
        return none;
    }
};

class JsonParser {
public:
    explicit JsonParser(const std::string& text) : text_(text) {}

    // False with the byte offset of the first fault in `error`.
    bool parse(JsonValue& value, std::string& error) {
        // After the value only white space may remain. For "1 2" the number ends at 1, the space
        // moves at_ to 2, and the text is refused at byte 2.
        if (!parseValue(value) || (skipSpace(), at_ != text_.size())) {
            error = "not JSON at byte " + std::to_string(at_);
            return false;
        }
        return true;
    }

private:
    void skipSpace() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\t' || text_[at_] == '\r'))
            ++at_;
    }
    bool literal(const char* word) {
        const std::string w = word;
        // compare() cuts the range at the end of the text, so a short tail such as "tr" simply
        // differs from "true".
        if (text_.compare(at_, w.size(), w) != 0) return false;
        at_ += w.size();
        return true;
    }
    bool parseString(std::string& out) {
        if (text_[at_] != '"') return false;
        ++at_;
        while (at_ < text_.size() && text_[at_] != '"') {
            const char c = text_[at_++];
            // The cast keeps UTF-8 bytes from 0x80 up from counting as negative, and so as control
            // characters, where char is signed.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) return false;
            const char e = text_[at_++];
            switch (e) {
                case '"':
                case '\\':
                case '/': out += e; break;
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    if (at_ + 4 > text_.size()) return false;
                    const std::string hex = text_.substr(at_, 4);
                    char* end = nullptr;
                    const long code = std::strtol(hex.c_str(), &end, 16);
                    if (*end) return false;
                    at_ += 4;
                    out += code < 0x80 ? std::string(1, char(code)) : "\xef\xbf\xbd";  // enough for the tests
                    break;
                }
                default: return false;
            }
        }
        if (at_ >= text_.size()) return false;
        ++at_;
        return true;
    }
    bool parseValue(JsonValue& value) {
        skipSpace();
        if (at_ >= text_.size()) return false;
        const char c = text_[at_];
        if (c == '{') {
            value.kind = JsonValue::Object;
            ++at_;
            skipSpace();
            if (at_ < text_.size() && text_[at_] == '}') return ++at_, true;
            for (;;) {
                // A comma leads back here, where a key must follow, so {"a":1,} fails on the
                // closing brace.
                skipSpace();
                std::string key;
                if (at_ >= text_.size() || !parseString(key)) return false;
                skipSpace();
                if (at_ >= text_.size() || text_[at_++] != ':') return false;
                JsonValue member;
                if (!parseValue(member)) return false;
                value.members.emplace_back(key, member);
                skipSpace();
                if (at_ >= text_.size()) return false;
                if (text_[at_] == ',') {
                    ++at_;
                    continue;
                }
                if (text_[at_] == '}') return ++at_, true;
                return false;
            }
        }
        if (c == '[') {
            value.kind = JsonValue::Array;
            ++at_;
            skipSpace();
            if (at_ < text_.size() && text_[at_] == ']') return ++at_, true;
            for (;;) {
                JsonValue item;
                // In [1,] the closing bracket reaches the number code, which finds no digit and
                // refuses it.
                if (!parseValue(item)) return false;
                value.items.push_back(item);
                skipSpace();
                if (at_ >= text_.size()) return false;
                if (text_[at_] == ',') {
                    ++at_;
                    continue;
                }
                if (text_[at_] == ']') return ++at_, true;
                return false;
            }
        }
        if (c == '"') {
            value.kind = JsonValue::String;
            return parseString(value.text);
        }
        if (literal("true")) return value.kind = JsonValue::Bool, value.flag = true, true;
        if (literal("false")) return value.kind = JsonValue::Bool, value.flag = false, true;
        if (literal("null")) return value.kind = JsonValue::Null, true;
        // A number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
        const size_t start = at_;
        if (text_[at_] == '-') ++at_;
        const auto digits = [&] {
            const size_t from = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
            return at_ - from;
        };
        // A leading zero stands alone: "012" reads as 0 with the cursor at 1, and parse() then
        // refuses the rest. A lone "-" fails because digits() takes nothing.
        if (at_ < text_.size() && text_[at_] == '0') ++at_;
        else if (digits() == 0) return false;
        if (at_ < text_.size() && text_[at_] == '.' && (++at_, digits() == 0)) return false;
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (digits() == 0) return false;
        }
        value.kind = JsonValue::Number;
        // Only the slice checked above is converted, so strtod cannot take forms JSON lacks, such
        // as hexadecimal.
        value.number = std::strtod(text_.substr(start, at_ - start).c_str(), nullptr);
        return true;
    }

    const std::string& text_;
    size_t at_ = 0;
};
