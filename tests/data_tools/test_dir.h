#pragma once

// Scratch folders for the data tool tests, under WORK_DIR (set by the build).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// A folder of the running test's own, so tests may run in parallel, emptied
// the first time the test asks for it: what an earlier run of the test left
// there, a failed one's temporary files included, cannot change this run.
// Later calls within the test give the folder as it is.
inline std::string testDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    const std::string dir = std::string(WORK_DIR) + name + "/";
    // The run of a test is told from another by its start, --gtest_repeat's
    // runs of one test included.
    static std::string emptiedFor;
    const std::string run = name + "@" + std::to_string(info->result()->start_timestamp());
    if (emptiedFor != run) {
        std::filesystem::remove_all(dir);
        emptiedFor = run;
    }
    std::filesystem::create_directories(dir);
    return dir;
}
