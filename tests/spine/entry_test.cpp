#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/images.h"
#include "tests/support/process.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

// Has to end in a slash and be the base folder the labeller was built with, because the tests form
// full paths by plain joining and expect the same paths in the program's messages.
const std::string kBase = TEST_BASE_DIR;
// The same number as in the setpriv arguments further down; the two have to agree.
constexpr uid_t kNobody = 65534;

std::string readAll(const fs::path& path) { return read_file(path.string()); }

// 5 x 5 with the one interior pixel set: one component, labelled 1.
const std::string kImage = "P1\n5 5\n00000\n00000\n00100\n00000\n00000\n";
// The third line is the highest label, here 1. Each cell is the label in at least four places
// followed by a space, so a row also ends in a space before its newline. The comparisons are
// exact, down to these spaces.
const std::string kLabels =
    "P2\n5 5\n1\n"
    "   0    0    0    0    0 \n   0    0    0    0    0 \n   0    0    1    0    0 \n"
    "   0    0    0    0    0 \n   0    0    0    0    0 \n";

// Full paths start with dir and are for the test's own file work; arguments for the labeller start
// with name, which it joins to the base itself. Passing dir to the labeller would put the base in
// twice.
class Entry : public testing::Test {
protected:
    // Emptied before the test and not after it, so a failed test's files stay for a look, and
    // leftovers cannot upset the counts of filesInDir().
    void SetUp() override {
        dir = kBase + testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        fs::remove_all(dir);
        fs::create_directories(dir);
        name = dir.substr(kBase.size());  // the test's folder, relative to the base
    }
    static void put(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    static std::string get(const std::string& path) { return readAll(path); }
    // Only the arguments are passed in; the program's own path is put in front as argv[0]. Tests
    // that need limits or another launcher call runProcess() themselves.
    static ProcessResult run(std::vector<std::string> args) {
        args.insert(args.begin(), LABELLER_PATH);
        return runProcess(args);
    }
    // The whole text has to match, so a newline or a message beside the time fails as well.
    static bool isTime(const std::string& text) { return std::regex_match(text, std::regex("[0-9]+\\.[0-9]{6}")); }
    // Counts the direct entries only, with folders and links among them; what lies in a subfolder
    // is not seen.
    size_t filesInDir() const { return size_t(std::distance(fs::directory_iterator(dir), {})); }

    std::string dir, name;
};

TEST_F(Entry, WrongArgumentCountPrintsZeroTime) {
    // One and two are the counts that label something, so none, three and four are tried. The
    // first element spells out its type because the list's type cannot be deduced from bare
    // braces.
    for (const auto& args : {std::vector<std::string>{}, {"a", "b", "c"}, {"a", "b", "c", "d"}}) {
        const ProcessResult result = run(args);
        EXPECT_EQ(result.out, "0.000000");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
}

TEST_F(Entry, OneArgumentLabelsAndWritesNothing) {
    put(dir + "in.txt", kImage);
    const ProcessResult result = run({name + "in.txt"});
    EXPECT_TRUE(isTime(result.out)) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    // The one file is the input itself: without an output name nothing may be created, not even a
    // temporary file.
    EXPECT_EQ(filesInDir(), 1u);
}

TEST_F(Entry, TwoArgumentsWriteTheLabelImage) {
    put(dir + "in.txt", kImage);
    put(dir + "out.pgm", "old contents that must go");
    const ProcessResult result = run({name + "in.txt", name + "out.pgm"});
    EXPECT_TRUE(isTime(result.out)) << result.out;
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(get(dir + "out.pgm"), kLabels);
}

// Passes only if the input has been read completely before its name is given the new contents.
TEST_F(Entry, OutputNameEqualToInputReplacesTheInput) {
    put(dir + "same.txt", kImage);
    const ProcessResult result = run({name + "same.txt", name + "same.txt"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(get(dir + "same.txt"), kLabels);
}

TEST_F(Entry, NamesAreJoinedToTheBaseWhateverTheyStartWith) {
    put(dir + "-dash.txt", kImage);
    const ProcessResult dash = run({name + "-dash.txt", name + "-out"});
    EXPECT_EQ(dash.status, 0) << dash.err;
    EXPECT_EQ(get(dir + "-out"), kLabels);

    // A leading "/" stays inside the base folder.
    fs::create_directories(kBase + "abs");
    // This lies beside the test's folder, not in it, so filesInDir() would not count it. The
    // joined path has two slashes in a row, which the system reads as one.
    put(kBase + "abs/in.txt", kImage);
    const ProcessResult slash = run({"/abs/in.txt"});
    EXPECT_EQ(slash.status, 0) << slash.err;
    EXPECT_TRUE(isTime(slash.out));
}

TEST_F(Entry, HelpAloneGivesTheUsageAndADashedNameIsStillAFile) {
    const ProcessResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("usage: Tessal INPUT [OUTPUT]\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("(" + kBase + ")"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("tobitmap"), std::string::npos) << help.out;

    // A file named --help under BASE_DIR is labelled, alone (as a list that
    // names it has it) or as ./--help; beside another name it is one.
    put(kBase + "--help", kImage);
    for (const char* asked : {"--help", "./--help"}) {
        const ProcessResult file = run({asked});
        EXPECT_EQ(file.status, 0) << file.err;
        EXPECT_TRUE(isTime(file.out)) << asked << ": " << file.out;
    }
    const ProcessResult pair = run({"--help", name + "out.pgm"});
    EXPECT_EQ(pair.status, 0) << pair.err;
    EXPECT_EQ(get(dir + "out.pgm"), kLabels);
    fs::remove(kBase + "--help");
}

TEST_F(Entry, AnImageOfAnotherFormatIsNamedWithWhatToDo) {
    // The length is given because the data holds zero bytes: without it the string would end at
    // the first one, after four bytes.
    put(dir + "photo.jpg", std::string("\xff\xd8\xff\xe0\0\x10JFIF\0\1\1\0\0\1", 16));
    const ProcessResult result = run({name + "photo.jpg"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "Tessal: " + dir + "photo.jpg: a JPEG image, not a plain bitmap (P1): convert it with tobitmap\n");
}

// A name given from the current folder is not found under BASE_DIR: the
// message says where names are taken and that the name is here.
TEST_F(Entry, AnInputMissingUnderTheBaseButInTheCurrentFolderIsSaidToBeThere) {
    const std::string here = std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".pbm";
    put(here, kImage);
    const ProcessResult result = run({here});
    fs::remove(here);
    EXPECT_EQ(result.err, "Tessal: " + kBase + here + ": No such file or directory; names are taken under BASE_DIR (" +
                              kBase + "), and " + here + " exists from the current folder\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 1);
}

TEST_F(Entry, FailuresNameTheProgramPathAndReason) {
    put(dir + "short.txt", "P1 9 9\n0101010101");
    put(dir + "good.txt", kImage);
    const std::string longName(200 - kBase.size(), 'x');  // joins to exactly 200 characters
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{name + "missing.txt"},
         "Tessal: " + dir + "missing.txt: No such file or directory; names are taken under BASE_DIR (" + kBase + ")\n"},
        {{name + "short.txt/x"},
         "Tessal: " + dir + "short.txt/x: Not a directory; names are taken under BASE_DIR (" + kBase + ")\n"},
        {{name + "short.txt", name + "out.pgm"},
         "Tessal: " + dir + "short.txt: truncated pixel data: 81 pixels expected, 10 found\n"},
        {{name + "good.txt", name + "no/such/dir.pgm"},
         "Tessal: " + dir + "no/such/dir.pgm: No such file or directory\n"},
        {{name + "good.txt", name}, "Tessal: " + dir + ": Is a directory\n"},
        {{longName}, "Tessal: " + kBase + longName + ": path too long (200 characters, at most 199)\n"},
        {{name + "good.txt", longName},
         "Tessal: " + kBase + longName + ": path too long (200 characters, at most 199)\n"},
        {{name}, "Tessal: " + dir + ": not a regular file\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = run(c.args);
        EXPECT_EQ(result.err, c.message);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.status, 0);
    }
    EXPECT_EQ(filesInDir(), 2u);  // no label image was left anywhere
}

// Over 99999 components, so labels of six digits: the label image the
// program writes is the reference labelling printed with "%4d ".
TEST_F(Entry, SixDigitLabelsAreWrittenInFull) {
    const int32_t side = 700;
    Image image{side, side, std::vector<int32_t>(size_t(side) * side, 0)};
    // Rows and columns 2, 4, ..., 696 are set, 348 of each, which makes 348 x 348 = 121104
    // components. With a clear pixel between neighbours in all directions, none of them touch, not
    // even at a corner.
    for (int32_t row = 2; row < side - 2; row += 2)
        for (int32_t col = 2; col < side - 2; col += 2) image.at(row, col) = 1;  // isolated pixels
    const Labelling reference = referenceLabels(image);
    ASSERT_GT(reference.lastLabel, 99999);
    std::string text = "P1\n700 700\n", expected = "P2\n700 700\n" + std::to_string(reference.lastLabel) + "\n";
    for (int32_t row = 0; row < side; ++row) {
        for (int32_t col = 0; col < side; ++col) {
            text += char('0' + image.at(row, col));
            char cell[16];
            // The width of 4 is a minimum: 7 becomes "   7 ", while 100000 becomes "100000 " and
            // takes seven characters. The buffer of 16 holds any 32-bit label with its space and
            // closing zero.
            std::snprintf(cell, sizeof cell, "%4d ", reference.labels[size_t(row) * side + size_t(col)]);
            expected += cell;
        }
        text += '\n';
        expected += '\n';
    }
    put(dir + "grid.pbm", text);
    const ProcessResult result = run({name + "grid.pbm", name + "grid.pgm"});
    ASSERT_EQ(result.status, 0) << result.err;
    // Compared within EXPECT_TRUE so that a difference does not print both texts; the expected one
    // alone is over 2 MB.
    EXPECT_TRUE(get(dir + "grid.pgm") == expected);
}

TEST_F(Entry, ALongestPathStillWorks) {
    // As dir is the base plus name, the full path comes to exactly 199 characters, one below the
    // length refused above.
    const std::string longest = name + std::string(199 - dir.size(), 'y');
    put(kBase + longest, kImage);
    const ProcessResult result = run({longest});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(isTime(result.out));
}

// What a folder holds: every name with its type and contents.
std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        // Links are asked for first, because is_regular_file() follows them: a link to a file
        // would otherwise pass for the file.
        if (entry.is_symlink()) entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file()) entries[name] = readAll(entry.path());
        else entries[name] = "other";
    }
    return entries;
}

// /dev/full accepts an open and fails the write for lack of space. The output is reached through a
// link, so neither the link nor the device behind it may be replaced by an ordinary file; as root,
// that would be possible.
TEST_F(Entry, AFullDiskLeavesTheLinkAndTheDevice) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    put(dir + "in.txt", kImage);
    fs::create_symlink("/dev/full", dir + "full");
    const ProcessResult result = run({name + "in.txt", name + "full"});
    EXPECT_EQ(result.err, "Tessal: " + dir + "full: cannot write: No space left on device\n");
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(snapshot(dir), (std::map<std::string, std::string>{{"in.txt", kImage}, {"full", "link to /dev/full"}}));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// 20 x 20 with one component: a 430-byte file whose label image takes 2031
// bytes, past a 1000-byte file-size limit.
std::string wideImage() {
    std::string text = "P1\n20 20\n";
    // Rows 4 to 15 are set over their full width, so they form one component. In the label image a
    // row takes 20 x 5 + 1 = 101 bytes after an 11-byte header, so the 1000-byte limit falls
    // within the tenth row: the write fails midway, not at its start.
    for (int row = 0; row < 20; ++row) text += std::string(20, row >= 4 && row < 16 ? '1' : '0') + "\n";
    return text;
}

TEST_F(Entry, AWriteThatFailsLeavesTheOutputPathAsItWas) {
    struct Case {
        const char* what;
        std::string output;                         // the output name in the folder
        std::map<std::string, std::string> before;  // the folder before the run
    };
    const std::string image = wideImage();
    const Case cases[] = {
        {"output = input", "in.txt", {{"in.txt", image}}},
        {"an existing output", "out.pgm", {{"in.txt", image}, {"out.pgm", "earlier labels"}}},
        {"a new output", "out.pgm", {{"in.txt", image}}},
        {"a link to the input", "link", {{"in.txt", image}, {"link", "link to in.txt"}}},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const auto& [file, contents] : c.before) {
            if (contents.rfind("link to ", 0) == 0) fs::create_symlink(contents.substr(8), dir + file);
            else put(dir + file, contents);
        }
        ProcessOptions options;
        options.fileSizeLimit = 1000;
        options.fileSizeSignal = true;  // as a shell's ulimit -f leaves it
        const ProcessResult result = runProcess({LABELLER_PATH, name + "in.txt", name + c.output}, options);
        EXPECT_EQ(result.err, "Tessal: " + dir + c.output + ": cannot write: File too large\n") << c.what;
        EXPECT_EQ(result.out, "") << c.what;
        EXPECT_EQ(result.signal, 0) << c.what;
        EXPECT_NE(result.status, 0) << c.what;
        EXPECT_EQ(snapshot(dir), c.before) << c.what;  // nothing lost, nothing partial left
    }
}

TEST_F(Entry, ALinkedOutputReplacesItsTargetAndKeepsTheLink) {
    put(dir + "in.txt", kImage);
    put(dir + "real.pgm", "earlier labels");
    fs::create_directories(dir + "sub");
    // The target is relative to the link's own folder, so the labeller has to resolve it from sub
    // and not from where it runs. The second link points to nothing yet: its target must be
    // created, and the link must not be replaced by a file.
    fs::create_symlink("../real.pgm", dir + "sub/link.pgm");
    fs::create_symlink("made.pgm", dir + "dangling.pgm");
    for (const std::string link : {"sub/link.pgm", "dangling.pgm"}) {
        const ProcessResult result = run({name + "in.txt", name + link});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(fs::is_symlink(dir + link)) << link;
    }
    EXPECT_EQ(get(dir + "real.pgm"), kLabels);
    EXPECT_EQ(get(dir + "made.pgm"), kLabels);
    EXPECT_EQ(filesInDir(), 5u);  // in.txt, real.pgm, sub, dangling.pgm, made.pgm: no temporary left
}

TEST_F(Entry, AReplacedOutputKeepsItsPermissions) {
    put(dir + "in.txt", kImage);
    put(dir + "out.pgm", "earlier labels");
    // 0640 is neither what a temporary file usually gets nor the 0644 of a new file below, so the
    // mode can only have come from the old output.
    fs::permissions(dir + "out.pgm", fs::perms(0640));
    ASSERT_EQ(run({name + "in.txt", name + "out.pgm"}).status, 0);
    EXPECT_EQ(get(dir + "out.pgm"), kLabels);
    EXPECT_EQ(fs::status(dir + "out.pgm").permissions(), fs::perms(0640));

    // The labeller inherits the umask, so it is fixed here: a new file gets 0666 without the bits
    // of 022, which is 0644. The test's own mask is put back afterwards.
    const mode_t mask = umask(022);
    ASSERT_EQ(run({name + "in.txt", name + "new.pgm"}).status, 0);
    umask(mask);
    EXPECT_EQ(fs::status(dir + "new.pgm").permissions(), fs::perms(0644));
}

// Another user's files, written by root: the replaced output keeps its
// owner, group and mode; its other hard link keeps the old contents.
TEST_F(Entry, AReplacedOutputKeepsItsOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
    put(dir + "in.txt", kImage);
    put(dir + "out.pgm", "earlier labels");
    ASSERT_EQ(chown((dir + "out.pgm").c_str(), kNobody, kNobody), 0);
    fs::permissions(dir + "out.pgm", fs::perms(0640));
    // A second name for the same file tells the two ways of writing apart: after a replacement it
    // still leads to the old contents, after a write in place it shows the new ones.
    fs::create_hard_link(dir + "out.pgm", dir + "other-name.pgm");
    ASSERT_EQ(run({name + "in.txt", name + "out.pgm"}).status, 0);
    EXPECT_EQ(get(dir + "out.pgm"), kLabels);
    struct stat info {};
    ASSERT_EQ(stat((dir + "out.pgm").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(info.st_gid, kNobody);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(get(dir + "other-name.pgm"), "earlier labels");
}

// A user who may write the output but not its folder: the output is
// written in place, as a plain write would, unless it is the input, which
// is never written in place (a failure would lose it); a new name cannot
// be made there at all.
TEST_F(Entry, AFolderClosedToTheUserGetsAnExistingOutputWrittenInPlace) {
    if (geteuid() == 0 && !reachable_by_others(dir))
        GTEST_SKIP() << dir << " lies in a folder closed to other users, where nobody cannot reach it";
    fs::create_directories(dir + "closed");
    put(dir + "in.txt", kImage);
    put(dir + "closed/out.pgm", "earlier labels");
    put(dir + "closed/in.txt", kImage);
    fs::permissions(dir + "closed/out.pgm", fs::perms(0666));
    fs::permissions(dir + "closed/in.txt", fs::perms(0666));
    // Without write permission on the folder no temporary file can be made in it and no name
    // replaced, while the files in it, at 0666, can still be written. The files are therefore
    // created before this line.
    fs::permissions(dir + "closed", fs::perms(0555));
    fs::create_hard_link(dir + "closed/out.pgm", dir + "other-name.pgm");
    struct stat before {};
    ASSERT_EQ(stat((dir + "closed/out.pgm").c_str(), &before), 0);
    // Root passes every folder's permissions: the labeller runs as nobody.
    auto asUser = [&](const std::string& in, const std::string& out) {
        std::vector<std::string> argv = {LABELLER_PATH, name + in, name + out};
        if (geteuid() == 0)
            argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        return runProcess(argv);
    };

    const ProcessResult written = asUser("in.txt", "closed/out.pgm");
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(get(dir + "closed/out.pgm"), kLabels);
    EXPECT_EQ(get(dir + "other-name.pgm"), kLabels);  // the same file, written where it is
    struct stat after {};
    ASSERT_EQ(stat((dir + "closed/out.pgm").c_str(), &after), 0);
    // The same inode means the file was written where it is and not replaced by a new one.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode & 07777, 0666u);

    // The file itself could be written by this user, so the refusal comes from the rule about
    // inputs, and the image must still be whole.
    const ProcessResult input = asUser("closed/in.txt", "closed/in.txt");
    EXPECT_EQ(input.status, 1);
    EXPECT_EQ(input.err, "Tessal: " + dir + "closed/in.txt: Permission denied\n");
    EXPECT_EQ(get(dir + "closed/in.txt"), kImage);
    const ProcessResult fresh = asUser("in.txt", "closed/new.pgm");
    EXPECT_EQ(fresh.status, 1);
    EXPECT_EQ(fresh.err, "Tessal: " + dir + "closed/new.pgm: Permission denied\n");
    // Opened again so that an ordinary user's next run can empty the folder in SetUp(). The two
    // entries counted are out.pgm and in.txt.
    fs::permissions(dir + "closed", fs::perms(0755));
    EXPECT_EQ(size_t(std::distance(fs::directory_iterator(dir + "closed"), {})), 2u);  // no temporary left
}

// An existing output the user may not write is refused as a plain open for
// writing would refuse it, though the folder would take a new file: a 0444
// label image, and another user's 0644 one. Root may write any file.
TEST_F(Entry, AnExistingOutputTheUserMayNotWriteIsRefused) {
    if (geteuid() == 0 && !reachable_by_others(dir))
        GTEST_SKIP() << dir << " lies in a folder closed to other users, where nobody cannot reach it";
    fs::permissions(dir, fs::perms(0777));  // a folder that takes new files from anyone
    put(dir + "in.txt", kImage);
    fs::permissions(dir + "in.txt", fs::perms(0644));
    const struct {
        const char* output;
        fs::perms mode;
        bool others;  // owned by another user than the one who runs the labeller
    } cases[] = {
        {"readonly.pgm", fs::perms(0444), false},
        {"theirs.pgm", fs::perms(0644), true},
    };
    size_t files = 1;
    for (const auto& c : cases) {
        const std::string output = dir + c.output;
        const bool asNobody = geteuid() == 0;
        // As root the file is another user's for nobody to run against;
        // unprivileged, the test's own file, or one it cannot give away.
        if (!asNobody && c.others) continue;
        put(output, "earlier labels");
        ++files;
        if (asNobody && !c.others) {
            ASSERT_EQ(chown(output.c_str(), kNobody, kNobody), 0);
        }
        fs::permissions(output, c.mode);
        std::vector<std::string> argv = {LABELLER_PATH, name + "in.txt", name + c.output};
        if (asNobody)
            argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        const ProcessResult result = runProcess(argv);
        EXPECT_EQ(result.status, 1) << c.output;
        EXPECT_EQ(result.err, "Tessal: " + output + ": Permission denied\n") << c.output;
        EXPECT_EQ(result.out, "") << c.output;
        fs::permissions(output, fs::perms(0644));
        EXPECT_EQ(get(output), "earlier labels") << c.output;
    }
    EXPECT_EQ(filesInDir(), files);  // no temporary left
}

// A temporary file of the output's name left by a labeller killed outright
// (its lock free) goes when the name is next written; one whose writer still
// holds its lock stays, as do other names' and other shapes'.
TEST_F(Entry, AnAbandonedTemporaryOfTheOutputIsRemovedWhenItIsNextWritten) {
    put(dir + "in.txt", kImage);
    for (const char* file : {".out.pgm.stale1", ".out.pgm.held22", ".other.pgm.stale1", ".out.pgm.toolong"})
        put(dir + file, "half a label image");
    const int held = open((dir + ".out.pgm.held22").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const ProcessResult result = run({name + "in.txt", name + "out.pgm"});
    close(held);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(get(dir + "out.pgm"), kLabels);
    EXPECT_FALSE(fs::exists(dir + ".out.pgm.stale1"));
    for (const char* file : {".out.pgm.held22", ".other.pgm.stale1", ".out.pgm.toolong"})
        EXPECT_EQ(get(dir + file), "half a label image") << file;
}

TEST_F(Entry, AFifoOutputIsWrittenInPlace) {
    put(dir + "in.txt", kImage);
    ASSERT_EQ(mkfifo((dir + "fifo").c_str(), 0600), 0);
    // The reader is there before the labeller opens the FIFO, which it
    // refuses when nobody reads; a writer of the test's own keeps the FIFO
    // from reading as ended before the labeller has written. The label
    // image fits in the FIFO's buffer, so the labeller never waits.
    const int reader = open((dir + "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int holder = open((dir + "fifo").c_str(), O_WRONLY);
    ASSERT_GE(holder, 0);
    const ProcessResult result = run({name + "in.txt", name + "fifo"});
    // Closed before the reading starts: with the labeller gone too, no writer is left, and read()
    // returns 0 after the last byte. What was written stays in the FIFO as long as the reader is
    // open.
    close(holder);
    std::string received;
    char bytes[4096];
    for (ssize_t got; (got = read(reader, bytes, sizeof bytes)) > 0;) received.append(bytes, size_t(got));
    close(reader);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(received, kLabels);
    EXPECT_TRUE(fs::is_fifo(dir + "fifo"));
}

TEST_F(Entry, AFifoInputIsRefusedWithoutWaitingForAWriter) {
    ASSERT_EQ(mkfifo((dir + "in.fifo").c_str(), 0600), 0);
    ProcessOptions options;
    // An ordinary open of a FIFO for reading waits for a writer, and here none ever comes. Signal
    // 0 below shows that the labeller ended by itself and not by this time limit.
    options.signalAfterMs = 10000;  // a blocked open ends here instead of hanging the suite
    const ProcessResult result = runProcess({LABELLER_PATH, name + "in.fifo", name + "out.pgm"}, options);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.err, "Tessal: " + dir + "in.fifo: not a regular file\n");
    EXPECT_NE(result.status, 0);
    EXPECT_FALSE(fs::exists(dir + "out.pgm"));
}

// The time is a labeller's whole answer: one it cannot print is a failure.
TEST_F(Entry, ATimeThatCannotBePrintedIsAFailure) {
    put(dir + "in.txt", kImage);
    struct Case {
        const char* redirection;
        std::vector<std::string> args;
        std::string reason;
    };
    // The runs with a wrong argument count are included because their "0.000000" is an answer too:
    // if it cannot be printed, the exit status may not be 0.
    std::vector<Case> cases = {
        {">&-", {name + "in.txt"}, "Bad file descriptor"},
        {">&-", {}, "Bad file descriptor"},
    };
    if (fs::exists("/dev/full")) {
        cases.push_back({">/dev/full", {name + "in.txt"}, "No space left on device"});
        cases.push_back({">/dev/full", {"a", "b", "c"}, "No space left on device"});
    }
    for (const Case& c : cases) {
        // The shell takes the argument after the script as $0, here the labeller, and the rest as
        // "$@", so no name needs quoting. exec puts the labeller in the shell's place, and its
        // status is the one seen. ">&-" starts it with standard output closed.
        std::vector<std::string> argv = {"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.redirection,
                                         LABELLER_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProcessResult result = runProcess(argv);
        EXPECT_EQ(result.err, "Tessal: standard output: " + c.reason + "\n") << c.redirection;
        EXPECT_NE(result.status, 0) << c.redirection;
    }
    EXPECT_EQ(filesInDir(), 1u);
}

// Ended by SIGTERM (as the driver ends a run at its time limit) or SIGINT
// while its label image is being written, a labeller removes its temporary
// file, and the name it was to write stays as it was.
TEST_F(Entry, AnEndSignalWhileTheLabelImageIsWrittenRemovesTheTemporaryFile) {
    // Isolated pixels: a million components and a long label image to write.
    std::string image = "P1\n2048 2048\n";
    // Set pixels lie in even rows and columns, 1024 x 1024 = 1048576 of them. The size is what
    // makes the write last long enough for a signal to arrive in the middle.
    for (int row = 0; row < 2048; ++row) {
        for (int col = 0; col < 2048; ++col) image += row % 2 == 0 && col % 2 == 0 ? '1' : '0';
        image += '\n';
    }
    put(dir + "in.txt", image);
    // Looks for names that begin with ".out.pgm.", the labeller's temporary file for this output.
    // Its presence tells the parent that the write has begun, so a change to that naming has to be
    // made here too.
    auto temporaries = [&] {
        size_t found = 0;
        for (const auto& entry : fs::directory_iterator(dir))
            found += entry.path().filename().string().rfind(".out.pgm.", 0) == 0;
        return found;
    };
    for (const int sig : {SIGTERM, SIGINT}) {
        const std::string input = name + "in.txt", output = name + "out.pgm";
        // The signal may come only once the file is in place: tried again.
        bool caught = false;
        for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
            // An attempt that came too late leaves a finished output, which would make the check
            // for its absence fail in the next one.
            fs::remove(dir + "out.pgm");
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // A signal that is ignored stays ignored through exec, and the labeller would then
                // not be ended by it.
                signal(sig, SIG_DFL);  // as from a terminal, whatever ran the tests
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, STDOUT_FILENO);
                execl(LABELLER_PATH, LABELLER_PATH, input.c_str(), output.c_str(), static_cast<char*>(nullptr));
                // Reached only if execl() fails. _exit() ends the copy of the test program without
                // flushing its buffers or running its exit handlers a second time.
                _exit(127);
            }
            bool sent = false, ended = false;
            int status = 0;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            // Polls without a pause, as the temporary file may exist only briefly. It stops once
            // the signal is sent, the child has ended by itself, or 60 seconds have passed.
            while (!sent && !ended && std::chrono::steady_clock::now() < deadline) {
                if (temporaries() > 0) {
                    kill(child, sig);
                    sent = true;
                } else {
                    ended = waitpid(child, &status, WNOHANG) == child;
                }
            }
            if (!sent && !ended) kill(child, SIGKILL);
            // A child that waitpid() has already collected in the loop must not be waited for
            // again; its status is kept from there.
            if (!ended) waitpid(child, &status, 0);
            EXPECT_EQ(temporaries(), 0u) << sig;
            // Counts only if the labeller was ended by this very signal, not by an exit of its
            // own, and no output appeared. A signal that came after the file was in place leads to
            // another attempt.
            caught = sent && WIFSIGNALED(status) && WTERMSIG(status) == sig && !fs::exists(dir + "out.pgm");
        }
        EXPECT_TRUE(caught) << "signal " << sig << " never came while the label image was written";
    }
}

}  // namespace
