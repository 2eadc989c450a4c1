// labelprofile: where each labelling routine's time goes, image by image.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/output_file.h"
#include "common/words.h"
#include "image/image.h"
#include "labeller/routines.h"
#include "tools/labelprofile/profile.h"
#include "tools/bitmap/cli.h"
#include "tools/bitmap/command_line.h"

namespace {

// Runs labelling routines over a list of images and gathers their times and counts as CSV text.
// profileImages parses the command line, reads the list, loads the probe modules and opens the
// counters once, then hands the images one by one to profileImage, which adds rows to a shared
// string. The image in work lives in globals (imgIn, imgOut, width, height, numObjects), so images
// cannot be profiled side by side. An unreadable image is noted and skipped, while a failed
// profile ends the run with no CSV written.
constexpr size_t kLongestName = 99;  // as in the driver's lists

const char* const usage = "usage: labelprofile [--repetitions N] [--programs P1,P2,...] [--out FILE] BASE_DIR LIST";

const char* const about =
    "For every image of LIST (names relative to BASE_DIR, separated by white\n"
    "space, as labelbench's lists are) runs each labelling routine in this\n"
    "process and writes one CSV row per image and program: the routine's own\n"
    "time, its stage times (block labellers: first pass, flattening, final\n"
    "pass; the peers their own), the pixels read, label cells read and written,\n"
    "the equivalence-table operations, the provisional labels and components,\n"
    "the pixel tests of the block trees and, where the kernel offers them,\n"
    "cycles, instructions and branch misses. Times are the minimum over the\n"
    "repetitions. Stage times and counts come from builds of the routines with\n"
    "their probes on (labelprofile_stages.so, labelprofile_counts.so beside this\n"
    "program); the labeller programs themselves carry none.\n"
    "LIST is a path as given or, when nothing is there, the same name under\n"
    "BASE_DIR.";

[[noreturn]] void usageError(const std::string& message) { ::usage_error("labelprofile", message); }

// The leading :: is needed: inside this namespace a plain `fail` finds only this one-parameter
// function.
[[noreturn]] void fail(const std::string& message) { ::fail("labelprofile", message); }

// For troubles the run survives. They go to standard error because the CSV may be going to
// standard output.
void note(const std::string& message) { std::fprintf(stderr, "labelprofile: %s\n", shown(message).c_str()); }

// The names of the list, read as the driver reads its lists: the file must
// be a regular one (opened without blocking on a FIFO), and a name has at
// most kLongestName characters, so that an endless word takes bounded memory.
std::vector<std::string> readList(const std::string& path) {
    std::string reason;
    FILE* list = open_image(path.c_str(), reason);
    if (!list) fail(path + ": " + reason);
    std::vector<std::string> names;
    std::string name;
    while (le_palavra(list, name, kLongestName)) {
        // A word over the limit comes back longer than kLongestName: 99 characters pass, 100 do
        // not. The list is closed first because fail does not return.
        if (name.size() > kLongestName) {
            std::fclose(list);
            fail(path + ": a name of more than " + std::to_string(kLongestName) + " characters: " + name + "...");
        }
        names.push_back(name);
    }
    // The loop ends alike at the end of the file and on a read error. The error flag has to be
    // taken before fclose, after which the stream may not be touched.
    const bool failed = std::ferror(list) != 0;
    std::fclose(list);
    if (failed) fail(path + ": cannot be read");
    return names;
}

// Turns "A,B" into indexes into kRoutines, in the order typed. An unknown or repeated name ends
// the run, so the result holds valid, distinct indexes and is never empty.
std::vector<size_t> parsePrograms(const std::string& text) {
    std::vector<size_t> programs;
    std::stringstream list(text);
    // A trailing comma adds nothing ("A," gives just A), but a doubled one yields an empty name,
    // which is looked up like any other.
    for (std::string name; std::getline(list, name, ',');) {
        size_t index = 0;
        while (index < kRoutines.size() && kRoutines[index].name != name) ++index;
        if (index == kRoutines.size()) usageError("unknown program '" + name + "'");
        for (size_t seen : programs)
            if (seen == index) usageError("program '" + name + "' named twice");
        programs.push_back(index);
    }
    // Reached with nothing collected when the text itself is empty.
    if (programs.empty()) usageError("--programs names no program");
    return programs;
}

// What the command line asks for.
struct CommandLine {
    ProfileOptions options;
    // After parsing, `base` ends in '/' so that names can simply be appended to it. An empty
    // `outPath` means standard output.
    std::string base, listPath, outPath;
};

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine line;
    ProfileOptions& options = line.options;
    std::string repetitions, programs;
    std::vector<std::string> operands;
    CLI::App app{"", "labelprofile"};
    make_tool_app(app, usage, about);
    app.add_option("--repetitions", repetitions, "runs per routine and image for the times (default 3)")
        ->type_name("N");
    app.add_option("--programs", programs, "comma-separated programs, in table order by default")
        ->type_name("P1,P2,...");
    app.add_option("--out", line.outPath, "where the CSV goes (default: standard output)")->type_name("FILE");
    app.add_option("operands", operands, "the base folder and the list of images")->type_name("BASE_DIR LIST");
    read_command_line(app, argc, argv);
    if (app.count("--repetitions")) {
        long reps = 0;
        // The range is checked on the long, so the narrowing to int below cannot lose anything.
        if (!parse_long(repetitions, reps) || reps < 1 || reps > 1000)
            usageError("--repetitions takes a whole number from 1 to 1000");
        options.repetitions = int(reps);
    }
    if (app.count("--programs")) options.programs = parsePrograms(programs);
    // An empty word names nothing: it has never counted as the base or the list.
    std::erase(operands, std::string());
    if (operands.size() > 2) usageError("one base folder and one list only");
    if (operands.size() < 2) usageError("a base folder and a list are needed");
    line.base = operands[0];
    line.listPath = operands[1];
    // back() needs a non-empty string, which the removal of empty words above guarantees. "images"
    // becomes "images/", and this comes before input_path, which is given the base.
    if (line.base.back() != '/') line.base += '/';
    line.listPath = input_path("labelprofile", line.listPath, line.base);
    // Still empty only when --programs was not given, as parsePrograms never returns an empty
    // list; then every routine runs, in table order.
    if (options.programs.empty())
        for (size_t index = 0; index < kRoutines.size(); ++index) options.programs.push_back(index);
    return line;
}

