#pragma once

// Words as "%s" reads them: runs of characters other than blanks, tabs, line
// feeds, carriage returns, vertical tabs and form feeds.

#include <cstddef>
#include <cstdio>
#include <string>

// Skips white space and reads the next word into `palavra`, whole, whatever
// its length. False when the stream ends (or fails) before a word starts.
bool le_palavra(FILE* fluxo, std::string& palavra);

// The same, but stops once the word passes `limite` characters: `palavra`
// then holds its first limite + 1 characters and the rest stays in the
// stream, so that an endless word (/dev/zero) takes bounded memory.
bool le_palavra(FILE* fluxo, std::string& palavra, size_t limite);

// Skips what is left of the current word, at most `limite` characters, and
// tells how many it skipped; false when the word goes on past them.
bool pula_palavra(FILE* fluxo, size_t limite, size_t& pulados);
