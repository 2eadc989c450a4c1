// The include rule of the README: every #include of the code outside tests/
// runs down the list of units under "Includes run one way, down", which the
// test reads from the README itself, so that the rule and the list cannot
// drift apart.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One line of the README's list: the units before the colon, and what each
// of them may include besides its own files.
struct Rule {
    std::vector<std::string> units;
    std::set<std::string> allowed;
    bool any = false;  // "any unit"
};

struct Layers {
    std::map<std::string, const Rule*> ruleOf;  // unit -> its line
    std::vector<Rule> rules;
};

struct Include {
    std::string file;  // relative to the source root
    int line = 0;
    std::string path;  // as written between the quotes or brackets
};

struct Violation {
    Include include;
    std::string from, to;  // the units
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> backquoted(const std::string& text) {
    static const std::regex unit("`([a-z_]+/([a-z_]+/)*)`");
    std::vector<std::string> units;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), unit); it != std::sregex_iterator(); ++it)
        units.push_back((*it)[1]);
    return units;
}

// The list that follows the line starting "Includes run one way, down", up
// to the first line that is not an item of it.
Layers parseLayers(const std::string& readme) {
    Layers layers;
    std::istringstream lines(readme);
    std::string line;
    bool inList = false, started = false;
    while (std::getline(lines, line)) {
        if (!inList) {
            inList = line.rfind("Includes run one way, down", 0) == 0;
            continue;
        }
        if (line.rfind("- `", 0) != 0) {
            if (started) break;
            continue;
        }
        started = true;
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        Rule rule;
        rule.units = backquoted(line.substr(0, colon));
        const std::string rest = line.substr(colon + 2);
        const std::vector<std::string> allowed = backquoted(rest);
        rule.allowed.insert(allowed.begin(), allowed.end());
        rule.any = rest.rfind("any unit", 0) == 0;
        layers.rules.push_back(rule);
    }
    for (const Rule& rule : layers.rules)
        for (const std::string& unit : rule.units) layers.ruleOf[unit] = &rule;
    return layers;
}

// The listed unit that holds `path`: the longest one it starts with, or ""
// for none.
std::string unitOf(const Layers& layers, const std::string& path) {
    std::string best;
    for (const auto& [unit, rule] : layers.ruleOf)
        if (path.rfind(unit, 0) == 0 && unit.size() > best.size()) best = unit;
    return best;
}

std::vector<Include> includesOf(const fs::path& root, const std::string& file) {
    static const std::regex directive(R"(^\s*#\s*include\s*["<]([^">]+)[">])");
    std::vector<Include> includes;
    std::istringstream lines(readFile(root / file));
    std::string line;
    std::smatch match;
    for (int number = 1; std::getline(lines, line); ++number)
        if (std::regex_search(line, match, directive)) includes.push_back({file, number, match[1]});
    return includes;
}

// Every include of the sources under the units that have a rule, each
// against its file's unit. An include without a folder is the file's own
// unit's (a file beside it, or generated beside it); one that names no unit
// is a library's. `#include LABELLER_HEADER` names its header in the build,
// where add_labeller takes a labelling unit's.
std::vector<Violation> violations(const fs::path& root, const Layers& layers) {
    std::vector<Violation> found;
    std::vector<std::string> files;
    for (const auto& [unit, rule] : layers.ruleOf) {
        if (rule->any || !fs::is_directory(root / unit)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / unit)) {
            static const std::set<std::string> sources = {".h", ".hpp", ".c", ".cpp", ".inc"};
            if (entry.is_regular_file() && sources.count(entry.path().extension().string()))
                files.push_back(fs::relative(entry.path(), root).generic_string());
        }
    }
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    for (const std::string& file : files) {
        const std::string from = unitOf(layers, file);
        const Rule& rule = *layers.ruleOf.at(from);
        for (const Include& include : includesOf(root, file)) {
            if (include.path.find('/') == std::string::npos) continue;
            const std::string to = unitOf(layers, include.path);
            if (to.empty() || to == from || rule.allowed.count(to)) continue;
            found.push_back({include, from, to});
        }
    }
    return found;
}

