// The A/B tool's program (built by ab.sh, which also documents it): two
// revisions' labelling routines linked into one program, ab0_ the old and
// ab1_ the new.
//
//   harness measure --routines Tessal,sTessal --rounds N --size N [--page FILE] --seed S
//       runs, per image class, each chosen routine of both sides once to
//       check that they write the same label image, a warm-up round and N rounds; in each
//       round the copy of the int32 image and each chosen routine of both
//       sides once, in a shuffled order. Prints per round and routine
//       "round CLASS ROUTINE NEW/OLD OLD/COPY NEW/COPY".
//   harness combine OLD_FIRST NEW_FIRST
//       reads the rounds of the two link orders and prints the table.

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "perf/ab/ab_stats.h"
#include "perf/ab/sides.h"
#include "perf/bench_labelling/pictures.h"

namespace {

// One revision's entry points as function pointers, so that measure can pick a revision by index
// instead of repeating its code for ab0_ and ab1_.
struct Side {
    const char* name;
    int (*find)(const char*);
    void (*use)(ImageMatrix, ImageMatrix, int32_t, int32_t);
    bool (*run)(int, double*);
    const int32_t* (*labels)();
    int32_t (*components)();
};

// The order matters: index 0 must be the old side and 1 the new one, because measure turns a job
// number into this index and later divides the second half of the times by the first.
const Side kSides[2] = {
    {"old", ab0_find_routine, ab0_use, ab0_run, ab0_labels, ab0_components},
    {"new", ab1_find_routine, ab1_use, ab1_run, ab1_labels, ab1_components},
};

// Ends the program through exit, so callers need no cleanup or return path after it; images still
// allocated at that point go with the process.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "ab: %s\n", message.c_str());
    std::exit(1);
}

// The monotonic clock is not moved by setting the system time. Its zero point is arbitrary, so
// only the difference of two readings means anything.
double nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Empty parts are dropped: "A,,B" gives A and B, while "," gives an empty list, which main
// rejects.
std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// Whether the two label images are the same, label for label: a revision
// that numbers the same components otherwise writes another label image,
// and the two times would not be of the same work.
bool sameLabels(const int32_t* a, const int32_t* b, size_t cells, int32_t componentsA, int32_t componentsB) {
    return componentsA == componentsB && std::memcmp(a, b, cells * sizeof(int32_t)) == 0;
}

struct Options {
    std::vector<std::string> routines{"Tessal", "sTessal"};
    int rounds = 20;
    int32_t size = 2048;
    std::string page;
    uint64_t seed = 1;
};

using Chosen = std::vector<std::pair<std::string, int>>;  // of one side: routine name and index

// Both sides must write the same label image before their times mean anything.
void checkSidesAgree(const Options& options, const Chosen (&chosen)[2], const Picture& picture, size_t cells) {
    const int routines = int(options.routines.size());
    for (int routine = 0; routine < routines; ++routine) {
        double ignored = 0;
        if (!kSides[0].run(chosen[0][size_t(routine)].second, &ignored)) fail("out of memory");
        const std::vector<int32_t> oldLabels(kSides[0].labels(), kSides[0].labels() + cells);
        const int32_t oldComponents = kSides[0].components();
        if (!kSides[1].run(chosen[1][size_t(routine)].second, &ignored)) fail("out of memory");
        if (!sameLabels(oldLabels.data(), kSides[1].labels(), cells, oldComponents, kSides[1].components()))
            fail(options.routines[size_t(routine)] + " labels " + picture.name + " differently in the two revisions");
    }
}

// The warm-up round and the timed rounds on one picture, each printed.
void timeRounds(const Options& options, const Chosen (&chosen)[2], const Picture& picture, size_t cells,
                std::mt19937_64& shuffler) {
    const int routines = int(options.routines.size());
    std::vector<int32_t> copy(cells, 1);
    // A job is the copy (-1) or a routine of one side (side * routines + routine).
    std::vector<int> jobs{-1};
    for (int j = 0; j < 2 * routines; ++j) jobs.push_back(j);
    for (int round = -1; round < options.rounds; ++round) {  // round -1 warms up
        std::shuffle(jobs.begin(), jobs.end(), shuffler);
        std::vector<double> times(size_t(2 * routines), 0);
        double copyMs = 0;
        for (const int job : jobs) {
            if (job < 0) {
                const double start = nowMs();
                std::memcpy(copy.data(), picture.pixels.data(), cells * sizeof(int32_t));
                copyMs = nowMs() - start;
                continue;
            }
            const int side = job / routines, routine = job % routines;
            if (!kSides[side].run(chosen[side][size_t(routine)].second, &times[size_t(job)]))
                fail(options.routines[size_t(routine)] + " of the " + kSides[side].name + " revision: out of memory");
        }
        if (round < 0) continue;
        for (int routine = 0; routine < routines; ++routine) {
            const double oldMs = times[size_t(routine)], newMs = times[size_t(routines) + size_t(routine)];
            std::printf("round %s %s %.9g %.9g %.9g\n", picture.name.c_str(), options.routines[size_t(routine)].c_str(),
                        newMs / oldMs, oldMs / copyMs, newMs / copyMs);
        }
    }
}

