// gen_tessal: derives Tessal's block outcome for every configuration of the 16
// mask pixels, builds a decision tree with the fixed top levels and a
// minimal summed test count below them, and writes the tree as C++ control flow.
//
// usage: gen_tessal OUTPUT (the .inc file to write); gen_tessal --help

#include <sys/resource.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "engine/generator/rules.h"
#include "image/generate.h"

using namespace tessal;

namespace {

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "gen_tessal: %s\n", message.c_str());
    std::exit(1);
}

// ---------------------------------------------------------------------------
// Outcomes

Outcome nothing() { return {}; }

Outcome fresh() {
    Outcome out;
    out.label = Outcome::Label::New;
    return out;
}

Outcome copyOf(Block from, std::initializer_list<Block> with = {}) {
    Outcome out;
    out.label = Outcome::Label::Copy;
    out.from = from;
    for (Block b : with) out.with[static_cast<size_t>(out.merges++)] = b;
    return out;
}

// How often each outcome must occur over all configurations; any other
// outcome, or any other count, means the rules are encoded wrongly.
struct ExpectedCount {
    Outcome outcome;
    int count;
};

std::vector<ExpectedCount> expectedCounts() {
    using B = Block;
    return {
        {nothing(), 4096},
        {fresh(), 8192},
        {copyOf(B::P), 192},
        {copyOf(B::Q), 31452},
        {copyOf(B::R), 768},
        {copyOf(B::S), 6760},
        {copyOf(B::P, {B::Q}), 64},
        {copyOf(B::P, {B::R}), 568},
        {copyOf(B::Q, {B::R}), 160},
        {copyOf(B::S, {B::P}), 192},
        {copyOf(B::S, {B::Q}), 2824},
        {copyOf(B::S, {B::R}), 9652},
        {copyOf(B::S, {B::P, B::Q}), 64},
        {copyOf(B::S, {B::P, B::R}), 456},
        {copyOf(B::S, {B::Q, B::R}), 96},
    };
}

struct OutcomeTable {
    std::vector<Outcome> distinct;  // each outcome once, by first occurrence
    std::vector<uint8_t> id;        // configuration -> index into distinct
};

OutcomeTable deriveAll() {
    OutcomeTable table;
    table.id.resize(kConfigCount);
    for (uint32_t config = 0; config < kConfigCount; ++config) {
        const Outcome out = deriveOutcome(config);
        auto it = std::find(table.distinct.begin(), table.distinct.end(), out);
        if (it == table.distinct.end()) {
            if (table.distinct.size() == 255) fail("more than 255 distinct outcomes");
            table.distinct.push_back(out);
            it = table.distinct.end() - 1;
        }
        table.id[config] = static_cast<uint8_t>(it - table.distinct.begin());
    }
    return table;
}

void checkCounts(const OutcomeTable& table) {
    std::vector<int> counts(table.distinct.size(), 0);
    for (uint8_t id : table.id) ++counts[id];
    const auto expected = expectedCounts();
    std::string errors;
    for (size_t i = 0; i < table.distinct.size(); ++i) {
        auto it = std::find_if(expected.begin(), expected.end(),
                               [&](const ExpectedCount& e) { return e.outcome == table.distinct[i]; });
        if (it == expected.end())
            errors += "  unexpected outcome " + describe(table.distinct[i]) + " in " + std::to_string(counts[i]) +
                      " configurations\n";
        else if (it->count != counts[i])
            errors += "  " + describe(table.distinct[i]) + ": " + std::to_string(counts[i]) +
                      " configurations, expected " + std::to_string(it->count) + "\n";
    }
    for (const ExpectedCount& e : expected)
        if (std::find(table.distinct.begin(), table.distinct.end(), e.outcome) == table.distinct.end())
            errors += "  outcome " + describe(e.outcome) + " never occurs, expected " + std::to_string(e.count) + "\n";
    if (!errors.empty()) fail("outcome counts do not match the rules:\n" + errors);
}

// ---------------------------------------------------------------------------
// Partial assignments: base-3 numbers, digit i for pixel kPixels[i].

constexpr uint8_t kZero = 0, kOne = 1, kUntested = 2;
constexpr uint32_t kStateCount = 43046721;  // 3^16
constexpr uint8_t kMixed = 255;             // completions differ in outcome

