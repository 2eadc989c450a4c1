#pragma once

// What a message about a name taken under the base folder adds when nothing
// is there: users give names from the folder they are in.

#include <string>

// "; names are taken under BASE_DIR (BASE)", and, when `name` as given names
// something from the current folder, ", and NAME exists from the current
// folder": the tail of a message about `base + name` not found.
std::string names_under_base(const std::string& base, const std::string& name);
