/*
 * Reads words from a stream one character at a time, pushing back the blank that ends a word so
 * the next read meets it.
 */
#include "common/words.h"

#include <limits>

namespace {

bool espaco(int ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f'; }

}  // namespace

bool le_palavra(FILE* fluxo, std::string& palavra) {
    return le_palavra(fluxo, palavra, std::numeric_limits<size_t>::max() - 1);
}

bool le_palavra(FILE* fluxo, std::string& palavra, size_t limite) {
    palavra.clear();
    int ch;
    while ((ch = std::getc(fluxo)) != EOF && espaco(ch)) {
    }
    for (; ch != EOF && !espaco(ch); ch = std::getc(fluxo)) {
        palavra += static_cast<char>(ch);
        // With limite 3, "abcdef" gives "abcd" and leaves "ef" for pula_palavra.
        if (palavra.size() > limite) return true;
    }
    if (ch != EOF) std::ungetc(ch, fluxo);
    return !palavra.empty();
}

bool pula_palavra(FILE* fluxo, size_t limite, size_t& pulados) {
    for (pulados = 0;; ++pulados) {
        const int ch = std::getc(fluxo);
        // End of stream ends a word as a blank does; pulados stays 0 if nothing was left.
        if (ch == EOF) return true;
        if (espaco(ch)) {
            std::ungetc(ch, fluxo);
            return true;
        }
        if (pulados == limite) return false;
    }
}
