// SIGKILL at random moments while tallowick-admin rekey enciphers a user file anew: after every
// kill the settings and the file make a pair the program reads, or the new settings wait
// beside them, check recognises that, and rekey finishes it. Every PasswordText stays.
#include "support/ChildProcess.h"
#include "FileState.h"

#include "app/Settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <random>
#include <sys/wait.h>
#include <thread>

namespace tallowick::testing {
namespace {

// Runs the real rekey process again and again on one small user file, kills it after a random
// delay and judges what is left on disk. A helper feeds a child its whole input and collects its
// output and wait status; it serves the timing runs and the follow-up commands, while the runs to
// be killed drive the child directly. The rounds share the file and the settings, so each starts
// from the phrase the last one left. A round must therefore end with the two agreeing, if need be
// by a second rekey that completes the first.
struct Finished {
    int status = 0;
    std::vector<std::string> output;
};

// The input is closed so that a child asking for more meets its end instead of waiting. The output
// is read before the wait, since a child blocked on a full pipe would not exit.
Finished RunToTheEnd(const std::vector<std::string>& arguments, const std::string& input) {
    ChildProcess child(arguments);
    child.Write(input);
    child.CloseInput();
    Finished finished;
    finished.output = child.ReadRemainingLines(30000);
    finished.status = child.Wait();
    return finished;
}

TEST(CrashTest, RekeyKilledAtRandomMomentsLeavesAPairThatReads) {
    const std::filesystem::path admin = std::filesystem::path(TALLOWICK_BUILD_DIR) / "tallowick-admin";
    if (!std::filesystem::exists(admin)) {
        GTEST_SKIP() << "tallowick-admin is not built";
    }
    TempFolder folder;
    const auto file = folder / "password.mdb";
    const auto settings = folder / kSettingsFileName;
    const auto pending = folder / "tallowick.ini.rekey";
    // Enough records that the transaction takes a while, so kills land inside it as well.
    std::vector<FixtureUser> users;
    for (int n = 0; n < 300; ++n) {
        users.push_back({"U" + std::to_string(n), "NAME " + std::to_string(n),
                         "PASSWORD" + std::to_string(n) + "|2|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM"});
    }
    WriteUserFile(file, users, "Phrase 0");
    std::ofstream(settings) << "[Tallowick]\nKeyPhrase=Phrase 0\nSupportPhone=555-0142\n";
    // Writing to a child that has already gone would otherwise end the test process itself.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> rekey{admin.string(), "rekey", "--file", file.string()};
    const auto phraseOf = [](int round) { return "Phrase " + std::to_string(round) + "\n"; };

    // Rekeys to their end set the span the kills are spread over (a sanitizer build is slower);
    // some kills come after the end, so that the late moments are all reached.
    std::vector<std::chrono::microseconds> spans;
    for (int round = 0; round < 3; ++round) {
        const auto started = std::chrono::steady_clock::now();
        // The phrases alternate 1, 0, 1, so each timed run really changes the phrase. The file
        // ends in "Phrase 1", and the first round to be killed moves on to "Phrase 2".
        const Finished calibration = RunToTheEnd(rekey, phraseOf(1 - round % 2) + phraseOf(1 - round % 2));
        spans.push_back(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started));
        ASSERT_TRUE(WIFEXITED(calibration.status) && WEXITSTATUS(calibration.status) == 0);
    }
    std::sort(spans.begin(), spans.end());
    // The middle of the three sorted times, so one unusually slow or fast run does not set the
    // range.
    const auto span = spans[1];
    std::mt19937 random(16);
    // With a span of 80000 us the delays run from 0 to 100000 us.
    std::uniform_int_distribution<long> killDelayMicroseconds(0, span.count() * 5 / 4);
    int kills = 0, inOldPhrase = 0, inNewPhrase = 0, finishedLater = 0, ranToTheEnd = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    // Ends at 120 kills; the limits on rounds and time stop it when too many runs finish before
    // their signal.
    for (int round = 2; kills < 120 && round < 400 && std::chrono::steady_clock::now() < deadline; ++round) {
        const auto before = LoadSettings(settings);
        ASSERT_TRUE(before.ok()) << before.error().description;
        ChildProcess child(rekey);
        ASSERT_TRUE(child.started());
        child.Write(phraseOf(round) + phraseOf(round));
        child.CloseInput();
        std::this_thread::sleep_for(std::chrono::microseconds(killDelayMicroseconds(random)));
        child.Kill();
        const int status = child.Wait();
        child.ReadRemainingLines(5000);
        // A child that exited before the signal keeps its own exit status, so it counts as a run
        // to the end and must have returned 0.
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        kills += killed;
        ranToTheEnd += !killed;
        ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "round " << round << ": " << status;

        const FileState state = ReadFileState(file);
        ASSERT_EQ(state.openError, "") << "round " << round;
        ASSERT_EQ(state.integrity, "ok") << "round " << round;
        const auto now = LoadSettings(settings);
        ASSERT_TRUE(now.ok()) << "round " << round << ": " << now.error().description;
        const Text phrase = now.value().KeyPhrase;
        // phraseOf ends in a newline for the child's input, hence the one added to the phrase
        // here.
        ASSERT_TRUE(phrase == before.value().KeyPhrase || phrase + "\n" == phraseOf(round))
            << "round " << round << ": " << phrase << " after " << before.value().KeyPhrase;
        ASSERT_EQ(now.value().SupportPhone, "555-0142") << "round " << round;
        const auto read = ReadUserFile(file, phrase);
        // One record is enough to choose the branch; the loop at the end of the round compares
        // them all.
        if (read.size() == users.size() && Row(read.front()) == Row(users.front())) {
            phrase == before.value().KeyPhrase ? ++inOldPhrase : ++inNewPhrase;
        } else {
            // Committed, not yet renamed: the new settings wait beside the old ones.
            const auto waiting = LoadSettings(pending);
            ASSERT_TRUE(waiting.ok()) << "round " << round << ": the file is in neither phrase";
            ASSERT_EQ(waiting.value().KeyPhrase + "\n", phraseOf(round)) << "round " << round;
            const Finished check = RunToTheEnd({admin.string(), "check", "--file", file.string()}, "");
            std::string said;
            for (const auto& line : check.output) {
                said += line + "\n";
            }
            ASSERT_NE(said.find("a rekey was interrupted"), std::string::npos) << "round " << round << said;
            // No phrase is given: the rekey has to take it from the pending settings.
            const Finished finish = RunToTheEnd(rekey, "");
            ASSERT_TRUE(WIFEXITED(finish.status) && WEXITSTATUS(finish.status) == 0) << "round " << round;
            ASSERT_EQ(LoadSettings(settings).value().KeyPhrase + "\n", phraseOf(round)) << "round " << round;
            ++finishedLater;
        }
        const auto after = ReadUserFile(file, LoadSettings(settings).value().KeyPhrase);
        ASSERT_EQ(after.size(), users.size()) << "round " << round;
        for (std::size_t i = 0; i < users.size(); ++i) {
            ASSERT_EQ(Row(after[i]), Row(users[i])) << "round " << round << ", record " << i + 1;
        }
    }
    // Lower than the 120 aimed at, so a slow machine may fall a little short.
    EXPECT_GE(kills, 100) << "the deadline came first";
    std::printf("rekey crash test: %d SIGKILLs (a rekey takes %lld us), %d runs to the end; the pair left in the old "
                "phrase %d times, in the new one %d times, finished afterwards %d times\n",
                kills, static_cast<long long>(span.count()), ranToTheEnd, inOldPhrase, inNewPhrase, finishedLater);
}

} // namespace
} // namespace tallowick::testing
