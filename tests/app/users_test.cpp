// The one opening of the users, on real folders: where the users are placed under the
// settings and the command line, and the reason of each way the opening fails.
#include "support/TempFolder.h"
#include "support/UserFileFixture.h"

#include "app/Users.h"
#include "store/SqliteStore.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tallowick {
namespace {

using testing::TempFolder;
using testing::ValidPasswordText;
using testing::WriteUserFile;

// Checks how the users are placed and opened, and which reason comes back when opening fails. A
// table of failure cases drives one parameterised test: each builds a temporary folder, calls
// OpenUsers and compares the reason, the file path and the absence of records. The remaining tests
// open a file outside the program's folder, place users without opening them, and create a new
// user file. Throughout, a UsersStep that holds no value means success.
void WriteAdminFile(const std::filesystem::path& file) {
    WriteUserFile(file, {{"ADMIN", "SYSTEM ADMINISTRATOR", ValidPasswordText("LANTERN9", "5")}});
}

// A folder that has no server behind it; libpq fails on it whether or not it can be loaded.
constexpr const char* kNoServer = "host=/nonexistent dbname=users";

// One row of the failure table. A null settings text writes no ini at all, and makeFile may leave
// nothing at the path it is given. The store text is a bare connection string, without the
// "postgresql:" prefix that the Store setting carries.
struct FailureCase {
    const char* name;
    const char* settings; // tallowick.ini beside the user file, or nothing
    std::function<void(const std::filesystem::path& file)> makeFile;
    std::optional<std::string> store; // --store
    UsersReason reason;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FailureCase; without it a failing case would be printed as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

// The same password gives SettingsUnusable when it comes from the ini and ConnectionHasPassword
// when it comes from the command line. The last row makes no user file, yet expects ServerUnusable
// rather than NoUserFile: a configured server takes the place of the file.
const FailureCase kFailures[] = {
    {"SettingsUnusable", "KeyPhrase=\n", WriteAdminFile, std::nullopt, UsersReason::SettingsUnusable},
    // The settings' own Store is refused as the settings are read.
    {"StoreSettingWithAPassword", "Store=postgresql:host=db password=secret\n", WriteAdminFile, std::nullopt,
     UsersReason::SettingsUnusable},
    {"CommandLineConnectionWithAPassword", nullptr, WriteAdminFile, "host=db password=secret",
     UsersReason::ConnectionHasPassword},
    {"NoUserFile", nullptr, [](const std::filesystem::path&) {}, std::nullopt, UsersReason::NoUserFile},
    {"FolderInPlaceOfTheFile", nullptr,
     [](const std::filesystem::path& file) { std::filesystem::create_directory(file); }, std::nullopt,
     UsersReason::NotAFile},
    {"NotADatabase", nullptr, [](const std::filesystem::path& file) { std::ofstream(file) << "not a database\n"; },
     std::nullopt, UsersReason::FileUnusable},
    {"NoTablePasswords", nullptr,
     [](const std::filesystem::path& file) {
         // Starting from a complete user file leaves the dropped table as the one difference. A
         // failed ASSERT here returns from the lambda only, and the test body goes on.
         WriteAdminFile(file);
         auto database = OpenDatabase(file);
         ASSERT_TRUE(database.ok());
         ASSERT_TRUE(database.value()->Execute("DROP TABLE Passwords").ok());
     },
     std::nullopt, UsersReason::FileUnusable},
    {"ServerUnreachable", nullptr, WriteAdminFile, kNoServer, UsersReason::ServerUnusable},
    {"ServerSettingUnreachable", "Store=postgresql:host=/nonexistent dbname=users\n",
     [](const std::filesystem::path&) {}, std::nullopt, UsersReason::ServerUnusable},
};

class UsersFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(UsersFailures, OpeningGivesThisReason) {
    const FailureCase& c = GetParam();
    TempFolder folder;
    if (c.settings != nullptr) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // OpenUsers reads it.
        std::ofstream(folder / "tallowick.ini") << c.settings;
    }
    c.makeFile(folder / "password.mdb");