int measure(const Options& options) {
    Chosen chosen[2];
    for (const std::string& name : options.routines)
        for (int side = 0; side < 2; ++side) {
            const int index = kSides[side].find(name.c_str());
            if (index < 0) fail("the " + std::string(kSides[side].name) + " revision has no routine " + name);
            chosen[side].emplace_back(name, index);
        }
    std::mt19937_64 shuffler(options.seed);
    for (const Picture& picture : benchmarkPictures(options.size, options.page)) {
        if (picture.pixels.empty()) fail(options.page + ": cannot be read as a plain bitmap");
        const size_t cells = picture.pixels.size();
        // Both sides label the same two images.
        imgIn = allocate_image(picture.height, picture.width);
        imgOut = allocate_image(picture.height, picture.width);
        if (!imgIn || !imgOut) fail("out of memory");
        std::memcpy(imgIn[0], picture.pixels.data(), cells * sizeof(int32_t));
        for (const Side& side : kSides) side.use(imgIn, imgOut, picture.height, picture.width);
        checkSidesAgree(options, chosen, picture, cells);
        timeRounds(options, chosen, picture, cells, shuffler);
        free_image(imgIn);
        free_image(imgOut);
        imgIn = imgOut = nullptr;
    }
    return 0;
}

// The three vectors run in parallel: entries at the same position come from the same line of
// rounds.
struct Rounds {
    std::vector<double> ratios, oldCopies, newCopies;
};
using Table = std::map<std::pair<std::string, std::string>, Rounds>;  // by class and routine

// Collects the keys in `order` as they are first met, because the map itself would sort the table
// by name.
Table readRounds(const std::string& path, std::vector<std::pair<std::string, std::string>>& order) {
    std::ifstream in(path);
    if (!in) fail(path + ": cannot be read");
    Table table;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string word, picture, routine;
        double ratio = 0, oldCopy = 0, newCopy = 0;
        if (!(fields >> word >> picture >> routine >> ratio >> oldCopy >> newCopy) || word != "round")
            fail(path + ": not a line of rounds: " + line);
        const auto key = std::make_pair(picture, routine);
        // The search in `order` is needed for the second file, whose table starts empty although
        // the first file has already listed its keys. Once a key is in the table, the search is
        // skipped.
        if (!table.count(key) && std::find(order.begin(), order.end(), key) == order.end()) order.push_back(key);
        Rounds& rounds = table[key];
        rounds.ratios.push_back(ratio);
        rounds.oldCopies.push_back(oldCopy);
        rounds.newCopies.push_back(newCopy);
    }
    return table;
}

int combine(const std::string& oldFirstPath, const std::string& newFirstPath) {
    std::vector<std::pair<std::string, std::string>> order;
    // The two calls run left to right and share `order`, so the first file sets the sequence of
    // the table and keys found only in the second are appended.
    const Table oldFirst = readRounds(oldFirstPath, order), newFirst = readRounds(newFirstPath, order);
    std::printf("%-10s %-8s %7s  %-13s  %-15s  %-12s %6s  %s\n", "class", "routine", "new/old", "95% interval",
                "orders old|new", "x copy o|n", "rounds", "verdict");
    for (const auto& key : order) {
        const auto a = oldFirst.find(key), b = newFirst.find(key);
        // Since `order` holds the keys of both files, a class and routine missing from either one
        // is caught here.
        if (a == oldFirst.end() || b == newFirst.end()) fail(key.first + " " + key.second + ": not in both orders");
        const ab::Comparison c = ab::compare(a->second.ratios, b->second.ratios);
        // The times relative to the copy are pooled over both link orders, as they are shown only
        // as a median; the verdict rests on the orders kept apart.
        std::vector<double> oldCopies = a->second.oldCopies, newCopies = a->second.newCopies;
        oldCopies.insert(oldCopies.end(), b->second.oldCopies.begin(), b->second.oldCopies.end());
        newCopies.insert(newCopies.end(), b->second.newCopies.begin(), b->second.newCopies.end());
        char interval[32], orders[32], copies[32];
        std::snprintf(interval, sizeof interval, "%.3f-%.3f", c.low, c.high);
        std::snprintf(orders, sizeof orders, "%.3f|%.3f", c.first.median, c.second.median);
        std::snprintf(copies, sizeof copies, "%.2f|%.2f", ab::median_interval(oldCopies).median,
                      ab::median_interval(newCopies).median);
        // Medians of 0.96 and 0.97 give the ratio sqrt(0.96 * 0.97), printed as 0.965. With fewer
        // than six rounds in either order the interval is NaN and the verdict stays at no
        // difference.
        std::printf("%-10s %-8s %7.3f  %-13s  %-15s  %-12s %3zu+%-3zu %s\n", key.first.c_str(), key.second.c_str(),
                    c.ratio, interval, orders, copies, c.first.rounds, c.second.rounds, ab::verdict_text(c.verdict));
    }
    return 0;
}

long number(const char* text, long least, const char* what) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end || end == text || value < least)
        fail(std::string(what) + ": not a number of at least " + std::to_string(least) + ": " + text);
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "combine") {
        if (argc != 4) fail("usage: harness combine OLD_FIRST NEW_FIRST");
        return combine(argv[2], argv[3]);
    }
    if (argc < 2 || std::string(argv[1]) != "measure")
        fail("usage: harness measure [--routines A,B] [--rounds N] [--size N] [--page FILE] [--seed S]");
    Options options;
    for (int k = 2; k < argc; ++k) {
        const std::string flag = argv[k];
        if (k + 1 >= argc) fail(flag + ": needs a value");
        // Takes the next argument as the value whatever it looks like, and steps past it so that
        // the loop goes on with the following flag.
        const char* value = argv[++k];
        if (flag == "--routines") options.routines = splitCommas(value);
        else if (flag == "--rounds") options.rounds = int(number(value, 1, "--rounds"));
        else if (flag == "--size") options.size = int32_t(number(value, 8, "--size"));
        else if (flag == "--page") options.page = value;
        else if (flag == "--seed") options.seed = uint64_t(number(value, 0, "--seed"));
        else fail(flag + ": unknown option");
    }
    if (options.routines.empty()) fail("--routines: none given");
    return measure(options);
}
