// Tessal and sTessal on several threads, through the strip frame.

#include <algorithm>
#include <atomic>

#include "engine/labelling.h"
#include "engine/stessal_tree.h"
#include "engine/strip_frame.h"
#include "engine/tessal_tree.h"
#include "engine/threads.h"

namespace {

int32_t block_rows() {
    const int32_t rowEnd = height - 2;
    return rowEnd > 2 ? (rowEnd - 1) / 2 : 0;
}

// The strips of the current image that start at the given block rows, in
// order, the first at block row 0.
std::vector<Strip> strips_from(const std::vector<int32_t>& firsts) {
    const int32_t rowEnd = height - 2, colEnd = width - 2;
    const int64_t blocksPerRow = colEnd > 2 ? (colEnd - 1) / 2 : 0;
    std::vector<Strip> strips(firsts.size());
    for (size_t k = 0; k < firsts.size(); ++k) {
        const int32_t first = firsts[k];
        Strip& strip = strips[k];
        strip.firstRow = 2 + 2 * first;
        strip.endRow = k + 1 == firsts.size() ? std::max(2, rowEnd) : 2 + 2 * firsts[k + 1];
        // The blocks before the strip's take at most one label each, so
        // these ranges never meet, and all of them fit in the table, which
        // has room for one label per block.
        strip.base = static_cast<int32_t>(first * blocksPerRow);
        strip.last = strip.base;
    }
    return strips;
}

}  // namespace

std::vector<Strip> plan_strips(int wanted) {
    const int32_t blockRows = block_rows();
    const int32_t count = std::max(1, std::min(wanted, blockRows));
    std::vector<int32_t> firsts(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k)
        firsts[static_cast<size_t>(k)] = static_cast<int32_t>(int64_t{k} * blockRows / count);
    return strips_from(firsts);
}

std::vector<Strip> plan_dealt_strips(int threads) {
    const int32_t blockRows = block_rows();
    if (threads <= 1 || blockRows <= int64_t{threads} * kMinStripRows) return plan_strips(threads);
    const int32_t share = kShrinkingShare * threads;
    std::vector<int32_t> firsts;
    for (int32_t first = 0; first < blockRows;) {
        firsts.push_back(first);
        const int32_t rest = blockRows - first;
        int32_t length = std::max(kMinStripRows, (rest + share - 1) / share);
        // No short strip left over at the end.
        if (rest - length < kMinStripRows) length = rest;
        first += length;
    }
    return strips_from(firsts);
}

void seal_strip(Strip& strip) {
    const int32_t* head = labelsSetHead;
    int32_t* parent = labelsSetTail;
    int32_t roots = 0;
    for (int32_t label = strip.base + 1; label <= strip.last; ++label)
        if (head[label] == label) {
            parent[label] = label;
            ++roots;
        }
    strip.roots = roots;
}

