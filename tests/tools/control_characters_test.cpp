// Control characters in IDs and names: refused by every command that takes one in, and shown
// escaped by every command that prints one that another tool put into the file.
#include "AdminRunner.h"

#include "records/CryptText.h"
#include "support/TempFolder.h"
#include "support/UserFileFixture.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace tallowick::testing {
namespace {

using namespace std::string_literals;

// Every CSV record below carries this as its password column; the import cases vary just the ID
// and the name, so a refusal names one of those two.
const std::string kLegacyCipher =
    "C858F835E048FF3C 6A29B79C481D57AC7B485C592DC6AD674898FDE76E256D1201C2A2F 956ED6CED 569FA5BFF50F847CD8CAE92";

// Gives each test its own folder with a user file holding one row, ADMIN. Tests that need other
// rows delete that file and write it anew, add rows with SQL, or write further files beside it, so
// no test depends on what another left behind.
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
    // Writes a header and one record to legacy.csv, replacing that of the case before, and returns
    // its path. The fields come with their quotes already on, so a name can hold a line break
    // inside one record. The temporary stream closes at the end of its statement, so the file is
    // complete before the tool reads it.
    const auto csv = [&](const std::string& fields) {
        const auto path = folder / "legacy.csv";
        std::ofstream(path, std::ios::binary) << "UserID,UserName,Password\n"
                                              << fields << ",\"" << kLegacyCipher << "\"\n";
        return path.string();
    };
    // Each row plants one control character in otherwise ordinary input. add reads name, ID, level
    // and the password twice; init reads the same without the level; batch takes
    // ID:name:level:password on one line and puts the line number before its message.
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        // Inputs with a NUL need the s suffix: built from a plain literal, the string would end at
        // the NUL, and "A\nAD\0MIN..." would reach the tool as "A\nAD". A literal is split after
        // \x7f when hex digits follow, since \x7fCD would be read as one escape.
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
        // DEL and the C1 controls (here U+0081 and U+009D, which the code page holds) with the rest.
        {"add, DEL in the ID",
         {"add"},
         "A\nAB\x7f"
         "CD\n2\nsecret1\nsecret1\n",
         id},
        {"add, U+0081 in the name", {"add"}, "NAME\xC2\x81\nNEWBIE\n2\nsecret1\nsecret1\n", name},
        {"init, U+009D in the ID", {"init"}, "A\nNEW\xC2\x9DID\nsecret1\nsecret1\n", id},
        {"init, DEL in the name", {"init"}, "A\x7f\nNEWID\nsecret1\nsecret1\n", name},
        {"batch, U+0090 in the ID", {"batch"}, "NEW\xC2\x90ID:A NAME:2:secret1\n", "line 1: " + id},
        {"batch, DEL in the name", {"batch"}, "NEWID:A\x7fNAME:2:secret1\n", "line 1: " + name},
    };
    for (const auto& c : cases) {
        // Taken before the run so that a refusal can be shown to leave the user file the same byte
        // for byte, not merely with the same rows.
        const std::string before = FileBytes(File());
        std::vector<std::string> arguments = c.arguments;
        // init refuses an existing file before it reads a line; it gets a new one.
        const std::string file = c.arguments[0] == "init" ? (folder / "new.mdb").string() : File();
        // The option goes right after the command name: {"add"} becomes add --file path. The
        // arguments are copied first because the table is const.
        arguments.insert(arguments.begin() + 1, {"--file", file});
        const auto run = RunAdmin(arguments, c.input);
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.what << ": " << run.err;
        EXPECT_EQ(FileBytes(File()), before) << c.what;
        // A refused init must leave no file behind. This also matters to the next init case, which
        // uses the same path and would otherwise be refused for the file's existence instead of
        // its input.
        EXPECT_FALSE(std::filesystem::exists(folder / "new.mdb")) << c.what;
    }
    // An import refuses the whole file and names the record.
    const struct {
        const char* what;
        std::string fields;
        // The ID is quoted in its escaped form, so the ESC before [31m appears as the four
        // characters \x1B and cannot colour the terminal that prints the complaint.
        std::string problem;
    } imports[] = {
        {"ESC in the ID", "\"NEW\x1b[31mID\",\"A NAME\"",
         "record 1 (NEW\\x1B[31mID): the ID holds a control character"},
        {"a line break in the name", "\"NEWID\",\"TWO\nLINES\"",
         "record 1 (NEWID): the name holds a control character"},
        {"DEL in the ID", "\"NEW\x7fID\",\"A NAME\"", "record 1 (NEW\\x7FID): the ID holds a control character"},
        {"U+008D in the name", "\"NEWID\",\"A\xC2\x8DNAME\"", "record 1 (NEWID): the name holds a control character"},
    };
    for (const auto& c : imports) {
        const std::string target = (folder / "imported.mdb").string();
        const auto run = RunAdmin({"import", "--csv", "--file", target, csv(c.fields)});
        EXPECT_EQ(run.exitCode, 1) << c.what;
        // Taking one character more than the problem and expecting a line feed there makes the
        // first line match exactly: a longer message with the same beginning fails, while further
        // lines may follow.
        EXPECT_EQ(run.err.substr(0, c.problem.size() + 1), c.problem + "\n") << c.what << ": " << run.err;
        EXPECT_FALSE(std::filesystem::exists(target)) << c.what;
    }
}

