/*
 * Turns the key=value record kept beside a results file into values, and computes the POSIX
 * checksum of a file. The record is read in two ways: parse_batch_context holds one value per key,
 * so of many load_pass lines it keeps just the last, and parse_pass_loads goes over the same text
 * for the whole series. The two read functions load a file whole and hand its text to the matching
 * parser; when they return false, the caller's values are untouched.
 */
#include "tools/report/context.h"

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// Entry i is what eight shifts make of byte i placed in the top bits, highest bit first, so that
// crcStep can take a whole byte with one lookup. Entry 1, for example, is 0x04C11DB7: its bit
// reaches the top after seven shifts and is replaced by the polynomial on the eighth.
const std::array<uint32_t, 256> kCrcTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        table[i] = c;
    }
    return table;
}();

uint32_t crcStep(uint32_t crc, unsigned char byte) { return (crc << 8) ^ kCrcTable[((crc >> 24) ^ byte) & 0xffu]; }

}  // namespace

std::map<std::string, std::string> parse_batch_context(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // The first '=' splits the line, so a value may hold more of them: "flags=-march=native"
        // gives the key "flags" and the value "-march=native".
        const size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0) continue;
        const std::string key = line.substr(0, equals);
        // Batches appended to one results file: the first one's start is the start.
        if (key == "start_utc" && values.count(key)) continue;
        values[key] = line.substr(equals + 1);
    }
    return values;
}

bool read_batch_context(const std::string& path, std::map<std::string, std::string>& values, std::string& error) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    // Tested before opening, since opening a FIFO for reading would wait for a writer.
    if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in && !in.eof()) {
        error = "cannot be read";
        return false;
    }
    values = parse_batch_context(text.str());
    return true;
}

std::vector<double> parse_pass_loads(const std::string& text) {
    std::vector<double> loads;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("load_pass=", 0) != 0) continue;
        std::istringstream fields(line.substr(10));
        long pass = 0;
        double one = 0;
        // Only the first of the three averages is read: "load_pass=3 0.52 0.61 0.70" adds 0.52.
        if (fields >> pass >> one && std::isfinite(one) && one >= 0) loads.push_back(one);
    }
    return loads;
}

bool read_pass_loads(const std::string& path, std::vector<double>& loads) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    loads = parse_pass_loads(text.str());
    return true;
}

uint32_t posix_cksum(const std::string& bytes) {
    uint32_t crc = 0;
    for (const char c : bytes) crc = crcStep(crc, static_cast<unsigned char>(c));
    // The length follows the data, low byte first and without leading zero bytes: 300 bytes append
    // 44 and then 1. Empty input appends nothing, and its checksum is 4294967295.
    for (uint64_t length = bytes.size(); length; length >>= 8)
        crc = crcStep(crc, static_cast<unsigned char>(length & 0xffu));
    return ~crc;
}

FileCksum file_cksum(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in && !in.eof()) return {};
    const std::string bytes = text.str();
    return {true, posix_cksum(bytes), bytes.size()};
}

std::string cksum_text(const FileCksum& sum) {
    return sum.known ? "cksum " + std::to_string(sum.crc) + ", " + std::to_string(sum.bytes) + " bytes" : "";
}
