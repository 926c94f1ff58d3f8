// The keeper's figures: a login and the List Users dialog through a running keeper, each
// against the same on the module's own record set over the same file, and the keeper's start
// (from the spawn to its first word, which says it has opened the users). The keeper is a copy
// of the build's, started from a folder of its own that holds a copy of the generated file as
// its user file, so it opens that file as the installed one opens the package's.
#include "bench/BenchSupport.h"
#include "bench/FormListBench.h"
#include "keeper/KeeperClient.h"
#include "keeper/LoginWait.h"
#include "records/UserRecordAccess.h"
#include "records/UserRecords.h"
#include "ui/frmListUsers.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace {

using namespace tallowick;
using Clock = std::chrono::steady_clock;

// The keeper's folder: the keeper, the user file, and the wait file the keeper makes there;
// and the password of the file's administrator.
struct KeeperFolder {
    std::filesystem::path folder;
    Text adminPassword;
    std::filesystem::path userFile() const { return folder / kUserFileName; }
};

// The generator draws the administrator's password at random; the benchmark reads it from the
// file on the own record set, where the login's lookup leaves it in the current-user state.
Text AdministratorPassword(const std::filesystem::path& userFile) {
    bench::OpenedModule opened(userFile);
    bench::LogIn(opened, bench::kAdminID);
    return opened.module.CurrentPassword;
}

KeeperFolder MakeKeeperFolder(const std::filesystem::path& source, const std::filesystem::path& work,
                              const std::filesystem::path& keeper) {
    std::filesystem::create_directories(work);
    for (const char* stale : {"password.mdb", "password.mdb-journal", keeper::kLoginWaitFileName}) {
        std::filesystem::remove(work / stale);
    }
    std::filesystem::copy_file(source, work / kUserFileName);
    std::filesystem::copy_file(keeper, work / keeper::kKeeperFileName,
                               std::filesystem::copy_options::overwrite_existing);
    return {work, AdministratorPassword(work / kUserFileName)};
}

// Started as the program starts it, on this (the main) thread, which lives as long as it.
std::shared_ptr<keeper::KeeperConnection> StartKeeper(benchmark::State& state, const KeeperFolder& folder) {
    auto started = keeper::KeeperConnection::Start(folder.folder);
    if (!started) {
        state.SkipWithError(("the keeper did not start: " + started.error().description).c_str());
        return nullptr;
    }
    if (started.value()->opened().state != keeper::OpenedState::Open) {
        state.SkipWithError(
            ("the keeper could not open the users: " + started.value()->opened().error.description).c_str());
        return nullptr;
    }
    return started.value();
}

// The login's lookup of the bench administrator with its right password, as the login dialog
// asks it; true when it was found and the password came back for the dialog's comparison.
bool LogInAsAdministrator(UserRecordAccess& records, const KeeperFolder& folder, CurrentUserState& state) {
    state.CurrentUserID = bench::kAdminID;
    const ReadAnswer answer = records.ReadForLogin(state, folder.adminPassword);
    return answer.found() && state.CurrentPassword == folder.adminPassword;
}

const char* const kWrongPassword = "the bench administrator did not log in with its password";

void LoginThroughKeeper(benchmark::State& state, const KeeperFolder& folder) {
    const auto keeper = StartKeeper(state, folder);
    if (!keeper) {
        return;
    }
    CurrentUserState current;
    bool allIn = true;
    for (auto _ : state) {
        allIn &= LogInAsAdministrator(*keeper, folder, current);
    }
    if (!allIn) {
        state.SkipWithError(kWrongPassword);
    }
}

void LoginOnOwnRecords(benchmark::State& state, const KeeperFolder& folder) {
    bench::OpenedModule opened(folder.userFile());
    OwnRecordAccess own(*opened.module.UserRecords, opened.module.settings.KeyPhrase);
    CurrentUserState current;
    bool allIn = true;
    for (auto _ : state) {
        allIn &= LogInAsAdministrator(own, folder, current);
    }
    if (!allIn) {
        state.SkipWithError(kWrongPassword);
    }
}

