// SIGKILL at random moments while another process changes the user file through WriteUser and
// DeleteUser: after every kill the file is sound, every acknowledged change is in it, and a
// change that was not acknowledged is there completely or not at all.
#include "support/ChildProcess.h"
#include "FileState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <sys/wait.h>
#include <thread>

namespace tallowick::testing {
namespace {

struct Change {
    char op = 0;
    Text id;
    UserValue value;
};

struct Counts {
    int rounds = 0;
    int kills = 0;
    long acknowledged = 0;
    long recordsCompared = 0;
    int cutInChange = 0;
    int cutFoundOld = 0;
    int cutFoundNew = 0;
};

std::optional<Change> ParseTry(const std::string& line) {
    const auto fields = SplitTabs(line);
    if (fields.size() == 3 && fields[1] == "D") {
        return Change{'D', fields[2], {}};
    }
    if (fields.size() == 5 && (fields[1] == "A" || fields[1] == "E")) {
        return Change{fields[1][0], fields[2], {fields[3], fields[4]}};
    }
    return std::nullopt;
}

void Apply(const Change& change, UserMap& model) {
    if (change.op == 'D') {
        model.erase(change.id);
    } else {
        model[change.id] = change.value;
    }
}

// Applies the acknowledged changes of one run; gives back the one begun and not acknowledged.
std::optional<Change> ApplyReport(const std::vector<std::string>& lines, UserMap& model, Counts& counts,
                                  std::vector<std::string>& unexpected) {
    std::optional<Change> begun;
    for (const auto& line : lines) {
        if (line.rfind("try\t", 0) == 0) {
            begun = ParseTry(line);
            if (!begun) {
                unexpected.push_back(line);
            }
        } else if (line == "ack" && begun) {
            Apply(*begun, model);
            ++counts.acknowledged;
            begun.reset();
        } else if (line != "ready") {
            unexpected.push_back(line);
            begun.reset();
        }
    }
    return begun;
}

TEST(CrashTest, EveryAcknowledgedChangeSurvivesSigkill) {
    TempFolder folder;
    const auto file = folder / "password.mdb";
    const FixtureUser first{"C00", "NAME C00", ValidPasswordText("START00", "5")};
    WriteUserFile(file, {first});
    UserMap model{{first.id, {first.name, first.passwordText}}};

    // Some kills land while the child opens the file and rolls back what the last one left.
    std::mt19937 random(20261222);
    std::uniform_int_distribution<int> killDelayMicroseconds(0, 60000);
    Counts counts;
    std::vector<std::string> unexpected;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(50);

    for (int round = 0; round < 500 && std::chrono::steady_clock::now() < deadline; ++round) {
        ++counts.rounds;
        ChildProcess child({TALLOWICK_WORKER, "crash", file.string(), std::to_string(round + 1)});
        ASSERT_TRUE(child.started());
        // Every other kill counts from the moment the child has the file open, so that a slow
        // start (a sanitizer build) still leaves changes to interrupt.
        std::vector<std::string> early;
        if (round % 2 == 1) {
            std::string line;
            ASSERT_TRUE(child.ReadLine(line, 30000)) << "round " << round;
            early.push_back(line);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(killDelayMicroseconds(random)));
        child.Kill();
        const int status = child.Wait();
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
            ++counts.kills;
        }
        auto lines = child.ReadRemainingLines(5000);
        lines.insert(lines.begin(), early.begin(), early.end());
        const auto cut = ApplyReport(lines, model, counts, unexpected);
        ASSERT_TRUE(unexpected.empty()) << "round " << round << ": " << unexpected.front();

        const FileState state = ReadFileState(file);
        ASSERT_EQ(state.openError, "") << "round " << round;
        ASSERT_EQ(state.integrity, "ok") << "round " << round;
        ASSERT_EQ(state.counter, static_cast<long>(state.users.size())) << "round " << round;
        std::vector<Text> duplicates;
        const UserMap inFile = ByID(state.users, duplicates);
        ASSERT_TRUE(duplicates.empty()) << "round " << round << ": " << duplicates.front();

        if (cut) {
            ++counts.cutInChange;
            UserMap after = model;
            Apply(*cut, after);
            const auto valueIn = [&](const UserMap& map) {
                const auto found = map.find(cut->id);
                return found == map.end() ? std::optional<UserValue>() : found->second;
            };
            const auto found = valueIn(inFile);
            ASSERT_TRUE(found == valueIn(model) || found == valueIn(after))
                << "round " << round << ": " << cut->id << " is neither its old nor its new record";
            if (found == valueIn(model)) {
                ++counts.cutFoundOld;
            } else {
                ++counts.cutFoundNew;
                model = after;
            }
        }
        ASSERT_EQ(inFile, model) << "round " << round;
        counts.recordsCompared += static_cast<long>(inFile.size());
    }
    std::printf("crash test: %d runs, %d SIGKILLs, %ld acknowledged changes checked, %ld records compared, "
                "%d kills inside a change (%d left the old record, %d the new one)\n",
                counts.rounds, counts.kills, counts.acknowledged, counts.recordsCompared, counts.cutInChange,
                counts.cutFoundOld, counts.cutFoundNew);
}

} // namespace
} // namespace tallowick::testing
