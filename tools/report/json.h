#pragma once

// The report's figures as JSON, for scripts and other tools.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/report/sections.h"

// Writes JSON text with two-space indentation; NaN and infinities become
// null, strings are escaped and bytes that are not UTF-8 become U+FFFD.
class JsonWriter {
public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(const std::string& name);
    JsonWriter& value(const std::string& text);
    JsonWriter& value(const char* text) { return value(std::string(text)); }
    JsonWriter& value(double number);
    JsonWriter& value(int64_t number);
    JsonWriter& value(int number) { return value(int64_t(number)); }
    JsonWriter& value(size_t number) { return value(int64_t(number)); }
    JsonWriter& value(bool flag);
    JsonWriter& null();
    const std::string& text() const { return out_; }

private:
    void item();  // the separator and indentation before a value or key
    void close(char bracket);
    std::string out_;
    std::vector<bool> empty_;  // per open bracket: nothing in it yet
    bool afterKey_ = false;
};

std::string json_string(const std::string& text);

// Per data set: its files, programs, summaries, ratios with intervals and,
// per image and program, the minimum, median, spread and failed runs; the
// machine, build and batch context; the disagreements of the cross-check.
std::string report_json(const Report& report);
