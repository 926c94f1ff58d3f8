// CenterForm: the halves of the free space, in single precision and fractions kept, Left
// set before Top, negative for a form larger than the screen.
#include "support/ScriptedWindowing.h"

#include "app/AccessModule.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tallowick::testing {
namespace {

// Checks CenterForm against a table of screen and form sizes. Each case builds a form that records
// what it is told, hands it to CenterForm together with a scripted screen, then compares the two
// positions, the order of the calls and the absence of any windowing event. Positions are compared
// exactly, without a tolerance, so the table also pins the precision of the arithmetic.
class FakeForm : public PlaceableForm {
public:
    FakeForm(float width, float height) : width_(width), height_(height) {}
    float Width() const override { return width_; }
    float Height() const override { return height_; }
    void SetLeft(float twips) override {
        left = twips;
        calls.push_back("Left");
    }
    void SetTop(float twips) override {
        top = twips;
        calls.push_back("Top");
    }

    // No case expects -1, so a setter that is not called shows up as a wrong position.
    float left = -1;
    float top = -1;
    std::vector<std::string> calls;

private:
    float width_;
    float height_;
};

struct CenterCase {
    const char* name;
    TwipsSize screen;
    float width;
    float height;
    float left;
    float top;
};
void PrintTo(const CenterCase& c, std::ostream* out) {
    *out << c.name;
}

// Each position is (screen - form) / 2. For a width of 4801 that is (15360 - 4801) / 2 = 5279.5,
// and for a height of 12001 it is (11520 - 12001) / 2 = -240.5. The expected values are exact in a
// float, which is what lets the test compare them with plain equality.
const CenterCase kCases[] = {
    {"EvenHalves", {15360, 11520}, 4800, 3000, 5280, 4260},
    {"OddDifferencesKeepTheHalfTwip", {15360, 11520}, 4801, 3001, 5279.5f, 4259.5f},
    {"FractionalSizes", {15360, 11520}, 4800.5f, 3000.25f, 5279.75f, 4259.875f},
    {"AsLargeAsTheScreen", {15360, 11520}, 15360, 11520, 0, 0},
    {"WiderThanTheScreen", {15360, 11520}, 20000, 3000, -2320, 4260},
    {"TallerThanTheScreen", {15360, 11520}, 4800, 12001, 5280, -240.5f},
    {"LargerBothWays", {9600, 7200}, 12000, 9000, -1200, -900},
    // 16777216 - 0.5 has no single-precision value and rounds to 16777216; in double the
    // half would be 8388607.75.
    {"SinglePrecision", {16777216, 11520}, 0.5f, 0, 8388608, 5760},
};

class Center : public ::testing::TestWithParam<CenterCase> {};

TEST_P(Center, SetsLeftThenTopToTheHalves) {
    const auto& c = GetParam();
    ScriptedWindowing windowing;
    windowing.screen = c.screen;
    FakeForm form(c.width, c.height);
    CenterForm(windowing, form);
    EXPECT_EQ(form.left, c.left);
    EXPECT_EQ(form.top, c.top);
    EXPECT_EQ(form.calls, (std::vector<std::string>{"Left", "Top"}));
    EXPECT_TRUE(windowing.events.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, Center, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tallowick::testing
