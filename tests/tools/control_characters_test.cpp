// Control characters in IDs and names: refused by every command that takes one in, and shown
// escaped by every command that prints one that another tool put into the file.
#include "AdminRunner.h"

#include "records/CryptText.h"
#include "text/CodePage.h"
#include "support/TempFolder.h"
#include "support/UserFileFixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tallowick::testing {
namespace {

using namespace std::string_literals;

const std::string kLegacyCipher =
    "C858F835E048FF3C 6A29B79C481D57AC7B485C592DC6AD674898FDE76E256D1201C2A2F 956ED6CED 569FA5BFF50F847CD8CAE92";

class ControlCharacters : public ::testing::Test {
protected:
    void SetUp() override {
        WriteUserFile(File(), {{"ADMIN", "SYSTEM ADMINISTRATOR", ValidPasswordText("LANTERN9", "5")}});
    }
    std::string File() const { return (folder / "password.mdb").string(); }
    TempFolder folder;
};

TEST_F(ControlCharacters, EveryEntryPathRefusesThemInAnIDOrAName) {
    const std::string id = "A user ID cannot contain control characters.";
    const std::string name = "A user name cannot contain control characters.";
    const auto csv = [&](const std::string& fields) {
        const auto path = folder / "legacy.csv";
        std::ofstream(path, std::ios::binary) << "UserID,UserName,Password\n"
                                              << fields << ",\"" << kLegacyCipher << "\"\n";
        return path.string();
    };
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::string input;
        std::string err;
    } cases[] = {
        {"add, NUL in the ID", {"add"}, "A\nAD\0MIN\n2\nsecret1\nsecret1\n"s, id},
        {"add, ESC in the ID", {"add"}, "A\nAB\x1b[2JC\n2\nsecret1\nsecret1\n", id},
        {"add, NUL in the name", {"add"}, "NU\0LL\nNEWBIE\n2\nsecret1\nsecret1\n"s, name},
        {"add, a tab in the name", {"add"}, "TAB\tNAME\nNEWBIE\n2\nsecret1\nsecret1\n", name},
        {"init, a bell in the ID", {"init"}, "A\nBELL\x07\nsecret1\nsecret1\n", id},
        {"batch, ESC in the ID",
         {"batch"},
         "NEW\x1b"
         "ID:A NAME:2:secret1\n",
         "line 1: " + id},
        {"batch, NUL in the name", {"batch"}, "NEWID:A\0NAME:2:secret1\n"s, "line 1: " + name},
    };
    for (const auto& c : cases) {
        const std::string before = FileBytes(File());
        std::vector<std::string> arguments = c.arguments;
        // init refuses an existing file before it reads a line; it gets a new one.
        const std::string file = c.arguments[0] == "init" ? (folder / "new.mdb").string() : File();
        arguments.insert(arguments.begin() + 1, {"--file", file});
        const auto run = RunAdmin(arguments, c.input);
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.what << ": " << run.err;
        EXPECT_EQ(FileBytes(File()), before) << c.what;
        EXPECT_FALSE(std::filesystem::exists(folder / "new.mdb")) << c.what;
    }
    // An import refuses the whole file and names the record.
    const struct {
        const char* what;
        std::string fields;
        std::string problem;
    } imports[] = {
        {"ESC in the ID", "\"NEW\x1b[31mID\",\"A NAME\"",
         "record 1 (NEW\\x1B[31mID): the ID holds a control character"},
        {"a line break in the name", "\"NEWID\",\"TWO\nLINES\"",
         "record 1 (NEWID): the name holds a control character"},
    };
    for (const auto& c : imports) {
        const std::string target = (folder / "imported.mdb").string();
        const auto run = RunAdmin({"import", "--csv", "--file", target, csv(c.fields)});
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_EQ(run.err.substr(0, c.problem.size() + 1), c.problem + "\n") << c.what << ": " << run.err;
        EXPECT_FALSE(std::filesystem::exists(target)) << c.what;
    }
}

// A row as another tool (here the sqlite3 shell) writes it, with ESC, a bell, DEL and C1 codes.
TEST_F(ControlCharacters, ListPasswdDeleteAndCheckShowThemEscaped) {
    const std::string plain = "SECRET1|2|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM";
    const std::string cipher = codepage::ToUtf8(CryptText(CryptMode::Encipher, "Mariners Lantern", plain).value());
    Sqlite(File(), "INSERT INTO Passwords(UserID, UserName, Password) VALUES('EV' || char(27) || ']0;pwned' || "
                   "char(7) || 'IL', 'NAME' || char(27) || '[2J' || char(127) || char(129), '" +
                       cipher + "');");
    const std::string shownID = "EV\\x1B]0;pwned\\x07IL";
    const std::string id = "EV\x1b]0;pwned\x07IL";

    const auto list = RunAdmin({"list", "--file", File()});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find(shownID + "\tNAME\\x1B[2J\\x7F\\x81\t2\t"), std::string::npos) << list.out;

    const auto passwd = RunAdmin({"passwd", "--file", File(), "NO\x1b[2JONE"}, "Anchor77\nAnchor77\n");
    EXPECT_EQ(passwd.exitCode, 1);
    EXPECT_EQ(passwd.err, "tallowick-admin: no user has the ID NO\\x1B[2JONE\n");

    const auto asked = RunAdmin({"delete", "--file", File(), id});
    EXPECT_EQ(asked.exitCode, 1);
    EXPECT_EQ(asked.err, "Delete User: Do you really wish to delete User " + shownID +
                             ", NAME\\x1B[2J\\x7F\\x81\n"
                             "No: standard input is not a terminal (--yes answers Yes).\n"
                             "tallowick-admin: nothing was deleted\n");

    Sqlite(File(), "UPDATE Passwords SET UserName = 'N' WHERE UserID = 'ADMIN'; INSERT INTO Passwords VALUES('A' || "
                   "char(27), 'X', '" +
                       cipher + "');");
    const auto check = RunAdmin({"check", "--file", File()});
    EXPECT_NE(check.out.find("record 3 (A\\x1B): the ID has 2 characters"), std::string::npos) << check.out;
    for (const RunResult* run : {&list, &passwd, &asked, &check}) {
        EXPECT_EQ(run->out.find('\x1b'), std::string::npos) << run->out;
        EXPECT_EQ(run->err.find('\x1b'), std::string::npos) << run->err;
    }
}

} // namespace
} // namespace tallowick::testing
