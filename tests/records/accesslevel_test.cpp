// The level rule: a stored level counts by its first character's digit, anything else as 0;
// the tool takes only the five offered levels, as a digit or as the dialog's item.
#include "records/AccessLevel.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tallowick {
namespace {

struct LevelCase {
    const char* name;
    Text level;
    int value;
    std::optional<Text> digit;
};

const LevelCase kLevels[] = {
    {"Administrator", "5", 5, "5"},
    {"Guest", "1", 1, "1"},
    {"Zero", "0", 0, std::nullopt},
    {"Nine", "9", 9, std::nullopt},
    {"Empty", "", 0, std::nullopt},
    {"Letter", "A", 0, std::nullopt},
    {"Bar", "|", 0, std::nullopt},
    {"DigitThenMore", "4X", 4, std::nullopt},
    {"DialogItem", "3 - Supervisor", 3, "3"},
    {"ItemInOtherCase", "3 - SUPERVISOR", 3, std::nullopt},
    {"ItemWithWrongDigit", "4 - Supervisor", 4, std::nullopt},
};

void PrintTo(const LevelCase& c, std::ostream* out) {
    *out << c.name;
}

class AccessLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(AccessLevels, ValueAndDigit) {
    EXPECT_EQ(LevelValue(GetParam().level), GetParam().value);
    EXPECT_EQ(LevelDigit(GetParam().level), GetParam().digit);
}

INSTANTIATE_TEST_SUITE_P(Levels, AccessLevels, ::testing::ValuesIn(kLevels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AccessLevels, EveryItemGivesItsOwnDigit) {
    for (size_t i = 0; i < kLevelItems.size(); ++i) {
        EXPECT_EQ(LevelDigit(kLevelItems[i]), std::optional<Text>(std::to_string(i + 1))) << kLevelItems[i];
    }
}

} // namespace
} // namespace tallowick
