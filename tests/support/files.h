#pragma once

// Whole-file reading and writing and line splitting for the tests.

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The file's bytes; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The text's lines, without their line feeds.
inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string one; std::getline(in, one);) all.push_back(one);
    return all;
}

// Whether a user with no rights of its own can reach `path`: every folder
// above it lets others through. A checkout in a private folder (a home of
// mode 0700, a mktemp folder) closes the tests that run as nobody out of
// their own scratch files.
inline bool reachable_by_others(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        struct stat info {};
        if (stat(path.substr(0, slash).c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
    }
    return true;
}
