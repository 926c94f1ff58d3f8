// Reading access levels.
#include "records/AccessLevel.h"

namespace tallowick {

// Only the first character counts here, so "12" gives 1 and "9" gives 9, whereas IsOfferedLevel
// demands a single digit from 1 to 5 and LevelDigit cuts a full dialog item down to that digit.
int LevelValue(const Text& level) {
    if (level.empty() || level[0] < '0' || level[0] > '9') {
        return 0;
    }
    return level[0] - '0';
}

bool IsOfferedLevel(const Text& level) {
    return level.size() == 1 && level[0] >= '1' && level[0] <= '5';
}

std::optional<Text> LevelDigit(const Text& typed) {
    if (IsOfferedLevel(typed)) {
        return typed;
    }
    for (const char* item : kLevelItems) {
        if (typed == item) {
            return typed.substr(0, 1);
        }
    }
    return std::nullopt;
}

} // namespace tallowick
