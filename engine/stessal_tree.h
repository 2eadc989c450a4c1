#pragma once

// The three-neighbour block decision: for the current 2x2 block X it decides,
// from thirteen mask pixels, whether X gets a label, which one, and which
// neighbour classes are joined. It never looks at the upper-right block R:
// the link p-k between X and R becomes, one block to the right, the link n-i
// between that block's S and Q. That is why a background X still acts.
//
//   row r-2:  a b | c d        blocks P | Q
//   row r-1:  g h | i j
//   row r  :  m n | o p        blocks S | X
//   row r+1:  q r | s t
//
// Links X can have:  X-P o&h,  X-Q (o|p)&(i|j),  X-S (o|s)&(n|r),  S-Q n&i.
// Already joined by earlier blocks:  P-Q (b|h)&(c|i),  P-S (g|h)&(m|n).
//
// Each pixel is tested at most once per block (at most twelve of them), and
// every test sits on the path that needs it, so the whole decision inlines
// into the block loop as plain branches.

#include "engine/block.h"

namespace stessal_tree_detail {

// X has taken the label of `took` (P itself, or S already merged with P) and
// touches P through o-h. Q still has to join unless it already shares P's
// class (h-i or h-c) or X does not touch it at all.
template <class Mask>
inline void qCheck(Mask& m, Block took) {
    if (m.i()) return;  // P-Q through h-i
    if (m.c()) return;  // P-Q through h-c
    if (m.j()) m.merge(took, Block::Q);  // X reaches Q through o-j alone
}

// X's class must take in both S and Q without X touching P, and h is known
// to be clear. Here P-S holds exactly when g is set, P-Q exactly when b is.
template <class Mask>
inline void joinThroughPFromG(Mask& m) {
    if (m.g()) {
        m.copy(Block::P);  // P already holds S
        if (!m.b()) m.merge(Block::P, Block::Q);
    } else {
        m.copy(Block::S);
        m.merge(Block::S, Block::Q);
    }
}

// As above, h not yet tested. With h set, P already holds both S and Q.
template <class Mask>
inline void joinThroughP(Mask& m) {
    if (m.h()) {
        m.copy(Block::P);
        return;
    }
    joinThroughPFromG(m);
}

// S and Q touch through n-i while X touches neither of them. They already
// share P's class when h is set (h-n, h-i) or when g and b are (g-n, b-i).
template <class Mask>
inline void sqLinkOnly(Mask& m) {
    if (m.h()) return;
    if (m.g() && m.b()) return;
    m.merge(Block::S, Block::Q);
}

// X touches Q and touches S through r alone; P is known to share Q's class.
// With m set P shares S's class as well; without it S has to join P's.
template <class Mask>
inline void sThroughRWithQInP(Mask& m) {
    if (m.m()) {
        m.copy(Block::P);
    } else {
        m.copy(Block::S);
        m.merge(Block::S, Block::P);
    }
}

template <class Mask>
inline void takeSJoinQ(Mask& m) {
    m.copy(Block::S);
    m.merge(Block::S, Block::Q);
}

}  // namespace stessal_tree_detail

