// Message-box styles, answers and pointers: the numbers underneath, a button that cannot be
// passed where a style is wanted, and bare numbers that a box or the pointer refuses.
#include "app/MsgBoxStyle.h"
#include "app/Windowing.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace tallowick {
namespace {

// Pins the numbers behind the message-box types and the conversions that must not compile. The
// static asserts are settled while this file is built, so a type that becomes too lenient breaks
// the build and not a run. The tests after them check how a style splits into buttons and icon and
// which numbers the answers carry.
static_assert(!std::is_convertible_v<MsgBoxAnswer, MsgBoxStyle>, "an answer is not a style");
static_assert(!std::is_convertible_v<MsgBoxAnswer, int>, "an answer is not a bare number");

// The windowing type is a template parameter so that a call that does not compile makes the
// concept false; written directly against Windowing it would be a compile error.
template <typename W>
concept TakesABareStyle = requires(W& windowing) {
    windowing.MsgBox(Text(), 42, Text());
};
template <typename W>
concept TakesABarePointer = requires(W& windowing) {
    windowing.SetMousePointer(11);
};
static_assert(!TakesABareStyle<Windowing>, "a box is shown with a named style");
static_assert(!TakesABarePointer<Windowing>, "the pointer is a pointer, not a number");
static_assert(static_cast<int>(vbHourglass) == 11 && static_cast<int>(vbDefault) == 0);

// Buttons and icon add up to the number: 20 is 4 + 16, and 42 is 10 + 32.
TEST(MsgBoxStyle, SumsSplitIntoButtonsAndIcon) {
    const struct {
        MsgBoxStyle style;
        int number;
        int buttons;
        int icon;
    } cases[] = {
        {vbYesNo + vbCritical, 20, 4, 16},
        {vbCritical | vbYesNo, 20, 4, 16},
        {vbExclamation, 48, 0, 48},
        {vbInformation, 64, 0, 64},
        {42, 42, 10, 32},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.style.number(), c.number);
        EXPECT_EQ(c.style.buttons(), c.buttons) << c.number;
        EXPECT_EQ(c.style.icon(), c.icon) << c.number;
    }
}

TEST(MsgBoxAnswer, KeepsTheNumbersOfTheButtons) {
    EXPECT_EQ(static_cast<int>(vbOK), 1);
    EXPECT_EQ(static_cast<int>(vbYes), 6);
    EXPECT_EQ(static_cast<int>(vbNo), 7);
    EXPECT_EQ(static_cast<int>(MsgBoxAnswer::None), 0);
}

} // namespace
} // namespace tallowick
