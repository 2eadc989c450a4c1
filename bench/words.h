#pragma once

// Words as "%s" reads them: runs of characters other than blanks, tabs, line
// feeds, carriage returns, vertical tabs and form feeds.

#include <cstdio>
#include <string>

// Skips white space and reads the next word into `palavra`, whole, whatever
// its length. False when the stream ends (or fails) before a word starts.
bool le_palavra(FILE* fluxo, std::string& palavra);
