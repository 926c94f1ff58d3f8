// Left, Mid, Right and InStr with the legacy runtime's limits.
#include "text/TextOps.h"

#include <limits>

namespace tallowick::textops {

// Range-checked text operations that count from 1, built on the 0-based std::string. Each checks
// its numbers before it touches the text and hands a bad one back as an Error, made by one of two
// small helpers that pair the number with its message.
Error InvalidArgument() { return Error{kInvalidArgument, "Invalid procedure call or argument"}; }
Error OverflowError() { return Error{kOverflow, "Overflow"}; }

Outcome<std::int16_t> Integer16(long value) {
    if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max()) {
        return OverflowError();
    }
    return static_cast<std::int16_t>(value);
}

Outcome<long> InStr(long start, const Text& text, char find) {
    if (start < 1) {
        return InvalidArgument();
    }
    if (static_cast<size_t>(start) > text.size()) {
        return 0L;
    }
    // Position start is index start - 1, and the result is shifted back: ':' in "ab:c" from 1 is
    // found at index 2 and returned as 3.
    const auto found = text.find(find, static_cast<size_t>(start - 1));
    return found == Text::npos ? 0L : static_cast<long>(found + 1);
}

Outcome<Text> Left(const Text& text, long n) {
    if (n < 0) {
        return InvalidArgument();
    }
    return text.substr(0, static_cast<size_t>(n));
}

Outcome<Text> Mid(const Text& text, long start, long n) {
    if (start < 1 || n < 0) {
        return InvalidArgument();
    }
    // Must come before substr, which throws once its index passes the end.
    if (static_cast<size_t>(start) > text.size()) {
        return Text{};
    }
    return text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(n));
}

Outcome<Text> Right(const Text& text, long n) {
    if (n < 0) {
        return InvalidArgument();
    }
    // A larger n would wrap the unsigned subtraction below; "abc" with n 2 gives substr(1), "bc".
    if (static_cast<size_t>(n) >= text.size()) {
        return text;
    }
    return text.substr(text.size() - static_cast<size_t>(n));
}

} // namespace tallowick::textops
