// The rules a new or edited user must pass: the five length limits at their boundaries, in
// the order they are tested, and the separator checks.
#include "records/NewUserRules.h"

#include <gtest/gtest.h>

#include <set>

namespace tallowick {
namespace {

struct LengthCase {
    const char* name;
    size_t nameLength;
    size_t idLength;
    size_t passwordLength;
    // Empty when every limit holds.
    Text message;
    Text title;
    UserField field;
};

void PrintTo(const LengthCase& c, std::ostream* os) {
    *os << c.name;
}

const LengthCase kLengthCases[] = {
    {"AllAtTheirLowerLimits", 1, 3, 6, "", "", UserField::Name},
    {"AllAtTheirUpperLimits", 50, 25, 15, "", "", UserField::Name},
    {"NameOf51", 51, 10, 8, "User Name too long - maximum is  50 characters.", "User Name", UserField::Name},
    {"IDOf2", 10, 2, 8, "User ID too short - minimum is  3 characters.", "User ID", UserField::ID},
    {"IDOf0", 10, 0, 8, "User ID too short - minimum is  3 characters.", "User ID", UserField::ID},
    {"IDOf26", 10, 26, 8, "User ID too long - maximum is  25 characters.", "User ID", UserField::ID},
    {"PasswordOf5", 10, 10, 5, "Password too short - minimum is  6 characters.", "Password", UserField::Password},
    {"PasswordOf16", 10, 10, 16, "Password too long - maximum is  15 characters.", "Password", UserField::Password},
    // Several broken at once: the first in the order name, ID, password is reported.
    {"NameBeforeID", 51, 2, 5, "User Name too long - maximum is  50 characters.", "User Name", UserField::Name},
    {"IDBeforePassword", 50, 26, 16, "User ID too long - maximum is  25 characters.", "User ID", UserField::ID},
};

class Lengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(Lengths, RefusesWithTheDialogsOwnMessage) {
    const LengthCase& c = GetParam();
    const auto broken = CheckLengths(Text(c.nameLength, 'N'), Text(c.idLength, 'I'), Text(c.passwordLength, 'P'));
    if (c.message.empty()) {
        EXPECT_FALSE(broken.has_value()) << broken->message;
        return;
    }
    ASSERT_TRUE(broken.has_value());
    EXPECT_EQ(broken->message, c.message);
    EXPECT_EQ(broken->title, c.title);
    EXPECT_EQ(broken->field, c.field);
}

INSTANTIATE_TEST_SUITE_P(Boundaries, Lengths, ::testing::ValuesIn(kLengthCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Lengths count code-page characters: an accented capital is one, whatever UTF-8 would make of it.
TEST(CheckLengths, CountsCodePageCharacters) {
    EXPECT_FALSE(CheckLengths(Text(50, '\xC9'), Text(25, '\xC4'), Text(15, '\xDF')).has_value());
    EXPECT_TRUE(CheckLengths(Text(51, '\xC9'), "ABC", "SECRET").has_value());
    // Blanks count as content.
    EXPECT_FALSE(CheckLengths(" ", "   ", "      ").has_value());
}

TEST(CheckSeparator, RefusesABarInThePasswordAndAtTheStartOfTheLevel) {
    const struct {
        Text password;
        Text level;
        bool refused;
        UserField field;
        Text message;
        Text title;
    } cases[] = {
        {"SECRET", "2 - Staff", false, UserField::Password, "", ""},
        {"SECRET", "", false, UserField::Password, "", ""},
        // Only the first character of the level is stored; a bar later on is harmless.
        {"SECRET", "5|", false, UserField::Password, "", ""},
        {"SEC|RET", "2 - Staff", true, UserField::Password, "No \"|\" in a password.", "Password"},
        {"|SECRET", "2", true, UserField::Password, "No \"|\" in a password.", "Password"},
        {"SECRET|", "2", true, UserField::Password, "No \"|\" in a password.", "Password"},
        {"SECRET", "|", true, UserField::Level, "No \"|\" to begin a level.", "Level"},
        {"SECRET", "| - Bar", true, UserField::Level, "No \"|\" to begin a level.", "Level"},
        // The password is looked at first.
        {"SEC|RET", "|", true, UserField::Password, "No \"|\" in a password.", "Password"},
    };
    for (const auto& c : cases) {
        const auto broken = CheckSeparator(c.password, c.level);
        ASSERT_EQ(broken.has_value(), c.refused) << c.password << " / " << c.level;
        if (c.refused) {
            EXPECT_EQ(broken->field, c.field) << c.password << " / " << c.level;
            EXPECT_EQ(broken->message, c.message);
            EXPECT_EQ(broken->title, c.title);
        }
    }
}

// NUL and every other C0 code, DEL, and the five codes the code page leaves to the C1 controls
// (U+0081, U+008D, U+008F, U+0090, U+009D) in an ID or a name; the blank and the code page's
// characters in 0x80-0x9F, the euro sign, curly quotes and Z with caron among them, are
// characters like any.
TEST(CheckControlCharacters, RefusesEveryControlCodeInTheNameThenTheID) {
    const std::set<int> highControls = {0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D};
    for (const int letter : {0x80, 0x82, 0x85, 0x8A, 0x8E, 0x91, 0x93, 0x96, 0x99, 0x9E, 0x9F, 0xA0}) {
        EXPECT_FALSE(HasControlCharacter("PRICE " + Text(1, static_cast<char>(letter)))) << letter;
    }
    for (int code = 0; code < 256; ++code) {
        const Text with = "AB" + Text(1, static_cast<char>(code)) + "CD";
        const bool control = code < 0x20 || highControls.count(code) == 1;
        EXPECT_EQ(HasControlCharacter(with), control) << code;
        const auto inName = CheckControlCharacters(with, "JSMITH");
        const auto inID = CheckControlCharacters("JOHN SMITH", with);
        ASSERT_EQ(inName.has_value(), control) << code;
        ASSERT_EQ(inID.has_value(), control) << code;
        if (control) {
            EXPECT_EQ(inName->field, UserField::Name);
            EXPECT_EQ(inName->message, kControlInNameMessage);
            EXPECT_EQ(inName->title, "User Name");
            EXPECT_EQ(inID->field, UserField::ID);
            EXPECT_EQ(inID->message, kControlInIDMessage);
            EXPECT_EQ(inID->title, "User ID");
        }
    }
    const auto both = CheckControlCharacters(Text("A\0B", 3), "A\x1b");
    ASSERT_TRUE(both.has_value());
    EXPECT_EQ(both->field, UserField::Name);
}

} // namespace
} // namespace tallowick