// key = summed tests << kLeafBits | leaves (saturated), so that comparing keys
// compares the test sum first and the leaf count second.
constexpr int kLeafBits = 11;
constexpr uint32_t kLeafMax = (1u << kLeafBits) - 1;

constexpr std::array<uint32_t, kPixelCount> kPow3 = [] {
    std::array<uint32_t, kPixelCount> p{};
    uint32_t v = 1;
    for (auto& x : p) {
        x = v;
        v *= 3;
    }
    return p;
}();
static_assert(kPow3[kPixelCount - 1] * 3 == kStateCount);

constexpr uint32_t kRoot = kStateCount - 1;  // nothing tested

uint32_t freeMaskOf(uint32_t state) {
    uint32_t mask = 0;
    for (int i = 0; i < kPixelCount; ++i, state /= 3)
        if (state % 3 == kUntested) mask |= 1u << i;
    return mask;
}

uint32_t child(uint32_t state, int pixel, bool value) {
    return state - (value ? 1 : 2) * kPow3[static_cast<size_t>(pixel)];
}

// Ties between pixels with equal test sum and leaf count go to the pixel
// listed first: the pixels of X, then those of the neighbours nearest to X.
constexpr std::array<char, kPixelCount> kTiePreference = {'o', 'p', 's', 't', 'n', 'r', 'i', 'j',
                                                          'h', 'k', 'm', 'c', 'd', 'g', 'b', 'e'};

struct Dp {
    std::vector<uint8_t> uniform;  // outcome id shared by all completions, or kMixed
    std::vector<uint32_t> key;     // best subtree: summed tests and leaves
    long saturated = 0;            // states whose leaf count hit kLeafMax

    struct Split {
        int pixel = -1;
        uint32_t key = UINT32_MAX;
    };

    Split bestSplit(uint32_t state, uint32_t freeMask) {
        Split best;
        const uint32_t rootTests = 1u << std::popcount(freeMask);
        for (char letter : kTiePreference) {
            const int pixel = pixelBit(letter);
            if (!((freeMask >> pixel) & 1u)) continue;
            const uint32_t k0 = key[child(state, pixel, false)];
            const uint32_t k1 = key[child(state, pixel, true)];
            const uint32_t tests = (k0 >> kLeafBits) + (k1 >> kLeafBits) + rootTests;
            uint32_t leaves = (k0 & kLeafMax) + (k1 & kLeafMax);
            if (leaves >= kLeafMax) {
                leaves = kLeafMax;
                ++saturated;
            }
            const uint32_t candidate = tests << kLeafBits | leaves;
            if (candidate < best.key) best = {pixel, candidate};
        }
        return best;
    }

    void run(const OutcomeTable& table) {
        uniform.assign(kStateCount, 0);
        key.assign(kStateCount, 0);
        // Children have smaller indices than their parent (an untested digit 2
        // becomes 0 or 1), so one ascending sweep sees every child first.
        std::array<uint8_t, kPixelCount> digit{};
        uint32_t freeMask = 0, value = 0;
        for (uint32_t state = 0; state < kStateCount; ++state) {
            if (state > 0) {
                for (int i = 0;; ++i) {
                    if (digit[static_cast<size_t>(i)] == kZero) {
                        digit[static_cast<size_t>(i)] = kOne;
                        value |= 1u << i;
                        break;
                    }
                    if (digit[static_cast<size_t>(i)] == kOne) {
                        digit[static_cast<size_t>(i)] = kUntested;
                        value &= ~(1u << i);
                        freeMask |= 1u << i;
                        break;
                    }
                    digit[static_cast<size_t>(i)] = kZero;
                    freeMask &= ~(1u << i);
                }
            }
            if (freeMask == 0) {
                uniform[state] = table.id[value];
                key[state] = 1;  // a leaf: no test, one leaf
                continue;
            }
            const int low = std::countr_zero(freeMask);
            const uint8_t u0 = uniform[child(state, low, false)];
            const uint8_t u1 = uniform[child(state, low, true)];
            if (u0 == u1 && u0 != kMixed) {
                uniform[state] = u0;
                key[state] = 1;
                continue;
            }
            uniform[state] = kMixed;
            key[state] = bestSplit(state, freeMask).key;
        }
    }
};

