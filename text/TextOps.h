// The legacy runtime's text operations with its 16-bit integers: positions count from 1,
// a bad argument fails with "Invalid procedure call or argument", a result beyond the
// 16-bit range with "Overflow".
#pragma once

#include "text/Outcome.h"

#include <cstdint>

namespace tallowick::textops {

inline constexpr long kInvalidArgument = 5;
inline constexpr long kOverflow = 6;

Error InvalidArgument();
Error OverflowError();

// A value held in a 16-bit signed integer, or Overflow.
Outcome<std::int16_t> Integer16(long value);

// Position of the first `find` at or after `start`; 0 when there is none, also when start
// lies beyond the end. Fails for start < 1.
Outcome<long> InStr(long start, const Text& text, char find);

// The first n characters; n beyond the length gives the whole text.
Outcome<Text> Left(const Text& text, long n);
// n characters from position start; start beyond the end gives the empty text.
Outcome<Text> Mid(const Text& text, long start, long n);
// The last n characters; n beyond the length gives the whole text.
Outcome<Text> Right(const Text& text, long n);

} // namespace tallowick::textops
