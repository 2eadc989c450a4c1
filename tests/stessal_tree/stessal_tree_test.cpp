// The three-neighbour block decision, checked on every configuration of the
// thirteen pixels it may read. The expected links and classes come from the
// pixel geometry (8-adjacency between foreground pixels of two blocks), not
// from the decision's own branches.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/stessal_tree.h"
#include "tests/support/recording_mask.h"

namespace {

using Event = RecordingMask::Event;

// Of the twenty mask letters a to t, the seven left out (a, d, e, f, k, l, q) stay background in
// every configuration built from this list.
constexpr std::string_view kReadable = "bcghijmnoprst";
// Thirteen pixels give 2^13 = 8192 configurations, few enough to try them all; the outcome tallies
// further down add up to this number.
constexpr unsigned kConfigurations = 1u << kReadable.size();

// Uses the recording mask's own letter index, so a set built here can be passed to RecordingMask
// and compared with its fg bits.
uint32_t bitOf(char ch) { return 1u << RecordingMask::letter(ch); }

// Bit k of config stands for the k-th letter of kReadable, not for the k-th mask letter: config 5
// has bits 0 and 2 set and makes b and g foreground.
uint32_t foregroundOfConfiguration(unsigned config) {
    uint32_t fg = 0;
    for (size_t k = 0; k < kReadable.size(); ++k)
        if ((config >> k) & 1u) fg |= bitOf(kReadable[k]);
    return fg;
}

uint32_t foregroundOf(std::string_view letters) {
    uint32_t fg = 0;
    for (char ch : letters) fg |= bitOf(ch);
    return fg;
}

std::string describe(uint32_t fg) {
    std::string text = "foreground {";
    for (char ch = 'a'; ch <= 't'; ++ch)
        if (fg & bitOf(ch)) text += ch;
    return text + "}";
}

// A fresh mask for every call, so the reads and events in the result belong to this one
// configuration.
RecordingMask decide(uint32_t fg) {
    RecordingMask mask(fg);
    stessalBlock(mask);
    return mask;
}

// ---- Geometry of the mask ------------------------------------------------

// The four blocks the decision can involve, as union-find nodes.
enum Node { P, Q, S, X, kNodes, kOther = -1 };

struct Pixel {
    char letter;
    int row, col;  // offset from X's top-left pixel
};

// Every mask letter at its place: rows r-2 and r-1 span columns c-2..c+3,
// rows r and r+1 span c-2..c+1.
std::vector<Pixel> maskPixels() {
    std::vector<Pixel> pixels;
    const std::string_view rows[] = {"abcdef", "ghijkl", "mnop", "qrst"};
    // The subtractions put the origin at X's top-left pixel: 'o' is rows[2][2] and lands on (0,
    // 0), 'h' is rows[1][1] and lands on (-1, -1).
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < static_cast<int>(rows[row].size()); ++col)
            pixels.push_back({rows[row][static_cast<size_t>(col)], row - 2, col - 2});
    return pixels;
}

// Block of a pixel from its position: 2x2 squares P Q R over S X.
Node nodeAt(int row, int col) {
    // Columns -2 and -1 belong to P or S, 0 and 1 to Q or X, and 2 and 3 only to the upper right
    // block, which counts as kOther. The lower rows end at column 1, so there everything right of
    // S is X.
    const int blockRow = row < 0 ? 0 : 1;
    const int blockCol = col < 0 ? 0 : (col < 2 ? 1 : 2);
    if (blockRow == 0) return blockCol == 0 ? P : (blockCol == 1 ? Q : kOther);
    return blockCol == 0 ? S : X;
}

// R has no node of its own because this decision works with three neighbours; an event naming it
// fails the kOther checks below.
Node nodeOf(Block block) {
    switch (block) {
    case Block::P: return P;
    case Block::Q: return Q;
    case Block::S: return S;
    case Block::R: return kOther;
    }
    return kOther;
}

// The names must follow the order of enum Node. It takes an int so that loop counters can be
// passed, and kOther prints as "?".
const char* nameOf(int node) {
    static const char* names[] = {"P", "Q", "S", "X"};
    return node >= 0 && node < kNodes ? names[node] : "?";
}

using LinkMatrix = std::array<std::array<bool, kNodes>, kNodes>;

