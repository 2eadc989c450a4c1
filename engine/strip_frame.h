#pragma once

// The block labellers on several threads. The block rows are cut into
// strips, and each thread runs the labeller's own first pass over its strip,
// as if the strip were an image of its own: its first block row sees
// background above it. A strip issues its labels from a range of the shared
// table that no other strip uses (one label per block at most), so the
// classes of a strip live in its range and its table operations touch no
// other strip's entries. The classes are joined across each seam, with the
// tree's relation between a block and the three blocks above it, as soon as
// the strips on both sides are done, keeping the smallest label of every
// class as its representative; the classes are numbered in the order of
// their representatives, strip by strip, and the strips' final labels are
// written. There are more strips than threads, shorter towards the end,
// dealt out step by step to whichever thread is free.
//
// Why the numbers are Tessal's: a component's first block in block-raster
// order has no labelled neighbour of its own component before it, so it takes
// a new label in its strip, and every label of the component is issued later
// in that strip or in a later strip. Labels grow along a strip and from strip
// to strip, so that first label is the component's smallest, its
// representative; numbering the representatives in label order numbers the
// components by their first blocks, as the one-thread frame does.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/block_mask.h"
#include "engine/label_table.h"
#include "engine/pass_frame.h"
#include "engine/pixel_reader.h"
#include "engine/team.h"
#include "engine/threads.h"
#include "image/image.h"

struct Strip {
    int32_t firstRow = 0;  // pixel row of the strip's first block row
    int32_t endRow = 0;    // the row after its last block row
    int32_t base = 0;      // its labels are base + 1 .. last
    int32_t last = 0;
    int32_t roots = 0;  // classes whose representative is here (after the seams: whole components)
};

// `wanted` strips of the current image, or one per block row when there are
// fewer (but at least one), each a run of block rows of nearly equal length.
std::vector<Strip> plan_strips(int wanted);

// A mask whose new labels come from its strip's range of the table; the
// tree's other operations are the mask's own.
template <class Mask>
struct StripMask : Mask {
    int32_t issued = 0;  // the strip's last label so far

    void new_label() {
        const int32_t label = ++issued;
        labelsSetHead[label] = label;
        labelsSetTail[label] = label;
        labelsSetNext[label] = -1;
        this->slotsHere[this->col] = label;
    }
};

// block_rows for a strip: the same block loop and the same reader choice,
// with the strip's first block row reading the image's top border rows (all
// background, and slots that stay 0) in place of the rows above it.
template <class Mask, bool kMapping, class FirstPass>
// NOLINTNEXTLINE(readability-function-cognitive-complexity): the measured block loop, whose layout is tuned
[[gnu::flatten, gnu::noinline]] RowsEnd strip_block_rows(int32_t r, Strip& strip, FirstPass& tree, RowChoice& choice) {
    const int32_t cols = width, rowEnd = strip.endRow;
    constexpr bool fetching = std::is_same_v<Mask, FetchingMask>;
    int32_t issued = strip.last;
    [[maybe_unused]] bool dense = false;
    for (;;) {
        const int32_t above = r == strip.firstRow ? 0 : r - 2;
        StripMask<Mask> mask{
            Mask{BlockMask{imgIn[above], imgIn[above + 1], imgIn[r], imgIn[r + 1], imgOut[above], imgOut[r], cols}},
            issued};
        if constexpr (std::is_same_v<Mask, ColumnMask>) mask.aim(column_bits_row(r), imgIn[r + 1], cols);
        const uint8_t* const bitsAbove = r == strip.firstRow ? nullptr : column_bits_row(r - 2);
        if constexpr (kMapping) CCL_BLOCK_ROW(mask, tree, r, cols, bitsAbove);
        else CCL_DENSE_BLOCK_ROW(mask, tree, r, cols, bitsAbove);
        strip.last = issued = mask.issued;
        r += 2;
        CCL_ROWS_END(kMapping, r, rowEnd, cols);
    }
}

template <class FirstPass>
void strip_first_pass(FirstPass& tree, Strip& strip, PixelReader reader) {
    reader = effective_reader(reader);
    RowChoice choice(reader);
    const bool bits = reader == PixelReader::Bits;
    bool fetch = strip.firstRow < strip.endRow && choice.fetches(strip.firstRow, width), mapping = true;
    for (int32_t r = strip.firstRow; r < strip.endRow;) {
        const RowsEnd end = bits    ? (mapping ? strip_block_rows<ColumnMask, true>(r, strip, tree, choice)
                                               : strip_block_rows<ColumnMask, false>(r, strip, tree, choice))
                            : fetch ? (mapping ? strip_block_rows<FetchingMask, true>(r, strip, tree, choice)
                                               : strip_block_rows<FetchingMask, false>(r, strip, tree, choice))
                                    : (mapping ? strip_block_rows<BlockMask, true>(r, strip, tree, choice)
                                               : strip_block_rows<BlockMask, false>(r, strip, tree, choice));
        r = end.r;
        fetch = fetch != end.switched;
        mapping = next_mapping(end, mapping);
    }
}

