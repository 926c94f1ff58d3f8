// Power cuts while users are added, edited and deleted through WriteUser and DeleteUser and
// written by tallowick-admin batch: the cut falls before every disk event of the run in turn,
// the disk keeps some of the writes no sync covered (dropped, reordered, torn, or landed by
// sector; and one by one, every write but one, or before a sync every sector but one), and the
// file, opened as the program opens it, must pass integrity_check, hold every confirmed change,
// and hold the change under way at the cut wholly or not at all. The same cuts under settings
// weaker than the store's must find confirmed changes lost, which shows that they could.
#include "FaultVfs.h"
#include "FileState.h"
#include "support/QuietCommand.h"

#include "records/UserRecords.h"
#include "tools/CommandLine.h"
#include "tools/ExitCode.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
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
    std::string path = file.string();
    char command[] = "tallowick-admin";
    char batch[] = "batch";
    char yes[] = "--yes";
    char fileOption[] = "--file";
    char* argv[] = {command, batch, yes, fileOption, path.data(), nullptr};
    return testing::RunQuietlyWithInput(lines, [&]() -> int { return admin::RunCommandLine(5, argv); });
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

// The pragmas a run of the script opens its connections with, over the store's own: none for
// the store's settings, or a weaker setting that the simulation must catch losing changes.
struct Setting {
    const char* name;
    std::vector<std::pair<std::string, std::string>> pragmas;
};
void PrintTo(const Setting& setting, std::ostream* out) {
    *out << setting.name;
}

// While it lives, every connection this process opens (the module's, the batch command's, the
// next start's) runs the setting's pragmas as it opens, and the store's own later pragmas of
// the same names are ignored, so the store runs under the weaker setting unchanged.
class ForcedPragmas {
public:
    explicit ForcedPragmas(const Setting& setting) {
        forced_ = &setting;
        if (!setting.pragmas.empty()) {
            EXPECT_EQ(sqlite3_auto_extension(reinterpret_cast<void (*)()>(OnOpen)), SQLITE_OK);
        }
    }
    ~ForcedPragmas() {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(OnOpen));
        forced_ = nullptr;
    }
    ForcedPragmas(const ForcedPragmas&) = delete;
    ForcedPragmas& operator=(const ForcedPragmas&) = delete;

private:
    static bool Forced(const char* name) {
        return std::any_of(forced_->pragmas.begin(), forced_->pragmas.end(),
                           [&](const auto& pragma) { return sqlite3_stricmp(pragma.first.c_str(), name) == 0; });
    }
    static int OnOpen(sqlite3* connection, const char**, const sqlite3_api_routines*) {
        for (const auto& [name, value] : forced_->pragmas) {
            const std::string sql = "PRAGMA " + name + " = " + value;
            if (const int rc = sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, nullptr); rc != SQLITE_OK) {
                return rc;
            }
        }
        return sqlite3_set_authorizer(connection, Authorize, nullptr);
    }
    // A pragma that sets a forced value is skipped; reading it stays allowed.
    static int Authorize(void*, int action, const char* name, const char* value, const char*, const char*) {
        return action == SQLITE_PRAGMA && value != nullptr && Forced(name) ? SQLITE_IGNORE : SQLITE_OK;
    }

    static inline const Setting* forced_ = nullptr;
};

// What one cut left, judged as the program's next start finds the file.
enum class Found { Held, LostConfirmedChange, OtherFault };
struct Verdict {
    Found found = Found::Held;
    std::string why;
};

Verdict Judge(const FileState& state, const RunResult& run) {
    if (!state.openError.empty()) {
        return {Found::LostConfirmedChange, "the file does not open: " + state.openError};
    }
    if (state.integrity != "ok") {
        return {Found::LostConfirmedChange, "integrity_check says " + state.integrity};
    }
    if (state.counter != static_cast<long>(state.users.size())) {
        return {Found::OtherFault, "the counter says " + std::to_string(state.counter) + " of " +
                                       std::to_string(state.users.size()) + " records"};
    }
    std::vector<Text> duplicates;
    const Users inFile = UsersOf(state.users, duplicates);
    if (!duplicates.empty()) {
        return {Found::OtherFault, duplicates.front() + " is stored twice"};
    }
    if (!run.cutStep) {
        if (inFile == run.confirmed) {
            return {};
        }
        return {Found::LostConfirmedChange, "a confirmed change is missing:" + Differences(run.confirmed, inFile)};
    }
    Users after = run.confirmed;
    Apply(Script()[*run.cutStep], after);
    if (inFile == run.confirmed || inFile == after) {
        return {};
    }
    // Part of the change under way is a fault; a record that is neither as confirmed nor as
    // that change leaves it is a confirmed change lost.
    for (const Users* users : {&run.confirmed, static_cast<const Users*>(&after), &inFile}) {
        for (const auto& [id, stored] : *users) {
            const auto found = [&](const Users& in) { return in.count(id) ? std::optional(in.at(id)) : std::nullopt; };
            if (found(inFile) != found(run.confirmed) && found(inFile) != found(after)) {
                return {Found::LostConfirmedChange,
                        "a confirmed change is missing:" + Differences(run.confirmed, inFile)};
            }
        }
    }
    return {Found::OtherFault, std::string("the file holds neither the confirmed records nor those with the ") +
                                   NameOf(Script()[*run.cutStep].kind) +
                                   " under way:" + Differences(run.confirmed, inFile)};
}