// ---------------------------------------------------------------------------
// The fixed top of the tree: the pixel tested after each listed partial path,
// or '-' where the path must already end in a leaf.

struct FixedTest {
    const char* path;  // pairs letter + value, e.g. "o1n0j1"
    char test;
};

constexpr FixedTest kFixedTop[] = {
    {"", 'o'},         {"o1", 'n'},       {"o1n1", 'k'},     {"o1n1k1", 'j'},   {"o1n1k1j1", 'i'}, {"o1n1k1j0", 'p'},
    {"o1n1k0", 'i'},   {"o1n1k0i1", '-'}, {"o1n1k0i0", 'c'}, {"o1n0", 'j'},     {"o1n0j1", 'h'},   {"o1n0j1h1", 'm'},
    {"o1n0j1h0", 'r'}, {"o1n0j0", 'k'},   {"o1n0j0k1", 'p'}, {"o1n0j0k0", 'r'}, {"o0", 'p'},       {"o0p1", 'j'},
    {"o0p1j1", 's'},   {"o0p1j1s1", 'n'}, {"o0p1j1s0", '-'}, {"o0p1j0", 'k'},   {"o0p1j0k1", 'd'}, {"o0p1j0k0", 's'},
    {"o0p0", 's'},     {"o0p0s1", 'n'},   {"o0p0s1n1", 'i'}, {"o0p0s1n0", 'r'}, {"o0p0s0", 't'},   {"o0p0s0t1", '-'},
    {"o0p0s0t0", '-'},
};

std::map<uint32_t, char> fixedTop() {
    std::map<uint32_t, char> fixed;
    for (const FixedTest& f : kFixedTop) {
        uint32_t state = kRoot;
        for (const char* p = f.path; *p; p += 2) state = child(state, pixelBit(p[0]), p[1] == '1');
        fixed[state] = f.test;
    }
    return fixed;
}

// ---------------------------------------------------------------------------
// The tree

struct Node {
    int pixel = -1;          // tested pixel, or -1 for a leaf
    int next[2] = {-1, -1};  // subtrees for pixel 0 and pixel 1
    uint8_t outcome = 0;     // leaf outcome id
};

struct Tree {
    std::vector<Node> nodes;
    int root = -1;
};

struct Builder {
    Dp& dp;
    const std::map<uint32_t, char>& fixed;
    Tree tree;

    int build(uint32_t state) {
        const uint32_t freeMask = freeMaskOf(state);
        int pixel = -1;
        auto f = fixed.find(state);
        if (f != fixed.end()) {
            if (f->second == '-') {
                if (dp.uniform[state] == kMixed)
                    fail("a fixed leaf of the top levels has completions with different outcomes");
            } else {
                pixel = pixelBit(f->second);
                if (dp.uniform[state] != kMixed)
                    fail(std::string("the fixed test of ") + f->second + " sits where the outcome is already decided");
                if (!((freeMask >> pixel) & 1u)) fail("a fixed test repeats a pixel");
            }
        } else if (dp.uniform[state] == kMixed) {
            pixel = dp.bestSplit(state, freeMask).pixel;
        }
        Node node;
        node.pixel = pixel;
        if (pixel < 0) node.outcome = dp.uniform[state];
        tree.nodes.push_back(node);
        const int index = static_cast<int>(tree.nodes.size()) - 1;
        if (pixel >= 0) {
            const int zero = build(child(state, pixel, false));
            const int one = build(child(state, pixel, true));
            tree.nodes[static_cast<size_t>(index)].next[0] = zero;
            tree.nodes[static_cast<size_t>(index)].next[1] = one;
        }
        return index;
    }
};

struct Figures {
    int leaves = 0, tests = 0;
    int shortest = 1 << 30, longest = 0;
    long totalTests = 0;  // summed over all configurations
};

