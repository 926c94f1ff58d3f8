// What the store and start-up tests share: the sqlite3 shell run on a test's file, another
// process holding a lock on it, raw reads of the file, and the kinds of unusable user file.
#pragma once

#include "store/RecordSet.h"
#include "store/SqliteStore.h"
#include "support/ChildProcess.h"
#include "support/RecordSteps.h"
#include "support/SqliteShell.h"

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace tallowick::testing {

// The record set over Passwords as Main opens it; null (and a test failure) when it cannot.
std::unique_ptr<RecordSet> OpenRecordSet(const std::filesystem::path& file);

// A sqlite3 shell in another process that has run these statements (say "BEGIN EXCLUSIVE") on
// the file and holds their lock until this object goes; Locked() is false when they failed.
class LockHolder {
public:
    LockHolder(const std::filesystem::path& file, const std::string& statements);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool Locked() const { return locked_; }

private:
    ChildProcess shell_;
    bool locked_ = false;
};

// A user file the program cannot use, and what the store says about it.
struct UnusableFileKind {
    const char* name;
    void (*make)(const std::filesystem::path& file);
    // The primary SQLite result code of the failure.
    int resultCode;
    // Whether OpenDatabase already refuses it (else CreateDynaset does).
    bool openFails;
    // Root reads every file, so a file made unreadable by its mode is readable to it.
    bool needsUnprivilegedUser;
};

void PrintTo(const UnusableFileKind& kind, std::ostream* out);

const std::vector<UnusableFileKind>& UnusableFileKinds();

// Names, kinds and bytes of everything in the folder, for "nothing was created or changed".
std::vector<std::string> FolderSnapshot(const std::filesystem::path& folder);

} // namespace tallowick::testing
