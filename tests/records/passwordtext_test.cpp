// The PasswordText splits on whole and damaged texts: ReadUser's steps, the details box and the
// tool's checks each split in their own way, and differ where a bar is missing or a level is
// longer than one character; the tool's one read of a stored Password field.
#include "records/CryptText.h"
#include "records/PasswordText.h"
#include "text/TextOps.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace tallowick {
namespace {

// Runs one table of texts through three splitters and, in a second test, through encipher,
// decipher and split, so a row shows side by side where the readers agree and where they part.
// SplitForCurrentUser works on parts that already hold values and reports failing steps through a
// callback, while the other two return a fresh result. For ABC|57|D1|D2 the first two give level 5
// and SplitPasswordText keeps 57. Two further tests cover joining the fields and a field that does
// not decipher.
struct SplitCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters and
    // digits.
    const char* name;
    Text text;
    // ReadUser's steps, starting from "OLD" in every field.
    PasswordParts current;
    // Error numbers in the order the steps fail; empty when no step does.
    std::vector<long> currentErrors;
    PasswordDetails details;
    PasswordFields fields;
};

// NoExpiry traced: the bars stand at 4 and 6 and the search for a third gives 0. The last change
// would then take 0 - 6 - 1 = -7 characters, which is refused, so OLD stays; the expiry starts at
// 0 + 1 and is the whole text.
const SplitCase kSplits[] = {
    {"WellFormed", "ABC|5|D1|D2", {"ABC", "5", "D1", "D2"}, {}, {"5", "D1", "D2"}, {3, "5", "D1", "D2"}},
    {"TwoCharacterLevel",
     "ABC|57|D1|D2",
     {"ABC", "5", "D1", "D2"},
     {},
     {"5", "D1", "D2"},
     {3, "57", "D1", "D2"}},
    // Without the third bar ReadUser's last-change step fails and its expiry is the whole text.
    {"NoExpiry",
     "ABC|5|D1",
     {"ABC", "5", "OLD", "ABC|5|D1"},
     {textops::kInvalidArgument},
     {"5", "D1", ""},
     {2, "5", "D1", ""}},
    {"NoBars",
     "NOBARS",
     {"OLD", "N", "OLD", "NOBARS"},
     {textops::kInvalidArgument, textops::kInvalidArgument},
     {"", "", ""},
     {0, "", "", ""}},
    // An empty level reads back as the bar after it wherever one character is taken.
    {"EmptyFields", "|||", {"", "|", "", ""}, {}, {"|", "", ""}, {3, "", "", ""}},
};

void PrintTo(const SplitCase& c, std::ostream* out) {
    *out << c.name;
}

class PasswordTextSplits : public ::testing::TestWithParam<SplitCase> {};

TEST_P(PasswordTextSplits, EachReaderGetsItsOwnFields) {
    const SplitCase& c = GetParam();
    // The marker tells a step that failed, which leaves OLD, from one that stored an empty text,
    // as the password step does for the three bars alone.
    PasswordParts parts{"OLD", "OLD", "OLD", "OLD"};
    std::vector<long> errors;
    // An error does not stop the split: NOBARS reports two and still gets its level and expiry.
    SplitForCurrentUser(c.text, parts, [&](const Error& error) { errors.push_back(error.number); });
    EXPECT_EQ(parts.password, c.current.password);
    EXPECT_EQ(parts.level, c.current.level);
    EXPECT_EQ(parts.lastChange, c.current.lastChange);
    EXPECT_EQ(parts.expires, c.current.expires);
    EXPECT_EQ(errors, c.currentErrors);

    const PasswordDetails details = SplitPasswordDetails(c.text);
    EXPECT_EQ(details.level, c.details.level);
    EXPECT_EQ(details.lastChange, c.details.lastChange);
    EXPECT_EQ(details.expires, c.details.expires);

    const PasswordFields fields = SplitPasswordText(c.text);
    EXPECT_EQ(fields.bars, c.fields.bars);
    EXPECT_EQ(fields.level, c.fields.level);
    EXPECT_EQ(fields.lastChange, c.fields.lastChange);
    EXPECT_EQ(fields.expires, c.fields.expires);
}

void ExpectFields(const PasswordFields& fields, const PasswordFields& expected) {
    EXPECT_EQ(fields.bars, expected.bars);
    EXPECT_EQ(fields.level, expected.level);
    EXPECT_EQ(fields.lastChange, expected.lastChange);
    EXPECT_EQ(fields.expires, expected.expires);
}

TEST_P(PasswordTextSplits, TheToolDeciphersTheFieldAndSplitsItAsItChecks) {
    const SplitCase& c = GetParam();
    const Text key = "Mariners Lantern";
    const auto cipher = CryptText(CryptMode::Encipher, key, c.text);
    // The cipher text is used below, so a failure here has to end the test.
    ASSERT_TRUE(cipher.ok());

    const auto fields = DecipherPasswordFields(key, cipher.value());
    ASSERT_TRUE(fields.ok()) << fields.error().description;
    ExpectFields(fields.value(), c.fields);

    // This overload also hands back the whole deciphered text, and must split it just as the
    // shorter one does.
    Text plain;
    const auto kept = DecipherPasswordFields(key, cipher.value(), plain);
    ASSERT_TRUE(kept.ok()) << kept.error().description;
    ExpectFields(kept.value(), c.fields);
    EXPECT_EQ(plain, c.text);
}

INSTANTIATE_TEST_SUITE_P(Texts, PasswordTextSplits, ::testing::ValuesIn(kSplits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PasswordText, JoinedFieldsSplitBackWhole) {
    const Text text = JoinPasswordText("SECRET", "3", "1/2/2026 9:00:00 AM", "4/2/2026");
    EXPECT_EQ(text, "SECRET|3|1/2/2026 9:00:00 AM|4/2/2026");
    PasswordParts parts;
    // Four whole fields leave no step a reason to fail, so a single reported error fails the test.
    SplitForCurrentUser(text, parts, [](const Error& error) { ADD_FAILURE() << error.description; });
    EXPECT_EQ(parts.password, "SECRET");
    EXPECT_EQ(parts.level, "3");
    EXPECT_EQ(parts.lastChange, "1/2/2026 9:00:00 AM");
    EXPECT_EQ(parts.expires, "4/2/2026");
}

TEST(PasswordText, AFieldThatDoesNotDecipherGivesTheCiphersError) {
    const struct {
        const char* what;
        Text key;
        Text cipher;
        long number;
    } cases[] = {
        {"an empty key phrase", "", "C867A87E", textops::kInvalidArgument},
        {"a field at the length limit", "Mariners Lantern", Text(32767, 'A'), textops::kOverflow},
    };
    for (const auto& c : cases) {
        // The marker must survive: the caller's text is replaced only when deciphering succeeds.
        Text plain = "UNTOUCHED";
        const auto fields = DecipherPasswordFields(c.key, c.cipher, plain);
        ASSERT_FALSE(fields.ok()) << c.what;
        EXPECT_EQ(fields.error().number, c.number) << c.what;
        EXPECT_EQ(plain, "UNTOUCHED") << c.what;
        EXPECT_FALSE(DecipherPasswordFields(c.key, c.cipher).ok()) << c.what;
    }
}

} // namespace
} // namespace tallowick
