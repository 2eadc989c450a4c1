#pragma once

// A stand-in for the engine's block mask: the pixels come from a bit set over
// the mask letters a..t, and every pixel read and every action is recorded,
// so a decision tree can be run on one configuration and inspected.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/block.h"

struct RecordingMask {
    struct Event {
        enum Kind { New, Copy, Merge } kind;
        Block a = Block::P;  // copied block, or first block of a merge
        Block b = Block::P;  // second block of a merge
        bool operator==(const Event&) const = default;
    };

    static constexpr size_t letter(char ch) { return static_cast<size_t>(ch - 'a'); }

    explicit RecordingMask(uint32_t foregroundLetters) : fg(foregroundLetters) {}

    uint32_t fg;                  // bit letter(x) set: pixel x is foreground
    std::array<int, 20> reads{};  // times each letter was tested
    std::vector<char> readOrder;  // letters in the order they were tested
    std::vector<Event> events;    // actions in the order they happened

    bool test(char ch) {
        ++reads[letter(ch)];
        readOrder.push_back(ch);
        return (fg >> letter(ch)) & 1u;
    }

    bool a() { return test('a'); }
    bool b() { return test('b'); }
    bool c() { return test('c'); }
    bool d() { return test('d'); }
    bool e() { return test('e'); }
    bool f() { return test('f'); }
    bool g() { return test('g'); }
    bool h() { return test('h'); }
    bool i() { return test('i'); }
    bool j() { return test('j'); }
    bool k() { return test('k'); }
    bool l() { return test('l'); }
    bool m() { return test('m'); }
    bool n() { return test('n'); }
    bool o() { return test('o'); }
    bool p() { return test('p'); }
    bool q() { return test('q'); }
    bool r() { return test('r'); }
    bool s() { return test('s'); }
    bool t() { return test('t'); }

    void new_label() { events.push_back({Event::New}); }
    void copy(Block from) { events.push_back({Event::Copy, from}); }
    void merge(Block x, Block y) { events.push_back({Event::Merge, x, y}); }

    int totalReads() const { return static_cast<int>(readOrder.size()); }
};
