// The text operations that split a PasswordText, at the limits ReadUser relies on.
#include "text/TextOps.h"

#include <gtest/gtest.h>

namespace tallowick::textops {
namespace {

// "ok" holds the expected text, or nothing when the call must fail with Invalid argument.
struct TextCase {
    // Printed when a check fails, to tell which row it was.
    const char* call;
    Outcome<Text> result;
    std::optional<Text> ok;
};

// Positions count from 1, so Mid 2,1 of "ABC" is "B". A count or start past the end is cut to what
// is there, but a negative count or a start of 0 fails. The count is checked even when the start
// is already past the end, as in Mid 9,-1.
TEST(TextOps, LeftMidRightAtTheirLimits) {
    const Text abc = "ABC";
    const TextCase cases[] = {
        {"Left 0", Left(abc, 0), ""},
        {"Left 2", Left(abc, 2), "AB"},
        {"Left beyond", Left(abc, 99), "ABC"},
        {"Left -1", Left(abc, -1), std::nullopt},
        {"Mid 2,1", Mid(abc, 2, 1), "B"},
        {"Mid 2,0", Mid(abc, 2, 0), ""},
        {"Mid rest", Mid(abc, 2, 99), "BC"},
        {"Mid at end", Mid(abc, 3, 1), "C"},
        {"Mid beyond the end", Mid(abc, 4, 1), ""},
        {"Mid far beyond", Mid(abc, 400, 1), ""},
        {"Mid on empty", Mid("", 1, 1), ""},
        {"Mid -1 characters", Mid(abc, 1, -1), std::nullopt},
        {"Mid -1 beyond the end", Mid(abc, 9, -1), std::nullopt},
        {"Mid at 0", Mid(abc, 0, 1), std::nullopt},
        {"Right 0", Right(abc, 0), ""},
        {"Right 2", Right(abc, 2), "BC"},
        {"Right all", Right(abc, 3), "ABC"},
        {"Right beyond", Right(abc, 99), "ABC"},
        {"Right -1", Right(abc, -1), std::nullopt},
    };
    for (const auto& c : cases) {
        // Stops on a mismatch, because the branches below read the value or the error that this
        // line has shown to be present.
        ASSERT_EQ(c.result.ok(), c.ok.has_value()) << c.call;
        if (c.ok) {
            EXPECT_EQ(c.result.value(), *c.ok) << c.call;
        } else {
            EXPECT_EQ(c.result.error().number, kInvalidArgument) << c.call;
            EXPECT_EQ(c.result.error().description, "Invalid procedure call or argument") << c.call;
        }
    }
}

// Gives the position of the first bar at or after the start, or 0 when there is none. In "PW|5|A"
// the bars are at 3 and 5: starting at 3 finds 3 itself, at 4 finds 5, and at 6 nothing.
TEST(TextOps, InStrFindsFromItsStart) {
    const Text text = "PW|5|A";
    const struct {
        long start;
        Text text;
        long found;
    } cases[] = {
        {1, text, 3}, {3, text, 3},   {4, text, 5}, {6, text, 0},
        {7, text, 0}, {999, text, 0}, {1, "", 0},   {1, "NONE", 0},
    };
    for (const auto& c : cases) {
        const auto found = InStr(c.start, c.text, '|');
        ASSERT_TRUE(found.ok()) << c.start << " " << c.text;
        EXPECT_EQ(found.value(), c.found) << c.start << " " << c.text;
    }
    // A start of 0 is an error and is not taken as 1.
    const auto zero = InStr(0, text, '|');
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(zero.error().number, kInvalidArgument);
}

TEST(TextOps, Integer16HoldsExactlyTheSixteenBitRange) {
    for (const long value : {-32768L, -1L, 0L, 32767L}) {
        const auto held = Integer16(value);
        ASSERT_TRUE(held.ok()) << value;
        EXPECT_EQ(held.value(), value);
    }
    // One step past each limit, and a value that would wrap to 4464 (70000 - 65536) if it were
    // merely cut to sixteen bits.
    for (const long value : {-32769L, 32768L, 70000L}) {
        const auto held = Integer16(value);
        ASSERT_FALSE(held.ok()) << value;
        EXPECT_EQ(held.error().number, kOverflow);
        EXPECT_EQ(held.error().description, "Overflow");
    }
}

} // namespace
} // namespace tallowick::textops
