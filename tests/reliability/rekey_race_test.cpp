// Writers that started before a rekey and write after it: the tool's add, passwd and a batch fed
// slowly from a pipe, each a real process, and the program's own write path in-process. Each is
// refused, and every record stays readable in the new phrase.
#include "support/ChildProcess.h"

#include "app/Main.h"
#include "records/UserRecords.h"
#include "store/RecordSet.h"
#include "support/ScriptedWindowing.h"
#include "support/TempFolder.h"
#include "support/UserFileFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <thread>

namespace tallowick::testing {
namespace {

const std::vector<FixtureUser> kUsers = {
    {"ADMIN", "SYSTEM ADMINISTRATOR", "LANTERN9|5|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM"},
    {"JSMITH", "JOHN SMITH", "HARBOUR1|2|10/3/2026 2:05:09 PM|1/1/2027 2:05:09 PM"},
    {"MMAJOR", "MARY MAJOR", "TIDE44X|3|12/1/2026|3/31/2027"},
};

std::filesystem::path Admin() {
    return std::filesystem::path(TALLOWICK_BUILD_DIR) / "tallowick-admin";
}

// The tool with its standard error in the output read, as an office's terminal shows both.
std::vector<std::string> Merged(std::vector<std::string> arguments) {
    std::vector<std::string> command{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", Admin().string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

struct Finished {
    int exitCode = -1;
    std::string output;
};

Finished Finish(ChildProcess& child) {
    child.CloseInput();
    Finished finished;
    for (const std::string& line : child.ReadRemainingLines(30000)) {
        finished.output += line + "\n";
    }
    const int status = child.Wait();
    finished.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return finished;
}

// Whether the process has the file open: by then it has read its settings.
bool HasOpen(pid_t pid, const std::filesystem::path& file) {
    std::error_code ec;
    const auto wanted = std::filesystem::canonical(file, ec);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code gone;
        if (std::filesystem::read_symlink(entry.path(), gone) == wanted) {
            return true;
        }
    }
    return false;
}

class RekeyRace : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(Admin())) {
            GTEST_SKIP() << "tallowick-admin is not built";
        }
        std::signal(SIGPIPE, SIG_IGN);
        Reset();
    }
    // A new pair for each case of a table.
    void Reset() {
        std::filesystem::remove(file);
        std::filesystem::remove(folder / "tallowick.ini.rekey");
        WriteUserFile(file, kUsers, "Phrase 0");
        std::ofstream(folder / "tallowick.ini") << "[Tallowick]\nKeyPhrase=Phrase 0\nSupportPhone=555-0142\n";
    }
    void Rekey() {
        ChildProcess rekey(Merged({"rekey", "--file", file.string()}));
        rekey.Write("Phrase 1\nPhrase 1\n");
        const Finished done = Finish(rekey);
        ASSERT_EQ(done.exitCode, 0) << done.output;
    }
    void ExpectEveryUserInTheNewPhrase() {
        const auto users = ReadUserFile(file, "Phrase 1");
        ASSERT_EQ(users.size(), kUsers.size());
        for (std::size_t i = 0; i < users.size(); ++i) {
            EXPECT_EQ(Row(users[i]), Row(kUsers[i])) << "record " << i + 1;
        }
    }
    TempFolder folder;
    std::filesystem::path file = folder / "password.mdb";
};

