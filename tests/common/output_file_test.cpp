// The output file: written aside and renamed, owner and mode kept, in place
// where the folder takes no temporary file, inputs never written over.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/files.h"
#include "common/output_file.h"

namespace {

namespace fs = std::filesystem;

// As root, the tests hand files over to this id, as user and group alike, and take it on in a
// child process, because folder permissions do not hold root back.
constexpr uid_t kNobody = 65534;

// Empties and remakes the folder named after the running test, so a second call within one test
// deletes what was put there after the first. The explicit chmod is needed because the umask trims
// the mode of a new folder, and a child running as nobody must still get in.
std::string scratch() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string dir = std::string(WORK_DIR) + info->test_suite_name() + "." + info->name() + "/";
    fs::remove_all(dir);
    fs::create_directories(dir);
    chmod(dir.c_str(), 0777);
    return dir;
}

std::string slurp(const std::string& path) {
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// The temporary stream closes at the end of the statement, so the text is in the file before a
// caller changes its mode, links it or reads it.
void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Follows symbolic links. A failed stat is reported but does not end the test, and the caller then
// gets a zeroed struct.
struct stat statOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info;
}

FileId idOf(const std::string& path) {
    FileId id;
    EXPECT_TRUE(file_id(path, id)) << path;
    return id;
}

// Runs `write` in a child process that, when this one is root, has become
// nobody, so that folder permissions hold for it; its exit status.
template <typename Write>
int asUnprivileged(Write write) {
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first: once the user id is no longer root's, setgid would be refused.
        // Status 99 is neither of the two that the tests expect, so a failed switch cannot pass
        // for a refused write.
        if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(99);
        // _exit rather than exit, so that the child neither runs the test program's exit handlers
        // nor flushes a second copy of the output buffered before the fork.
        _exit(write() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal gives -1, which matches no expected status either.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OutputFile, ReplacesTheFileWholeKeepingItsModeAndOwner) {
    const std::string dir = scratch();
    const std::string path = dir + "out.csv", other = dir + "other-link.csv", link = dir + "link.csv";
    put(path, "old\n");
    // A mode that a newly made file would not get by itself: 0666 under the common umask 022 gives
    // 0644, so finding 0640 later shows that it was carried over.
    chmod(path.c_str(), 0640);
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    ASSERT_EQ(symlink("out.csv", link.c_str()), 0);
    const bool root = geteuid() == 0;
    // Only root can give a file away; for other users the owner checks below compare with their
    // own ids.
    if (root) {
        ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    }
    const struct stat before = statOf(path);

    std::string error;
    // Written through the symbolic link, so the link's target has to be the file replaced, not the
    // link.
    ASSERT_TRUE(write_output(link, "new\n", error)) << error;
    const struct stat after = statOf(path);
    EXPECT_EQ(slurp(path), "new\n");
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    // Written aside and renamed: a new file under the name, the link still a
    // link, and the other hard link keeps the old contents.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(slurp(other), "old\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);  // no temporary left
}

TEST(OutputFile, AFolderThatTakesNoTemporaryFileIsWrittenInPlaceUnlessTheFileIsAnInput) {
    const std::string dir = scratch() + "closed/";
    if (geteuid() == 0 && !reachable_by_others(scratch()))
        GTEST_SKIP() << scratch() << " lies in a folder closed to other users, where nobody cannot reach it";
    fs::create_directories(dir);
    const std::string existing = dir + "existing.txt", input = dir + "input.txt";
    put(existing, "older and longer\n");  // written in place, none of its tail may stay
    put(input, "input\n");
    for (const std::string& path : {existing, input}) chmod(path.c_str(), 0666);
    if (geteuid() == 0) {
        for (const std::string& path : {dir, existing, input}) ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    }
    chmod(dir.c_str(), 0555);
    const ino_t existingInode = statOf(existing).st_ino;
    const FileId inputId = idOf(input);

    const struct {
        std::string path;
        OutputFile::Inputs treatment;
        bool written;
        std::string after;
    } cases[] = {
        {existing, OutputFile::Inputs::refused, true, "new\n"},
        {input, OutputFile::Inputs::replaced, false, "input\n"},  // in place it would be lost on a failure
        {input, OutputFile::Inputs::refused, false, "input\n"},
        {dir + "missing.txt", OutputFile::Inputs::refused, false, ""},
    };
    for (const auto& c : cases) {
        const int status = asUnprivileged([&] {
            OutputFile output(c.path, {inputId}, c.treatment);
            if (!output.open()) return false;
            std::fputs("new\n", output.stream());
            return output.commit();
        });
        EXPECT_EQ(status, c.written ? 0 : 1) << c.path;
        EXPECT_EQ(slurp(c.path), c.after) << c.path;
    }
    EXPECT_EQ(statOf(existing).st_ino, existingInode);
    chmod(dir.c_str(), 0755);
}

TEST(OutputFile, AnInputIsNeverWrittenOverByAnyOfItsNames) {
    const std::string dir = scratch();
    const std::string input = dir + "results.txt";
    put(input, "results\n");
    ASSERT_EQ(link(input.c_str(), (dir + "hard.txt").c_str()), 0);
    ASSERT_EQ(symlink("results.txt", (dir + "soft.txt").c_str()), 0);
    // Four spellings of one file, so comparing paths as text would miss some of them; the file's
    // identity has to decide.
    for (const std::string name : {"results.txt", "hard.txt", "soft.txt", "./results.txt"}) {
        OutputFile output(dir + name, {idOf(input)});
        EXPECT_FALSE(output.open()) << name;
        EXPECT_EQ(output.error(), "the output would overwrite an input") << name;
    }
    EXPECT_EQ(slurp(input), "results\n");
    // Replacing it, for a program that has read its input whole, is atomic.
    OutputFile output(dir + "hard.txt", {idOf(input)}, OutputFile::Inputs::replaced);
    ASSERT_TRUE(output.open()) << output.error();
    std::fputs("labels\n", output.stream());
    ASSERT_TRUE(output.commit()) << output.error();
    EXPECT_EQ(slurp(dir + "hard.txt"), "labels\n");
    // The rename puts a new file under hard.txt alone, so results.txt still names the old inode
    // and its contents.
    EXPECT_EQ(slurp(input), "results\n");
}

TEST(OutputFile, AFifoNobodyReadsIsRefusedAtOnceAndAFolderToo) {
    const std::string dir = scratch();
    ASSERT_EQ(mkfifo((dir + "fifo").c_str(), 0600), 0);
    std::string error;
    // A plain blocking open of a FIFO for writing waits until a reader comes, so without the early
    // refusal this call would hang.
    EXPECT_FALSE(write_output(dir + "fifo", "x", error));
    EXPECT_EQ(error, "a FIFO that nobody reads");
    EXPECT_FALSE(write_output(dir, "x", error));
    EXPECT_EQ(error, "Is a directory");
    ASSERT_TRUE(write_output("/dev/null", "x", error)) << error;  // a device is written where it is
}

}  // namespace
