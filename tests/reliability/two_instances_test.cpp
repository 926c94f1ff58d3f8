// Two Tallowick processes on one user file: changes to their own users and to shared ones at
// the same time, and a write blocked by another program's lock, which must fail after the
// bounded wait with the write-error box instead of hanging.
#include "support/ChildProcess.h"
#include "FileState.h"

#include "records/UserRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <sys/wait.h>

namespace tallowick::testing {
namespace {

using MaybeUser = std::optional<UserValue>;

struct InstanceReport {
    int tries = 0;
    int acknowledged = 0;
    std::map<std::string, int> refusals;
    UserMap own;
    // The last acknowledged state of each shared ID: absent after a delete.
    std::map<Text, MaybeUser> sharedLast;
    std::vector<std::string> unexpected;
    bool done = false;
};

void Record(InstanceReport& report, const std::vector<std::string>& fields, const std::string& outcome) {
    ++report.tries;
    if (outcome != "ack") {
        // "box<TAB>title<TAB>prompt" or "quiet" (a delete that found the user already gone).
        const auto parts = SplitTabs(outcome);
        const char* op = fields[1] == "A" ? "add" : fields[1] == "E" ? "edit" : "delete";
        ++report.refusals[std::string(op) + ": " + (parts.size() >= 2 ? parts[1] : "no box, already gone")];
        return;
    }
    ++report.acknowledged;
    const Text& id = fields[2];
    const MaybeUser value = fields[1] == "D" ? MaybeUser() : UserValue{fields[3], fields[4]};
    if (id[0] == 'S') {
        report.sharedLast[id] = value;
    } else if (value) {
        report.own[id] = *value;
    } else {
        report.own.erase(id);
    }
}

// Reads both instances' reports as they come, until both are done or the time is up.
std::array<InstanceReport, 2> Follow(ChildProcess& a, ChildProcess& b, std::chrono::seconds limit) {
    std::array<InstanceReport, 2> reports;
    std::array<ChildProcess*, 2> children{&a, &b};
    std::array<std::vector<std::string>, 2> begun;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int ready = 0;
    for (int reads = 0;
         reads < 10000000 && std::chrono::steady_clock::now() < deadline && !(reports[0].done && reports[1].done);
         ++reads) {
        for (int n = 0; n < 2; ++n) {
            std::string line;
            if (reports[n].done || !children[n]->ReadLine(line, 5)) {
                continue;
            }
            if (line == "done") {
                reports[n].done = true;
            } else if (line.rfind("try\t", 0) == 0) {
                begun[n] = SplitTabs(line);
            } else if ((line == "ack" || line == "quiet" || line.rfind("box\t", 0) == 0) && begun[n].size() >= 3) {
                Record(reports[n], begun[n], line);
                begun[n].clear();
            } else if (line == "ready") {
                if (++ready == 2) {
                    a.Write("g");
                    b.Write("g");
                }
            } else {
                reports[n].unexpected.push_back(line);
            }
        }
    }
    return reports;
}

TEST(TwoInstances, ShareOneFileWithoutLosingAcknowledgedChanges) {
    TempFolder folder;
    const auto file = folder / "password.mdb";
    std::vector<FixtureUser> shared;
    for (int n = 0; n < 3; ++n) {
        const Text id = "S0" + std::to_string(n);
        shared.push_back({id, "NAME " + id, ValidPasswordText("START" + id, "3")});
    }
    WriteUserFile(file, shared);

    ChildProcess a({TALLOWICK_WORKER, "share", file.string(), "1", "A", "4000"});
    ChildProcess b({TALLOWICK_WORKER, "share", file.string(), "2", "B", "4000"});
    ASSERT_TRUE(a.started() && b.started());
    const auto reports = Follow(a, b, std::chrono::seconds(60));
    for (ChildProcess* child : {&a, &b}) {
        const int status = child->Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    for (const auto& report : reports) {
        // What a worker said it could not do explains why it did not finish.
        ASSERT_TRUE(report.unexpected.empty()) << report.unexpected.front();
        ASSERT_TRUE(report.done);
    }

    const FileState state = ReadFileState(file);
    ASSERT_EQ(state.openError, "");
    EXPECT_EQ(state.integrity, "ok");
    EXPECT_EQ(state.counter, static_cast<long>(state.users.size()));
    std::vector<Text> duplicates;
    const UserMap inFile = ByID(state.users, duplicates);
    EXPECT_TRUE(duplicates.empty()) << "ID stored twice: " << duplicates.front();

    UserMap own;
    for (const auto& report : reports) {
        own.insert(report.own.begin(), report.own.end());
    }
    UserMap ownInFile;
    for (const auto& [id, value] : inFile) {
        if (id[0] != 'S') {
            ownInFile[id] = value;
        }
    }
    EXPECT_EQ(ownInFile, own);
    for (const auto& user : shared) {
        const auto found = inFile.find(user.id);
        const MaybeUser inTheFile = found == inFile.end() ? MaybeUser() : found->second;
        std::vector<MaybeUser> allowed;
        for (const auto& report : reports) {
            if (const auto last = report.sharedLast.find(user.id); last != report.sharedLast.end()) {
                allowed.push_back(last->second);
            }
        }
        if (allowed.empty()) {
            allowed.push_back(UserValue{user.name, user.passwordText});
        }
        const auto show = [](const MaybeUser& value) {
            return value ? value->name + " " + value->passwordText : "absent";
        };
        std::string expected;
        for (const auto& value : allowed) {
            expected += " [" + show(value) + "]";
        }
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), inTheFile), allowed.end())
            << user.id << " holds [" << show(inTheFile) << "], neither instance's last acknowledged state:" << expected;
    }

