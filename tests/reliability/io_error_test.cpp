// A failed VFS call at every step of an add, an edit and a delete: each read, write, sync,
// lock and the other calls the store makes fails in turn, once, with the result the default
// VFS gives for it. The procedure shows its box with SQLite's number (or, where SQLite got over
// the failure, its success box), the program goes on, the next change works, and the file
// holds the old record or the new one.
#include "FaultVfs.h"
#include "FileState.h"

#include "records/UserRecords.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

namespace tallowick::testing {
namespace {

const std::vector<FixtureUser>& StartingUsers() {
    static const std::vector<FixtureUser> users{
        {"ADMIN", "THE ADMIN", ValidPasswordText("SECRET1", "5")},
        {"CLERK", "THE CLERK", ValidPasswordText("START2", "2")},
        {"GUEST", "THE GUEST", ValidPasswordText("START3", "1")},
    };
    return users;
}

const ShownBox kUpdateOK{"Updates were successfull.", vbInformation, "Update OK"};
const ShownBox kDeleteOK{"Delete was successfull.", vbInformation, "Delete OK"};

struct Operation {
    const char* name;
    std::function<void(AccessModule&)> run;
    ShownBox success;
    const char* errorPrefix;
    // The file's users once it succeeded.
    std::vector<FixtureUser> after;
};

std::vector<FixtureUser> Without(const Text& id) {
    std::vector<FixtureUser> users;
    for (const auto& user : StartingUsers()) {
        if (user.id != id) {
            users.push_back(user);
        }
    }
    return users;
}

const std::vector<Operation>& Operations() {
    static const FixtureUser added{"NEWUSER", "THE NEW USER", ValidPasswordText("ADDED1", "2")};
    static const FixtureUser edited{"CLERK", "THE CLERK RENAMED", ValidPasswordText("EDITED2", "3")};
    static const std::vector<Operation> operations = [] {
        std::vector<FixtureUser> withAdded = StartingUsers();
        withAdded.push_back(added);
        std::vector<FixtureUser> withEdited = StartingUsers();
        withEdited[1] = edited;
        const auto write = [](const FixtureUser& user, bool isNew) {
            return [user, isNew](AccessModule& module) {
                Text record = user.passwordText;
                WriteUser(module, isNew, user.id, user.name, record);
            };
        };
        return std::vector<Operation>{
            {"add", write(added, true), kUpdateOK, "Write Error Occurred. ", withAdded},
            {"edit", write(edited, false), kUpdateOK, "Write Error Occurred. ", withEdited},
            {"delete", [](AccessModule& module) { DeleteUser(module, "GUEST"); }, kDeleteOK, "Delete Error Occurred. ",
             Without("GUEST")},
        };
    }();
    return operations;
}

// The calls that can fail and what the default VFS returns when they do.
struct Failure {
    VfsCall call;
    int resultCode;
    const char* what;
};
const Failure kFailures[] = {
    {VfsCall::Read, SQLITE_IOERR_READ, "read: I/O error"},
    {VfsCall::Write, SQLITE_IOERR_WRITE, "write: I/O error"},
    {VfsCall::Sync, SQLITE_IOERR_FSYNC, "sync: I/O error"},
    {VfsCall::Lock, SQLITE_BUSY, "lock: held by another process"},
    {VfsCall::Lock, SQLITE_IOERR_LOCK, "lock: I/O error"},
    {VfsCall::Unlock, SQLITE_IOERR_UNLOCK, "unlock: I/O error"},
    {VfsCall::CheckReservedLock, SQLITE_IOERR_CHECKRESERVEDLOCK, "reserved-lock check: I/O error"},
    {VfsCall::Open, SQLITE_CANTOPEN, "open: cannot open"},
    {VfsCall::Delete, SQLITE_IOERR_DELETE, "delete: I/O error"},
    {VfsCall::Access, SQLITE_IOERR_ACCESS, "access: I/O error"},
    {VfsCall::Truncate, SQLITE_IOERR_TRUNCATE, "truncate: I/O error"},
    {VfsCall::FileSize, SQLITE_IOERR_FSTAT, "file size: I/O error"},
};

// The number in the title of a critical box " Error No. n", or nothing for another box.
std::optional<long> ErrorNumber(const ShownBox& box, const char* prefix) {
    const Text title = " Error No. ";
    if (box.style != vbCritical || box.title.rfind(title, 0) != 0 || box.prompt.rfind(prefix, 0) != 0) {
        return std::nullopt;
    }
    char* end = nullptr;
    const long number = std::strtol(box.title.c_str() + title.size(), &end, 10);
    if (end == box.title.c_str() + title.size() || *end != '\0') {
        return std::nullopt;
    }
    return number;
}

std::map<Text, Text> ByIDOf(const std::vector<FixtureUser>& users) {
    std::map<Text, Text> map;
    for (const auto& user : users) {
        map[user.id] = user.name + "|" + user.passwordText;
    }
    return map;
}

TEST(IoErrors, EveryFailedCallOfAChangeShowsItsBoxAndLeavesTheOldRecordOrTheNew) {
    FaultVfs& vfs = FaultVfs::Install();
    TempFolder folder;
    const auto file = folder / "password.mdb";
    WriteUserFile(file, StartingUsers());
    const std::string startingBytes = FileBytes(file);
    // The next change after the failure, on a record none of the operations touches.
    const FixtureUser next{"ADMIN", "THE ADMIN AGAIN", ValidPasswordText("NEXT9", "5")};

    long cases = 0;
    long successBoxes = 0;
    long errorLeftOld = 0;
    long errorLeftNew = 0;
    // The numbers each failure gave, 0 for the success box.
    std::map<std::string, std::map<long, long>> numbers;
    std::string callsShown;
    for (const Operation& operation : Operations()) {
        // A run without a failure counts the calls of each kind the operation makes.
        PutFile(file, startingBytes);
        ScriptedWindowing counting;
        auto module = OpenModule(file, counting);
        ASSERT_TRUE(module);
        vfs.ResetCounts();
        operation.run(*module);
        ASSERT_EQ(counting.boxes, std::vector<ShownBox>{operation.success}) << operation.name;
        std::array<long, kVfsCallKinds> calls{};
        std::string made;
        for (size_t kind = 0; kind < kVfsCallKinds; ++kind) {
            calls[kind] = vfs.Count(static_cast<VfsCall>(kind));
            if (calls[kind] != 0) {
                made +=
                    (made.empty() ? "" : ", ") + std::to_string(calls[kind]) + " " + NameOf(static_cast<VfsCall>(kind));
            }
        }
        callsShown += std::string(" the ") + operation.name + " " + made + ";";
        module.reset();

        for (const Failure& failure : kFailures) {
            for (long nth = 1; nth <= calls[static_cast<size_t>(failure.call)]; ++nth) {
                const std::string where =
                    std::string(operation.name) + ", " + failure.what + " at call " + std::to_string(nth);
                PutFile(file, startingBytes);
                ScriptedWindowing windowing;
                module = OpenModule(file, windowing);
                ASSERT_TRUE(module) << where;
                vfs.ResetCounts();
                vfs.FailCall(failure.call, nth, failure.resultCode);
                operation.run(*module);
                vfs.ClearFailure();
                ASSERT_TRUE(vfs.FailureFired()) << where << ": the operation made fewer calls than without a failure";
                ++cases;

                ASSERT_EQ(windowing.boxes.size(), 1u) << where;
                ASSERT_FALSE(windowing.ended) << where;
                const ShownBox box = windowing.boxes.front();
                const bool succeeded = box == operation.success;
                if (!succeeded) {
                    const auto number = ErrorNumber(box, operation.errorPrefix);
                    // The number is the failed call's own, so the box names the real cause.
                    ASSERT_TRUE(number && *number == failure.resultCode)
                        << where << ": box " << box.style << " \"" << box.title << "\": " << box.prompt;
                    ++numbers[failure.what][*number];
                } else {
                    ++numbers[failure.what][0];
                    ++successBoxes;
                }

                // The program goes on: the next change works on the same module.
                windowing.Clear();
                Text record = next.passwordText;
                WriteUser(*module, false, next.id, next.name, record);
                ASSERT_EQ(windowing.boxes, std::vector<ShownBox>{kUpdateOK}) << where << ", then the next change";
                module.reset();

                const FileState state = ReadFileState(file);
                ASSERT_EQ(state.openError, "") << where;
                ASSERT_EQ(state.integrity, "ok") << where;
                ASSERT_EQ(state.counter, static_cast<long>(state.users.size())) << where;
                auto inFile = ByIDOf(state.users);
                ASSERT_EQ(inFile.size(), state.users.size()) << where << ": an ID is stored twice";
                auto old = ByIDOf(StartingUsers());
                auto changed = ByIDOf(operation.after);
                old[next.id] = changed[next.id] = next.name + "|" + next.passwordText;
                if (succeeded) {
                    ASSERT_EQ(inFile, changed) << where << ": the change was confirmed";
                } else {
                    ASSERT_TRUE(inFile == old || inFile == changed)
                        << where << ": the file holds neither the old record nor the new one";
                    inFile == old ? ++errorLeftOld : ++errorLeftNew;
                }
            }
        }
    }
    std::printf("I/O error test: calls made by%s %ld failed calls; %ld success boxes where SQLite got over the "
                "failure, %ld error boxes (the file then held the old record %ld times, the new one %ld times)\n",
                callsShown.c_str(), cases, successBoxes, errorLeftOld + errorLeftNew, errorLeftOld, errorLeftNew);
    for (const auto& [what, counts] : numbers) {
        std::string shown;
        for (const auto& [number, count] : counts) {
            shown += std::string(shown.empty() ? "" : ", ") + (number == 0 ? "success" : std::to_string(number)) + " " +
                     std::to_string(count) + "x";
        }
        std::printf("I/O error test: %s: %s\n", what.c_str(), shown.c_str());
    }
}

} // namespace
} // namespace tallowick::testing
