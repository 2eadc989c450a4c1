#pragma once

// The mask a decision tree is given for one block: in the normal build the
// block mask itself (Probed<Mask> is a reference to it), in a counting build
// (CCL_PROBES=2) a wrapper that counts every pixel test, every label slot read
// and written and every table operation, then does what the mask does. The
// trees are templates over their mask, so both builds run the same tree.

#include "engine/block_mask.h"
#include "clock/probe.h"

#if defined(CCL_PROBES) && CCL_PROBES > 1

template <class Mask>
class CountingMask {
public:
    explicit CountingMask(Mask& mask) : mask_(mask) { PROBE_COUNT(blocks, 1); }

    bool a() { return tested(mask_.a()); }
    bool b() { return tested(mask_.b()); }
    bool c() { return tested(mask_.c()); }
    bool d() { return tested(mask_.d()); }
    bool e() { return tested(mask_.e()); }
    bool f() { return tested(mask_.f()); }
    bool g() { return tested(mask_.g()); }
    bool h() { return tested(mask_.h()); }
    bool i() { return tested(mask_.i()); }
    bool j() { return tested(mask_.j()); }
    bool k() { return tested(mask_.k()); }
    bool l() { return tested(mask_.l()); }
    bool m() { return tested(mask_.m()); }
    bool n() { return tested(mask_.n()); }
    bool o() { return tested(mask_.o()); }
    bool p() { return tested(mask_.p()); }
    bool q() { return tested(mask_.q()); }
    bool r() { return tested(mask_.r()); }
    bool s() { return tested(mask_.s()); }
    bool t() { return tested(mask_.t()); }

    int32_t label(Block block) const {
        PROBE_COUNT(labelReads, 1);
        return mask_.label(block);
    }
    void new_label() {
        PROBE_COUNT(newLabels, 1);
        PROBE_COUNT(labelWrites, 1);
        mask_.new_label();
    }
    void copy(Block from) {
        PROBE_COUNT(labelReads, 1);
        PROBE_COUNT(labelWrites, 1);
        mask_.copy(from);
    }
    void merge(Block x, Block y) {
        PROBE_COUNT(labelReads, 2);
        if (labelsSetHead[mask_.label(x)] == labelsSetHead[mask_.label(y)]) PROBE_COUNT(sameClass, 1);
        else PROBE_COUNT(joins, 1);
        mask_.merge(x, y);
    }

private:
    // The pixels themselves are read by the frame, a word of them at a time.
    static bool tested(bool pixel) {
        PROBE_COUNT(pixelTests, 1);
        return pixel;
    }

    Mask& mask_;
};

template <class Mask>
using Probed = CountingMask<Mask>;

#else

template <class Mask>
using Probed = Mask&;

#endif
