// A helper program run and waited for: its status, its folder, its output
// thrown away, a program that cannot start, and one ended at its limit.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/spawn.h"

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

SpawnRequest command(std::vector<std::string> argv) {
    SpawnRequest request;
    request.argv = std::move(argv);
    return request;
}

TEST(Spawn, TheStatusTheFolderAndTheOutputAreTheRequestsOwn) {
    const SpawnResult three = run_and_wait(command({"/bin/sh", "-c", "exit 3"}));
    EXPECT_EQ(three.startError, 0);
    EXPECT_FALSE(three.succeeded());
    EXPECT_EQ(how_it_ended(three, 0), "exit status 3");

    const std::string folder = WORK_DIR;
    std::filesystem::create_directories(folder);
    SpawnRequest here = command({"sh", "-c", "pwd -P > where.txt; echo thrown away"});
    here.searchPath = true;
    here.folder = folder;
    here.quiet = true;
    const SpawnResult ran = run_and_wait(here);
    EXPECT_TRUE(ran.succeeded());
    char real[4096];
    ASSERT_NE(realpath(folder.c_str(), real), nullptr);
    EXPECT_EQ(readAll(folder + "where.txt"), std::string(real) + "\n");

    const SpawnResult killed = run_and_wait(command({"/bin/sh", "-c", "kill -9 $$"}));
    EXPECT_EQ(how_it_ended(killed, 0), "signal 9");
}

TEST(Spawn, AProgramThatCannotStartSaysWhy) {
    const SpawnResult none = run_and_wait(command({"/no/such/program"}));
    EXPECT_EQ(none.startError, ENOENT);
    EXPECT_FALSE(none.succeeded());
    SpawnRequest searched = command({"no-such-program-anywhere"});
    searched.searchPath = true;
    EXPECT_EQ(run_and_wait(searched).startError, ENOENT);
}

TEST(Spawn, AChildPastItsLimitIsEnded) {
    // 60 s against a limit of 0.2 s: ended by the limit on any machine.
    SpawnRequest slow = command({"/bin/sleep", "60"});
    slow.limitSeconds = 0.2;
    const SpawnResult result = run_and_wait(slow);
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.succeeded());
    EXPECT_TRUE(WIFSIGNALED(result.status));
    EXPECT_EQ(WTERMSIG(result.status), SIGTERM);
    EXPECT_EQ(how_it_ended(result, slow.limitSeconds), "no end within 0.2 s");
    // One that ignores SIGTERM is killed once the grace is over.
    SpawnRequest deaf = command({"/bin/sh", "-c", "trap '' TERM; exec /bin/sleep 60"});
    deaf.limitSeconds = 0.2;
    const SpawnResult killed = run_and_wait(deaf);
    EXPECT_TRUE(killed.timedOut);
    EXPECT_TRUE(WIFSIGNALED(killed.status));
    EXPECT_EQ(WTERMSIG(killed.status), SIGKILL);
    // A limit that a quick child keeps to changes nothing, nor does one too
    // long for the clock to count.
    for (const double limit : {600.0, 1e300}) {
        SpawnRequest quick = command({"/bin/true"});
        quick.limitSeconds = limit;
        EXPECT_TRUE(run_and_wait(quick).succeeded()) << limit;
    }
}

// ^Z stops the waiter and its child together; the time they spent stopped
// is not the child's, so a child resumed after a stop longer than its limit
// still gets the rest of it.
TEST(Spawn, TimeStoppedDoesNotCountAgainstTheLimit) {
    const pid_t waiter = fork();
    ASSERT_GE(waiter, 0);
    if (waiter == 0) {
        setpgid(0, 0);
        SpawnRequest child = command({"/bin/sleep", "1"});
        child.limitSeconds = 2;
        const SpawnResult result = run_and_wait(child);
        _exit(result.succeeded() ? 0 : result.timedOut ? 1 : 2);
    }
    setpgid(waiter, waiter);
    usleep(300 * 1000);
    ASSERT_EQ(kill(-waiter, SIGSTOP), 0);  // the waiter and the sleep, as ^Z stops a job
    usleep(2500 * 1000);
    ASSERT_EQ(kill(-waiter, SIGCONT), 0);
    int status = 0;
    ASSERT_EQ(waitpid(waiter, &status, 0), waiter);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: ended by the limit after the stop";
}

// With SIGCHLD ignored the kernel reaps the child unseen: its end is not
// known, and a child that failed must not pass for one that succeeded.
TEST(Spawn, AChildWhoseEndCannotBeLearntHasNotSucceeded) {
    const auto previous = std::signal(SIGCHLD, SIG_IGN);
    for (const double limit : {0.0, 600.0}) {
        SpawnRequest failing = command({"/bin/sh", "-c", "exit 3"});
        failing.limitSeconds = limit;
        const SpawnResult result = run_and_wait(failing);
        EXPECT_EQ(result.startError, 0) << limit;
        EXPECT_EQ(result.waitError, ECHILD) << limit;
        EXPECT_FALSE(result.timedOut) << limit;
        EXPECT_FALSE(result.succeeded()) << limit;
        EXPECT_EQ(how_it_ended(result, limit), "cannot wait for it: No child processes") << limit;
    }
    std::signal(SIGCHLD, previous);
    EXPECT_TRUE(run_and_wait(command({"/bin/true"})).succeeded());
}

}  // namespace
