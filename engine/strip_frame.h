#pragma once

// The block labellers on several threads. The block rows are cut into strips,
// one per thread, and each thread runs the labeller's own first pass over its
// strip, as if the strip were an image of its own: its first block row sees
// background above it. A strip issues its labels from a range of the shared
// table that no other strip uses (one label per block at most), so the
// classes of a strip live in its range and its table operations touch no
// other strip's entries. Then one thread joins the classes across each seam
// with the tree's relation between a block and the three blocks above it,
// keeping the smallest label of every class as its representative; the
// classes are numbered in the order of their representatives, each strip's
// by its thread, and every thread writes its strip's final labels.
//
// Why the numbers are Tessal's: a component's first block in block-raster
// order has no labelled neighbour of its own component before it, so it takes
// a new label in its strip, and every label of the component is issued later
// in that strip or in a later strip. Labels grow along a strip and from strip
// to strip, so that first label is the component's smallest, its
// representative; numbering the representatives in label order numbers the
// components by their first blocks, as the one-thread frame does.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "engine/block_mask.h"
#include "engine/label_table.h"
#include "engine/pass_frame.h"
#include "engine/pixel_reader.h"
#include "engine/team.h"
#include "image/image.h"

struct Strip {
    int32_t firstRow = 0;    // pixel row of the strip's first block row
    int32_t endRow = 0;      // the row after its last block row
    int32_t base = 0;        // its labels are base + 1 .. last
    int32_t last = 0;
    int32_t roots = 0;       // classes whose representative is here (after the seams: whole components)
    int32_t firstFinal = 0;  // final labels of the strips above it
};

// `count` strips of the current image, or one per block row when there are
// fewer (but at least one), each a run of block rows of nearly equal length.
std::vector<Strip> plan_strips(int count);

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
template <class Mask, class FirstPass>
[[gnu::flatten, gnu::noinline]] int32_t strip_block_rows(int32_t r, Strip& strip, FirstPass& tree, RowChoice& choice) {
    const int32_t cols = width, rowEnd = strip.endRow, colEnd = cols - 2;
    constexpr bool fetching = std::is_same_v<Mask, FetchingMask>;
    int32_t issued = strip.last;
    do {
        const int32_t above = r == strip.firstRow ? 0 : r - 2;
        StripMask<Mask> mask{
            Mask{BlockMask{imgIn[above], imgIn[above + 1], imgIn[r], imgIn[r + 1], imgOut[above], imgOut[r], cols}},
            issued};
        mask.start_row();
        for (int32_t c = 2; c < colEnd; c += 2) {
            mask.move_to(c);
            tree(mask);
        }
        issued = mask.issued;
        r += 2;
    } while (r < rowEnd && choice.fetches(r, cols) == fetching);
    strip.last = issued;
    return r;
}

template <class FirstPass>
void strip_first_pass(FirstPass& tree, Strip& strip, PixelReader reader) {
    RowChoice choice(reader);
    bool fetch = strip.firstRow < strip.endRow && choice.fetches(strip.firstRow, width);
    for (int32_t r = strip.firstRow; r < strip.endRow; fetch = !fetch)
        r = fetch ? strip_block_rows<FetchingMask>(r, strip, tree, choice)
                  : strip_block_rows<BlockMask>(r, strip, tree, choice);
}

// The steps after a strip's first pass, in the order they run; a step starts
// only when every thread has ended the one before, but for the last two.
//
// Makes every representative of the strip a root of its own: labelsSetTail,
// which the seams no longer need as list ends, holds a representative's
// parent from here on. Counts the strip's roots.
void seal_strip(Strip& strip);
// On one thread: joins the classes across every seam, then sets each strip's
// firstFinal.
void join_seams(std::vector<Strip>& strips);
// Gives the strip's roots their final labels, in label order, in labelsSetNext.
void number_roots(const Strip& strip);
// Leaves each label of the strip its final label in labelsSetHead and writes
// the strip's pixels.
void finish_strip(const Strip& strip);

// One labelling of the current image by `threads` threads with `tree`, in
// `strips` strips (0: one per thread; a thread takes every threads-th strip);
// sets lastLabel, numLabelProv and tempo. False when the table cannot be
// allocated or the threads cannot be started.
template <class FirstPass>
bool label_strips(FirstPass tree, int threads, PixelReader reader, int strips = 0) {
    std::vector<Strip> plan = plan_strips(strips > 0 ? strips : threads);
    if (!create_label_table()) return false;
    for (int32_t row = 0; row < height; ++row)
        std::memset(imgOut[row], 0, sizeof(int32_t) * static_cast<size_t>(width));
    const size_t count = plan.size();
    Team team(static_cast<int>(std::min(count, static_cast<size_t>(std::max(threads, 1)))));
    const auto every = [&](int k, auto&& step) {
        for (size_t s = static_cast<size_t>(k); s < count; s += static_cast<size_t>(team.size())) step(plan[s]);
    };
    const bool ran = team.run(start_clock, [&](int k) {
        every(k, [&](Strip& strip) {
            strip_first_pass(tree, strip, reader);
            seal_strip(strip);
        });
        team.sync();
        if (k == 0) join_seams(plan);
        team.sync();
        every(k, number_roots);
        team.sync();
        every(k, finish_strip);
        team.sync();
        // Here, not after run(): the members' ends and joins are no labelling.
        if (k == 0) stop_clock();
    });
    free_label_table();
    if (!ran) return false;
    lastLabel = numLabelProv = 0;
    for (const Strip& strip : plan) {
        lastLabel += strip.roots;
        numLabelProv += strip.last - strip.base;
    }
    return true;
}
