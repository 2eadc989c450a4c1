#pragma once

// What Tessal's first pass does for one 2x2 block, derived from the pixels of
// the scan mask alone: the links between X and its neighbour blocks, the
// neighbour classes formed by the links recorded earlier, and the choice of
// the copied block and of the merges.
//
// A configuration is a 16-bit index over the pixels that the decision tree
// reads. Bit i holds pixel kPixels[i] (1 = foreground):
//
//   bit  0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15
//   px   b  c  d  e  g  h  i  j  k  m  n  o  p  r  s  t
//
// i.e. the pixels in letter order, which is also row-major mask order.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/block.h"

namespace tessal {

inline constexpr int kPixelCount = 16;
inline constexpr int kConfigCount = 1 << kPixelCount;
inline constexpr std::array<char, kPixelCount> kPixels = {'b', 'c', 'd', 'e', 'g', 'h', 'i', 'j',
                                                          'k', 'm', 'n', 'o', 'p', 'r', 's', 't'};

// Bit of pixel `letter` in a configuration index, or -1 for a mask letter the
// tree never reads (a, f, l, q).
constexpr int pixelBit(char letter) {
    for (int i = 0; i < kPixelCount; ++i)
        if (kPixels[static_cast<size_t>(i)] == letter) return i;
    return -1;
}

// Configuration index with exactly the given pixels foreground.
constexpr uint32_t configOf(const char* letters) {
    uint32_t config = 0;
    for (; *letters; ++letters) config |= 1u << pixelBit(*letters);
    return config;
}

// The same pixels as a set over all mask letters: bit (x - 'a') for letter x.
uint32_t letterSet(uint32_t config);

struct Outcome {
    enum class Label { None, New, Copy };

    Label label = Label::None;    // None: X is background and nothing happens
    Block from = Block::P;        // the block X copies, when label == Copy
    int merges = 0;               // 0, 1 or 2
    std::array<Block, 2> with{};  // merge(from, with[0]), then merge(from, with[1])

    friend bool operator==(const Outcome& x, const Outcome& y);
};

// The action rules applied to one configuration.
Outcome deriveOutcome(uint32_t config);

// "nothing", "X <- new", "X <- S, merge(S, P), merge(S, R)", ...
std::string describe(const Outcome& outcome);

// The action sequence a mask should record for `outcome`, built with the
// recording mask's event type: {New}, {Copy, a} and {Merge, a, b}.
template <class Event>
std::vector<Event> eventsOf(const Outcome& outcome) {
    std::vector<Event> events;
    if (outcome.label == Outcome::Label::New) events.push_back({Event::New});
    if (outcome.label == Outcome::Label::Copy) {
        events.push_back({Event::Copy, outcome.from});
        for (int i = 0; i < outcome.merges; ++i)
            events.push_back({Event::Merge, outcome.from, outcome.with[static_cast<size_t>(i)]});
    }
    return events;
}

// True when a recorded action sequence is exactly what `outcome` prescribes.
template <class Event>
bool matchesEvents(const Outcome& outcome, const std::vector<Event>& recorded) {
    return recorded == eventsOf<Event>(outcome);
}

}  // namespace tessal
