/*
 * Takes words off a stream one character at a time, with one character of lookahead.
 */
#include "bench/words.h"

namespace {

bool espaco(int ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f'; }

}  // namespace

bool le_palavra(FILE* fluxo, std::string& palavra) {
    palavra.clear();
    int ch;
    while ((ch = std::getc(fluxo)) != EOF && espaco(ch)) {
    }
    for (; ch != EOF && !espaco(ch); ch = std::getc(fluxo)) palavra += static_cast<char>(ch);
    // The blank goes back, so the next read starts right after the word.
    if (ch != EOF) std::ungetc(ch, fluxo);
    return !palavra.empty();
}
