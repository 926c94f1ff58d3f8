// The code page: all 256 codes round-trip through UTF-8, and the legacy upper-casing table.
#include "text/CodePage.h"

#include <gtest/gtest.h>

namespace tallowick {
namespace {

// Checks the code page's mapping to Unicode and back, what it refuses, and its upper-casing. The
// loops cover all 256 codes, and the tables pick out the codes where a simple rule would go wrong.
TEST(CodePage, EveryCodeRoundTripsThroughUtf8) {
    for (int code = 0; code < 256; ++code) {
        const Text text(1, static_cast<char>(code));
        const auto back = codepage::FromUtf8(codepage::ToUtf8(text));
        ASSERT_TRUE(back.has_value()) << code;
        EXPECT_EQ(*back, text) << code;
    }
}

TEST(CodePage, UndefinedCodesMapToTheirC1Controls) {
    for (const int code : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
        EXPECT_EQ(codepage::ToUnicode(static_cast<unsigned char>(code)), static_cast<char32_t>(code));
    }
    EXPECT_EQ(codepage::ToUnicode(0x80), U'€');
    EXPECT_EQ(codepage::ToUnicode(0x9F), U'Ÿ');
    EXPECT_EQ(codepage::ToUtf8("\xC9LAN"), "ÉLAN");
}

TEST(CodePage, RefusesWhatItCannotHold) {
    // The third text is an "e" with a combining accent, which is not composed into the one letter
    // that the page has. The last two are sequences cut short.
    for (const char* text : {"😀", "中文", "e\xCC\x81", "\xFF", "\xC3", "\xE2\x82"}) {
        EXPECT_FALSE(codepage::FromUtf8(text).has_value()) << text;
    }
    EXPECT_EQ(codepage::FromUtf8Lossy("a😀b"), "a?b");
    EXPECT_EQ(codepage::FromUtf8("€"), Text("\x80"));
}

TEST(CodePage, UpperCaseTable) {
    // Lower and upper case differ by 0x20 in E0 to FE, but by 0x10 for 9A, 9C and 9E, and FF goes
    // to 9F. F7 lies inside the first range and still stays as it is.
    const struct {
        int from;
        int to;
    } cases[] = {
        {'a', 'A'}, {'z', 'Z'}, {0xE0, 0xC0}, {0xFE, 0xDE}, {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9E, 0x8E}, {0xFF, 0x9F},
        {0xF7, 0xF7}, {0xDF, 0xDF}, {0xB5, 0xB5}, {'A', 'A'}, {'1', '1'}, {0xC9, 0xC9}, {'|', '|'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codepage::UpperCode(static_cast<unsigned char>(c.from)), c.to) << std::hex << c.from;
    }
    // Every other code stays, and upper-casing is idempotent and keeps the length.
    for (int code = 0; code < 256; ++code) {
        const auto upper = codepage::UpperCode(static_cast<unsigned char>(code));
        EXPECT_EQ(codepage::UpperCode(upper), upper) << code;
    }
    EXPECT_EQ(codepage::UCase("stra\xDF" "e \xE9lan"), "STRA\xDF" "E \xC9LAN");
}

} // namespace
} // namespace tallowick
