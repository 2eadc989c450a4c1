/*
 * Turns the key=value records that the batches left in each set's context into the report's words,
 * floor times and program table. Most lookups go through valueOf, which gives kNotRecorded for a
 * missing or an empty value; msOf then turns such text into 0, so callers test for a time with a
 * plain "> 0". Sets that are not present are skipped wherever several sets are merged. Only
 * apply_recorded_floors changes the sets, and like the rest it needs their contexts loaded first.
 */
#include "tools/report/machine_section.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "common/parse.h"
#include "common/text.h"
#include "tools/report/report.h"

namespace {

// The first word is both the key looked up in a record and the item's JSON name. The last stays
// empty here: recorded() builds new items with the text filled in, in the order of this table.
const ContextItem kMachineKeys[] = {
    {"cpu", "CPU", ""},
    {"cores", "Cores", ""},
    {"caches", "Caches (CPU 0)", ""},
    {"governor", "Frequency governor", ""},
    {"boost", "Boost", ""},
    {"memory", "Memory", ""},
    {"virtual_machine", "Virtual machine", ""},
    {"kernel", "Kernel", ""},
    {"clock", "Clock", ""},
};

const ContextItem kBuildKeys[] = {
    {"compiler", "Compiler", ""},
    {"build_type", "Build type", ""},
    {"flags", "Flags", ""},
    {"commit", "Commit", ""},
};

// Use this only where an empty value means the same as none. threads_setting and pinning give an
// empty value a meaning of its own, so their functions look in the context directly.
std::string valueOf(const DataSet& set, const std::string& key) {
    const auto at = set.context.find(key);
    return at == set.context.end() || at->second.empty() ? kNotRecorded : at->second;
}

// Merges one table of keys over the sets. N is deduced from the array, so a key added to either
// table needs no change here.
template <size_t N>
std::vector<ContextItem> recorded(const std::vector<DataSet>& sets, const ContextItem (&keys)[N]) {
    std::vector<ContextItem> items;
    for (const ContextItem& key : keys) {
        std::vector<std::pair<std::string, std::string>> values;  // (value, set title)
        // A present set that lacks the key still adds "not recorded", which can break a tie: "6.1"
        // in one set and nothing in the other gives "6.1 (Documents); not recorded (Artificial
        // images)".
        for (const DataSet& set : sets)
            if (set.present) values.emplace_back(valueOf(set, key.key), set.title);
        bool same = true;
        // With no values the loop does not run, so front() is not called on an empty vector. A
        // single set always agrees with itself and is shown without its title.
        for (const auto& value : values) same &= value.first == values.front().first;
        std::string text;
        if (values.empty()) text = kNotRecorded;
        else if (same) text = values.front().first;
        else
            for (const auto& [value, title] : values) text += (text.empty() ? "" : "; ") + value + " (" + title + ")";
        items.push_back({key.key, key.label, text});
    }
    return items;
}

// "WxH" as the driver names an image size.
std::string sizeKey(int32_t height, int32_t width) { return std::to_string(width) + "x" + std::to_string(height); }

// A time in ms as recorded; 0 when it is not a finite positive number.
double msOf(const std::string& text) {
    double value = 0;
    return parse_number(text, value) && value > 0 ? value : 0;
}

}  // namespace

std::vector<ContextItem> recorded_machine(const std::vector<DataSet>& sets) { return recorded(sets, kMachineKeys); }

std::vector<ContextItem> recorded_build(const std::vector<DataSet>& sets) { return recorded(sets, kBuildKeys); }

std::string recorded_span(const std::vector<DataSet>& sets) {
    // The two ends are sought apart and may come from different sets: 10:00 to 11:00 and 10:30 to
    // 12:00 give 10:00 to 12:00.
    std::string start, end;
    // ISO 8601 in UTC orders as text.
    for (const DataSet& set : sets) {
        if (!set.present) continue;
        if (const auto at = set.context.find("start_utc"); at != set.context.end() && !at->second.empty())
            if (start.empty() || at->second < start) start = at->second;
        if (const auto at = set.context.find("end_utc"); at != set.context.end() && !at->second.empty())
            if (end.empty() || at->second > end) end = at->second;
    }
    if (start.empty() && end.empty()) return kNotRecorded;
    return (start.empty() ? std::string(kNotRecorded) : start) + " to " +
           (end.empty() ? std::string(kNotRecorded) : end) + " (UTC)";
}

std::string threads_text(const DataSet& set, int& count) {
    // Zeroed before the first return, so that the caller never sees an old count.
    count = 0;
    const auto at = set.context.find("threads");
    if (at == set.context.end() || at->second.empty()) return kNotRecorded;
    const std::string& threads = at->second;
    // Nine digits are at most 999999999, which fits a 32-bit int; ten might not. Text that fails
    // the test is still shown, with the count left at 0.
    if (threads.find_first_not_of("0123456789") == std::string::npos && threads.size() <= 9)
        parse_number(threads, count);
    // Three cases: no key gives the bare number, an empty value means that no setting was made,
    // and anything else means that the variable set it.
    const auto setting = set.context.find("threads_setting");
    if (setting == set.context.end()) return threads;
    return threads + (setting->second.empty() ? " (every CPU the batch could use)" : " (LABELBENCH_THREADS)");
}

