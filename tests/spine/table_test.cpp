#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "engine/label_table.h"

namespace {

class LabelTable : public testing::Test {
protected:
    void SetUp() override {
        width = 64;
        height = 64;
        ASSERT_TRUE(create_label_table());
    }
    void TearDown() override { free_label_table(); }

    static void issue(int count) {
        for (int k = 0; k < count; ++k) new_label();
    }
    static std::vector<int32_t> heads(int count) {
        return std::vector<int32_t>(labelsSetHead + 1, labelsSetHead + 1 + count);
    }
    static std::vector<int32_t> members(int32_t representative) {
        std::vector<int32_t> list;
        for (int32_t l = representative; l > 0; l = labelsSetNext[l]) list.push_back(l);
        return list;
    }
};

TEST_F(LabelTable, JoinsAndFlattening) {
    issue(5);
    merge(4, 5);
    merge(2, 4);
    merge(1, 3);
    EXPECT_EQ(heads(5), (std::vector<int32_t>{1, 2, 1, 2, 2}));
    EXPECT_EQ(members(1), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(members(2), (std::vector<int32_t>{2, 4, 5}));
    flatten_label_table();
    EXPECT_EQ(numLabelProv, 5);
    EXPECT_EQ(lastLabel, 2);
    EXPECT_EQ(heads(5), (std::vector<int32_t>{1, 2, 1, 2, 2}));
}

TEST_F(LabelTable, MergeIsSymmetricAndIdempotent) {
    issue(6);
    merge(6, 2);
    merge(3, 6);
    const auto once = heads(6);
    merge(2, 3);  // already one class: nothing changes
    merge(6, 3);
    EXPECT_EQ(heads(6), once);
    EXPECT_EQ(members(2), (std::vector<int32_t>{2, 6, 3}));
    EXPECT_EQ(labelsSetTail[2], 3);
    flatten_label_table();
    EXPECT_EQ(heads(6), (std::vector<int32_t>{1, 2, 2, 3, 4, 2}));

    free_label_table();
    ASSERT_TRUE(create_label_table());
    issue(6);
    merge(2, 6);
    merge(6, 3);
    flatten_label_table();
    EXPECT_EQ(heads(6), (std::vector<int32_t>{1, 2, 2, 3, 4, 2}));
}

TEST_F(LabelTable, JoinWalksTheLargerRepresentativesList) {
    issue(9);
    merge(2, 7);
    merge(9, 7);
    EXPECT_EQ(members(2), (std::vector<int32_t>{2, 7, 9}));
    merge(2, 1);
    EXPECT_EQ(labelsSetHead[2], 1);
    EXPECT_EQ(labelsSetHead[7], 1);
    EXPECT_EQ(labelsSetHead[9], 1);
    EXPECT_EQ(members(1), (std::vector<int32_t>{1, 2, 7, 9}));
    EXPECT_EQ(labelsSetTail[1], 9);
}

TEST_F(LabelTable, NoLabelsFlattenToNone) {
    flatten_label_table();
    EXPECT_EQ(numLabelProv, 0);
    EXPECT_EQ(lastLabel, 0);
    EXPECT_EQ(labelsSetHead[0], 0);
}

// Pages of [block, block + bytes) that are not resident in memory.
size_t pagesNotResident(const void* block, size_t bytes) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = reinterpret_cast<uintptr_t>(block) / page * page;
    const size_t length = reinterpret_cast<uintptr_t>(block) + bytes - first;
    std::vector<unsigned char> resident((length + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(first), length, resident.data()) != 0) return resident.size();
    size_t missing = 0;
    for (unsigned char flags : resident) missing += (flags & 1u) == 0;
    return missing;
}

// The labelling clock starts right after the table is made, so the table
// must take all its page faults when it is made; an array of 4 MiB or more
// also starts on a 2 MiB boundary, to be eligible for 2 MiB pages.
TEST(LabelTableMemory, EveryPageIsResidentOnceMade) {
    for (int32_t side : {64, 1000, 4096}) {
        width = height = side;
        ASSERT_TRUE(create_label_table());
        const size_t bytes = sizeof(int32_t) * size_t(label_table_capacity(width, height));
        for (const int32_t* array : {labelsSetHead, labelsSetTail, labelsSetNext}) {
            EXPECT_EQ(pagesNotResident(array, bytes), 0u) << side << " x " << side;
            if (bytes >= (size_t{4} << 20)) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(array) % (uintptr_t{2} << 20), 0u) << side << " x " << side;
            }
        }
        free_label_table();
    }
}

// One label per block, and entry 0, always fit.
TEST(LabelTableCapacity, HoldsEveryBlock) {
    for (int32_t w = 2; w <= 120; ++w)
        for (int32_t h = 2; h <= 120; ++h) {
            const int64_t blocks = w >= 5 && h >= 5 ? int64_t{(h - 3) / 2} * ((w - 3) / 2) : 0;
            ASSERT_LT(blocks, label_table_capacity(w, h)) << w << " x " << h;
        }
}

// A change detector: these are the figures of the capacity formula itself
// (one entry per four columns of every row, at least one), so another
// formula fails here even when every block still fits.
TEST(LabelTableCapacity, ChangeDetectorFormulaFigures) {
    EXPECT_EQ(label_table_capacity(64, 64), 1024);
    EXPECT_EQ(label_table_capacity(5, 5), 5);
    EXPECT_EQ(label_table_capacity(2, 2), 1);
    EXPECT_EQ(label_table_capacity(46340, 46340), int64_t{46340} * 11585);
}

}  // namespace