// A row as another tool (here the sqlite3 shell) writes it, with ESC, a bell, DEL and C1 codes.
TEST_F(ControlCharacters, ListPasswdDeleteAndCheckShowThemEscaped) {
    const std::string plain = "SECRET1|2|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM";
    // The plain text is password, level, last change and expiry, parted by bars. It is enciphered
    // so that list can read the level back, and turned into UTF-8 because it goes into the text of
    // an SQL statement.
    const std::string cipher = codepage::ToUtf8(CryptText(CryptMode::Encipher, "Mariners Lantern", plain).value());
    // char() lets SQL store the codes without having them in the statement itself. char(129) is
    // the code point U+0081, two bytes in UTF-8, yet the tool is expected to show it as the single
    // escape \x81.
    Sqlite(File(), "INSERT INTO Passwords(UserID, UserName, Password) VALUES('EV' || char(27) || ']0;pwned' || "
                   "char(7) || 'IL', 'NAME' || char(27) || '[2J' || char(127) || char(129), '" +
                       cipher + "');");
    const std::string shownID = "EV\\x1B]0;pwned\\x07IL";
    const std::string id = "EV\x1b]0;pwned\x07IL";

    const auto list = RunAdmin({"list", "--file", File()});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find(shownID + "\tNAME\\x1B[2J\\x7F\\x81\t2\t"), std::string::npos) << list.out;

    // This ID is in no row; it comes from the command line alone, so the message that repeats it
    // has to escape arguments as well as stored text.
    const auto passwd = RunAdmin({"passwd", "--file", File(), "NO\x1b[2JONE"}, "Anchor77\nAnchor77\n");
    EXPECT_EQ(passwd.exitCode, 1);
    EXPECT_EQ(passwd.err, "tallowick-admin: no user has the ID NO\\x1B[2JONE\n");

    // Without --yes, and with input that is no terminal, the question is answered No. The row
    // therefore stays, and the one inserted next becomes record 3.
    const auto asked = RunAdmin({"delete", "--file", File(), id});
    EXPECT_EQ(asked.exitCode, 1);
    EXPECT_EQ(asked.err, "Delete User: Do you really wish to delete User " + shownID +
                             ", NAME\\x1B[2J\\x7F\\x81\n"
                             "No: standard input is not a terminal (--yes answers Yes).\n"
                             "tallowick-admin: nothing was deleted\n");

    // The INSERT names no columns, so it relies on the table having exactly three, in the order
    // ID, name, password. The new ID is A and ESC, which check must count as 2 characters, not as
    // the five of its escaped form.
    Sqlite(File(), "UPDATE Passwords SET UserName = 'N' WHERE UserID = 'ADMIN'; INSERT INTO Passwords VALUES('A' || "
                   "char(27), 'X', '" +
                       cipher + "');");
    const auto check = RunAdmin({"check", "--file", File()});
    EXPECT_NE(check.out.find("record 3 (A\\x1B): the ID has 2 characters"), std::string::npos) << check.out;
    // Both streams are searched because list and check report on standard output, passwd and
    // delete on standard error.
    for (const RunResult* run : {&list, &passwd, &asked, &check}) {
        EXPECT_EQ(run->out.find('\x1b'), std::string::npos) << run->out;
        EXPECT_EQ(run->err.find('\x1b'), std::string::npos) << run->err;
    }
}