// Runs every configuration through the tree: each must reach a leaf with its
// derived outcome, testing no pixel twice.
Figures checkAndMeasure(const Tree& tree, const OutcomeTable& table) {
    Figures fig;
    for (const Node& node : tree.nodes) (node.pixel < 0 ? fig.leaves : fig.tests)++;
    for (uint32_t config = 0; config < kConfigCount; ++config) {
        uint32_t seen = 0;
        int depth = 0, at = tree.root;
        while (tree.nodes[static_cast<size_t>(at)].pixel >= 0) {
            const int pixel = tree.nodes[static_cast<size_t>(at)].pixel;
            if ((seen >> pixel) & 1u) fail("the tree tests a pixel twice on one path");
            seen |= 1u << pixel;
            ++depth;
            at = tree.nodes[static_cast<size_t>(at)].next[(config >> pixel) & 1u];
        }
        if (tree.nodes[static_cast<size_t>(at)].outcome != table.id[config])
            fail("the tree gives the wrong outcome for configuration " + std::to_string(config));
        fig.totalTests += depth;
        fig.shortest = std::min(fig.shortest, depth);
        fig.longest = std::max(fig.longest, depth);
    }
    return fig;
}

// ---------------------------------------------------------------------------
// Code layout. The branch of a test that is written first falls through in
// the machine code; the other is a taken jump. On every path the tree tests
// the same pixels either way, so the order is chosen for speed: the branch
// that images made of patches take more often comes first. Their pixels
// mostly agree with their neighbours, which suits documents (background
// around strokes) and natural images alike; ties go to the background.

// Each configuration's count over 2x2 blocks of blob images, of every grain
// from 2 to 16 at densities 1/4, 1/2 and 3/4 (the data sets' own image
// generator, fixed seed, so every build writes the same tree). The blocks
// start at odd rows and columns, so that no grain lines up with them and
// every mix of pixels inside a block occurs.
std::vector<uint64_t> patchyImageCounts() {
    struct Offset {
        int row, col;
    };
    std::array<Offset, kPixelCount> offset{};
    for (int i = 0; i < kPixelCount; ++i) {
        const int letter = kPixels[static_cast<size_t>(i)] - 'a';  // a..t row-major over the mask
        const int row = letter < 12 ? letter / 6 - 2 : (letter - 12) / 4;
        const int col = letter < 12 ? letter % 6 - 2 : (letter - 12) % 4 - 2;
        offset[static_cast<size_t>(i)] = {row, col};
    }
    std::vector<uint64_t> counts(kConfigCount, 0);
    constexpr int32_t kSide = 512;
    for (int32_t grain = 2; grain <= 16; ++grain)
        for (double density : {0.25, 0.5, 0.75}) {
            const Bitmap image = generate_image(kSide, kSide, density, grain, 1);
            for (int32_t r = 3; r + 2 < kSide; r += 2)
                for (int32_t c = 3; c + 2 < kSide; c += 2) {
                    uint32_t config = 0;
                    for (int i = 0; i < kPixelCount; ++i) {
                        const Offset o = offset[static_cast<size_t>(i)];
                        if (image.at(r + o.row, c + o.col)) config |= 1u << i;
                    }
                    ++counts[config];
                }
        }
    return counts;
}

// For every test, how many blocks of those images take each branch.
std::vector<std::array<uint64_t, 2>> branchCounts(const Tree& tree, const std::vector<uint64_t>& counts) {
    std::vector<std::array<uint64_t, 2>> taken(tree.nodes.size(), {0, 0});
    for (uint32_t config = 0; config < kConfigCount; ++config) {
        for (int at = tree.root; tree.nodes[static_cast<size_t>(at)].pixel >= 0;) {
            const Node& node = tree.nodes[static_cast<size_t>(at)];
            const uint32_t value = (config >> node.pixel) & 1u;
            taken[static_cast<size_t>(at)][value] += counts[config];
            at = node.next[value];
        }
    }
    return taken;
}

// ---------------------------------------------------------------------------
// Emitting

const char* blockName(Block block) {
    switch (block) {
    case Block::P: return "Block::P";
    case Block::Q: return "Block::Q";
    case Block::R: return "Block::R";
    case Block::S: return "Block::S";
    }
    return "";
}

struct Emitter {
    const Tree& tree;
    const OutcomeTable& table;
    const std::vector<std::array<uint64_t, 2>>& taken;  // per test, blocks down each branch
    std::string text;

    bool isNothing(int at) const {
        const Node& node = tree.nodes[static_cast<size_t>(at)];
        return node.pixel < 0 && table.distinct[node.outcome].label == Outcome::Label::None;
    }