namespace {

// The parents are read and written by every thread joining seams at once,
// while other threads still label and seal strips: each access is atomic. A
// seam's thread has seen its own two strips sealed, but a link can lead it
// into a strip sealed by a third thread, whose parents it may read only
// after that sealing: so every parent is written with release and read with
// acquire, and the thread that read a link has seen all its writer had seen.
// The barrier after the first pass orders them before what follows.
using Shared = std::atomic_ref<int32_t>;

int32_t parent_of(int32_t* parent, int32_t label) { return Shared(parent[label]).load(std::memory_order_acquire); }

// The root of a label's tree, halving the path as it goes. A link only ever
// points a root at a smaller label, so what a label's parent held at any
// time is an ancestor still: a halving written over another thread's leaves
// the trees as they were.
int32_t find_root(int32_t* parent, int32_t label) {
    for (;;) {
        const int32_t up = parent_of(parent, label);
        if (up == label) return label;
        const int32_t upper = parent_of(parent, up);
        if (upper != up) Shared(parent[label]).store(upper, std::memory_order_release);
        label = upper;
    }
}

// The same without writing, for the threads that read the trees together
// after the first pass and its seams.
int32_t root_of(const int32_t* parent, int32_t label) {
    while (parent[label] != label) label = parent[label];
    return label;
}

// The strip whose range holds `label`.
Strip& strip_of(std::vector<Strip>& strips, int32_t label) {
    const auto after = std::upper_bound(strips.begin(), strips.end(), label,
                                        [](int32_t value, const Strip& strip) { return value <= strip.base; });
    return *(after - 1);
}

// Joins the classes of two labels: the larger root goes under the smaller,
// so a root stays the smallest label of its component so far. The link is
// made only while the larger is still a root; when another thread linked it
// first, the roots are found again.
void unite(std::vector<Strip>& strips, int32_t a, int32_t b) {
    int32_t* parent = labelsSetTail;
    for (;;) {
        const int32_t ra = find_root(parent, labelsSetHead[a]);
        const int32_t rb = find_root(parent, labelsSetHead[b]);
        if (ra == rb) return;
        int32_t hi = std::max(ra, rb);
        const int32_t lo = std::min(ra, rb);
        if (Shared(parent[hi]).compare_exchange_strong(hi, lo, std::memory_order_release, std::memory_order_acquire)) {
            Shared(strip_of(strips, hi).roots).fetch_sub(1, std::memory_order_relaxed);
            return;
        }
    }
}

}  // namespace

void join_seam(std::vector<Strip>& strips, size_t k) {
    // Block X of the strip's first block row against P, Q and R, the last
    // block row of the strip above: the links the tree would have tested had
    // the two been one strip.
    const int32_t cols = width, colEnd = cols - 2;
    const int32_t r = strips[k].firstRow;
    BlockMask m{imgIn[r - 2], imgIn[r - 1], imgIn[r], imgIn[r + 1], imgOut[r - 2], imgOut[r], cols};
    for (int32_t c = 2; c < colEnd; c += 2) {
        m.move_to(c);
        const int32_t x = m.slotsHere[c];
        if (x == 0) continue;
        if (m.o() && m.h()) unite(strips, x, m.label(Block::P));
        if ((m.o() || m.p()) && (m.i() || m.j())) unite(strips, x, m.label(Block::Q));
        if (m.p() && m.k()) unite(strips, x, m.label(Block::R));
    }
}

void number_roots(std::vector<Strip>& strips, size_t k) {
    int32_t finals = 0;
    for (size_t above = 0; above < k; ++above) finals += strips[above].roots;
    const Strip& strip = strips[k];
    const int32_t* head = labelsSetHead;
    const int32_t* parent = labelsSetTail;
    int32_t* finalOf = labelsSetNext;
    for (int32_t label = strip.base + 1; label <= strip.last; ++label)
        if (head[label] == label && parent[label] == label) finalOf[label] = ++finals;
}

void finish_strip(const Strip& strip) {
    int32_t* head = labelsSetHead;
    const int32_t* parent = labelsSetTail;
    const int32_t* finalOf = labelsSetNext;
    for (int32_t label = strip.base + 1; label <= strip.last; ++label)
        head[label] = finalOf[root_of(parent, head[label])];
    final_pass_rows(strip.firstRow, strip.endRow);
}

namespace {

struct TessalBlocks {
    static constexpr IdleBlocks kIdle = IdleBlocks::Background;
    template <class Mask>
    void operator()(Mask& mask) const {
        tessalBlock(mask);
    }
};

struct STessalBlocks {
    static constexpr IdleBlocks kIdle = IdleBlocks::BackgroundAfterBackground;
    template <class Mask>
    void operator()(Mask& mask) const {
        stessalBlock(mask);
    }
};

}  // namespace

bool ptessal() { return label_strips(TessalBlocks{}, labelling_threads(), PixelReader::ByRow); }
bool pstessal() { return label_strips(STessalBlocks{}, labelling_threads(), PixelReader::ByRow); }

bool ptessal_with(int threads, PixelReader reader, int strips) {
    return label_strips(TessalBlocks{}, threads, reader, strips);
}
bool pstessal_with(int threads, PixelReader reader, int strips) {
    return label_strips(STessalBlocks{}, threads, reader, strips);
}