std::string said(const Violation& v) {
    return v.include.file + ":" + std::to_string(v.include.line) + ": includes " + v.include.path + ", of " + v.to +
           ", which " + v.from + " may not include";
}

const fs::path kRoot = SOURCE_DIR;

TEST(Layers, TheReadmeListsEveryUnitOfTheCodeAndNoOther) {
    const Layers layers = parseLayers(readFile(kRoot / "README.md"));
    ASSERT_GE(layers.rules.size(), 3u) << "no list under \"Includes run one way, down\" in README.md";
    for (const auto& entry : fs::directory_iterator(kRoot))
        if (entry.is_directory() && fs::exists(entry.path() / "CMakeLists.txt")) {
            const std::string unit = entry.path().filename().string() + "/";
            EXPECT_TRUE(layers.ruleOf.count(unit)) << unit << " is in no line of README.md's list of units";
        }
    for (const auto& [unit, rule] : layers.ruleOf) {
        EXPECT_TRUE(fs::is_directory(kRoot / unit)) << "README.md lists " << unit << ", which is no folder";
        for (const std::string& allowed : rule->allowed)
            EXPECT_TRUE(layers.ruleOf.count(allowed)) << unit << " may include " << allowed << ", which has no line";
    }
}

TEST(Layers, EveryIncludeOfTheCodeRunsDownTheLayers) {
    const Layers layers = parseLayers(readFile(kRoot / "README.md"));
    ASSERT_FALSE(layers.rules.empty());
    for (const Violation& v : violations(kRoot, layers)) ADD_FAILURE() << said(v);
}

// A tree of its own, with an include of the engine from the driver among
// allowed ones, and its list.
TEST(Layers, AnIncludeUpTheLayersIsFoundWithItsLine) {
    const fs::path root = fs::path(WORK_DIR) / "planted";
    fs::remove_all(root);
    for (const char* folder : {"image", "engine", "bench", "tools/labelprofile", "tests"})
        fs::create_directories(root / folder);
    std::ofstream(root / "README.md") << "Layout\n\nIncludes run one way, down:\n\n"
                                      << "- `image/`: no other unit.\n"
                                      << "- `engine/`, `bench/`: `image/`.\n"
                                      << "- `tools/labelprofile/`: `engine/`, `image/`.\n"
                                      << "- `tools/`: `image/`.\n"
                                      << "- `tests/`: any unit.\n\n"
                                      << "- `engine/`: a list of folders, not of units.\n";
    std::ofstream(root / "image/image.h") << "#pragma once\n#include <cstdio>\n";
    std::ofstream(root / "engine/team.h") << "#include \"image/image.h\"\n#include \"engine/other.h\"\n";
    std::ofstream(root / "bench/main.cpp") << "#include \"bench/main.h\"\n#include \"image/image.h\"\n"
                                           << "#include \"local.h\"\n  #  include \"engine/team.h\"\n";
    std::ofstream(root / "tools/labelprofile/main.cpp") << "#include \"engine/team.h\"\n#include \"tests/x.h\"\n";
    std::ofstream(root / "tests/x.cpp") << "#include \"engine/team.h\"\n#include \"bench/main.h\"\n";

    const Layers layers = parseLayers(readFile(root / "README.md"));
    ASSERT_EQ(layers.rules.size(), 5u);
    EXPECT_EQ(unitOf(layers, "tools/labelprofile/main.cpp"), "tools/labelprofile/");
    EXPECT_EQ(unitOf(layers, "tools/report/main.cpp"), "tools/");
    std::vector<std::string> found;
    for (const Violation& v : violations(root, layers)) found.push_back(said(v));
    EXPECT_EQ(found, (std::vector<std::string>{
                         "bench/main.cpp:4: includes engine/team.h, of engine/, which bench/ may not include",
                         "tools/labelprofile/main.cpp:2: includes tests/x.h, of tests/, which tools/labelprofile/ "
                         "may not include",
                     }));
}

}  // namespace