// Two blocks are linked when a foreground pixel of one is 8-adjacent to a
// foreground pixel of the other.
LinkMatrix linksOf(uint32_t fg) {
    // Built once, since this function runs for thousands of configurations and compares 20 x 20
    // pixel pairs each time.
    static const std::vector<Pixel> pixels = maskPixels();
    LinkMatrix links{};
    for (const Pixel& u : pixels) {
        for (const Pixel& v : pixels) {
            if (!(fg & bitOf(u.letter)) || !(fg & bitOf(v.letter))) continue;
            // Neighbours differ by at most one in both row and column. i at (-1, 0) and n at (0,
            // -1) touch diagonally and link Q with S, while h at (-1, -1) and j at (-1, 1) are two
            // columns apart and link nothing.
            if (std::abs(u.row - v.row) > 1 || std::abs(u.col - v.col) > 1) continue;
            const Node a = nodeAt(u.row, u.col);
            const Node b = nodeAt(v.row, v.col);
            // Each pair is visited in both orders, so the matrix comes out symmetric. Neighbours
            // within one block are no link.
            if (a != kOther && b != kOther && a != b) links[static_cast<size_t>(a)][static_cast<size_t>(b)] = true;
        }
    }
    return links;
}

// Having read a pixel is not enough, nor is a foreground pixel the decision never looked at: one
// pixel of the block must be both.
bool readForeground(const RecordingMask& mask, Node node) {
    for (const Pixel& px : maskPixels())
        if (nodeAt(px.row, px.col) == node && mask.reads[RecordingMask::letter(px.letter)] > 0 &&
            (mask.fg & bitOf(px.letter)))
            return true;
    return false;
}

// A small union-find over the four blocks, each starting as its own class. It tracks which blocks
// must carry equivalent labels, without any label values.
struct Classes {
    std::array<int, kNodes> parent{P, Q, S, X};
    // Points every node on the way straight at the root. That changes no class, so queries may
    // come in any order.
    int find(int n) {
        return parent[static_cast<size_t>(n)] == n
                   ? n
                   : parent[static_cast<size_t>(n)] = find(parent[static_cast<size_t>(n)]);
    }
    // Joining two blocks of one class makes the root its own parent again, so repeated links do no
    // harm.
    void join(int a, int b) { parent[static_cast<size_t>(find(a))] = find(b); }
    bool same(int a, int b) { return find(a) == find(b); }
};

// ---- The eleven outcomes --------------------------------------------------

Event made() { return {Event::New}; }
Event copied(Block b) { return {Event::Copy, b}; }
Event merged(Block a, Block b) { return {Event::Merge, a, b}; }

// A complete list of events the decision may issue for one block. The lists are compared element
// by element, so a merge issued before the label is given counts as a different outcome.
struct Outcome {
    const char* name;
    std::vector<Event> events;
};

// The change detector repeats these names in the same order, so both lists have to be edited
// together.
const std::vector<Outcome>& outcomes() {
    using enum Block;
    static const std::vector<Outcome> list = {
        {"nothing", {}},
        {"merge(S,Q) alone", {merged(S, Q)}},
        {"X<-new", {made()}},
        {"X<-new, merge(S,Q)", {made(), merged(S, Q)}},
        {"X<-P", {copied(P)}},
        {"X<-Q", {copied(Q)}},
        {"X<-S", {copied(S)}},
        {"X<-P, merge(P,Q)", {copied(P), merged(P, Q)}},
        {"X<-S, merge(S,P)", {copied(S), merged(S, P)}},
        {"X<-S, merge(S,Q)", {copied(S), merged(S, Q)}},
        {"X<-S, merge(S,P), merge(S,Q)", {copied(S), merged(S, P), merged(S, Q)}},
    };
    return list;
}

// Returns -1 for a list that matches no outcome, which callers must rule out before using it as an
// index.
int outcomeIndex(const std::vector<Event>& events) {
    const auto& list = outcomes();
    for (size_t k = 0; k < list.size(); ++k)
        if (list[k].events == events) return static_cast<int>(k);
    return -1;
}

// X is foreground when any of its four pixels is. With all four clear, nine pixels remain free:
// 2^9 = 512 configurations, the 464 and 48 of the first two tallies.
bool foregroundX(uint32_t fg) { return fg & foregroundOf("opst"); }

// ---- Properties over all configurations ------------------------------------

TEST(StessalTree, TestsAtMostTwelveOfItsThirteenPixelsEachOnce) {
    const uint32_t readable = foregroundOf(kReadable);
    for (unsigned config = 0; config < kConfigurations; ++config) {
        const uint32_t fg = foregroundOfConfiguration(config);
        const RecordingMask mask = decide(fg);
        ASSERT_LE(mask.totalReads(), 12) << describe(fg);
        for (char ch = 'a'; ch <= 't'; ++ch) {
            // One read is allowed for a readable pixel and none for the others, so both a repeated
            // test and a test outside the thirteen fail.
            const int allowed = (readable & bitOf(ch)) ? 1 : 0;
            ASSERT_LE(mask.reads[RecordingMask::letter(ch)], allowed) << "pixel " << ch << ", " << describe(fg);
        }
    }
}

