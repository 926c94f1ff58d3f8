// Power cuts during tallowick-admin rekey, run in this process: the user file under the fault
// VFS, and the settings files that rekey writes outside SQLite (its copy of the settings, the
// pending settings, the renames and the folder's syncs) on a modelled disk of their own whose
// operations are disk events among the VFS's. A cut before any of them, with what the disk may
// keep of the changes no sync covered, leaves a pair that reads: the settings' phrase fits
// every record and the key check, or the pending settings wait beside them and rekey finishes.
#include "FaultVfs.h"
#include "FileState.h"
#include "support/QuietCommand.h"
#include "records/CryptText.h"
#include "store/RecordSet.h"
#include "store/SqliteStore.h"
#include "support/TempFolder.h"
#include "support/UserFileFixture.h"
#include "tools/Commands.h"
#include "tools/ExitCode.h"
#include "tools/PendingRekey.h"
#include "tools/SettingsFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace tallowick::testing {
namespace {

// The settings files on a modelled disk: a file's content reaches the disk at its sync, an
// entry (a creation, a rename, a removal) at its folder's sync; of the entry changes after the
// last one, the disk keeps those up to some point, in order, as a journalling file system does.
class ModelledSettingsFiles final : public admin::SettingsFiles {
public:
    explicit ModelledSettingsFiles(FaultVfs& vfs) : vfs_(vfs) {}

    // The disk holds what these files hold now.
    void Start(const std::vector<std::filesystem::path>& files) {
        disk_.clear();
        log_.clear();
        for (const auto& file : files) {
            std::shared_ptr<Inode> inode;
            if (std::filesystem::exists(file)) {
                inode = std::make_shared<Inode>(Inode{FileBytes(file), true});
            }
            disk_[file] = inode;
        }
        live_ = disk_;
    }

    bool WriteDurably(const std::filesystem::path& file, const std::string& content,
                      const admin::SettingsOwnership& ownership, std::string& error) override {
        if (!vfs_.OtherDiskEvent()) {
            return PowerOff(error);
        }
        if (!admin::SystemSettingsFiles().WriteDurably(file, content, ownership, error)) {
            return false;
        }
        auto inode = std::make_shared<Inode>(Inode{content, false});
        Change(file, inode);
        // Written, not yet synced.
        if (!vfs_.OtherDiskEvent()) {
            return PowerOff(error);
        }
        inode->synced = true;
        return true;
    }
    bool Rename(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error) override {
        if (!vfs_.OtherDiskEvent()) {
            return PowerOff(error);
        }
        if (!admin::SystemSettingsFiles().Rename(from, to, error)) {
            return false;
        }
        const auto inode = live_[from];
        Change(to, inode);
        Change(from, nullptr);
        return true;
    }
    bool SyncFolder(const std::filesystem::path& folder, std::string& error) override {
        if (!vfs_.OtherDiskEvent()) {
            return PowerOff(error);
        }
        (void)folder;
        disk_ = live_;
        log_.clear();
        return true;
    }
    void Remove(const std::filesystem::path& file) override {
        if (vfs_.OtherDiskEvent()) {
            admin::SystemSettingsFiles().Remove(file);
            Change(file, nullptr);
        }
    }

    std::size_t UnsyncedChanges() const { return log_.size(); }
    std::size_t UnsyncedFiles() const {
        std::size_t unsynced = 0;
        for (const auto& [file, inode] : live_) {
            unsynced += inode && !inode->synced;
        }
        return unsynced;
    }

    // The real files as the disk may hold them after the cut: the entries of the last folder
    // sync and the first `landed` changes since; a file never synced holds none, half or all
    // of what was written (kept = 0, 1, 2).
    void Restore(std::size_t landed, int kept) {
        auto entries = disk_;
        for (std::size_t n = 0; n < landed && n < log_.size(); ++n) {
            entries[log_[n].first] = log_[n].second;
        }
        for (const auto& [file, inode] : entries) {
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
            if (inode) {
                const std::string& content = inode->content;
                std::ofstream(file, std::ios::binary)
                    << (inode->synced ? content : content.substr(0, content.size() * kept / 2));
            }
        }
    }

private:
    struct Inode {
        std::string content;
        bool synced = false;
    };
    static bool PowerOff(std::string& error) {
        error = "the power is off";
        return false;
    }
    void Change(const std::filesystem::path& file, std::shared_ptr<Inode> inode) {
        live_[file] = inode;
        log_.emplace_back(file, std::move(inode));
    }

