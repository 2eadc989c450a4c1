/*
 * Builds a message's tail from its arguments and one file system lookup.
 */
#include "common/base_names.h"

#include <sys/stat.h>

std::string names_under_base(const std::string& base, const std::string& name) {
    std::string tail = "; names are taken under BASE_DIR (" + base + ")";
    struct stat info;
    // stat follows links, so a dangling one counts as absent.
    if (!name.empty() && stat(name.c_str(), &info) == 0) tail += ", and " + name + " exists from the current folder";
    return tail;
}