// What a terminal would act on or a reader could not see: C0 and C1 controls and DEL, and the
// no-break space and soft hyphen, in the UTF-8 the tool writes; a line feed only ends a line.
// list's tab between fields is its own.
std::string RawInvisible(const std::string& output, char separator = '\n') {
    // Returns the first offender, or an empty string if there is none, so a failed comparison
    // prints the place: the bytes C2 81 at the start give "byte 194 at 0". Bytes from 0x80 up
    // count only after 0xC2, since they also end visible characters, as in C3 81.
    for (std::size_t at = 0; at < output.size(); ++at) {
        // Where char is signed, 0xC2 would be negative and pass for a control below 0x20 without
        // this cast.
        const auto byte = static_cast<unsigned char>(output[at]);
        const auto next = at + 1 < output.size() ? static_cast<unsigned char>(output[at + 1]) : 0;
        if ((byte < 0x20 && byte != '\n' && byte != separator) || byte == 0x7F ||
            (byte == 0xC2 && ((next >= 0x80 && next <= 0x9F) || next == 0xA0 || next == 0xAD))) {
            return "byte " + std::to_string(byte) + " at " + std::to_string(at);
        }
    }
    return {};
}

// Records another tool wrote, with escape sequences, line breaks and other codes planted at the
// start, the middle and the end of either date text: show prints each as list does.
TEST_F(ControlCharacters, ShowEscapesWhatIsPlantedInTheDateTexts) {
    // The high codes are single bytes here, as fixture text is given in the code page; in the
    // tool's output they would be two bytes, which is the form RawInvisible looks for. The NUL
    // needs the s suffix to be a string of length one.
    const std::string planted[] = {
        "\x1b[2J",
        "\x1b]0;pwned\x07",
        "\n",
        "\r\n",
        "\r",
        "\x1b[31m",
        "\b\b\b",
        "\x7f",
        "\x81",
        "\x8d",
        "\x8f",
        "\x90",
        "\x9d",
        "\x1b",
        "\t",
        "\v\f",
        "\0"s,
        "\xa0",
        "\xad",
        "\x1b[1A\x1b[2K",
        "\x1bP+q\x1b\\",
        "\x05",
        "\x1b[6n",
        " ",
    };
    std::vector<FixtureUser> users;
    // The 24 sequences turn over with each user and the place after every 24, so all 144 pairings
    // occur within the 400 users. User 30 gets sequence 6, the backspaces, at place 1.
    for (int i = 0; users.size() < 400; ++i) {
        const std::string& sequence = planted[i % std::size(planted)];
        const int place = i / static_cast<int>(std::size(planted)) % 6;
        std::string lastChange = "11/2/2026 2:05:09 PM";
        std::string expires = "1/31/2099 2:05:09 PM";
        std::string& into = place < 3 ? lastChange : expires;
        // Places 0 to 2 fall in the last change and 3 to 5 in the expiry, each at the start,
        // middle and end. Offset 9 is just behind the date in both texts, as "11/2/2026" and
        // "1/31/2099" each have nine characters.
        into.insert(place % 3 == 0 ? 0 : place % 3 == 1 ? 9 : into.size(), sequence);
        char id[24];
        std::snprintf(id, sizeof id, "PLANTED%03d", i);
        users.push_back({id, "A NAME", "SECRET1|2|" + lastChange + "|" + expires});
    }
    // Ten files of 40, so that each show reads a file of a size that leaves the run short.
    std::string listed;
    for (std::size_t first = 0; first < users.size(); first += 40) {
        const std::vector<FixtureUser> some(users.begin() + first, users.begin() + std::min(first + 40, users.size()));
        const std::string file = (folder / ("planted" + std::to_string(first) + ".mdb")).string();
        WriteUserFile(file, some);
        for (const auto& user : some) {
            SCOPED_TRACE(user.id);
            const auto show = RunAdmin({"show", "--file", file, user.id});
            ASSERT_EQ(show.exitCode, 0) << show.err;
            EXPECT_EQ(RawInvisible(show.out), "") << show.out;
            EXPECT_EQ(RawInvisible(show.err), "") << show.err;
            // RawInvisible lets line feeds through, so a planted one is caught here: show prints
            // six lines, and a raw line feed from a date would make a seventh.
            EXPECT_EQ(std::count(show.out.begin(), show.out.end(), '\n'), 6) << show.out;
            if (user.id == "PLANTED000") {
                EXPECT_NE(show.out.find("Last password change              : \\x1B[2J11/2/2026 2:05:09 PM (does "
                                        "not read back"),
                          std::string::npos)
                    << show.out;
            }
        }
        // The exit code is not looked at; a run that printed too little would show in the count of
        // 400 lines below, as would a raw line feed that split a row.
        listed += RunAdmin({"list", "--file", file}).out;
        const auto json = RunAdmin({"list", "--json", "--file", file});
        EXPECT_EQ(RawInvisible(json.out), "") << json.out;
    }
    EXPECT_EQ(RawInvisible(listed, '\t'), "");
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 400);
}