// Clear o, p and n are marked likely, so the compiler lays out a background
// block's first three tests without a taken jump. Measured side by side in
// one process, in both link orders: o and p took 6% off a text page and 2%
// off blobs, and n a further 3-4% and 1.6%. Marking r as well cost 8% on
// the page, the whole chain of clear o, p, n, r, s and t cost 7% on random
// 0.9, and marking o and p cost Tessal's generated tree 2-4%. The tests and
// their order are the same either way.
// NOLINTBEGIN(readability-function-cognitive-complexity, bugprone-branch-clone): the tree as written, one decision a line
template <class Mask>
[[gnu::always_inline]] inline void stessalBlock(Mask& m) {
    using namespace stessal_tree_detail;

    if (m.o()) [[unlikely]] {
        if (m.h()) {  // X touches P through o-h
            if (m.n()) {  // S is in P's class through h-n
                m.copy(Block::P);
                qCheck(m, Block::P);
            } else if (m.r()) {
                if (m.m()) {  // S is in P's class through h-m
                    m.copy(Block::P);
                    qCheck(m, Block::P);
                } else {  // X reaches S through r alone, and P-S does not hold
                    m.copy(Block::S);
                    m.merge(Block::S, Block::P);
                    qCheck(m, Block::S);
                }
            } else {  // X does not touch S
                m.copy(Block::P);
                qCheck(m, Block::P);
            }
        } else if (m.n()) {  // X touches S through o-n
            if (m.i()) {  // X touches Q, and S-Q through n-i
                joinThroughPFromG(m);
            } else if (m.j()) {  // X touches Q through o-j
                if (m.g()) {  // P-S through g-n
                    m.copy(Block::P);
                    if (!(m.b() && m.c())) m.merge(Block::P, Block::Q);
                } else {
                    takeSJoinQ(m);
                }
            } else {
                m.copy(Block::S);
            }
        } else if (m.r()) {  // X touches S through o-r alone
            if (m.i()) {  // P-Q holds exactly when b is set
                if (m.g() && m.b()) {
                    sThroughRWithQInP(m);
                } else {
                    takeSJoinQ(m);
                }
            } else if (m.j()) {  // P-Q holds exactly when b and c are set
                if (m.g() && m.b() && m.c()) {
                    sThroughRWithQInP(m);
                } else {
                    takeSJoinQ(m);
                }
            } else {
                m.copy(Block::S);
            }
        } else {  // X does not touch S
            if (m.i() || m.j()) {
                m.copy(Block::Q);
            } else {
                m.new_label();
            }
        }
    } else if (m.p()) [[unlikely]] {  // o clear: X can touch Q through p, S through s only
        if (m.i()) {  // X touches Q through p-i
            if (m.n()) {  // S-Q through n-i
                joinThroughP(m);
            } else if (m.s()) {
                if (m.r()) {  // X touches S through s-r
                    if (m.m()) {
                        joinThroughP(m);
                    } else {  // P-S cannot hold
                        takeSJoinQ(m);
                    }
                } else {
                    m.copy(Block::Q);
                }
            } else {
                m.copy(Block::Q);
            }
        } else if (m.j()) {  // X touches Q through p-j
            if (m.s()) {
                if (m.n()) {  // X touches S through s-n
                    if (m.c()) {
                        joinThroughP(m);
                    } else {  // P-Q cannot hold
                        takeSJoinQ(m);
                    }
                } else if (m.r()) {  // X touches S through s-r
                    if (m.c() && m.m()) {
                        joinThroughP(m);
                    } else {  // P-Q or P-S cannot hold
                        takeSJoinQ(m);
                    }
                } else {
                    m.copy(Block::Q);
                }
            } else {
                m.copy(Block::Q);
            }
        } else {  // X does not touch Q
            if (m.s() && (m.n() || m.r())) {
                m.copy(Block::S);
            } else {
                m.new_label();
            }
        }
    } else if (m.n()) [[unlikely]] {  // o and p clear: only s can touch S; n-i may link S-Q
        if (m.s()) {
            if (m.i()) {
                joinThroughP(m);
            } else {
                m.copy(Block::S);
            }
        } else if (m.t()) {  // t touches neither S nor Q
            m.new_label();
            if (m.i()) sqLinkOnly(m);
        } else {  // background X
            if (m.i()) sqLinkOnly(m);
        }
    } else if (m.r()) {
        if (m.s()) {
            m.copy(Block::S);
        } else if (m.t()) {
            m.new_label();
        }
    } else if (m.s() || m.t()) {
        m.new_label();
    }
}
// NOLINTEND(readability-function-cognitive-complexity, bugprone-branch-clone)
