// Opening the user file: every kind of unusable file fails with an error value and is left
// as it was, a missing file is never created, and a good file opens in rollback mode.
#include "StoreTestKit.h"
#include "support/TempFolder.h"
#include "support/Unprivileged.h"

#include "store/RecordSet.h"
#include "store/SqliteStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>


namespace tallowick::testing {
namespace {

class UnusableFile : public ::testing::TestWithParam<UnusableFileKind> {};

TEST_P(UnusableFile, FailsTheOpenAndStaysAsItWas) {
    const auto& kind = GetParam();
    // Root reads a file whatever its mode.
    if (kind.needsUnprivilegedUser && RerunAsUnprivilegedUser()) {
        return;
    }
    TempFolder folder;
    const auto file = folder / "password.mdb";
    kind.make(file);
    const auto before = FolderSnapshot(folder.path());

    auto database = OpenDatabase(file);
    ASSERT_EQ(database.ok(), !kind.openFails) << (database ? "" : database.error().description);
    Error error;
    if (database) {
        auto records = CreateDynaset(database.value(), "Passwords");
        ASSERT_FALSE(records.ok());
        error = records.error();
    } else {
        error = database.error();
    }
    EXPECT_EQ(error.number & 0xFF, kind.resultCode) << error.number << " " << error.description;
    EXPECT_FALSE(error.description.empty());

    database = Error{};
    EXPECT_EQ(FolderSnapshot(folder.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnusableFile, ::testing::ValuesIn(UnusableFileKinds()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OpenDatabase, NeverCreatesAMissingFile) {
    TempFolder folder;
    auto database = OpenDatabase(folder / "password.mdb");
    ASSERT_FALSE(database.ok());
    EXPECT_EQ(database.error().number & 0xFF, SQLITE_CANTOPEN);
    EXPECT_FALSE(database.error().description.empty());
    EXPECT_TRUE(FolderSnapshot(folder.path()).empty());
}

TEST(CreateDynaset, RefusesAnyOtherTable) {
    TempFolder folder;
    ASSERT_TRUE(RunShell(folder / "password.mdb", "CREATE TABLE Passwords(UserID TEXT, UserName TEXT, Password TEXT);"
                                                  "CREATE TABLE Users(UserID TEXT, UserName TEXT, Password TEXT);"));
    auto database = OpenDatabase(folder / "password.mdb");
    ASSERT_TRUE(database.ok());
    auto records = CreateDynaset(database.value(), "Users");
    ASSERT_FALSE(records.ok());
    EXPECT_EQ(records.error().number, SQLITE_ERROR);
    EXPECT_EQ(records.error().description, "no such table: Users");
}

TEST(OpenDatabase, TurnsAWalFileBackToARollbackJournal) {
    TempFolder folder;
    const auto file = folder / "password.mdb";
    ASSERT_TRUE(RunShell(file, "PRAGMA journal_mode = WAL;"
                               "CREATE TABLE Passwords(UserID TEXT, UserName TEXT, Password TEXT);"
                               "INSERT INTO Passwords VALUES('ADMIN', 'SYSTEM ADMINISTRATOR', '0A1B');"));
    ASSERT_EQ(Query(file, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    {
        auto records = OpenRecordSet(file);
        ASSERT_TRUE(records);
        ASSERT_TRUE(records->FindFirst("admin"));
        EXPECT_FALSE(records->NoMatch());
    }
    EXPECT_EQ(Query(file, "PRAGMA journal_mode"), std::vector<std::string>{"delete"});
    EXPECT_EQ(FolderSnapshot(folder.path()).size(), 1u);
}

TEST(OpenDatabase, AFileMadeByTheStoreOpensForReadingAndWriting) {
    TempFolder folder;
    const auto file = folder / "password.mdb";
    ASSERT_TRUE(CreateUserFile(file).ok());
    auto database = OpenDatabase(file);
    ASSERT_TRUE(database.ok());
    EXPECT_EQ(sqlite3_db_readonly(database.value()->get(), "main"), 0);
    auto records = CreateDynaset(database.value(), "Passwords");
    ASSERT_TRUE(records.ok());
    ASSERT_TRUE(AddRecord(*records.value(), "ADMIN", "SYSTEM ADMINISTRATOR", "0A1B"));
    EXPECT_EQ(Query(file, "SELECT UserID, UserName, Password FROM Passwords"),
              std::vector<std::string>{"ADMIN|SYSTEM ADMINISTRATOR|0A1B"});
    EXPECT_EQ(Query(file, "PRAGMA journal_mode"), std::vector<std::string>{"delete"});
}

// A SIGKILL test cannot see a missing fsync, nor a network share a WAL file; the settings can.
TEST(OpenDatabase, WritesThroughARollbackJournalSyncedInFullAndWaitsABoundedTime) {
    TempFolder folder;
    const auto file = folder / "password.mdb";
    ASSERT_TRUE(CreateUserFile(file).ok());
    auto database = OpenDatabase(file);
    ASSERT_TRUE(database.ok());
    const auto pragma = [&](const char* sql) {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(database.value()->get(), sql, -1, &statement, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        const std::string value = text == nullptr ? "" : text;
        sqlite3_finalize(statement);
        return value;
    };
    EXPECT_EQ(pragma("PRAGMA journal_mode"), "delete");
    const int synchronous = std::stoi(pragma("PRAGMA synchronous"));
    EXPECT_GE(synchronous, 2) << "FULL is 2, EXTRA 3";
    const int wait = std::stoi(pragma("PRAGMA busy_timeout"));
    EXPECT_GE(wait, 1000);
    EXPECT_LE(wait, 10000);
}

TEST(CreateUserFile, RefusesAnExistingFile) {
    TempFolder folder;
    const auto file = folder / "password.mdb";
    ASSERT_TRUE(RunShell(file, "CREATE TABLE Passwords(UserID TEXT, UserName TEXT, Password TEXT);"
                               "INSERT INTO Passwords VALUES('ADMIN', 'SYSTEM ADMINISTRATOR', '0A1B');"));
    const auto before = FolderSnapshot(folder.path());
    auto database = CreateUserFile(file);
    ASSERT_FALSE(database.ok());
    EXPECT_EQ(database.error().number, SQLITE_CANTOPEN);
    EXPECT_EQ(database.error().description, "File exists");
    EXPECT_EQ(FolderSnapshot(folder.path()), before);
}

// The installed program reaches its user file in a writable folder through a link beside it.
// SQLite names the journal after the file it opened, so it must open the link's target: a
// journal beside the link would land in a folder nobody may write to, or be missed by the next
// opening of the real file after a crash.
class UserFileThroughALink : public ::testing::TestWithParam<bool> {};

TEST_P(UserFileThroughALink, IsCreatedWhereItPointsAndJournalsThere) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "program");
    std::filesystem::create_directory(folder / "state");
    const auto link = folder / "program" / "password.mdb";
    const auto target = folder / "state" / "password.mdb";
    const bool relative = GetParam();
    std::filesystem::create_symlink(relative ? std::filesystem::path("../state/password.mdb") : target, link);

    ASSERT_TRUE(CreateUserFile(link).ok());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(target)));
    EXPECT_FALSE(CreateUserFile(link).ok()) << "an existing file behind the link is refused";

    auto database = OpenDatabase(link);
    ASSERT_TRUE(database.ok()) << database.error().description;
    ASSERT_TRUE(database.value()->Execute("BEGIN IMMEDIATE").ok());
    ASSERT_TRUE(
        database.value()->Execute("INSERT INTO Passwords(UserID, UserName, Password) VALUES('A', 'B', 'C')").ok());
    EXPECT_TRUE(std::filesystem::exists(folder / "state" / "password.mdb-journal"));
    EXPECT_FALSE(std::filesystem::exists(folder / "program" / "password.mdb-journal"));
    ASSERT_TRUE(database.value()->Execute("COMMIT").ok());
    EXPECT_EQ(FolderSnapshot(folder / "program").size(), 1u) << "nothing but the link beside the program";
}

INSTANTIATE_TEST_SUITE_P(AbsoluteAndRelative, UserFileThroughALink, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Relative" : "Absolute"; });

} // namespace
} // namespace tallowick::testing
