// FromUtf8Lossy on runs of ASCII mixed with code-page letters, characters outside the code
// page and broken UTF-8, at the start, in the middle and at the end of a text.
#include "text/CodePage.h"

#include <gtest/gtest.h>

namespace tallowick {
namespace {

// Runs one test for each LossyCase and compares whole texts. A well-formed character that the code
// page lacks becomes a single "?", even when it takes four bytes, while the overlong pair C0 AF
// becomes two.
struct LossyCase {
    const char* name;
    std::string utf8;
    Text expected;
};

class FromUtf8Lossy : public ::testing::TestWithParam<LossyCase> {};

TEST_P(FromUtf8Lossy, GivesTheCodePageText) {
    EXPECT_EQ(codepage::FromUtf8Lossy(GetParam().utf8), GetParam().expected);
}

// Some literals are split because a \x escape takes every hex digit after it: "\xAC" joined to "B"
// would be one escape. The last case gives its length, 5, since the zero byte would otherwise end
// the text after "1", tab and "2". The names become parts of test names, so they must be unique
// and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Texts, FromUtf8Lossy,
    ::testing::Values(LossyCase{"Empty", "", ""}, LossyCase{"OnlyAscii", "JSMITH, JOHN SMITH", "JSMITH, JOHN SMITH"},
                      LossyCase{"LetterFirst", "\xC3\x89LISE", "\xC9LISE"},
                      LossyCase{"LetterInside", "JOS\xC3\x89 RUIZ", "JOS\xC9 RUIZ"},
                      LossyCase{"LetterLast", "JOS\xC3\x89", "JOS\xC9"},
                      LossyCase{"EuroBetweenRuns",
                                "A\xE2\x82\xAC"
                                "B",
                                "A\x80"
                                "B"},
                      LossyCase{"OutsideCodePage",
                                "A\xF0\x9F\x98\x80"
                                "B",
                                "A?B"},
                      LossyCase{"StrayByteInside",
                                "AB\xFF"
                                "CD",
                                "AB?CD"},
                      LossyCase{"TruncatedAtEnd", "AB\xC3", "AB?"},
                      LossyCase{"OverlongSequence",
                                "A\xC0\xAF"
                                "B",
                                "A??B"},
                      LossyCase{"ControlsAndDigits", std::string("1\t2\0003", 5), std::string("1\t2\0003", 5)}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tallowick