// The steps after a strip's first pass, in the order they run; a step starts
// only when every thread has ended the one before.
//
// Makes every representative of the strip a root of its own: labelsSetTail,
// which the seams no longer need as list ends, holds a representative's
// parent from here on. Counts the strip's roots.
void seal_strip(Strip& strip);
// Joins the classes across the seam above strip k (k >= 1), once strips k-1
// and k are sealed; the seams are joined side by side, while other strips
// are still labelled, through a union-find whose links are made by
// compare-and-swap, each join taking a root from the count of its strip.
void join_seam(std::vector<Strip>& strips, size_t k);
// Gives strip k's roots their final labels, in label order, in
// labelsSetNext, after the roots of the strips above it.
void number_roots(std::vector<Strip>& strips, size_t k);
// Leaves each label of the strip its final label in labelsSetHead and writes
// the strip's pixels.
void finish_strip(const Strip& strip);

// The strips `threads` threads label the image in, dealt out in order as
// threads come free: each takes 1/(kShrinkingShare * threads) of the block
// rows still left, but no fewer than kMinStripRows, so that the strips
// shrink towards the end, and a thread slowed by the content of its strips
// or by other work on the machine leaves the others only short strips to
// wait for, while seams stay few. With threads * kMinStripRows block rows or
// fewer, the rows are cut into one strip per thread (or per block row, when
// there are fewer).
constexpr int32_t kShrinkingShare = 2;
constexpr int32_t kMinStripRows = 16;
std::vector<Strip> plan_dealt_strips(int threads);

// Hands out the strips of one step, one at a time, to whichever thread asks.
class Dealer {
public:
    template <class Step>
    void deal(size_t first, size_t count, Step&& step) {
        for (size_t s; (s = first + next_.fetch_add(1, std::memory_order_relaxed)) < count;) step(s);
    }

private:
    std::atomic<size_t> next_{0};
};

// One labelling of the current image by `threads` threads with `tree`, in
// `strips` strips of nearly equal length (0: plan_dealt_strips(threads)),
// each step's strips dealt out to the threads as they come; sets lastLabel,
// numLabelProv and tempo. False when the table cannot be allocated or the
// threads cannot be started.
template <class FirstPass>
bool label_strips(FirstPass tree, int threads, PixelReader reader, int strips = 0) {
    threads = std::max(threads, 1);
    std::vector<Strip> plan = strips > 0 ? plan_strips(strips) : plan_dealt_strips(threads);
    if (!create_label_table()) return false;
    if (!create_block_map()) {
        free_label_table();
        return false;
    }
    for (int32_t row = 0; row < height; ++row)
        std::memset(imgOut[row], 0, sizeof(int32_t) * static_cast<size_t>(width));
    const size_t count = plan.size();
    if (count == 1) {
        // One strip is the image: the one-thread frame's flattening, and no
        // team to wait for.
        start_clock();
        strip_first_pass(tree, plan[0], reader);
        lastLabel = plan[0].last;
        flatten_label_table();
        final_pass();
        stop_clock();
        free_block_map();
        free_label_table();
        return true;
    }
    Team team(static_cast<int>(std::min(count, static_cast<size_t>(threads))));
    Dealer passes, numbers, finishes;
    // sealed[k]: how many of the two strips beside seam k are sealed. The
    // thread that seals the second joins the seam at once, while the other
    // threads still label: the seams fill the wait for the last strips.
    std::vector<std::atomic<int>> sealed(count);
    const bool ran = team.run(start_clock, [&](int k) {
        passes.deal(0, count, [&](size_t s) {
            strip_first_pass(tree, plan[s], reader);
            seal_strip(plan[s]);
            for (size_t seam : {s, s + 1})
                if (seam >= 1 && seam < count && sealed[seam].fetch_add(1, std::memory_order_acq_rel) == 1)
                    join_seam(plan, seam);
        });
        team.sync();
        numbers.deal(0, count, [&](size_t s) { number_roots(plan, s); });
        team.sync();
        finishes.deal(0, count, [&](size_t s) { finish_strip(plan[s]); });
        team.sync();
        // Here, not after run(): the members' ends and joins are no labelling.
        // The counts are the labelling's too, final when the clock stops.
        if (k == 0) {
            lastLabel = numLabelProv = 0;
            for (const Strip& strip : plan) {
                lastLabel += strip.roots;
                numLabelProv += strip.last - strip.base;
            }
            stop_clock();
        }
    });
    free_block_map();
    free_label_table();
    if (!ran) labellingThreadsFailure = "cannot start " + std::to_string(team.size()) + " threads: " + team.failure();
    return ran;
}