// Blanks are part of an ID; one at either end, a no-break space and a soft hyphen show as
// nothing on a terminal, so the tool writes them \x20, \xA0 and \xAD, and a backslash
// typed into an ID as \\.
TEST_F(ControlCharacters, InvisibleCharactersAreShownVisibly) {
    const std::string plain = ValidPasswordText("SECRET1", "2");
    std::filesystem::remove(File());
    WriteUserFile(File(), {{"ADMIN", "SYSTEM ADMINISTRATOR", ValidPasswordText("LANTERN9", "5")},
                           {"ADMIN\xA0",
                            "SYSTEM\xA0"
                            "ADMINISTRATOR",
                            plain},
                           {"JSMITH ", "JOHN SMITH", plain},
                           {" A", "SHORT", plain},
                           {"SOFT\xADHYPHEN", "A\\xA0", plain}});

    const auto list = RunAdmin({"list", "--file", File()});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    std::vector<std::string> ids;
    // Steps from line start to line start and keeps the text before the first tab. It counts on
    // the output ending in a line feed, which brings the position to the size and ends the loop.
    for (std::size_t at = 0; at < list.out.size(); at = list.out.find('\n', at) + 1) {
        ids.push_back(list.out.substr(at, list.out.find('\t', at) - at));
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"ADMIN", "ADMIN\\xA0", "JSMITH\\x20", "\\x20A", "SOFT\\xADHYPHEN"}));
    EXPECT_NE(list.out.find("\tSYSTEM\\xA0ADMINISTRATOR\t"), std::string::npos) << list.out;
    // This name holds a backslash, x, A and 0 as four typed characters. Its doubled backslash
    // keeps it apart from a real no-break space, shown as \xA0.
    EXPECT_NE(list.out.find("\tA\\\\xA0\t"), std::string::npos) << list.out;

    const auto json = RunAdmin({"list", "--json", "--file", File()});
    EXPECT_NE(json.out.find("{\"id\":\"ADMIN\\u00a0\",\"name\":\"SYSTEM\\u00a0ADMINISTRATOR\""), std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("{\"id\":\"SOFT\\u00adHYPHEN\",\"name\":\"A\\\\xA0\""), std::string::npos) << json.out;

    // Arguments are UTF-8, so the no-break space is C2 A0 here though the fixture gave it as the
    // single byte A0. The tool must match the two, and must not settle for the plain ADMIN row.
    const auto show = RunAdmin({"show", "--file", File(), "ADMIN\xC2\xA0"});
    EXPECT_EQ(show.exitCode, 0) << show.err;
    EXPECT_EQ(show.out.substr(0, show.out.find('\n', show.out.find('\n') + 1) + 1),
              "User ID                           : ADMIN\\xA0\n"
              "Name                              : SYSTEM\\xA0ADMINISTRATOR\n");

    const auto check = RunAdmin({"check", "--file", File()});
    EXPECT_NE(check.out.find("record 4 (\\x20A): the ID has 2 characters"), std::string::npos) << check.out;

    // The trailing blank has to survive the command line and the lookup, as no row has the ID
    // JSMITH without it.
    const auto asked = RunAdmin({"delete", "--file", File(), "JSMITH "});
    EXPECT_EQ(asked.exitCode, 1);
    EXPECT_EQ(asked.err, "Delete User: Do you really wish to delete User JSMITH\\x20, JOHN SMITH\n"
                         "No: standard input is not a terminal (--yes answers Yes).\n"
                         "tallowick-admin: nothing was deleted\n");

    const auto passwd = RunAdmin({"passwd", "--file", File(), "NOBODY\xC2\xA0"}, "Anchor77\nAnchor77\n");
    EXPECT_EQ(passwd.exitCode, 1);
    EXPECT_EQ(passwd.err, "tallowick-admin: no user has the ID NOBODY\\xA0\n");
    // Checked apart from the other runs because list's own tabs must be allowed; in the others a
    // raw tab is a failure.
    EXPECT_EQ(RawInvisible(list.out, '\t'), "");
    for (const RunResult* run : {&json, &show, &check, &asked, &passwd}) {
        EXPECT_EQ(RawInvisible(run->out), "") << run->out;
        EXPECT_EQ(RawInvisible(run->err), "") << run->err;
    }
}

