#pragma once

// The run order of the batch benchmark and its shuffle: six swaps of two
// positions drawn from the C library generator.

#include <cstdlib>

static_assert(RAND_MAX == 2147483647, "the draw scaling assumes rand() yields 0 to 2^31 - 1");

// The position a draw r in 0..2147483647 picks: the integer part of
// r x 2^-31 x 5.999, so always 0 to 5, with 5 a little rarer than the rest.
inline int indice_sorteado(int r) { return static_cast<int>(r * 0x1p-31 * 5.999); }

// Six swaps of ordem[b] and ordem[c], b drawn before c. `sorteia` yields the
// draws (rand in the driver).
template <class Sorteio>
void embaralha(int (&ordem)[6], Sorteio&& sorteia) {
    for (int troca = 0; troca < 6; ++troca) {
        const int b = indice_sorteado(sorteia());
        const int c = indice_sorteado(sorteia());
        const int guardado = ordem[b];
        ordem[b] = ordem[c];
        ordem[c] = guardado;
    }
}
