// SIGKILL while tallowick-admin batch writes many users in one transaction: after every kill
// the file is sound and holds the whole batch or none of it, and a batch that finished is there.
#include "support/ChildProcess.h"
#include "FileState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <sys/wait.h>
#include <thread>

namespace tallowick::testing {
namespace {

// Runs up to 80 rounds against one user file, so each round starts from whatever the last kill
// left behind. A round feeds a child 300 new users, kills it after a random delay, reaps it, and
// only then reads the file. The running total in expected carries over between rounds, so a loss
// of earlier users shows up too.
TEST(CrashTest, AKilledBatchLeavesAllOrNothing) {
    const std::filesystem::path admin = std::filesystem::path(TALLOWICK_BUILD_DIR) / "tallowick-admin";
    if (!std::filesystem::exists(admin)) {
        GTEST_SKIP() << "tallowick-admin is not built";
    }
    TempFolder folder;
    const auto file = folder / "password.mdb";
    WriteUserFile(file, {{"ADMIN", "THE ADMIN", ValidPasswordText("SECRET1", "5")}});
    // SIGPIPE would end this process when a killed child no longer reads its input.
    std::signal(SIGPIPE, SIG_IGN);

    // The fixed seed repeats the same delays on each run, though where a kill lands still depends
    // on the child's speed.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> killDelayMicroseconds(0, 120000);
    constexpr int kBatch = 300;
    // Starts at 1 for ADMIN; after two whole batches it is 601.
    size_t expected = 1;
    int kills = 0;
    int whole = 0;
    int none = 0;
    int finished = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    for (int round = 0; round < 80 && std::chrono::steady_clock::now() < deadline; ++round) {
        // The closing U keeps rounds apart: R1 alone would also match the ids of round 10, such as
        // R10U5.
        const std::string prefix = "R" + std::to_string(round) + "U";
        std::string lines;
        for (int n = 0; n < kBatch; ++n) {
            lines +=
                prefix + std::to_string(n) + ":NAME " + std::to_string(n) + ":2:PASSWORD" + std::to_string(n) + "\n";
        }
        ChildProcess child({admin.string(), "batch", "--file", file.string()});
        ASSERT_TRUE(child.started());
        child.Write(lines);
        child.CloseInput();
        std::this_thread::sleep_for(std::chrono::microseconds(killDelayMicroseconds(random)));
        child.Kill();
        const int status = child.Wait();
        // A child that exited before the signal still reports its own exit status here, so it
        // counts as finished, not killed.
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        kills += killed;
        child.ReadRemainingLines(5000);

        const FileState state = ReadFileState(file);
        ASSERT_EQ(state.openError, "") << "round " << round;
        ASSERT_EQ(state.integrity, "ok") << "round " << round;
        ASSERT_EQ(state.counter, static_cast<long>(state.users.size())) << "round " << round;
        int ofThisBatch = 0;
        for (const auto& user : state.users) {
            ofThisBatch += user.id.rfind(prefix, 0) == 0;
        }
        ASSERT_TRUE(ofThisBatch == 0 || ofThisBatch == kBatch) << "round " << round << ": " << ofThisBatch;
        // Only a child that ended by itself must have its batch in the file; a killed one may have
        // either outcome.
        if (!killed) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << ": " << status;
            ASSERT_EQ(ofThisBatch, kBatch) << "round " << round;
            ++finished;
        }
        // A kill can land after the commit but before the exit, so whole can exceed finished.
        ofThisBatch == kBatch ? ++whole : ++none;
        expected += static_cast<size_t>(ofThisBatch);
        ASSERT_EQ(state.users.size(), expected) << "round " << round;
    }
    std::printf("batch crash test: %d SIGKILLs, %d batches finished before the kill, %d batches whole, %d none\n",
                kills, finished, whole, none);
}

} // namespace
} // namespace tallowick::testing