    Users users;
    const UsersStep failed = OpenUsers(UsersRequest{folder.path(), std::nullopt, c.store}, users);

    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(static_cast<int>(failed->reason), static_cast<int>(c.reason));
    EXPECT_EQ(users.file, folder / "password.mdb");
    EXPECT_EQ(users.records, nullptr);
    // Only the two password rows contain "secret"; for them this proves that the error text does
    // not repeat the connection string.
    EXPECT_EQ(failed->error.description.find("secret"), Text::npos) << "a password is never echoed";
}

// The row's name becomes the end of the test's name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(RealFolders, UsersFailures, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// The program folder's ini would send the opening to an unreachable server and give 555-0101.
// Success with 555-0199 therefore shows that only the ini beside the named file counted.
TEST(Users, AFileElsewhereIsOpenedUnderTheSettingsBesideIt) {
    TempFolder program, elsewhere;
    std::ofstream(program / "tallowick.ini") << "Store=postgresql:" << kNoServer << "\nSupportPhone=555-0101\n";
    std::ofstream(elsewhere / "tallowick.ini") << "SupportPhone=555-0199\n";
    WriteAdminFile(elsewhere / "password.mdb");

    Users users;
    const UsersStep failed = OpenUsers(UsersRequest{program.path(), elsewhere / "password.mdb", std::nullopt}, users);

    ASSERT_FALSE(failed.has_value()) << failed->error.description;
    EXPECT_EQ(users.settings.SupportPhone, "555-0199");
    EXPECT_FALSE(users.server.has_value());
    ASSERT_NE(users.records, nullptr);
    // The stored name is "ADMIN", so the lookup has to ignore case. FindFirst reports whether the
    // search ran, and NoMatch whether it found a row.
    ASSERT_TRUE(users.records->FindFirst("admin"));
    EXPECT_FALSE(users.records->NoMatch());
}

// The setting "postgresql:host=/nonexistent dbname=users" must come out as a server without its
// prefix. The file path is filled in even when a server is chosen, because the settings file is
// looked for beside it: /srv/users/password.mdb gives /srv/users/tallowick.ini.
TEST(Users, PlacingFollowsTheCommandLineThenTheStoreSetting) {
    Settings onServer;
    onServer.Store = std::string("postgresql:") + kNoServer;
    const std::filesystem::path folder = "/opt/tallowick";
    const struct {
        const char* name;
        UsersRequest request;
        Settings settings;
        std::optional<std::string> server;
        std::filesystem::path file;
    } cases[] = {
        {"the file in the program's folder",
         {folder, std::nullopt, std::nullopt},
         Settings{},
         std::nullopt,
         folder / "password.mdb"},
        {"the Store setting", {folder, std::nullopt, std::nullopt}, onServer, kNoServer, folder / "password.mdb"},
        {"a file named on the command line, the setting notwithstanding",
         {folder, "/srv/users/password.mdb", std::nullopt},
         onServer,
         std::nullopt,
         "/srv/users/password.mdb"},
        {"a connection on the command line",
         {folder, std::nullopt, "service=other"},
         Settings{},
         "service=other",
         folder / "password.mdb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Users users = PlaceUsers(c.request, c.settings);
        EXPECT_EQ(users.server, c.server);
        EXPECT_EQ(users.file, c.file);
        EXPECT_EQ(SettingsFileBeside(users.file), c.file.parent_path() / "tallowick.ini");
    }
}

TEST(Users, CreatingRefusesAnExistingFileAndOpensANewOne) {
    TempFolder folder;
    Users users = PlaceUsers(UsersRequest{folder.path(), std::nullopt, std::nullopt}, Settings{});
    ASSERT_FALSE(CreateUserFileDatabase(users).has_value());
    ASSERT_FALSE(OpenRecordSet(users).has_value());
    // Moving to the last record must succeed on an empty set too, and comes before the count is
    // read.
    ASSERT_TRUE(users.records->MoveLast());
    EXPECT_EQ(users.records->RecordCount().value(), 0);

    // The second Users is placed on the same path while the first still exists; the refusal must
    // leave its database unset.
    Users again = PlaceUsers(UsersRequest{folder.path(), std::nullopt, std::nullopt}, Settings{});
    const UsersStep failed = CreateUserFileDatabase(again);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(static_cast<int>(failed->reason), static_cast<int>(UsersReason::CannotCreate));
    EXPECT_EQ(again.database, nullptr);
}

} // namespace
} // namespace tallowick
