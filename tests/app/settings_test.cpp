// Reading "tallowick.ini": defaults, the forms a hand-edited file takes, the values it may
// not hold, and the box that stops the start when it cannot be used.
#include "support/ScriptedWindowing.h"
#include "support/TempFolder.h"
#include "support/Unprivileged.h"
#include "support/UserFileFixture.h"

#include "app/Main.h"
#include "app/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <grp.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace tallowick::testing {
namespace {

using namespace std::string_literals;

// Checks how the settings file is read, how it is rewritten with a new key phrase, and how a
// failure is reported. Small functions build the expected message from a line number and a key, so
// a case states only where the fault is, and LoadSettings runs on real files with its message
// compared whole. SettingsWithKeyPhrase works on text alone, and its result is read back through
// LoadSettings, which ties the writer to the reader. The last tests take the path of a start,
// through ReadBeforeWindows and ReportUnusableSettings.
const Text kEmptyKeyPhrase = "The setting KeyPhrase in tallowick.ini is empty. The user file can only be read with "
                             "the key phrase that wrote it; set it, or remove the line to use the default.";

Text OutsideCodePage(int line) {
    return "Line " + std::to_string(line) + " of tallowick.ini holds a character outside the Windows-1252 code page.";
}
// Ends two of the messages below. The table of cases calls those functions while it is being
// initialised, so this constant has to stay above the table: within one source file such objects
// are built in the order they are written.
const Text kKnownKeys = "The known keys are KeyPhrase, SupportPhone, Store, StorePasswordFile, spelt exactly so.";
// The key is quoted as the file spells it, with its inner blanks, and a line that begins with the
// equals sign gives an empty pair of quotes.
Text UnknownKey(int line, const Text& key) {
    return "Line " + std::to_string(line) + " of tallowick.ini: \"" + key + "\" is not a known key. " + kKnownKeys;
}
// For a line without an equals sign, or a header without its closing bracket. There is no key to
// name, so the message gives only the line.
Text NoSetting(int line) {
    return "Line " + std::to_string(line) +
           " of tallowick.ini is not a setting Key=Value, a comment or a section header. " + kKnownKeys;
}
// Used for known keys only. The section is quoted as written, since its spelling may be the fault:
// [tallowick] is not [Tallowick].
Text UnderOtherSection(int line, const Text& key, const Text& section) {
    return "Line " + std::to_string(line) + " of tallowick.ini: \"" + key + "\" is under the section [" + section +
           "]; the settings belong under [Tallowick] or before any section.";
}
// The line is that of the second setting, the first one being valid when it was read.
Text SetTwice(int line, const Text& key) {
    return "Line " + std::to_string(line) + " of tallowick.ini: \"" + key +
           "\" is set a second time; keep one of the lines.";
}
Text HoldsNul(int line) {
    return "Line " + std::to_string(line) + " of tallowick.ini holds a NUL byte, which no setting may hold; remove it.";
}
Text NotUtf8(int line) {
    return "Line " + std::to_string(line) + " of tallowick.ini is not UTF-8 text; save it as UTF-8.";
}

struct SettingsCase {
    const char* name;
    // A std::string and not a C string, because some cases hold NUL bytes that must reach the
    // file.
    std::string content;
    // This and the phone are compared only when the file loads, so cases with an error leave both
    // empty.
    Text keyPhrase;
    Text supportPhone;
    // Empty for a file that loads.
    Text error;
};
void PrintTo(const SettingsCase& c, std::ostream* out) {
    *out << c.name;
}

const SettingsCase kCases[] = {
    {"BothKeys", "KeyPhrase=Harbour Light\nSupportPhone=555-0142\n", "Harbour Light", "555-0142", ""},
    {"UnderTheSection", "[Tallowick]\r\nKeyPhrase = Harbour Light\r\nSupportPhone = 555-0142\r\n", "Harbour Light",
     "555-0142", ""},
    {"OnlyThePhone", "SupportPhone=+1 555 0142", "Mariners Lantern", "+1 555 0142", ""},
    {"OnlyTheKeyPhrase", "KeyPhrase=Harbour Light", "Harbour Light", "555-0100", ""},
    {"EmptyFile", "", "Mariners Lantern", "555-0100", ""},
    {"QuotedValueKeepsItsBlanks", "KeyPhrase = \"  Harbour  Light \"  \n", "  Harbour  Light ", "555-0100", ""},
    {"UnquotedValueIsTrimmed", "KeyPhrase=  \tHarbour Light \t \nSupportPhone=\t555-0142", "Harbour Light", "555-0142",
     ""},
    {"OneQuoteStays", "KeyPhrase=\"Harbour Light", "\"Harbour Light", "555-0100", ""},
    {"CommentsAndBlankLines", "; KeyPhrase=Wrong\n\n   # SupportPhone=000\n  ; indented\nKeyPhrase=Right\n", "Right",
     "555-0100", ""},
    // A key the program does not know, even one letter off, stops it: the default phrase it
    // would leave in place writes users that the well-known phrase reads.
    {"MisspeltKeyPhrase", "[Tallowick]\nKeyphrase=Harbour Light\n", "", "", UnknownKey(2, "Keyphrase")},
    {"MisspeltSupportPhone", "KeyPhrase=Harbour Light\n\nSupportPhon=555-0142\n", "", "", UnknownKey(3, "SupportPhon")},
    {"UnknownKey", "Colour=Blue\nKeyPhrase=Harbour Light\n", "", "", UnknownKey(1, "Colour")},
    {"UnknownKeyAfterTheByteOrderMark", "\xEF\xBB\xBFKey Phrase = Harbour Light\n", "", "",
     UnknownKey(1, "Key Phrase")},
    {"EmptyKey", "KeyPhrase=Harbour Light\n=Harbour Light\n", "", "", UnknownKey(2, "")},
    {"StrayLine", "KeyPhrase=Harbour Light\njust some words\n", "", "", NoSetting(2)},
    {"KeyPhraseWithoutEqualsSign", "; the phrase\nKeyPhrase Harbour Light\n", "", "", NoSetting(2)},
    {"HeaderCommentsAndBlanksAroundTheKeys", "\n[Tallowick]\n# a comment\n\t KeyPhrase\t= Harbour Light\n  \n",
     "Harbour Light", "555-0100", ""},
    {"EqualsSignInTheValue", "KeyPhrase=a=b", "a=b", "555-0100", ""},
    // Which of two values was meant is not the program's to guess, nor a key meant for another section.
    {"KeySetTwice", "KeyPhrase=First\nSupportPhone=1\nKeyPhrase=Second\n", "", "", SetTwice(3, "KeyPhrase")},
    {"KeySetTwiceUnderTwoHeaders", "[Tallowick]\nSupportPhone=1\n[Tallowick]\nSupportPhone=2\n", "", "",
     SetTwice(4, "SupportPhone")},
    {"KeyUnderAnotherSection", "[Tallowick]\nSupportPhone=1\n[Backup]\nKeyPhrase=Harbour Light\n", "", "",
     UnderOtherSection(4, "KeyPhrase", "Backup")},
    {"SectionNameSpeltOtherwise", "[tallowick]\nKeyPhrase=Harbour Light\n", "", "",
     UnderOtherSection(2, "KeyPhrase", "tallowick")},
    {"KeysBeforeTheSectionAndUnderIt", "KeyPhrase=Harbour Light\n[Tallowick]\nSupportPhone=555-0142\n", "Harbour Light",
     "555-0142", ""},
    {"AnotherSectionWithoutKeys", "KeyPhrase=Harbour Light\n[Notes]\n; nothing here\n", "Harbour Light", "555-0100",
     ""},
    {"HeaderWithComment", "[ Tallowick ] ; ours\nKeyPhrase=Harbour Light\n", "Harbour Light", "555-0100", ""},
    {"UnclosedHeader", "[Tallowick\nKeyPhrase=Harbour Light\n", "", "", NoSetting(1)},
    // Every line end an editor writes ends a line, so no setting hides inside a header's line.
    {"CarriageReturnsOnly", "[Tallowick]\rKeyPhrase=Harbour Light\rSupportPhone=555-0142\r", "Harbour Light",
     "555-0142", ""},
    {"CarriageReturnsOnlyWithoutTheLast", "[Tallowick]\rKeyPhrase=Harbour Light", "Harbour Light", "555-0100", ""},
    {"MixedLineEnds", "[Tallowick]\r\n\rKeyPhrase=Harbour Light\n\r\nSupportPhone=555-0142", "Harbour Light",
     "555-0142", ""},
    {"CarriageReturnsOnlyWithAnError", "[Tallowick]\r\rKeyphrase=Harbour Light\r", "", "", UnknownKey(3, "Keyphrase")},
    {"NulInTheKeyPhrase", "KeyPhrase=Harbour\0Light\n"s, "", "", HoldsNul(1)},
    {"NulInAComment", "KeyPhrase=Harbour Light\n; \0\n"s, "", "", HoldsNul(2)},
    {"NulAfterTheValue", "SupportPhone=1\nKeyPhrase=\"Harbour Light\"\0\n"s, "", "", HoldsNul(2)},
    {"CodePageLetters", "KeyPhrase=Cl\xC3\xA9 \xC3\xA0 molette \xE2\x82\xAC", "Cl\xE9 \xE0 molette \x80", "555-0100",
     ""},
    {"ByteOrderMark", "\xEF\xBB\xBFKeyPhrase=Harbour Light\n", "Harbour Light", "555-0100", ""},
    {"BlanksInQuotesAreAKeyPhrase", "KeyPhrase=\"   \"", "   ", "555-0100", ""},
    {"EmptyKeyPhrase", "KeyPhrase=\n", "", "", kEmptyKeyPhrase},
    {"BlankKeyPhrase", "SupportPhone=555-0142\nKeyPhrase=    \n", "", "", kEmptyKeyPhrase},
    {"EmptyQuotedKeyPhrase", "KeyPhrase=\"\"", "", "", kEmptyKeyPhrase},
    {"CharacterOutsideTheCodePage", "SupportPhone=555-0142\nKeyPhrase=\xD0\x9B\xD0\xB0\xD0\xBC\xD0\xBF\xD0\xB0\n", "",
     "", OutsideCodePage(2)},
    {"EmojiInThePhone", "[Tallowick]\nSupportPhone=555 \xF0\x9F\x93\x9E\n", "", "", OutsideCodePage(2)},
    {"SavedInTheCodePageInsteadOfUtf8", "KeyPhrase=Cl\xE9 \xE0 molette", "", "", NotUtf8(1)},
};

class LoadSettingsFile : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(LoadSettingsFile, ReadsWhatTheFileSays) {
    const auto& c = GetParam();
    TempFolder folder;
    // Written in binary so that line ends, NULs and stray bytes arrive as the case spells them.
    // The stream is a temporary and is closed before the file is read.
    std::ofstream(folder / "tallowick.ini", std::ios::binary) << c.content;
    auto settings = LoadSettings(folder / "tallowick.ini");
    // An error is compared in full, line number included, so a fault reported on the wrong line
    // fails as well.
    if (!c.error.empty()) {
        ASSERT_FALSE(settings.ok());
        EXPECT_EQ(settings.error().number, 75);
        EXPECT_EQ(settings.error().description, c.error);
        return;
    }
    ASSERT_TRUE(settings.ok()) << settings.error().description;
    EXPECT_EQ(settings.value().KeyPhrase, c.keyPhrase);
    EXPECT_EQ(settings.value().SupportPhone, c.supportPhone);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadSettingsFile, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// rekey writes the new phrase into a file a person may have laid out; only KeyPhrase lines change.
TEST(SettingsWithKeyPhrase, SetsThePhraseAndKeepsTheRest) {
    // An existing KeyPhrase line is replaced whole, blanks included, but keeps its own line end. A
    // missing one is added after the last line, which first gets a line end of the file's kind if
    // it has none. Where the file ends under another section, a [Tallowick] header goes in first,
    // because LoadSettings refuses a KeyPhrase under [Notes].
    const struct {
        const char* name;
        std::string before;
        std::string after;
    } cases[] = {
        {"NoFile", "", "[Tallowick]\nKeyPhrase=\"New Phrase\"\n"},
        {"OnlyThePhone", "[Tallowick]\nSupportPhone=555-0142",
         "[Tallowick]\nSupportPhone=555-0142\nKeyPhrase=\"New Phrase\"\n"},
        {"ThePhraseInPlace", "; ours\n[Tallowick]\nKeyPhrase = Old\nSupportPhone=555-0142\n",
         "; ours\n[Tallowick]\nKeyPhrase=\"New Phrase\"\nSupportPhone=555-0142\n"},
        {"LineEndingsAndMark", "\xEF\xBB\xBF KeyPhrase=Old\r\nSupportPhone=555-0142\r\n",
         "\xEF\xBB\xBFKeyPhrase=\"New Phrase\"\r\nSupportPhone=555-0142\r\n"},
        {"EveryKeyPhraseLine", "KeyPhrase=One\n;KeyPhrase=Comment\nKeyPhrase=Two\n",
         "KeyPhrase=\"New Phrase\"\n;KeyPhrase=Comment\nKeyPhrase=\"New Phrase\"\n"},
        {"CarriageReturnsOnly", "[Tallowick]\rKeyPhrase=Old\rSupportPhone=555-0142\r",
         "[Tallowick]\rKeyPhrase=\"New Phrase\"\rSupportPhone=555-0142\r"},
        {"AddedWithTheFilesLineEnd", "[Tallowick]\r\nSupportPhone=555-0142",
         "[Tallowick]\r\nSupportPhone=555-0142\r\nKeyPhrase=\"New Phrase\"\r\n"},
        {"EndsUnderAnotherSection", "SupportPhone=555-0142\n[Notes]\n",
         "SupportPhone=555-0142\n[Notes]\n[Tallowick]\nKeyPhrase=\"New Phrase\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SettingsWithKeyPhrase(c.before, "New Phrase"), c.after);
    }
    // Read back as written: blanks at the ends, quotes and letters of the code page.
    for (const Text& phrase : {Text("  Harbour Light "), Text("\"quoted\""), Text("Cl\xE9 \x80")}) {
        // One text for each way of writing: the phrase added at the end, replaced in place between
        // lone CRs, and added under a new header.
        for (const char* before : {"SupportPhone=1\n", "[Tallowick]\rKeyPhrase=Old\rSupportPhone=1", "[Notes]\n"}) {
            SCOPED_TRACE(before);
            TempFolder folder;
            std::ofstream(folder / "tallowick.ini", std::ios::binary) << SettingsWithKeyPhrase(before, phrase);
            const auto settings = LoadSettings(folder / "tallowick.ini");
            ASSERT_TRUE(settings.ok()) << settings.error().description;
            // Each phrase needs something of the writer. Outer blanks survive only inside quotes,
            // a phrase with quotes of its own must lose no more than the added pair, and code page
            // letters have to be written as UTF-8, since the reader refuses anything else.
            EXPECT_EQ(settings.value().KeyPhrase, phrase);
        }
    }
}

TEST(LoadSettings, AMissingFileGivesTheDefaults) {
    TempFolder folder;
    auto settings = LoadSettings(folder / "tallowick.ini");
    ASSERT_TRUE(settings.ok());
    EXPECT_EQ(settings.value().KeyPhrase, "Mariners Lantern");
    EXPECT_EQ(settings.value().SupportPhone, "555-0100");
    // Reading must not write a file of defaults into the folder.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(LoadSettings, AFolderInPlaceOfTheFileIsAnError) {
    TempFolder folder;
    // On Linux a folder can be opened for reading and only the read itself fails, so this case
    // needs a message of its own and must not pass for an empty file.
    std::filesystem::create_directory(folder / "tallowick.ini");
    auto settings = LoadSettings(folder / "tallowick.ini");
    ASSERT_FALSE(settings.ok());
    EXPECT_EQ(settings.error().number, 75);
    EXPECT_EQ(settings.error().description,
              "The settings file " + (folder / "tallowick.ini").string() + " cannot be read: it is a folder.");
}

TEST(LoadSettings, AnUnreadableFileIsAnError) {
    // Root reads a file whatever its mode.
    if (RerunAsUnprivilegedUser()) {
        // The case has already run under the other account; going on here would let root read the
        // file and fail the test.
        return;
    }
    TempFolder folder;
    std::ofstream(folder / "tallowick.ini") << "KeyPhrase=Harbour Light\n";
    // Takes every right away, the owner's included. That is why the message speaks of the owner
    // and names no group or user who may read the file.
    std::filesystem::permissions(folder / "tallowick.ini", std::filesystem::perms::none);
    auto settings = LoadSettings(folder / "tallowick.ini");
    ASSERT_FALSE(settings.ok());
    EXPECT_EQ(settings.error().description, "The settings file " + (folder / "tallowick.ini").string() +
                                                " cannot be read: permission denied, even for its owner.");
}

// Settings of root's that nobody may not read, reached through a link beside the program as the
// package lays them out: the box names the file, the link, and who may read it, and a folder
// that may not be entered is no missing file (whose defaults would write users nobody else reads).
// Root lays the files out; the case then runs as nobody, who finds them through the environment.
TEST(LoadSettings, AFileThisAccountMayNotReadNamesTheFileTheLinkAndWhoMay) {
    // The environment variable carries the folder's path from root's run to the one as nobody. Its
    // presence also tells the two runs apart.
    constexpr const char* kLayout = "TALLOWICK_TEST_SETTINGS_LAYOUT";
    const group* shared = ::getgrnam("users");
    // A machine without the group users gets a bare number instead, and the message is then
    // expected to show that number where the name would stand.
    const gid_t sharedGid = shared != nullptr ? shared->gr_gid : 4242;
    // Copied into a string because getgrnam returns storage that a later call may overwrite.
    const std::string sharedName = shared != nullptr ? shared->gr_name : "4242";
    // (what, the settings' folder's mode and group, the file's, what the box says after the
    // real file and the link)
    const struct {
        const char* what;
        // Each row leaves one obstacle for nobody. In the first, the folder's 0755 lets the
        // account in and the file's 0640 stops it. In the second, the folder's 0750 stops it
        // although the file's 0644 would not. In the third, 0600 leaves only the owner.
        mode_t folderMode;
        gid_t folderGroup;
        mode_t fileMode;
        gid_t fileGroup;
        std::string says; // "%E" the settings' folder
    } cases[] = {
        {"a file only its group may read", 0755, 0, 0640, sharedGid,
         "permission denied, only members of the group " + sharedName + " may read it."},
        {"a folder only its group may enter", 0750, sharedGid, 0644, 0,
         "permission denied, only members of the group " + sharedName + " may enter the folder %E."},
        {"a file of root's alone", 0755, 0, 0600, 0, "permission denied, only the user root may read it."},
    };
    const char* laidOut = std::getenv(kLayout);
    // Root without a layout is the first of the two runs: it builds the folders, starts the second
    // run and checks none of the messages itself.
    if (::geteuid() == 0 && laidOut == nullptr) {
        TempFolder root;
        // Opens the temporary folder to 0755, since an account that cannot pass through it would
        // be stopped here and not by the rights a case is about.
        std::filesystem::permissions(root.path(),
                                     std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
        for (std::size_t index = 0; index < std::size(cases); ++index) {
            const auto& c = cases[index];
            // Each case has a numbered folder holding the program's side and the settings' side.
            // The second run finds its case by the same number, so both loops must go through the
            // same table in the same order.
            const auto program = root / std::to_string(index) / "program", etc = root / std::to_string(index) / "etc";
            std::filesystem::create_directories(program);
            std::filesystem::create_directories(etc);
            std::ofstream(etc / "tallowick.ini") << "KeyPhrase=Harbour Light\n";
            std::filesystem::create_symlink(etc / "tallowick.ini", program / "tallowick.ini");
            ASSERT_EQ(::chown((etc / "tallowick.ini").c_str(), 0, c.fileGroup), 0);
            ASSERT_EQ(::chmod((etc / "tallowick.ini").c_str(), c.fileMode), 0);
            ASSERT_EQ(::chown(etc.c_str(), 0, c.folderGroup), 0);
            ASSERT_EQ(::chmod(etc.c_str(), c.folderMode), 0);
        }
        ::setenv(kLayout, root.path().c_str(), 1);
        // Kept in a variable so that the environment is cleaned up before the assertion, which
        // leaves the test when it fails.
        const bool rerun = RerunAsUnprivilegedUser();
        ::unsetenv(kLayout);
        ASSERT_TRUE(rerun);
        // The layout is removed when root goes out of scope, which is only here, after the second
        // run has finished with it.
        return;
    }
    // An ordinary user cannot give files to another owner, so without root's layout there is
    // nothing to check.
    if (laidOut == nullptr) {
        GTEST_SKIP() << "needs root, to lay out settings of another owner and read them as nobody";
    }
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const auto& c = cases[index];
        SCOPED_TRACE(c.what);
        const std::filesystem::path program = std::filesystem::path(laidOut) / std::to_string(index) / "program",
                                    etc = std::filesystem::path(laidOut) / std::to_string(index) / "etc";
        std::string says = c.says;
        // Only the case about the folder holds the mark, and the path is not known until the
        // layout is.
        if (const auto at = says.find("%E"); at != std::string::npos) {
            says.replace(at, 2, etc.string());
        }
        // Reads through the link, as the program would. The message must name the real file first
        // and the link after it.
        auto settings = LoadSettings(program / "tallowick.ini");
        // The text after the assertion is evaluated only if it fails, that is when the settings
        // did load, so taking the value here is valid.
        ASSERT_FALSE(settings.ok()) << "read as " << settings.value().KeyPhrase;
        EXPECT_EQ(settings.error().number, 75);
        EXPECT_EQ(settings.error().description, "The settings file " + (etc / "tallowick.ini").string() +
                                                    " (linked from " + (program / "tallowick.ini").string() +
                                                    ") cannot be read: " + says);
    }
}

// The program reads its settings before the users, as main does, and stops with the box.
TEST(ReportUnusableSettings, AnUnknownKeyStopsTheProgramBeforeTheUsersAreOpened) {
    const struct {
        const char* content;
        Text box;
    } cases[] = {
        {"[Tallowick]\nKeyphrase=Harbour Light\n", UnknownKey(2, "Keyphrase")},
        {"KeyPhrase=Harbour Light\nSupportPhon=555-0142\n", UnknownKey(2, "SupportPhon")},
        {"KeyPhrase Harbour Light\n", NoSetting(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        TempFolder folder;
        std::ofstream(folder / "tallowick.ini") << c.content;
        // The user file is present and well formed, so the users stay closed because of the
        // settings alone.
        WriteUserFile(folder / "password.mdb", {{"ADMIN", "SYSTEM ADMINISTRATOR", "LANTERN9|5|11/2/2026|1/31/2099"}});
        // Goes through the same reads as a start, so the test covers the order of settings and
        // users and not just the message.
        StartReads reads = ReadBeforeWindows(folder.path());
        ASSERT_FALSE(reads.settings.ok());
        EXPECT_FALSE(reads.users.records.ok()) << "the users are not opened under unusable settings";
        ScriptedWindowing windowing;
        // Takes the error exactly as the reads returned it, so the box is shown to carry the
        // description unchanged.
        ReportUnusableSettings(windowing, reads.settings.error());
        EXPECT_EQ(windowing.boxes, (std::vector<ShownBox>{{c.box, 16, "Tallowick Settings"}}));
        EXPECT_TRUE(windowing.ended);
    }
}

TEST(ReportUnusableSettings, BeepsShowsTheDescriptionAndEnds) {
    ScriptedWindowing windowing;
    ReportUnusableSettings(windowing, Error{75, kEmptyKeyPhrase});
    // An event joins the style, the title and the text of a box in one line. Comparing the whole
    // list fixes the order as beep, box and end, and rules out anything else in between.
    EXPECT_EQ(windowing.events,
              (std::vector<std::string>{"beep", "box 16 Tallowick Settings|" + kEmptyKeyPhrase, "end 3"}));
    EXPECT_EQ(windowing.boxes, (std::vector<ShownBox>{{kEmptyKeyPhrase, 16, "Tallowick Settings"}}));
    EXPECT_TRUE(windowing.ended);
}

} // namespace
} // namespace tallowick::testing