    void line(int depth, const std::string& s) { text += std::string(4 * static_cast<size_t>(depth), ' ') + s + "\n"; }

    void emit(int at, int depth) {
        const Node& node = tree.nodes[static_cast<size_t>(at)];
        if (node.pixel < 0) {
            const Outcome& out = table.distinct[node.outcome];
            if (out.label == Outcome::Label::New) line(depth, "m.new_label();");
            if (out.label == Outcome::Label::Copy) {
                line(depth, std::string("m.copy(") + blockName(out.from) + ");");
                for (int i = 0; i < out.merges; ++i)
                    line(depth, std::string("m.merge(") + blockName(out.from) + ", " +
                                    blockName(out.with[static_cast<size_t>(i)]) + ");");
            }
            return;
        }
        const std::string test = std::string("m.") + kPixels[static_cast<size_t>(node.pixel)] + "()";
        if (isNothing(node.next[0])) {
            line(depth, "if (" + test + ") {");
            emit(node.next[1], depth + 1);
        } else if (isNothing(node.next[1])) {
            line(depth, "if (!" + test + ") {");
            emit(node.next[0], depth + 1);
        } else {
            const auto& branch = taken[static_cast<size_t>(at)];
            const bool oneFirst = branch[1] > branch[0];
            line(depth, std::string("if (") + (oneFirst ? "" : "!") + test + ") {");
            emit(node.next[oneFirst ? 1 : 0], depth + 1);
            line(depth, "} else {");
            emit(node.next[oneFirst ? 0 : 1], depth + 1);
        }
        line(depth, "}");
    }
};

long peakMemoryMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;  // kilobytes on Linux
}

}  // namespace

constexpr const char* kUsage =
    "usage: gen_tessal OUTPUT\n"
    "Derives Tessal's block outcomes from the block rules, builds its decision\n"
    "tree and writes it to OUTPUT as C++ control flow; prints the tree's figures.\n";

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    for (int k = 1; k < argc; ++k)
        if (argv[k][0] == '-') {
            std::fprintf(stderr, "gen_tessal: unknown option %s\n%s", argv[k], kUsage);
            return 2;
        }
    if (argc != 2) {
        std::fprintf(stderr, "gen_tessal: expected one output path, got %d arguments\n%s", argc - 1, kUsage);
        return 2;
    }

    const OutcomeTable table = deriveAll();
    checkCounts(table);

    const auto start = std::chrono::steady_clock::now();
    Dp dp;
    dp.run(table);
    const double dpSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (dp.saturated > 0)
        fail("leaf counts saturated in " + std::to_string(dp.saturated) +
             " subtrees; the leaf tie-break is no longer exact");

    const auto fixed = fixedTop();
    Builder builder{dp, fixed, {}};
    builder.tree.root = builder.build(kRoot);
    const Tree& tree = builder.tree;
    const Figures fig = checkAndMeasure(tree, table);

    const auto taken = branchCounts(tree, patchyImageCounts());
    Emitter emitter{tree, table, taken, {}};
    emitter.text =
        "// Generated by gen_tessal (engine/generator/gen_tessal.cpp) from the block rules in "
        "engine/generator/rules.cpp; do not edit.\n";
    emitter.emit(tree.root, 1);
    // Written aside and renamed, so a failed run never leaves a truncated file.
    const std::string target = argv[1];
    const std::string scratch = target + ".part";
    std::ofstream out(scratch, std::ios::binary);
    out << emitter.text;
    out.close();
    if (!out || std::rename(scratch.c_str(), target.c_str()) != 0) fail("cannot write " + target);

    std::printf("leaves %d\n", fig.leaves);
    std::printf("tests %d\n", fig.tests);
    std::printf("shortest path %d\n", fig.shortest);
    std::printf("longest path %d\n", fig.longest);
    std::printf("tests over all %d configurations %ld\n", kConfigCount, fig.totalTests);
    std::printf("expected tests per block %.3f\n", static_cast<double>(fig.totalTests) / kConfigCount);
    std::printf("dp %.2f s, peak memory %ld MB\n", dpSeconds, peakMemoryMb());
    return 0;
}