std::string pinning_text(const DataSet& set) {
    if (!set.contextRead || !set.context.count("pinning")) return kNotRecorded;
    const std::string& cpu = set.context.at("pinning");
    return cpu.empty() ? "none (LABELBENCH_CPU not set)" : "CPU " + cpu + " (LABELBENCH_CPU=" + cpu + ")";
}

void apply_recorded_floors(std::vector<DataSet>& sets, std::vector<std::string>& notes, uint64_t& cacheBytes,
                           bool& cacheShown) {
    cacheBytes = 0;
    cacheShown = false;
    for (DataSet& set : sets) {
        if (!set.present) continue;
        // A record whose figure is 0 or does not parse leaves cacheBytes at 0, so the next set's
        // record is tried. Once a positive figure is found, later ones are ignored.
        if (const auto at = set.context.find("floor_cache_bytes"); at != set.context.end() && cacheBytes == 0) {
            if (!parse_number(at->second, cacheBytes)) cacheBytes = 0;
            // Only an explicit "no" counts: a record silent on floor_cache_assumed leaves the
            // cache unshown.
            cacheShown = cacheBytes > 0 && valueOf(set, "floor_cache_assumed") == "no";
        }
        const bool recorded = set.context.count("floor_cache_bytes") != 0;
        if (!recorded) {
            if (!set.images.empty()) notes.push_back(set.title + ": " + kNotRecorded + " by its batch");
            continue;
        }
        // Starts anew for each set. Every image gets its own floor, but three images of one
        // untimed size give one note.
        std::map<std::string, bool> noted;
        for (ImageResult& image : set.images) {
            if (image.pixels() == 0) continue;  // an image the driver could not read
            // Height goes in first and width comes out first: 256 high and 512 wide is "512x256",
            // the form of the record's keys.
            const std::string size = sizeKey(image.height, image.width);
            image.floor = msOf(valueOf(set, "floor." + size));
            if (image.floor > 0 || noted[size]) continue;
            noted[size] = true;
            // The batch's own reason is shown as it was written, without the set's title in front.
            const auto why = set.context.find("floor_not_timed." + size);
            notes.push_back(why != set.context.end() ? why->second
                                                     : set.title + ", " + std::to_string(image.width) + " × " +
                                                           std::to_string(image.height) + ": " + kNotRecorded);
        }
    }
}

double recorded_copy_ms(const std::map<std::string, std::string>& context, int32_t height, int32_t width, int threads) {
    const auto at = context.find("copy." + std::to_string(threads) + "." + sizeKey(height, width));
    return at == context.end() ? 0 : msOf(at->second);
}

double recorded_copy_ms(const DataSet& set, int32_t height, int32_t width, int threads) {
    return recorded_copy_ms(set.context, height, width, threads);
}

std::string programs_table(const std::vector<DataSet>& sets) {
    // A program that every set ran from the same file is one row.
    std::vector<std::pair<std::string, std::vector<std::string>>> rows;  // cells after the set, and its sets
    size_t recorded = 0;
    for (const DataSet& set : sets) {
        if (!set.present || !set.context.count("program.1")) continue;
        ++recorded;
        // Programs are numbered from 1 without gaps; the first missing number ends the list.
        for (size_t k = 1;; ++k) {
            const std::string key = "program." + std::to_string(k);
            const auto name = set.context.find(key);
            if (name == set.context.end()) break;
            const std::string cells = markdown_cell(name->second) + " | " + markdown_cell(valueOf(set, key + ".path")) +
                                      " | " + markdown_cell(valueOf(set, key + ".sha256")) + " | " +
                                      markdown_cell(valueOf(set, key + ".own"));
            // Rows match on all four cells, so one program name with two hashes makes two rows.
            // The linear search keeps the order of first appearance.
            auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.first == cells; });
            // insert may move the rows, so the iterator it returns replaces the old one.
            if (row == rows.end()) row = rows.insert(rows.end(), {cells, {}});
            row->second.push_back(set.title);
        }
    }
    if (rows.empty()) return "";
    std::string table;
    for (const auto& [cells, titles] : rows) {
        std::string where;
        // With one recorded set its title says more than "every set", so that wording needs at
        // least two.
        if (recorded > 1 && titles.size() == recorded) where = "every set";
        else
            for (const std::string& title : titles) where += (where.empty() ? "" : ", ") + markdown_cell(title);
        table += "| " + where + " | " + cells + " |\n";
    }
    return "\nThe programs the batches ran: the executable's path, its SHA-256 (as `sha256sum` prints it) and "
           "whether it was the build's own, the file of its name in the driver's folder.\n\n"
           "| Data set | Program | Path | SHA-256 | Own |\n|---|---|---|---|---|\n" +
           table;
}