TEST_F(RekeyRace, AToolCommandStartedBeforeARekeyIsRefusedAfterIt) {
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        // Given before the rekey (the command then waits for the rest) and after it.
        std::string before;
        std::string after;
    } cases[] = {
        {"add", {"add"}, "", "Nora North\nnnorth\n2\nHarbour7\nHarbour7\n"},
        {"passwd", {"passwd", "JSMITH"}, "", "Harbour7\nHarbour7\n"},
        {"a batch fed slowly", {"batch", "--yes"}, "nnorth:NORA NORTH:2:HARBOUR7\n", "jsmith:JOHN SMITH:2:HARBOUR7\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin() + 1, {"--file", file.string()});
        ChildProcess writer(Merged(arguments));
        ASSERT_TRUE(writer.started());
        writer.Write(c.before);
        const auto waitUntil = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!HasOpen(writer.pid(), file) && std::chrono::steady_clock::now() < waitUntil) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(HasOpen(writer.pid(), file));
        // The batch has read its first line, and looked its ID up, when it asks for the next.
        std::this_thread::sleep_for(std::chrono::milliseconds(c.before.empty() ? 0 : 200));
        Rekey();
        writer.Write(c.after);
        const Finished written = Finish(writer);
        EXPECT_NE(written.exitCode, 0) << written.output;
        EXPECT_EQ(written.output.find("successfull"), std::string::npos) << written.output;
        EXPECT_NE(written.output.find("Error No. 3031: Write Error Occurred. The records are enciphered with another "
                                      "key phrase than the one this program read from its settings"),
                  std::string::npos)
            << written.output;
        EXPECT_NE(written.output.find("Start the program again with the current tallowick.ini"), std::string::npos)
            << written.output;
        ExpectEveryUserInTheNewPhrase();
        // The next rekey is not blocked by a record in the old phrase.
        ChildProcess check(Merged({"check", "--file", file.string()}));
        const Finished checked = Finish(check);
        EXPECT_EQ(checked.exitCode, 0) << checked.output;
        EXPECT_EQ(checked.output, "3 records, no problems\n");
    }
}

// The program opens its users as at its start and writes through the record set after a rekey.
TEST_F(RekeyRace, TheProgramStartedBeforeARekeyRefusesEveryWrite) {
    const struct {
        const char* what;
        std::function<void(AccessModule&)> write;
    } cases[] = {
        {"a new user",
         [](AccessModule& module) {
             Text record = "HARBOUR7|2|12/1/2026|3/31/2027";
             WriteUser(module, true, "NNORTH", "NORA NORTH", record);
         }},
        {"a changed password",
         [](AccessModule& module) {
             Text record = "HARBOUR7|2|12/1/2026|3/31/2027";
             WriteUser(module, false, "JSMITH", "JOHN SMITH", record);
         }},
        {"a delete", [](AccessModule& module) { DeleteUser(module, "MMAJOR"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        auto settings = LoadSettings(folder / "tallowick.ini");
        ASSERT_TRUE(settings.ok());
        ScriptedWindowing windowing;
        AccessModule module(windowing, settings.value(), folder.path());
        UserRecordsOpening opened = OpenUserRecords(settings.value(), folder.path());
        ASSERT_TRUE(opened.records.ok()) << opened.records.error().description;
        module.UserRecords = std::move(opened.records).value();
        // A write before the rekey lands: the file has no key check yet, and takes every write.
        Text before = "LANTERN9|5|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM";
        WriteUser(module, false, "ADMIN", "SYSTEM ADMINISTRATOR", before);
        ASSERT_EQ(windowing.boxes.size(), 1u);
        EXPECT_EQ(windowing.boxes[0].title, "Update OK");
        windowing.boxes.clear();
        Rekey();
        c.write(module);
        ASSERT_EQ(windowing.boxes.size(), 1u);
        EXPECT_EQ(windowing.boxes[0].title, " Error No. 3031");
        EXPECT_EQ(windowing.boxes[0].style.icon(), vbCritical);
        EXPECT_EQ(windowing.boxes[0].prompt.rfind("Write Error Occurred. The records are enciphered with another key "
                                                  "phrase",
                                                  0) == 0 ||
                      windowing.boxes[0].prompt.rfind("Delete Error Occurred. The records are enciphered", 0) == 0,
                  true)
            << windowing.boxes[0].prompt;
        module.UserRecords.reset();
        ExpectEveryUserInTheNewPhrase();
    }
}

} // namespace
} // namespace tallowick::testing