TEST(StessalTree, EndsInOneOfTheElevenOutcomes) {
    for (unsigned config = 0; config < kConfigurations; ++config) {
        const uint32_t fg = foregroundOfConfiguration(config);
        ASSERT_GE(outcomeIndex(decide(fg).events), 0) << describe(fg);
    }
}

TEST(StessalTree, LabelsXExactlyWhenForegroundAndNewExactlyWhenItTouchesNoNeighbour) {
    for (unsigned config = 0; config < kConfigurations; ++config) {
        const uint32_t fg = foregroundOfConfiguration(config);
        const RecordingMask mask = decide(fg);
        const LinkMatrix links = linksOf(fg);
        int labels = 0, fresh = 0;
        for (const Event& e : mask.events) {
            // Everything but a merge gives X its label, so the sum shows both a missing label and
            // a second one.
            labels += e.kind != Event::Merge;
            fresh += e.kind == Event::New;
        }
        const bool touches = links[X][P] || links[X][Q] || links[X][S];
        ASSERT_EQ(labels, foregroundX(fg) ? 1 : 0) << describe(fg);
        ASSERT_EQ(fresh, foregroundX(fg) && !touches ? 1 : 0) << describe(fg);
    }
}

// After the block, two of P, Q, S and a labelled X share a class exactly when
// the links join them. P-Q and P-S were taken up by earlier blocks; the other
// links are this block's to take up.
TEST(StessalTree, LeavesClassesExactlyAsTheLinksJoinTheBlocks) {
    for (unsigned config = 0; config < kConfigurations; ++config) {
        const uint32_t fg = foregroundOfConfiguration(config);
        const RecordingMask mask = decide(fg);
        const LinkMatrix links = linksOf(fg);

        Classes after;
        // S-Q is not entered here, because no earlier block has taken it up: if it holds and P
        // does not already join the two, this decision has to issue the merge.
        if (links[P][Q]) after.join(P, Q);
        if (links[P][S]) after.join(P, S);
        for (const Event& e : mask.events) {
            // The copied block need not touch X. With b, g, j, n and o foreground X touches only S
            // through n and Q through j, yet it copies P, because g and n already hold P and S
            // together. A New event joins nothing and leaves X alone in its class.
            if (e.kind == Event::Copy) after.join(X, nodeOf(e.a));
            if (e.kind == Event::Merge) after.join(nodeOf(e.a), nodeOf(e.b));
        }

        // The reference: chains of links count too, so two blocks may share a class without
        // touching.
        Classes linked;
        for (int a = 0; a < kNodes; ++a)
            for (int b = 0; b < kNodes; ++b)
                if (links[static_cast<size_t>(a)][static_cast<size_t>(b)]) linked.join(a, b);

        for (int a = 0; a < kNodes; ++a) {
            for (int b = a + 1; b < kNodes; ++b) {
                // Equality catches both errors, a link left out and two separate components
                // joined.
                ASSERT_EQ(after.same(a, b), linked.same(a, b)) << nameOf(a) << "-" << nameOf(b) << ", " << describe(fg);
            }
        }
    }
}

// A merge only joins classes not yet known to be one, and the tree only
// copies or merges a block it has seen to hold foreground, so the label it
// hands on is never 0.
TEST(StessalTree, MergesOnlyDistinctClassesOfBlocksSeenForeground) {
    for (unsigned config = 0; config < kConfigurations; ++config) {
        const uint32_t fg = foregroundOfConfiguration(config);
        const RecordingMask mask = decide(fg);
        const LinkMatrix links = linksOf(fg);

        Classes known;
        if (links[P][Q]) known.join(P, Q);
        if (links[P][S]) known.join(P, S);
        for (const Event& e : mask.events) {
            if (e.kind == Event::New) continue;
            const Node a = nodeOf(e.a);
            ASSERT_NE(a, kOther) << describe(fg);
            ASSERT_TRUE(readForeground(mask, a)) << nameOf(a) << ", " << describe(fg);
            if (e.kind == Event::Copy) {
                // The copy puts X in the class of its source but gives no other link credit: that
                // X touches a second block must still be settled by a merge.
                known.join(X, a);
                continue;
            }
            const Node b = nodeOf(e.b);
            ASSERT_NE(b, kOther) << describe(fg);
            ASSERT_TRUE(readForeground(mask, b)) << nameOf(b) << ", " << describe(fg);
            ASSERT_FALSE(known.same(a, b)) << "merge(" << nameOf(a) << "," << nameOf(b) << "), " << describe(fg);
            // Recorded at once, so the next merge is judged against this one. With h, j, o and r
            // foreground nothing is joined at first; the copy from S, then merge(S,P) and
            // merge(S,Q) each bring in one new block, and a further merge would be refused as
            // redundant.
            known.join(a, b);
        }
    }
}