// The files read, the list and its images, which --out may not name:
// refused now, not after the work.
std::vector<FileId> inputsOf(const CommandLine& line, const std::vector<std::string>& names) {
    // Files are compared by identity, not by name, so another path to the same file is caught too.
    // One without an identity is left out here; an image that cannot be opened is reported when
    // its turn comes.
    std::vector<FileId> inputs;
    if (FileId id; file_id(line.listPath, id)) inputs.push_back(id);
    for (const std::string& name : names)
        if (FileId id; file_id(line.base + name, id)) inputs.push_back(id);
    if (!line.outPath.empty())
        if (FileId id; file_id(line.outPath, id) && std::find(inputs.begin(), inputs.end(), id) != inputs.end())
            fail(line.outPath + ": the output would overwrite an input");
    return inputs;
}

// Profiles the image at `path`, the list's `position`-th (from 0), and adds
// its rows to `csv`; false, with the reason on standard error, when the
// image cannot be read.
bool profileImage(const std::string& path, size_t position, const std::string& name, const ProbeModules& modules,
                  CounterGroup& counters, const ProfileOptions& options, std::string& csv) {
    std::string reason;
    FILE* input = open_image(path.c_str(), reason);
    if (!input) {
        note(path + ": " + reason);
        return false;
    }
    const ReadResult read = read_image(input);
    std::fclose(input);
    if (!read) {
        note(path + ": " + read.reason);
        return false;
    }
    // Must follow read_image, which sets the height and width used here. The routines' output
    // image is made anew for each input, as sizes differ.
    imgOut = allocate_image(height, width);
    if (!imgOut) fail(path + ": out of memory");
    std::vector<ProgramProfile> profiles;
    std::string error;
    const bool profiled = profile_image(modules, &counters, options, profiles, error);
    // Both images are released before the result is looked at, and the pointers cleared so that
    // none dangles into the next image. The sizes and numObjects stay, and the rows below use
    // them.
    free_image(imgIn);
    free_image(imgOut);
    imgIn = imgOut = nullptr;
    if (!profiled) fail(path + ": " + error);
    // A routine that ran out of memory is only noted: the image still counts as read and the exit
    // status does not change.
    for (const ProgramProfile& profile : profiles)
        if (!profile.ok) note(path + ": " + profile.program + ": out of memory");
    // Positions count from 1 in the CSV. A skipped image leaves a gap: if the second of three
    // cannot be read, the rows carry 1 and 3.
    csv += csv_rows({int(position + 1), name, width, height, numObjects}, profiles, &counters);
    return true;
}

int profileImages(int argc, char** argv) {
    const CommandLine line = parseCommandLine(argc, argv);
    const std::vector<std::string> names = readList(line.listPath);
    // Done before the modules are loaded and any image is profiled, so that a clash with --out
    // costs no work. The same identities go to write_output at the end.
    const std::vector<FileId> inputs = inputsOf(line, names);

    std::string error;
    const std::unique_ptr<ProbeModules> modules = ProbeModules::load(program_folder(), error);
    if (!modules) fail(error);
    CounterGroup counters(hardware_events());
    // Lacking counters is no failure: the run goes on with the times and the probes' counts.
    if (!counters.available()) note("no hardware counters here (" + counters.why() + "); their columns are left out");

    std::string csv = csv_preamble(line.options.repetitions, &counters, counters.why(), line.options.programs);
    // One unreadable image does not stop the others; it only makes the exit status 1, even though
    // the CSV is still written. An empty list gives the preamble alone and status 0.
    bool allRead = true;
    for (size_t position = 0; position < names.size(); ++position)
        if (!profileImage(line.base + names[position], position, names[position], *modules, counters, line.options,
                          csv))
            allRead = false;

    // The whole text is kept in memory until here, so a run that fails midway puts out no partial
    // CSV.
    if (line.outPath.empty()) {
        std::fputs(csv.c_str(), stdout);
    } else {
        if (!write_output(line.outPath, csv, error, inputs)) fail(line.outPath + ": " + error);
    }
    return allRead ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return run_tool("labelprofile", profileImages, argc, argv); }
