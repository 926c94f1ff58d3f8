// Access levels: the five the new-user dialog offers and the tool accepts, and the one rule
// every level check reads a stored level by.
#pragma once

#include "text/Outcome.h"

#include <array>
#include <optional>

namespace tallowick {

// The items of the dialog's level box; the first character of each is the stored level.
inline constexpr std::array<const char*, 5> kLevelItems = {"1 - Guest", "2 - Staff", "3 - Supervisor",
                                                           "4 - Management", "5 - Administrator"};
inline constexpr const char* kAdministratorLevel = "5";

// The numeric value of a stored level: its first character's digit; a level that is not a
// digit counts as 0, and so does the empty text.
int LevelValue(const Text& level);

// Whether a stored level is one of the five, as check wants every record's to be.
bool IsOfferedLevel(const Text& level);

// The level digit of "3" or of the dialog's item "3 - Supervisor"; nothing for anything else.
std::optional<Text> LevelDigit(const Text& typed);

} // namespace tallowick
