/*
 * Turns a 16-bit pixel configuration into the action for block X, and formats or compares such
 * actions. The derivation first finds which neighbour blocks X touches, then groups P, Q, R and S
 * into classes already joined by earlier links. Each touched class is represented once: one
 * supplies the copied label and the others become merges.
 */
#include "engine/generator/rules.h"

#include <cassert>

namespace tessal {

namespace {

// These index the four-element arrays below, where cls starts as {P, Q, R, S}, so the values must
// stay 0 to 3 in this order.
constexpr int P = static_cast<int>(Block::P);
constexpr int Q = static_cast<int>(Block::Q);
constexpr int R = static_cast<int>(Block::R);
constexpr int S = static_cast<int>(Block::S);

const char* name(Block block) {
    switch (block) {
        case Block::P: return "P";
        case Block::Q: return "Q";
        case Block::R: return "R";
        case Block::S: return "S";
    }
    return "?";
}

}  // namespace

// Only a Copy looks at from, merges and the first merges entries of with; leftover values
// elsewhere do not affect equality.
bool operator==(const Outcome& x, const Outcome& y) {
    if (x.label != y.label) return false;
    if (x.label != Outcome::Label::Copy) return true;
    if (x.from != y.from || x.merges != y.merges) return false;
    for (int i = 0; i < x.merges; ++i)
        if (x.with[static_cast<size_t>(i)] != y.with[static_cast<size_t>(i)]) return false;
    return true;
}

// Moves each bit from its packed position to its alphabet position: 'g' is bit 4 in config but bit
// 6 in the result.
uint32_t letterSet(uint32_t config) {
    uint32_t letters = 0;
    for (int i = 0; i < kPixelCount; ++i)
        if ((config >> i) & 1u) letters |= 1u << (kPixels[static_cast<size_t>(i)] - 'a');
    return letters;
}

Outcome deriveOutcome(uint32_t config) {
    auto px = [config](char letter) { return ((config >> pixelBit(letter)) & 1u) != 0; };
    const bool b = px('b'), c = px('c'), d = px('d'), e = px('e');
    const bool g = px('g'), h = px('h'), i = px('i'), j = px('j'), k = px('k');
    const bool m = px('m'), n = px('n'), o = px('o'), p = px('p');
    const bool r = px('r'), s = px('s'), t = px('t');

    Outcome out;
    if (!o && !p && !s && !t) return out;  // background block

    // Links between X and its neighbours, taken up by this block.
    bool touches[4];
    touches[P] = o && h;
    touches[Q] = (o || p) && (i || j);
    touches[R] = p && k;
    touches[S] = (o || s) && (n || r);
    if (!touches[P] && !touches[Q] && !touches[R] && !touches[S]) {
        out.label = Outcome::Label::New;
        return out;
    }

    // Neighbour classes from the links recorded while P, Q and S were current.
    // cls[x] is the smallest block index of x's class.
    int cls[4] = {P, Q, R, S};
    // keep and drop are read before the loop because it overwrites cls; joining two blocks of one
    // class changes nothing.
    auto join = [&cls](int x, int y) {
        const int keep = cls[x] < cls[y] ? cls[x] : cls[y];
        const int drop = cls[x] < cls[y] ? cls[y] : cls[x];
        for (int& v : cls)
            if (v == drop) v = keep;
    };
    if ((b || h) && (c || i)) join(P, Q);
    if ((d || j) && (e || k)) join(Q, R);
    if ((g || h) && (m || n)) join(P, S);
    if (i && n) join(Q, S);

    // Indexed by class representative, so several touching blocks of one class count once.
    bool classTouched[4] = {};
    for (int x = 0; x < 4; ++x)
        if (touches[x]) classTouched[cls[x]] = true;
    auto inTouched = [&](int x) { return classTouched[cls[x]]; };
    int touchedCount = 0;
    for (bool touched : classTouched) touchedCount += touched;

    out.label = Outcome::Label::Copy;
    int from = -1;
    if (touchedCount == 1) {
        // The chosen block need not touch X itself: with c, h and o set only P touches, but P and
        // Q are joined, so Q is copied.
        for (int x : {Q, S, P, R})
            if (inTouched(x)) {
                from = x;
                break;
            }
    } else {
        // If neither S nor P is in a touched class, the two or more touched classes can only be
        // those of Q and R, so Q is valid.
        from = inTouched(S) ? S : inTouched(P) ? P : Q;
        assert(inTouched(from));
        // Classes {P, Q}, {R}, {S}, all touched: {P, Q} goes through P.
        const bool pqThroughP = touchedCount == 3 && cls[P] == cls[Q] && cls[R] != cls[Q] &&
                                cls[S] != cls[Q] && cls[S] != cls[R];
        // At most two entries get set, matching the size of with: P, Q and R cannot be three
        // separate touched classes, since h and k are then set, and i would join P with Q while j
        // would join Q with R.
        bool through[4] = {};
        for (int root = 0; root < 4; ++root) {
            if (!classTouched[root] || root == cls[from]) continue;
            auto holds = [&](int x) { return cls[x] == root; };
            // S never needs to be an option, because a touched class holding S is already the
            // copied one. With h, i, k, o, p and r set, the result is a copy of S, then merges
            // with P and R.
            const int via = holds(R) ? R : (holds(Q) && !pqThroughP) ? Q : P;
            assert(holds(via));
            through[via] = true;
        }
        // The merge through the earlier of P, Q, R comes first.
        for (int x : {P, Q, R})
            if (through[x]) out.with[static_cast<size_t>(out.merges++)] = static_cast<Block>(x);
    }
    out.from = static_cast<Block>(from);
    return out;
}

std::string describe(const Outcome& outcome) {
    switch (outcome.label) {
        case Outcome::Label::None: return "nothing";
        case Outcome::Label::New: return "X <- new";
        case Outcome::Label::Copy: break;
    }
    std::string text = std::string("X <- ") + name(outcome.from);
    for (int i = 0; i < outcome.merges; ++i)
        text += std::string(", merge(") + name(outcome.from) + ", " + name(outcome.with[static_cast<size_t>(i)]) + ")";
    return text;
}

}  // namespace tessal
