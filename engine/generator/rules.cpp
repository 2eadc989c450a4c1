/*
 * Maps a pixel configuration to the labelling action for block X, and renders that action as text.
 * deriveOutcome settles the background and new-label cases first, then groups the neighbours P, Q,
 * R and S into classes that are already connected and counts the classes X touches. One touched
 * class needs only a copy; with more, addMerges picks a merge partner for each class except the
 * copied one.
 */
#include "engine/generator/rules.h"

#include <cassert>

namespace tessal {

namespace {

// These values index the four-element arrays below, and cls starts as {P, Q, R, S}, so they must
// be 0, 1, 2, 3 in this order.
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

// The other fields count only for Copy, and with only up to merges, so leftover values in unused
// slots don't make two outcomes differ.
bool operator==(const Outcome& x, const Outcome& y) {
    if (x.label != y.label) return false;
    if (x.label != Outcome::Label::Copy) return true;
    if (x.from != y.from || x.merges != y.merges) return false;
    for (int i = 0; i < x.merges; ++i)
        if (x.with[static_cast<size_t>(i)] != y.with[static_cast<size_t>(i)]) return false;
    return true;
}

// Pixel h, for example, moves from bit 5 of config to bit 7 of the set.
uint32_t letterSet(uint32_t config) {
    uint32_t letters = 0;
    for (int i = 0; i < kPixelCount; ++i)
        if ((config >> i) & 1u) letters |= 1u << (kPixels[static_cast<size_t>(i)] - 'a');
    return letters;
}

namespace {

bool pixel(uint32_t config, char letter) { return ((config >> pixelBit(letter)) & 1u) != 0; }

// Neighbour classes from the links recorded while P, Q and S were current.
// cls[x] is the smallest block index of x's class.
void neighbourClasses(uint32_t config, int (&cls)[4]) {
    auto px = [config](char letter) { return pixel(config, letter); };
    // Relabels the whole dropped class, so joins chain: P with Q, then Q with R, leaves all three
    // at P.
    auto join = [&cls](int x, int y) {
        const int keep = cls[x] < cls[y] ? cls[x] : cls[y];
        const int drop = cls[x] < cls[y] ? cls[y] : cls[x];
        for (int& v : cls)
            if (v == drop) v = keep;
    };
    if ((px('b') || px('h')) && (px('c') || px('i'))) join(P, Q);
    if ((px('d') || px('j')) && (px('e') || px('k'))) join(Q, R);
    if ((px('g') || px('h')) && (px('m') || px('n'))) join(P, S);
    if (px('i') && px('n')) join(Q, S);
}

// X copies `from` and merges with every other touched class through one
// block of it.
void addMerges(Outcome& out, const int (&cls)[4], const bool (&classTouched)[4], int from, int touchedCount) {
    // Classes {P, Q}, {R}, {S}, all touched: {P, Q} goes through P.
    const bool pqThroughP = touchedCount == 3 && cls[P] == cls[Q] && cls[R] != cls[Q] && cls[S] != cls[Q] &&
                            cls[S] != cls[R];
    // At most two entries get set, which is all that with can hold: four separate touched classes
    // would need h, k and one of i or j, but h with i joins P and Q, and j with k joins Q and R.
    bool through[4] = {};
    for (int root = 0; root < 4; ++root) {
        if (!classTouched[root] || root == cls[from]) continue;
        auto holds = [&](int x) { return cls[x] == root; };
        // S is no candidate because, when several classes are touched, deriveOutcome copies from S
        // if its class is among them.
        const int via = holds(R) ? R : (holds(Q) && !pqThroughP) ? Q : P;
        assert(holds(via));
        through[via] = true;
    }
    // The merge through the earlier of P, Q, R comes first.
    for (int x : {P, Q, R})
        if (through[x]) out.with[static_cast<size_t>(out.merges++)] = static_cast<Block>(x);
}

}  // namespace

Outcome deriveOutcome(uint32_t config) {
    auto px = [config](char letter) { return pixel(config, letter); };
    const bool h = px('h'), i = px('i'), j = px('j'), k = px('k');
    const bool n = px('n'), o = px('o'), p = px('p');
    const bool r = px('r'), s = px('s'), t = px('t');

    Outcome out;
    if (!o && !p && !s && !t) return out;  // background block

    // Links between X and its neighbours, taken up by this block.
    bool touches[4];
    touches[P] = o && h;
    touches[Q] = (o || p) && (i || j);
    touches[R] = p && k;
    touches[S] = (o || s) && (n || r);
    // Pixel t alone ends here: it makes X foreground but takes part in no link.
    if (!touches[P] && !touches[Q] && !touches[R] && !touches[S]) {
        out.label = Outcome::Label::New;
        return out;
    }

    int cls[4] = {P, Q, R, S};
    neighbourClasses(config, cls);

    bool classTouched[4] = {};
    for (int x = 0; x < 4; ++x)
        if (touches[x]) classTouched[cls[x]] = true;
    auto inTouched = [&](int x) { return classTouched[cls[x]]; };
    int touchedCount = 0;
    for (bool touched : classTouched) touchedCount += touched;

    out.label = Outcome::Label::Copy;
    int from = -1;
    // Sharing the touched class is enough: with c, h and o set, X links only to P, yet Q is copied
    // because c and h join P and Q.
    if (touchedCount == 1) {
        for (int x : {Q, S, P, R})
            if (inTouched(x)) {
                from = x;
                break;
            }
    } else {
        from = inTouched(S) ? S : inTouched(P) ? P : Q;
        assert(inTouched(from));
        addMerges(out, cls, classTouched, from, touchedCount);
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
    // With h, i, k, o, p and r set, the text is "X <- S, merge(S, P), merge(S, R)".
    std::string text = std::string("X <- ") + name(outcome.from);
    for (int i = 0; i < outcome.merges; ++i)
        text += std::string(", merge(") + name(outcome.from) + ", " + name(outcome.with[static_cast<size_t>(i)]) + ")";
    return text;
}

}  // namespace tessal
