// The generated Tessal tree, run on every configuration of its 16 pixels
// through a recording mask and held against the block rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/tessal_tree.h"
#include "tests/support/recording_mask.h"
#include "engine/generator/rules.h"

namespace {

using Event = RecordingMask::Event;

// A path through the tree as tested pixels with their values, e.g. "o1n0j1".
std::string pathOf(const RecordingMask& mask) {
    // The mask records only which letters were read, so their values are looked up again in fg.
    // Each test adds two characters, which is why code that cuts a path into prefixes steps by
    // two.
    std::string path;
    for (char letter : mask.readOrder) {
        path += letter;
        path += ((mask.fg >> RecordingMask::letter(letter)) & 1u) ? '1' : '0';
    }
    return path;
}

// One configuration number with the mask the tree ran on, kept for its recorded reads and events.
struct BlockRun {
    uint32_t config;
    RecordingMask mask;
};

// Runs the tree over all configurations on the first call and returns the same list afterwards, so
// the tests share one set of runs. Entry i holds configuration i.
const std::vector<BlockRun>& allRuns() {
    static const std::vector<BlockRun> runs = [] {
        std::vector<BlockRun> all;
        all.reserve(tessal::kConfigCount);
        for (uint32_t config = 0; config < tessal::kConfigCount; ++config) {
            // The mask wants one bit per letter, not the packed configuration number, hence
            // letterSet. A fresh mask for each run keeps reads and events of different
            // configurations apart.
            RecordingMask mask(tessal::letterSet(config));
            tessalBlock(mask);
            all.push_back({config, std::move(mask)});
        }
        return all;
    }();
    return runs;
}

// The numeric value of a Block picks its letter from names, so that string must follow the order
// of the enumerators. A copy from S and then a merge of S with Q gives "copy S, merge(S, Q)"; an
// empty list gives "nothing", so a failure message is not left blank.
std::string describeEvents(const std::vector<Event>& events) {
    const char* names = "PQRS";
    std::string text;
    for (const Event& e : events) {
        if (!text.empty()) text += ", ";
        if (e.kind == Event::New) text += "new";
        if (e.kind == Event::Copy) text += std::string("copy ") + names[static_cast<int>(e.a)];
        if (e.kind == Event::Merge)
            text += std::string("merge(") + names[static_cast<int>(e.a)] + ", " + names[static_cast<int>(e.b)] + ")";
    }
    return text.empty() ? "nothing" : text;
}

TEST(TessalTree, EveryConfigurationActsAsTheRulesSay) {
    for (const BlockRun& run : allRuns()) {
        // The expectation comes from the configuration number alone, not from anything the mask
        // recorded. The assertion ends the test at the first mismatch, so a broken tree does not
        // flood the output.
        const tessal::Outcome expected = tessal::deriveOutcome(run.config);
        ASSERT_TRUE(tessal::matchesEvents(expected, run.mask.events))
            << "path " << pathOf(run.mask) << ": expected " << tessal::describe(expected) << ", recorded "
            << describeEvents(run.mask.events);
    }
}

TEST(TessalTree, ReadsEachOfItsSixteenPixelsAtMostOnce) {
    // Letters found in this string may be read once; the other letters from a to t must not be
    // read at all.
    const std::string read(tessal::kPixels.begin(), tessal::kPixels.end());
    for (const BlockRun& run : allRuns()) {
        for (char letter = 'a'; letter <= 't'; ++letter) {
            const int reads = run.mask.reads[RecordingMask::letter(letter)];
            ASSERT_LE(reads, read.find(letter) == std::string::npos ? 0 : 1)
                << "pixel " << letter << " on path " << pathOf(run.mask);
        }
    }
}

// A change detector: the tree's figures as generated (leaves, inner tests,
// shortest and longest path, tests summed over all configurations). Any
// other tree that keeps to the rules fails here, which is the point: the
// generated tree is meant to change only on purpose.
TEST(TessalTree, ChangeDetectorShapeAndTestCount) {
    // Configurations that differ only in pixels the tree did not read have the same path, so the
    // sets count distinct leaves and tests, not runs.
    std::set<std::string> leaves, tests;
    long totalReads = 0;
    int shortest = 99, longest = 0;
    for (const BlockRun& run : allRuns()) {
        const std::string path = pathOf(run.mask);
        leaves.insert(path);
        // Each proper prefix stands for the inner test reached after it: "o0p0s0t1" adds "", "o0",
        // "o0p0" and "o0p0s0", the empty one being the root.
        for (size_t len = 0; len < path.size(); len += 2) tests.insert(path.substr(0, len));
        const int reads = run.mask.totalReads();
        totalReads += reads;
        shortest = std::min(shortest, reads);
        longest = std::max(longest, reads);
    }
    // A binary tree in which both answers of each inner test lead on has one leaf more than it has
    // tests: 255 against 254.
    EXPECT_EQ(leaves.size(), 255u);
    EXPECT_EQ(tests.size(), 254u);
    EXPECT_EQ(shortest, 4);
    EXPECT_EQ(longest, 14);
    // Spread over 65536 configurations, this is about 6.37 tests for each.
    EXPECT_EQ(totalReads, 417416);
}

// The fixed top of the tree: after each listed path the next test, or '-'
// where the path ends.
const std::map<std::string, char> kTop = {
    {"", 'o'},         {"o1", 'n'},       {"o0", 'p'},       {"o1n1", 'k'},     {"o1n0", 'j'},     {"o0p1", 'j'},
    {"o0p0", 's'},     {"o1n1k1", 'j'},   {"o1n1k0", 'i'},   {"o1n0j1", 'h'},   {"o1n0j0", 'k'},   {"o0p1j1", 's'},
    {"o0p1j0", 'k'},   {"o0p0s1", 'n'},   {"o0p0s0", 't'},   {"o1n1k1j1", 'i'}, {"o1n1k1j0", 'p'}, {"o1n1k0i1", '-'},
    {"o1n1k0i0", 'c'}, {"o1n0j1h1", 'm'}, {"o1n0j1h0", 'r'}, {"o1n0j0k1", 'p'}, {"o1n0j0k0", 'r'}, {"o0p1j1s1", 'n'},
    {"o0p1j1s0", '-'}, {"o0p1j0k1", 'd'}, {"o0p1j0k0", 's'}, {"o0p0s1n1", 'i'}, {"o0p0s1n0", 'r'}, {"o0p0s0t1", '-'},
    {"o0p0s0t0", '-'},
};

// Walks each path down kTop until its prefix is no longer listed. For "o1n1k0i1" the lookups give
// o, n, k and i, and then '-' demands that the path stop there.
TEST(TessalTree, TopLevelsAreTheFixedOnes) {
    for (const BlockRun& run : allRuns()) {
        const std::string path = pathOf(run.mask);
        std::string prefix;
        for (auto it = kTop.find(prefix); it != kTop.end(); it = kTop.find(prefix)) {
            if (it->second == '-') {
                ASSERT_EQ(path, prefix) << "the path must end here";
                // The prefix is now the whole path, so going on would fail the length check below.
                break;
            }
            ASSERT_GT(path.size(), prefix.size()) << "path " << path << " ends before the fixed levels";
            ASSERT_EQ(path[prefix.size()], it->second) << "after " << prefix << " on path " << path;
            // The step takes letter and value from the path itself, so the walk follows the branch
            // this configuration took.
            prefix = path.substr(0, prefix.size() + 2);
        }
    }
}

Event fresh() { return {Event::New}; }
Event copy(Block from) { return {Event::Copy, from}; }
Event merge(Block a, Block b) { return {Event::Merge, a, b}; }

// The foreground letters of one configuration, all other pixels being background, and the events
// expected in order.
struct TellingCase {
    const char* foreground;
    std::vector<Event> events;
};

TEST(TessalTree, TellingConfigurations) {
    using B = Block;
    // "t" runs down o0p0s0t1 and makes a new label, while "nr" ends at o0p0s0t0 with no event: n
    // and r are not even read there.
    const TellingCase cases[] = {
        {"o", {fresh()}},
        {"t", {fresh()}},
        {"oh", {copy(B::P)}},
        {"oin", {copy(B::Q)}},
        {"sni", {copy(B::Q)}},
        {"ojr", {copy(B::S), merge(B::S, B::Q)}},
        {"pksr", {copy(B::S), merge(B::S, B::R)}},
        {"ohjk", {copy(B::P), merge(B::P, B::R)}},
        {"ophkr", {copy(B::S), merge(B::S, B::P), merge(B::S, B::R)}},
        {"pshimr", {copy(B::Q)}},
        {"nr", {}},
        // Classes {P, Q}, {R}, {S}, all touched: {P, Q} is merged through P.
        {"ophikr", {copy(B::S), merge(B::S, B::P), merge(B::S, B::R)}},
    };
    for (const TellingCase& c : cases) {
        RecordingMask mask(tessal::letterSet(tessal::configOf(c.foreground)));
        tessalBlock(mask);
        // Comparing the texts makes a failure readable and still checks the order of events and of
        // the two blocks in a merge.
        EXPECT_EQ(describeEvents(mask.events), describeEvents(c.events)) << "foreground " << c.foreground;
    }
}

}  // namespace