struct Counts {
    long events = 0;
    long cutPoints = 0;
    std::map<std::string, long> cutsIn;
    long confirmedChecked = 0;
    long cutFoundOld = 0;
    long cutFoundNew = 0;
    long cutsDuringRecovery = 0;
    long lostOneByOne = 0;
    CutFigures figures;
    // The cut points whose file failed a check, and the first of them.
    long lostConfirmed = 0;
    long otherFaults = 0;
    std::string firstFault;
};

// A cut before each disk event of a whole run and one after the last change, each drawn several
// times, the file then read as the program's next start reads it. Stops at the first fault when
// asked to.
Counts CutEverywhere(const Setting& setting, bool stopAtFault) {
    FaultVfs& vfs = FaultVfs::Install();
    ForcedPragmas forced(setting);
    TempFolder folder(ModelledDiskFolder());
    const auto file = folder / "password.mdb";
    WriteUserFile(file, StartingUsers());
    const std::string startingBytes = FileBytes(file);

    Counts counts;
    const RunResult whole = RunScript(file, startingBytes, 0);
    vfs.StopRecording();
    counts.events = whole.events;
    if (::testing::Test::HasFailure()) {
        return counts;
    }
    constexpr int kDrawsPerEvent = 9;
    constexpr CutMode kModes[] = {CutMode::InOrder, CutMode::Drop, CutMode::Reorder, CutMode::Tear, CutMode::Sectors};

    for (long event = 1; event <= whole.events + 1; ++event) {
        // After the random draws, one cut point for each change no sync covered, the disk
        // having carried out every other one; and before a sync, one for each sector that the
        // sync was to write, as if the power went during it.
        long lostChanges = 0;
        long lostSectors = 0;
        for (long draw = 0; draw < kDrawsPerEvent + lostChanges + lostSectors; ++draw) {
            const long lost = draw - kDrawsPerEvent;
            const auto unit = lost < lostChanges ? FaultVfs::Unit::Change : FaultVfs::Unit::Sector;
            const long lostUnit = lost < lostChanges ? lost : lost - lostChanges;
            const std::string where =
                "cut before disk event " + std::to_string(event) +
                (lost < 0 ? ", draw " + std::to_string(draw)
                          : std::string(", all landed but unsynced ") +
                                (unit == FaultVfs::Unit::Change ? "change " : "sector ") + std::to_string(lostUnit));
            std::mt19937 random(static_cast<unsigned>(event * 100 + draw));
            const CutMode mode = kModes[static_cast<size_t>(event + draw) % std::size(kModes)];
            const RunResult run = RunScript(file, startingBytes, event);
            if (::testing::Test::HasFailure()) {
                ADD_FAILURE() << where;
                return counts;
            }
            if (draw == 0) {
                lostChanges = vfs.Unsynced(FaultVfs::Unit::Change);
                lostSectors =
                    vfs.PowerIsOff() && vfs.CutCall() == VfsCall::Sync ? vfs.Unsynced(FaultVfs::Unit::Sector) : 0;
            }
            if (lost < 0) {
                vfs.RestoreAfterCut(mode, random, counts.figures);
            } else {
                vfs.RestoreAllButOne(unit, lostUnit, counts.figures);
                ++counts.lostOneByOne;
            }
            ++counts.cutPoints;
            ++counts.cutsIn[run.cutStep ? NameOf(Script()[*run.cutStep].kind) : "after the last change"];

            // Every other drawn cut that leaves a journal behind strikes again while the
            // program's next start rolls it back.
            if (lost < 0 && draw % 2 == 1 && std::filesystem::exists(file.string() + "-journal")) {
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
            const Verdict verdict = Judge(state, run);
            counts.confirmedChecked += run.confirmedChanges;
            if (verdict.found == Found::Held) {
                if (run.cutStep) {
                    std::vector<Text> duplicates;
                    UsersOf(state.users, duplicates) == run.confirmed ? ++counts.cutFoundOld : ++counts.cutFoundNew;
                }
                continue;
            }
            verdict.found == Found::LostConfirmedChange ? ++counts.lostConfirmed : ++counts.otherFaults;
            if (counts.firstFault.empty()) {
                counts.firstFault = where + ": " + verdict.why;
            }
            if (stopAtFault) {
                return counts;
            }
        }
    }
    return counts;
}

TEST(PowerCut, EveryConfirmedChangeSurvivesAndTheChangeUnderWayIsWholeOrAbsent) {
    const Counts counts = CutEverywhere(Setting{"the store's own", {}}, true);
    ASSERT_FALSE(HasFailure());
    ASSERT_GT(counts.events, 50);
    ASSERT_EQ(counts.firstFault, "");
    std::string places;
    for (const auto& [place, number] : counts.cutsIn) {
        places += (places.empty() ? "" : ", ") + std::to_string(number) + " " + place;
    }
    std::printf("power cut test: %ld cut points over %ld disk events (%s); %ld unsynced writes dropped, %ld cuts "
                "with writes reordered, %ld writes torn inside a sector, %ld sectors left older than their last "
                "write, %ld file creations or deletions undone; %ld cuts with all but one change or sector landed; "
                "%ld cuts again during recovery; %ld confirmed changes checked; a change under way left the old "
                "records %ld times, the new ones %ld times\n",
                counts.cutPoints, counts.events, places.c_str(), counts.figures.droppedWrites,
                counts.figures.reorderedCuts, counts.figures.tornWrites, counts.figures.staleSectors,
                counts.figures.lostDirectoryChanges, counts.lostOneByOne, counts.cutsDuringRecovery,
                counts.confirmedChecked, counts.cutFoundOld, counts.cutFoundNew);
}

// The simulation's own strength: under each setting weaker than the store's, the same cuts must
// find confirmed changes lost, or the run above would prove nothing about the store's.
class WeakerSetting : public ::testing::TestWithParam<Setting> {};

TEST_P(WeakerSetting, LosesConfirmedChangesAtTenCutPointsOrMore) {
    const Setting& setting = GetParam();
    {
        ForcedPragmas forced(setting);
        TempFolder folder;
        WriteUserFile(folder / "password.mdb", StartingUsers());
        auto database = OpenDatabase(folder / "password.mdb");
        ASSERT_TRUE(database.ok());
        for (const auto& [name, value] : setting.pragmas) {
            const std::string sql = "PRAGMA " + name;
            auto statement = database.value()->Prepare(sql.c_str());
            ASSERT_TRUE(statement.ok());
            ASSERT_EQ(sqlite3_step(statement.value().get()), SQLITE_ROW);
            const auto* held = reinterpret_cast<const char*>(sqlite3_column_text(statement.value().get(), 0));
            ASSERT_EQ(sqlite3_stricmp(held, value.c_str()), 0) << name << " is " << held << ", not " << value;
        }
    }
    const Counts counts = CutEverywhere(setting, false);
    ASSERT_FALSE(HasFailure());
    EXPECT_GE(counts.lostConfirmed, 10) << "the first fault found: " << counts.firstFault;
    std::printf("power cut self-check, %s: %ld of %ld cut points over %ld disk events lost a confirmed change, "
                "%ld more left another fault; the first: %s\n",
                setting.name, counts.lostConfirmed, counts.cutPoints, counts.events, counts.otherFaults,
                counts.firstFault.c_str());
}

// synchronous reads back as a number: NORMAL is 1, FULL 2.
INSTANTIATE_TEST_SUITE_P(Settings, WeakerSetting,
                         ::testing::Values(Setting{"SynchronousNormal", {{"synchronous", "1"}}},
                                           Setting{"SynchronousFull", {{"synchronous", "2"}}},
                                           Setting{"PersistentJournalSynchronousNormal",
                                                   {{"journal_mode", "persist"}, {"synchronous", "1"}}},
                                           Setting{"JournalInMemory", {{"journal_mode", "memory"}}},
                                           Setting{"NoJournal", {{"journal_mode", "off"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tallowick::testing
