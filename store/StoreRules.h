// The rules both stores keep alike, so that the file and the server behave as one: how long a
// write waits for another's lock, and how a UserID is folded for the case-insensitive match.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallowick {

// How long a write blocked by another instance waits before it fails.
inline constexpr int kLockWaitMilliseconds = 3000;

// The accented letters that upper() leaves alone, as UTF-8 pairs (lower case, upper case).
std::vector<std::pair<std::string, std::string>> AccentedPairs();

// `expression` wrapped in one replace() for each accented pair from `first` up to `last`.
std::string ReplaceAccents(std::string expression, std::size_t first, std::size_t last);

// SQL that upper-cases a UTF-8 column as the program's code page does: upper() for ASCII,
// then one replace() per accented letter. SQLite's parser cannot take the whole chain in one
// expression, so the user file splits it over two generated columns; other engines take it whole.
std::string FoldedExpression(const char* column);

// The same folding in C++, on UTF-8; characters outside the code page stay as they are.
std::string FoldUtf8(std::string_view utf8);

} // namespace tallowick