// From the spawn until the keeper's note that it opened the users; its end is not counted.
void KeeperStart(benchmark::State& state, const KeeperFolder& folder) {
    for (auto _ : state) {
        const auto started = Clock::now();
        auto spawned = keeper::KeeperConnection::Spawn(folder.folder);
        if (!spawned || !spawned.value()->ReadOpened() ||
            spawned.value()->opened().state != keeper::OpenedState::Open) {
            state.SkipWithError("the keeper did not start or could not open the users");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    }
}

// What the program does itself without a keeper: the file and the record set opened.
void OwnOpening(benchmark::State& state, const KeeperFolder& folder) {
    for (auto _ : state) {
        const auto started = Clock::now();
        bench::OpenedModule opened(folder.userFile());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    }
}

// Every line of a walk, ID and name, in the order they came.
std::vector<Text> WalkLines(UserRecordAccess& records) {
    std::vector<Text> lines;
    const auto failed = records.ListUsers(
        [](long) {}, [&](const Text& userID, const Text& userName) { lines.push_back(userID + '\n' + userName); });
    if (failed) {
        lines.push_back("failed: " + failed->description);
    }
    return lines;
}

// UiBench's List Users figure with the module going through the keeper: logged in for real,
// since the keeper lists nothing before a login, and with no record set of its own. The
// keeper's walk is first checked to give the lines of the own record set, so that both
// figures show the same list.
void ListThroughKeeper(benchmark::State& state, const KeeperFolder& folder) {
    const auto keeper = StartKeeper(state, folder);
    if (!keeper) {
        return;
    }
    {
        CurrentUserState current;
        bench::OpenedModule opened(folder.userFile());
        OwnRecordAccess own(*opened.module.UserRecords, opened.module.settings.KeyPhrase);
        if (!LogInAsAdministrator(*keeper, folder, current) || WalkLines(*keeper) != WalkLines(own)) {
            state.SkipWithError("the keeper's list differs from the own record set's");
            return;
        }
    }
    bench::QuietWindowing windowing;
    AccessModule module(windowing, Settings{}, folder.folder);
    module.RecordKeeper = keeper;
    module.CurrentUserID = bench::kAdminID;
    Text unused;
    if (!ReadUser(module, true, unused, folder.adminPassword) || module.CurrentPassword != folder.adminPassword ||
        windowing.boxes != 0) {
        state.SkipWithError(kWrongPassword);
        return;
    }
    bench::TimeFormList<frmListUsers>(state, module, windowing);
}

void ListOnOwnRecords(benchmark::State& state, const KeeperFolder& folder) {
    bench::OpenedModule opened(folder.userFile());
    bench::LogIn(opened, bench::kAdminID);
    bench::TimeFormList<frmListUsers>(state, opened.module, opened.windowing);
}

std::filesystem::path KeeperBesideThisProgram() {
    std::error_code failed;
    return std::filesystem::read_symlink("/proc/self/exe", failed).parent_path() / keeper::kKeeperFileName;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    const std::filesystem::path files = bench::Argument(argc, argv, "files", "userfiles");
    const long size = std::stol(bench::Argument(argc, argv, "size", "100000"));
    const std::filesystem::path work = bench::Argument(argc, argv, "work", "keeper-work");
    const std::filesystem::path keeperProgram = bench::Argument(argc, argv, "keeper", KeeperBesideThisProgram());
    KeeperFolder folder;
    try {
        folder = MakeKeeperFolder(bench::UserFileFor(files, size), work, keeperProgram);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "cannot make the keeper's folder: %s\n", error.what());
        return 1;
    }
    const std::string suffix = std::string("/") + std::to_string(size);
    const auto add = [&](const std::string& name, auto run) {
        return benchmark::RegisterBenchmark((name + suffix).c_str(), run, folder);
    };
    add("keeper_login/keeper", LoginThroughKeeper)->Unit(benchmark::kMicrosecond);
    add("keeper_login/own", LoginOnOwnRecords)->Unit(benchmark::kMicrosecond);
    add("keeper_start/keeper", KeeperStart)->UseManualTime()->Unit(benchmark::kMillisecond);
    add("keeper_start/own", OwnOpening)->UseManualTime()->Unit(benchmark::kMillisecond);
    add("keeper_listusers/keeper", ListThroughKeeper)->UseManualTime()->Unit(benchmark::kMillisecond);
    add("keeper_listusers/own", ListOnOwnRecords)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
