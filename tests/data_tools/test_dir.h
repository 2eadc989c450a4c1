#pragma once

// Scratch folders for the data tool tests, under WORK_DIR (set by the build).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// A folder of the running test's own, so tests may run in parallel.
inline std::string testDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    const std::string dir = std::string(WORK_DIR) + name + "/";
    std::filesystem::create_directories(dir);
    return dir;
}
