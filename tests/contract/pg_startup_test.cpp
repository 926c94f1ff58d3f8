// Start-up and the user-record procedures on the server store: what an office with several
// workstations meets, from the one message for an unusable server to a login's lookup.
#include "PgTestServer.h"
#include "app/Main.h"
#include "records/DateTimeText.h"
#include "records/NewPasswordText.h"
#include "records/PasswordText.h"
#include "records/UserRecords.h"
#include "store/PgStore.h"
#include "support/ScriptedWindowing.h"
#include "support/TempFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <memory>

namespace tallowick {
namespace {

using testing::ScriptedWindowing;

class RecordingWindows : public StartWindows {
public:
    void ShowMainForm() override { shown.emplace_back("MainForm"); }
    void ShowLoginDialog() override { shown.emplace_back("frmPassWord"); }
    std::vector<std::string> shown;
};

class PgStartup : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = testing::PrivateServer();
        if (server_.empty()) {
            GTEST_SKIP() << "no private PostgreSQL server was started";
        }
        schema_ = std::make_unique<testing::ScratchSchema>(server_, "s");
    }
    std::string Connection() const { return schema_->Connection(); }
    Settings ServerSettings(const std::string& connection) {
        Settings settings;
        settings.Store = kPostgresStorePrefix + connection;
        return settings;
    }

    std::string server_;
    std::unique_ptr<testing::ScratchSchema> schema_;
    testing::TempFolder folder_;
    ScriptedWindowing windowing_;
};

TEST_F(PgStartup, AnUnusableServerGivesTheOneMessageAndTheEnd) {
    const struct {
        const char* name;
        std::string connection;
    } cases[] = {
        {"no server at that socket", "host=/nonexistent-folder user=tallowick dbname=postgres"},
        {"no such database", server_ + " dbname=no_such_database"},
        {"refused role", "host=" + server_.substr(5, server_.find(' ') - 5) + " user=nobody_here dbname=postgres"},
        {"no table Passwords", Connection()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        windowing_.Clear();
        AccessModule module(windowing_, ServerSettings(c.connection), folder_.path());
        RecordingWindows windows;
        Main(module, windows);
        EXPECT_EQ(windowing_.beeps, 1);
        ASSERT_EQ(windowing_.boxes.size(), 1u);
        EXPECT_EQ(windowing_.boxes[0], (testing::ShownBox{"Password file could not be found or is corrupt. Call "
                                                          "Technical Support at 555-0100.",
                                                          vbCritical, "Missing or Corrupt Password File"}));
        EXPECT_TRUE(windowing_.ended);
        EXPECT_TRUE(windows.shown.empty());
        EXPECT_TRUE(std::filesystem::is_empty(folder_.path())) << "no user file is made beside the program";
    }
}

TEST_F(PgStartup, ALoginLooksUpWhatAnotherWorkstationWrote) {
    ASSERT_TRUE(CreatePgUserTable(Connection()).ok());
    AccessModule writer(windowing_, ServerSettings(Connection()), folder_.path());
    RecordingWindows windows;
    Main(writer, windows);
    ASSERT_EQ(windows.shown, (std::vector<std::string>{"MainForm", "frmPassWord"}));

    Text record = NewPasswordText("HARBOUR1", "2");
    WriteUser(writer, true, "JSMITH", "JOHN SMITH", record);
    ASSERT_EQ(windowing_.boxes.back(), (testing::ShownBox{"Updates were successfull.", vbInformation, "Update OK"}));

    ScriptedWindowing otherScreen;
    AccessModule reader(otherScreen, ServerSettings(Connection()), folder_.path());
    RecordingWindows otherWindows;
    Main(reader, otherWindows);
    reader.CurrentUserID = "JSMITH";
    ASSERT_TRUE(ReadUser(reader, true, reader.CurrentUserID));
    EXPECT_EQ(reader.CurrentPassword, "HARBOUR1");
    EXPECT_EQ(reader.CurrentLevel, "2");
    EXPECT_EQ(reader.CurrentUserName, "JOHN SMITH");
    EXPECT_TRUE(otherScreen.boxes.empty());

    DeleteUser(reader, "jsmith");
    EXPECT_EQ(otherScreen.boxes.back(), (testing::ShownBox{"Delete was successfull.", vbInformation, "Delete OK"}));
    writer.CurrentUserID = "JSMITH";
    EXPECT_FALSE(ReadUser(writer, true, writer.CurrentUserID));
}

TEST(ServerSettings, ACredentialInTheSettingsFileIsRefused) {
    testing::TempFolder folder;
    const struct {
        const char* line;
        bool accepted;
    } cases[] = {
        {"Store=postgresql:service=tallowick", true},
        {"Store=postgresql:host=/run/postgresql dbname=users", true},
        {"Store=postgresql:service=tallowick password=secret", false},
        {"Store=postgresql:postgresql://clerk:secret@db.example/users", false},
        {"Store=mysql:host=db", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::ofstream(folder / "tallowick.ini") << c.line << "\n";
        const auto settings = LoadSettings(folder / "tallowick.ini");
        EXPECT_EQ(settings.ok(), c.accepted);
        if (!settings.ok()) {
            EXPECT_EQ(settings.error().description.find("secret"), Text::npos) << "the password is never echoed";
        }
    }
}

} // namespace
} // namespace tallowick
