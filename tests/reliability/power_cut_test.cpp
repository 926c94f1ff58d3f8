// Power cuts while users are added, edited and deleted through WriteUser and DeleteUser and
// written by tallowick-admin batch: the cut falls before every disk event of the run in turn,
// the disk keeps some of the writes no sync covered (dropped, reordered or torn), and the file,
// opened as the program opens it, must pass integrity_check, hold every confirmed change, and
// hold the change under way at the cut wholly or not at all.
#include "FaultVfs.h"
#include "FileState.h"

#include "records/UserRecords.h"
#include "tools/CommandLine.h"
#include "tools/ExitCode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <unistd.h>

namespace tallowick::testing {
namespace {

struct Stored {
    Text name;
    Text password;
    Text level;
    bool operator==(const Stored&) const = default;
};
using Users = std::map<Text, Stored>;

enum class Kind { Add, Edit, Delete, Batch };

struct Change {
    Text id;
    // Nothing for a deletion.
    std::optional<Stored> after;
};

struct Step {
    Kind kind;
    std::vector<Change> changes;
};

const char* NameOf(Kind kind) {
    static const char* const names[] = {"add", "edit", "delete", "batch"};
    return names[static_cast<int>(kind)];
}

const std::vector<FixtureUser>& StartingUsers() {
    static const std::vector<FixtureUser> users = [] {
        std::vector<FixtureUser> list{{"ADMIN", "THE ADMIN", ValidPasswordText("SECRET1", "5")}};
        for (int n = 1; n <= 6; ++n) {
            const Text id = "USER" + std::to_string(n);
            list.push_back({id, "NAME " + id, ValidPasswordText("START" + std::to_string(n), "2")});
        }
        return list;
    }();
    return users;
}

// Adds, edits and deletes of old and new records, a batch that adds four users and edits one,
// and more changes after it, so that cuts fall behind a batch too.
const std::vector<Step>& Script() {
    static const std::vector<Step> script{
        {Kind::Add, {{"NEW1", Stored{"NEW ONE", "ADDED1", "2"}}}},
        {Kind::Edit, {{"USER1", Stored{"USER ONE RENAMED", "EDITED1", "3"}}}},
        {Kind::Delete, {{"USER2", std::nullopt}}},
        {Kind::Batch,
         {{"BAT1", Stored{"BATCH ONE", "BPASS1", "2"}},
          {"BAT2", Stored{"BATCH TWO", "BPASS2", "2"}},
          {"BAT3", Stored{"BATCH THREE", "BPASS3", "4"}},
          {"BAT4", Stored{"BATCH FOUR", "BPASS4", "2"}},
          {"USER3", Stored{"USER THREE BATCHED", "BEDIT3", "3"}}}},
        {Kind::Add, {{"NEW2", Stored{"NEW TWO", "ADDED2", "1"}}}},
        {Kind::Edit, {{"NEW1", Stored{"NEW ONE EDITED", "EDITED2", "2"}}}},
        {Kind::Delete, {{"BAT2", std::nullopt}}},
    };
    return script;
}

Users UsersOf(const std::vector<FixtureUser>& list, std::vector<Text>& duplicates) {
    Users users;
    for (const auto& user : list) {
        const auto fields = FieldsOf(user.passwordText);
        const Stored stored{user.name, fields[0], fields.size() > 1 ? fields[1] : Text("<no level>")};
        if (!users.emplace(user.id, stored).second) {
            duplicates.push_back(user.id);
        }
    }
    return users;
}

// The IDs whose records differ, for a failure message.
std::string Differences(const Users& expected, const Users& found) {
    std::string shown;
    const auto describe = [](const Users& users, const Text& id) -> std::string {
        const auto at = users.find(id);
        return at == users.end() ? "absent" : at->second.name + "|" + at->second.password + "|" + at->second.level;
    };
    std::set<Text> ids;
    for (const auto* users : {&expected, &found}) {
        for (const auto& [id, stored] : *users) {
            ids.insert(id);
        }
    }
    for (const Text& id : ids) {
        if (describe(expected, id) != describe(found, id)) {
            shown += " " + id + " expected " + describe(expected, id) + ", found " + describe(found, id) + ";";
        }
    }
    return shown;
}

void Apply(const Step& step, Users& users) {
    for (const auto& change : step.changes) {
        if (change.after) {
            users[change.id] = *change.after;
        } else {
            users.erase(change.id);
        }
    }
}

// tallowick-admin batch in this process, its lines on standard input and its output dropped.
int RunBatchCommand(const std::filesystem::path& file, const std::vector<Change>& changes) {
    std::string lines;
    for (const auto& change : changes) {
        lines += change.id + ":" + change.after->name + ":" + change.after->level + ":" + change.after->password + "\n";
    }
    std::istringstream input(lines);
    auto* const savedInput = std::cin.rdbuf(input.rdbuf());
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = ::dup(1);
    const int savedErr = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::string path = file.string();
    char command[] = "tallowick-admin";
    char batch[] = "batch";
    char yes[] = "--yes";
    char fileOption[] = "--file";
    char* argv[] = {command, batch, yes, fileOption, path.data(), nullptr};
    const int exitCode = admin::RunCommandLine(5, argv);
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut, 1);
    ::dup2(savedErr, 2);
    ::close(savedOut);
    ::close(savedErr);
    ::close(null);
    std::cin.rdbuf(savedInput);
    std::cin.clear();
    return exitCode;
}

// Runs one step; true when it was confirmed (its success box, or the batch's exit code 0).
bool Run(const Step& step, AccessModule& module, ScriptedWindowing& windowing, const std::filesystem::path& file) {
    windowing.Clear();
    const Change& first = step.changes.front();
    switch (step.kind) {
    case Kind::Add:
    case Kind::Edit: {
        Text record = ValidPasswordText(first.after->password, first.after->level);
        WriteUser(module, step.kind == Kind::Add, first.id, first.after->name, record);
        return windowing.boxes == std::vector<ShownBox>{{"Updates were successfull.", vbInformation, "Update OK"}};
    }
    case Kind::Delete:
        DeleteUser(module, first.id);
        return windowing.boxes == std::vector<ShownBox>{{"Delete was successfull.", vbInformation, "Delete OK"}};
    case Kind::Batch:
        return RunBatchCommand(file, step.changes) == admin::kDone;
    }
    return false;
}

struct Counts {
    long cutPoints = 0;
    std::map<std::string, long> cutsIn;
    long confirmedChecked = 0;
    long cutFoundOld = 0;
    long cutFoundNew = 0;
    long cutsDuringRecovery = 0;
    CutFigures figures;
};

// What one run left: how many disk events it had, and where the cut fell.
struct RunResult {
    long events = 0;
    std::optional<size_t> cutStep;
    Users confirmed;
    long confirmedChanges = 0;
};

// The script on a fresh copy of the starting file, with the power cut before that disk event
// (or after the last change when the run has fewer).
RunResult RunScript(const std::filesystem::path& file, const std::string& startingBytes, long cutBefore) {
    FaultVfs& vfs = FaultVfs::Install();
    PutFile(file, startingBytes);
    RunResult result;
    std::vector<Text> duplicates;
    result.confirmed = UsersOf(StartingUsers(), duplicates);
    ScriptedWindowing windowing;
    auto opened = OpenModule(file, windowing);
    if (!opened) {
        return result;
    }
    AccessModule& module = *opened;

    vfs.StartRecording();
    vfs.CutPowerBefore(cutBefore);
    const auto& script = Script();
    for (size_t n = 0; n < script.size(); ++n) {
        const bool confirmed = Run(script[n], module, windowing, file);
        if (confirmed) {
            Apply(script[n], result.confirmed);
            result.confirmedChanges += static_cast<long>(script[n].changes.size());
        }
        if (vfs.PowerIsOff()) {
            if (!confirmed) {
                result.cutStep = n;
            }
            break;
        }
        if (!confirmed) {
            ADD_FAILURE() << NameOf(script[n].kind) << " of " << script[n].changes.front().id
                          << " failed with the power on"
                          << (windowing.boxes.empty() ? std::string() : ": " + windowing.boxes.front().prompt);
            break;
        }
    }
    result.events = vfs.Events();
    vfs.CutPowerNow();
    opened.reset();
    return result;
}

TEST(PowerCut, EveryConfirmedChangeSurvivesAndTheChangeUnderWayIsWholeOrAbsent) {
    FaultVfs& vfs = FaultVfs::Install();
    TempFolder folder(ModelledDiskFolder());
    const auto file = folder / "password.mdb";
    WriteUserFile(file, StartingUsers());
    const std::string startingBytes = FileBytes(file);

    // A run without a cut gives the number of disk events; then a cut before each of them
    // and one after the last change, each drawn several times.
    const RunResult whole = RunScript(file, startingBytes, 0);
    vfs.StopRecording();
    ASSERT_FALSE(HasFailure());
    ASSERT_GT(whole.events, 50);
    constexpr int kDrawsPerEvent = 9;
    constexpr CutMode kModes[] = {CutMode::InOrder, CutMode::Drop, CutMode::Reorder, CutMode::Tear};

    Counts counts;
    for (long event = 1; event <= whole.events + 1; ++event) {
        for (int draw = 0; draw < kDrawsPerEvent; ++draw) {
            const std::string where =
                "cut before disk event " + std::to_string(event) + ", draw " + std::to_string(draw);
            std::mt19937 random(static_cast<unsigned>(event * 100 + draw));
            const CutMode mode = kModes[static_cast<size_t>(event + draw) % std::size(kModes)];
            const RunResult run = RunScript(file, startingBytes, event);
            ASSERT_FALSE(HasFailure()) << where;
            vfs.RestoreAfterCut(mode, random, counts.figures);
            ++counts.cutPoints;
            ++counts.cutsIn[run.cutStep ? NameOf(Script()[*run.cutStep].kind) : "after the last change"];

            // Every other cut that leaves a journal behind strikes again while the program's
            // next start rolls it back.
            if (draw % 2 == 1 && std::filesystem::exists(file.string() + "-journal")) {
                vfs.StartRecording();
                vfs.CutPowerBefore(1 + static_cast<long>(random() % 6));
                (void)ReadFileState(file);
                if (vfs.PowerIsOff()) {
                    ++counts.cutsDuringRecovery;
                }
                vfs.RestoreAfterCut(mode, random, counts.figures);
            }

            // The real syncs of the program's start are left out here too; the disk is the model's.
            vfs.StartRecording();
            const FileState state = ReadFileState(file);
            vfs.StopRecording();
            ASSERT_EQ(state.openError, "") << where;
            ASSERT_EQ(state.integrity, "ok") << where;
            ASSERT_EQ(state.counter, static_cast<long>(state.users.size())) << where;
            std::vector<Text> duplicates;
            const Users inFile = UsersOf(state.users, duplicates);
            ASSERT_TRUE(duplicates.empty()) << where << ": " << duplicates.front() << " is stored twice";
            if (run.cutStep) {
                Users after = run.confirmed;
                Apply(Script()[*run.cutStep], after);
                ASSERT_TRUE(inFile == run.confirmed || inFile == after)
                    << where << ": the file holds neither the confirmed records nor those with the "
                    << NameOf(Script()[*run.cutStep].kind) << " under way:" << Differences(run.confirmed, inFile);
                inFile == run.confirmed ? ++counts.cutFoundOld : ++counts.cutFoundNew;
            } else {
                ASSERT_TRUE(inFile == run.confirmed)
                    << where << ": a confirmed change is missing:" << Differences(run.confirmed, inFile);
            }
            counts.confirmedChecked += run.confirmedChanges;
        }
    }
    std::string places;
    for (const auto& [place, number] : counts.cutsIn) {
        places += (places.empty() ? "" : ", ") + std::to_string(number) + " " + place;
    }
    std::printf("power cut test: %ld cut points over %ld disk events (%s); %ld unsynced writes dropped, %ld cuts "
                "with writes reordered, %ld writes torn inside a sector, %ld file creations or deletions undone; "
                "%ld cuts again during recovery; %ld confirmed changes checked; a change under way left the old "
                "records %ld times, the new ones %ld times\n",
                counts.cutPoints, whole.events, places.c_str(), counts.figures.droppedWrites,
                counts.figures.reorderedCuts, counts.figures.tornWrites, counts.figures.lostDirectoryChanges,
                counts.cutsDuringRecovery, counts.confirmedChecked, counts.cutFoundOld, counts.cutFoundNew);
}

} // namespace
} // namespace tallowick::testing