    for (int n = 0; n < 2; ++n) {
        std::string refusals;
        for (const auto& [what, count] : reports[n].refusals) {
            refusals += " " + std::to_string(count) + " x [" + what + "]";
        }
        std::printf("two instances: instance %c: %d writes, %d acknowledged, refused:%s\n", n == 0 ? 'A' : 'B',
                    reports[n].tries, reports[n].acknowledged, refusals.empty() ? " none" : refusals.c_str());
    }
}

// Another program holds BEGIN EXCLUSIVE for longer than the lock wait: each procedure gives
// its error box with SQLite's number once the wait is over, and nothing is written.
TEST(TwoInstances, ABlockedWriteFailsAfterTheLockWait) {
    const std::vector<FixtureUser> users{{"ADMIN", "THE ADMIN", ValidPasswordText("SECRET1", "5")},
                                         {"CLERK", "A CLERK", ValidPasswordText("SECRET2", "2")}};
    ModuleFixture fixture(users);
    ChildProcess holder({TALLOWICK_WORKER, "hold", fixture.UserFile().string()});
    std::string line;
    ASSERT_TRUE(holder.ReadLine(line, 30000));
    ASSERT_EQ(line, "locked");

    const Text locked = "database is locked";
    const struct {
        const char* what;
        std::function<void()> run;
        Text box;
    } cases[] = {
        {"add",
         [&] {
             Text text = ValidPasswordText("SECRET3", "1");
             WriteUser(fixture.module, true, "GUEST", "A GUEST", text);
         },
         "Write Error Occurred. " + locked},
        {"edit",
         [&] {
             Text text = ValidPasswordText("SECRET4", "2");
             WriteUser(fixture.module, false, "CLERK", "A CLERK", text);
         },
         "Write Error Occurred. " + locked},
        {"delete", [&] { DeleteUser(fixture.module, "CLERK"); }, "Delete Error Occurred. " + locked},
    };
    for (const auto& c : cases) {
        fixture.windowing.Clear();
        c.run();
        ASSERT_FALSE(fixture.windowing.boxes.empty()) << c.what;
        EXPECT_EQ(fixture.windowing.boxes.front(), (ShownBox{c.box, vbCritical, " Error No. 5"})) << c.what;
        EXPECT_EQ(fixture.windowing.boxes.size(), 1u) << c.what;
        EXPECT_EQ(fixture.windowing.beeps, 1) << c.what;
        EXPECT_EQ(fixture.windowing.pointers.back(), vbDefault) << c.what;
    }
    fixture.windowing.Clear();
    Text info = "ADMIN";
    EXPECT_FALSE(ReadUser(fixture.module, false, info));
    ASSERT_FALSE(fixture.windowing.boxes.empty());
    EXPECT_EQ(fixture.windowing.boxes.front(),
              (ShownBox{"Read Error Occurred. " + locked, vbCritical, " Error No. 5"}));

    holder.CloseInput();
    ASSERT_TRUE(holder.ReadLine(line, 30000));
    EXPECT_EQ(line, "released");
    EXPECT_EQ(holder.Wait(), 0);

    fixture.windowing.Clear();
    Text text = ValidPasswordText("SECRET3", "1");
    WriteUser(fixture.module, true, "GUEST", "A GUEST", text);
    EXPECT_EQ(fixture.windowing.boxes,
              (std::vector<ShownBox>{{"Updates were successfull.", vbInformation, "Update OK"}}));
    const auto after = ReadUserFile(fixture.UserFile());
    ASSERT_EQ(after.size(), 3u);
    for (size_t n = 0; n < users.size(); ++n) {
        EXPECT_EQ(after[n].id, users[n].id);
        EXPECT_EQ(after[n].passwordText, users[n].passwordText);
    }
}

// The other instance deletes the record this one stands on and adds a user, who gets the freed
// row: deleting the record this one found must not take the new user with it.
TEST(TwoInstances, ADeleteNeverTakesARecordTheOtherInstanceAddedSince) {
    const std::vector<FixtureUser> users{{"ADMIN", "THE ADMIN", ValidPasswordText("SECRET1", "5")},
                                         {"LEAVER", "A LEAVER", ValidPasswordText("SECRET2", "2")}};
    ModuleFixture fixture(users);
    ScriptedWindowing otherWindowing;
    AccessModule other(otherWindowing, Settings{}, fixture.folder.path());
    OpenUsersInto(other, fixture.UserFile());

    RecordSet& mine = *fixture.module.UserRecords;
    ASSERT_TRUE(mine.FindFirst("LEAVER"));
    ASSERT_FALSE(mine.NoMatch());
    DeleteUser(other, "LEAVER");
    Text text = ValidPasswordText("SECRET3", "1");
    WriteUser(other, true, "NEWCOMER", "A NEWCOMER", text);
    ASSERT_EQ(otherWindowing.boxes.size(), 2u);
    EXPECT_EQ(otherWindowing.boxes[1].title, "Update OK");

    EXPECT_FALSE(mine.Delete().ok());
    const auto after = ReadUserFile(fixture.UserFile());
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].id, "NEWCOMER");
}

} // namespace
} // namespace tallowick::testing
