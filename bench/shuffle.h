#pragma once

// The run order of the batch benchmark and its shuffle: one swap per program
// of two positions drawn from the C library generator.

#include <cstdlib>
#include <span>

static_assert(RAND_MAX == 2147483647, "the draw scaling assumes rand() yields 0 to 2^31 - 1");

// The position a draw r in 0..2147483647 picks among six: the integer part of
// r x 2^-31 x 5.999, so always 0 to 5, with 5 a little rarer than the rest.
inline int indice_sorteado(int r) { return static_cast<int>(r * 0x1p-31 * 5.999); }

// The same among n positions. Six keep the draws above exactly; any other
// count takes the integer part of r x 2^-31 x n.
inline int indice_sorteado(int r, int n) {
    return n == 6 ? indice_sorteado(r) : static_cast<int>(r * 0x1p-31 * static_cast<double>(n));
}

// ordem.size() swaps of ordem[b] and ordem[c], b drawn before c. `sorteia`
// yields the draws (rand in the driver).
template <class Sorteio>
void embaralha(std::span<int> ordem, Sorteio&& sorteia) {
    const int n = static_cast<int>(ordem.size());
    for (int troca = 0; troca < n; ++troca) {
        const int b = indice_sorteado(sorteia(), n);
        const int c = indice_sorteado(sorteia(), n);
        const int guardado = ordem[static_cast<size_t>(b)];
        ordem[static_cast<size_t>(b)] = ordem[static_cast<size_t>(c)];
        ordem[static_cast<size_t>(c)] = guardado;
    }
}

template <class Sorteio>
void embaralha(int (&ordem)[6], Sorteio&& sorteia) {
    embaralha(std::span<int>(ordem), sorteia);
}