// A change detector: outcome counts and the pixel-test total of a faithful
// transcription, which tests in the order the decision is written; a
// reordered test changes them even when every outcome stays right.
TEST(StessalTree, ChangeDetectorOutcomeTalliesAndPixelTests) {
    const std::vector<std::pair<std::string, int>> expected = {
        {"nothing", 464},
        {"merge(S,Q) alone", 48},
        {"X<-new", 1168},
        {"X<-new, merge(S,Q)", 48},
        {"X<-P", 2338},
        {"X<-Q", 1088},
        {"X<-S", 1088},
        {"X<-P, merge(P,Q)", 562},
        {"X<-S, merge(S,P)", 264},
        {"X<-S, merge(S,Q)", 1092},
        {"X<-S, merge(S,P), merge(S,Q)", 32},
    };
    std::vector<int> tally(outcomes().size(), 0);
    int pixelTests = 0;
    for (unsigned config = 0; config < kConfigurations; ++config) {
        const RecordingMask mask = decide(foregroundOfConfiguration(config));
        const int k = outcomeIndex(mask.events);
        // Ends the test before an unknown outcome's -1 could be used as an index into tally.
        ASSERT_GE(k, 0);
        ++tally[static_cast<size_t>(k)];
        pixelTests += mask.totalReads();
    }
    // The loop below walks both lists with one index, so their lengths must agree first.
    ASSERT_EQ(expected.size(), outcomes().size());
    for (size_t k = 0; k < expected.size(); ++k) {
        ASSERT_EQ(outcomes()[k].name, expected[k].first);
        EXPECT_EQ(tally[k], expected[k].second) << expected[k].first;
    }
    // Over 8192 configurations this is about 5.8 pixel tests per block.
    EXPECT_EQ(pixelTests, 47820);
}

// ---- Worked configurations ------------------------------------------------

struct Case {
    const char* what;
    // Letters not listed are background.
    std::string_view foreground;
    // The pixels in the order the decision tests them, ending where it has its answer.
    std::string_view readOrder;
    std::vector<Event> events;
};

TEST(StessalTree, WorkedConfigurations) {
    using enum Block;
    // In the all-foreground row, o shows X to be foreground and h shows P; h touches n and i, so P
    // already holds S and Q, and copying P settles everything after four tests. In the row with
    // only i and n foreground X gets no label, yet S and Q touch diagonally and must still be
    // merged.
    const Case cases[] = {
        {"all background: X's four pixels, n and r only", "", "opnrst", {}},
        {"all foreground: P holds S and Q through h", "bcghijmnoprst", "ohni", {copied(P)}},
        {"X reaches S through r alone and Q through j alone",
         "hjor",
         "ohnrmicj",
         {copied(S), merged(S, P), merged(S, Q)}},
        {"X touches only Q, S-Q does not hold with i clear", "jnp", "opijs", {copied(Q)}},
        {"P-S holds but P-Q does not: S takes in Q", "gimor", "ohnrigb", {copied(S), merged(S, Q)}},
        {"P-S holds, P-Q needs both b and c: b tested before c", "bgjno", "ohnijgbc", {copied(P), merged(P, Q)}},
        {"X touches only Q: i tested before j", "oj", "ohnrij", {copied(Q)}},
        {"X touches only S through s-r: s, n, r in turn", "prs", "opijsnr", {copied(S)}},
        {"lone t: s tested before t", "t", "opnrst", {made()}},
        {"P-Q holds, S reached through r alone joins P", "bcgjor", "ohnrijgbcm", {copied(S), merged(S, P)}},
        {"twelve tests: P holds both S and Q", "bcgjmprs", "opijsnrcmhgb", {copied(P)}},
        {"lone t, background X links S and Q", "int", "opnstihg", {made(), merged(S, Q)}},
        {"lone t, h already holds S and Q", "hint", "opnstih", {made()}},
        {"background X, S-Q taken up one block late", "in", "opnstihg", {merged(S, Q)}},
    };
    for (const Case& c : cases) {
        const RecordingMask mask = decide(foregroundOf(c.foreground));
        // The order is compared as well as the events, so swapping two tests fails here even if
        // the outcome is unchanged.
        EXPECT_EQ(std::string(mask.readOrder.begin(), mask.readOrder.end()), c.readOrder) << c.what;
        EXPECT_EQ(mask.events, c.events) << c.what;
    }
}

}  // namespace