    FaultVfs& vfs_;
    std::map<std::filesystem::path, std::shared_ptr<Inode>> disk_;
    std::map<std::filesystem::path, std::shared_ptr<Inode>> live_;
    std::vector<std::pair<std::filesystem::path, std::shared_ptr<Inode>>> log_;
};

std::vector<FixtureUser> Users() {
    std::vector<FixtureUser> users;
    for (int n = 0; n < 12; ++n) {
        users.push_back({"U" + std::to_string(n), "NAME " + std::to_string(n),
                         "PASSWORD" + std::to_string(n) + "|2|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM"});
    }
    return users;
}

// rekey in this process, the phrase twice on standard input and its output dropped.
int RunRekeyCommand(const std::filesystem::path& file, const std::string& input, admin::SettingsFiles& files) {
    admin::Arguments arguments;
    arguments.file = file;
    return testing::RunQuietlyWithInput(input, [&]() -> int { return admin::RunRekey(arguments, files); });
}

// Whether every record deciphers with the phrase into its PasswordText, and the key check
// (when the file keeps one) lets a program with that phrase write.
bool PairReads(const std::filesystem::path& file, const Text& phrase) {
    const auto users = ReadUserFile(file, phrase);
    const auto expected = Users();
    if (users.size() != expected.size()) {
        return false;
    }
    for (std::size_t i = 0; i < users.size(); ++i) {
        if (Row(users[i]) != Row(expected[i])) {
            return false;
        }
    }
    auto database = OpenDatabase(file);
    auto records =
        database ? CreateDynaset(database.value(), "Passwords") : Outcome<std::unique_ptr<RecordSet>>(database.error());
    if (!records) {
        return false;
    }
    const auto fits = records.value()->KeyCheckFits(phrase);
    return fits && (!fits.value() || *fits.value());
}

TEST(PowerCut, ARekeyCutAtAnyPointLeavesAPairThatReads) {
    FaultVfs& vfs = FaultVfs::Install();
    TempFolder folder(ModelledDiskFolder());
    const auto file = folder / "password.mdb";
    const auto settings = folder / "tallowick.ini";
    const auto pending = folder / "tallowick.ini.rekey";
    const std::string startingSettings = "[Tallowick]\nKeyPhrase=Old Phrase\nSupportPhone=555-0142\n";
    WriteUserFile(file, Users(), "Old Phrase");
    const std::string startingBytes = FileBytes(file);
    ModelledSettingsFiles files(vfs);
    const auto run = [&](long cutBefore) {
        PutFile(file, startingBytes);
        std::ofstream(settings, std::ios::binary | std::ios::trunc) << startingSettings;
        std::filesystem::remove(pending);
        files.Start({settings, pending});
        vfs.StartRecording();
        vfs.CutPowerBefore(cutBefore);
        const int exitCode = RunRekeyCommand(file, "New Phrase\nNew Phrase\n", files);
        const long events = vfs.Events();
        vfs.CutPowerNow();
        return std::pair<int, long>(exitCode, events);
    };

    const auto [wholeExit, wholeEvents] = run(0);
    vfs.StopRecording();
    ASSERT_EQ(wholeExit, admin::kDone);
    ASSERT_TRUE(PairReads(file, "New Phrase"));
    // The settings' own events: the copy (written, synced, renamed, folder synced), the pending
    // settings (written, synced, folder synced), their rename and the last folder sync.
    ASSERT_GT(wholeEvents, 9);

    constexpr CutMode kModes[] = {CutMode::InOrder, CutMode::Drop, CutMode::Reorder, CutMode::Tear};
    constexpr int kDrawsPerEvent = 6;
    long cutPoints = 0, inOldPhrase = 0, inNewPhrase = 0, finishedLater = 0, settingsStates = 0;
    CutFigures figures;
    for (long event = 1; event <= wholeEvents + 1; ++event) {
        for (int draw = 0; draw < kDrawsPerEvent; ++draw) {
            const std::string where =
                "cut before disk event " + std::to_string(event) + ", draw " + std::to_string(draw);
            std::mt19937 random(static_cast<unsigned>(event * 100 + draw));
            const auto [exitCode, events] = run(event);
            (void)events;
            // Every prefix of the settings' unsynced changes, and each amount of an unsynced file.
            const std::size_t landed = static_cast<std::size_t>(draw) % (files.UnsyncedChanges() + 1);
            const int kept = draw % 3;
            settingsStates += files.UnsyncedChanges() > 0 || files.UnsyncedFiles() > 0;
            vfs.RestoreAfterCut(kModes[static_cast<std::size_t>(event + draw) % std::size(kModes)], random, figures);
            files.Restore(landed, kept);
            ++cutPoints;
            ASSERT_TRUE(exitCode != admin::kDone || event > wholeEvents) << where << ": confirmed under a cut";

            vfs.StartRecording();
            const FileState state = ReadFileState(file);
            vfs.StopRecording();
            ASSERT_EQ(state.openError, "") << where;
            ASSERT_EQ(state.integrity, "ok") << where;
            const auto read = LoadSettings(settings);
            ASSERT_TRUE(read.ok()) << where << ": " << read.error().description;
            const Text phrase = read.value().KeyPhrase;
            ASSERT_EQ(read.value().SupportPhone, "555-0142") << where;
            if (PairReads(file, phrase)) {
                phrase == "Old Phrase" ? ++inOldPhrase : ++inNewPhrase;
                continue;
            }
            // Committed, not yet renamed: the pending settings must say so, and rekey finish it.
            ASSERT_EQ(phrase, "Old Phrase") << where;
            const auto waiting = admin::ReadPendingRekey(pending);
            ASSERT_TRUE(waiting.has_value()) << where << ": the file is in neither phrase";
            ASSERT_EQ(waiting->settings.KeyPhrase, "New Phrase") << where;
            ASSERT_EQ(RunRekeyCommand(file, "", admin::SystemSettingsFiles()), admin::kDone) << where;
            const auto finished = LoadSettings(settings);
            ASSERT_TRUE(finished.ok()) << where;
            ASSERT_TRUE(PairReads(file, finished.value().KeyPhrase)) << where;
            ASSERT_EQ(finished.value().KeyPhrase, "New Phrase") << where;
            ++finishedLater;
        }
    }
    std::printf("rekey power cut test: %ld cut points over %ld disk events (the settings' among them), %ld with "
                "settings changes no sync covered; the pair left in the old phrase %ld times, in the new one %ld "
                "times, finished by rekey afterwards %ld times; %ld unsynced writes of the user file dropped, %ld "
                "torn\n",
                cutPoints, wholeEvents, settingsStates, inOldPhrase, inNewPhrase, finishedLater, figures.droppedWrites,
                figures.tornWrites);
}

} // namespace
} // namespace tallowick::testing