// check quotes a level or a date text it cannot read; a character planted there and the
// escape of it typed in as text must not come out alike.
TEST_F(ControlCharacters, CheckTellsAPlantedCharacterFromItsEscapeTypedIn) {
    std::filesystem::remove(File());
    // PLANTED has a real ESC, tab and line feed; TYPED has the backslash sequences as ordinary
    // characters. Its level is thus four characters long and must be quoted as \\x1B, against \x1B
    // for the single ESC.
    WriteUserFile(File(), {{"ADMIN", "SYSTEM ADMINISTRATOR", ValidPasswordText("LANTERN9", "5")},
                           {"PLANTED", "A NAME", "SECRET1|\x1b|\t11/2/2026\n2:05:09 PM|1/31/2099 2:05:09 PM"},
                           {"TYPED", "A NAME", "SECRET1|\\x1B|\\t11/2/2026\\n2:05:09 PM|1/31/2099 2:05:09 PM"}});

    const auto check = RunAdmin({"check", "--file", File()});
    EXPECT_EQ(check.exitCode, 1) << check.err;
    // Each text ends with its line feed, so nothing may follow the message on its line, and a line
    // feed planted in a date cannot break the report in two unnoticed.
    for (const char* line : {
             "record 2 (PLANTED): the level \"\\x1B\" is not 1 to 5\n",
             "record 2 (PLANTED): the last change \"\\t11/2/2026\\n2:05:09 PM\" does not read back as a date-time\n",
             "record 3 (TYPED): the level \"\\\\x1B\" is not 1 to 5\n",
             "record 3 (TYPED): the last change \"\\\\t11/2/2026\\\\n2:05:09 PM\" does not read back as a date-time\n",
         }) {
        EXPECT_NE(check.out.find(line), std::string::npos) << line << check.out;
    }
    EXPECT_EQ(RawInvisible(check.out), "") << check.out;
}

} // namespace
} // namespace tallowick::testing
