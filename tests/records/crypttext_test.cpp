// The record cipher against vectors worked out by hand, its limits, and the legacy user file
// that was written by it.
#include "records/CryptText.h"
#include "support/ChildProcess.h"
#include "text/TextOps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <type_traits>

namespace tallowick {
namespace {

// "Mariners Lantern": M 77, a 97, r 114, i 105, n 110, e 101, r 114, s 115, blank 32,
// L 76, a 97, n 110, t 116, e 101, r 114, n 110.
const Text kKey = "Mariners Lantern";

// A draw that gives start value s: N = s - 1 is below 255.
double DrawFor(int s) {
    return (s - 1) / 10000.0;
}

Text Encipher(const Text& plain, int start, const Text& key = kKey) {
    auto cipher = CryptTextWithDraw(CryptMode::Encipher, key, plain, DrawFor(start));
    EXPECT_TRUE(cipher.ok()) << (cipher.ok() ? "" : cipher.error().description);
    return cipher.ok() ? cipher.value() : Text("<failed>");
}

Text Decipher(const Text& cipher, const Text& key = kKey) {
    auto plain = CryptText(CryptMode::Decipher, key, cipher);
    EXPECT_TRUE(plain.ok()) << (plain.ok() ? "" : plain.error().description);
    return plain.ok() ? plain.value() : Text("<failed>");
}

struct Vector {
    const char* name;
    int start;
    Text plain;
    Text cipher;
};

const Vector kVectors[] = {
    // V1 = (97 + 200) mod 255 = 42, C1 = 42 ^ 77 = 103 (67); V2 = (98 + 103) mod 255 = 201,
    // C2 = 201 ^ 97 = 168 (A8); V3 = (99 + 168) mod 255 = 12, C3 = 12 ^ 114 = 126 (7E).
    {"WorkedExample", 200, "abc", "C867A87E"},
    // V = 65 + 5 = 70, C = 70 ^ 77 = 11: both header and pair take a leading blank.
    {"StartBelowSixteen", 5, "A", " 5 B"},
    {"EmptyTextIsHeaderOnly", 200, "", "C8"},
    {"EmptyTextLowStart", 10, "", " A"},
    // V = (0 + 200) mod 255 = 200, C = 200 ^ 77 = 133 (85).
    {"CodeZero", 200, Text(1, '\0'), "C885"},
    // V = (255 + 200) mod 255 = 200: the same pair as code 0.
    {"Code255", 200, "\xFF", "C885"},
    // V = (255 + 255) mod 255 = 0, C = 0 ^ 77 = 77 (4D).
    {"Code255AfterStart255", 255, "\xFF", "FF4D"},
    // V1 = (233 + 200) mod 255 = 178, C1 = 178 ^ 77 = 255 (FF); V2 = (255 + 255) mod 255 = 0,
    // C2 = 0 ^ 97 = 97 (61).
    {"Code255AfterPair255", 200, "\xE9\xFF", "C8FF61"},
    // V = (1 + 1) mod 255 = 2, C = 2 ^ 77 = 79 (4F).
    {"StartOne", 1, "\x01", " 14F"},
};

void PrintTo(const Vector& v, std::ostream* os) {
    *os << v.name;
}

class CipherVectors : public ::testing::TestWithParam<Vector> {};

TEST_P(CipherVectors, EnciphersToTheHandWorkedText) {
    EXPECT_EQ(Encipher(GetParam().plain, GetParam().start), GetParam().cipher);
}

INSTANTIATE_TEST_SUITE_P(ByHand, CipherVectors, ::testing::ValuesIn(kVectors),
                         [](const auto& info) { return std::string(info.param.name); });

struct Reading {
    const char* name;
    Text cipher;
    Text plain;
};

const Reading kReadings[] = {
    {"WorkedExample", "C867A87E", "abc"},
    {"LowerCaseDigits", "c867a87e", "abc"},
    {"LeadingBlanks", " 5 B", "A"},
    // Blanks are removed wherever they stand in a pair: "5 " reads as 5 and " B" as 11.
    {"TrailingBlankInHeader", "5  B", "A"},
    // Third pair alone "7": T = 114 ^ 7 = 117 <= 168, so 255 + 117 - 168 = 204.
    {"OddLengthLastCharacterIsAPair", "C867A87", "ab\xCC"},
    // "7Z" reads 7 (stops at Z), as the odd case.
    {"HexStopsAtFirstNonDigit", "C867A87Z", "ab\xCC"},
    // "Z7" has no digit before Z: 0. T = 114 ^ 0 = 114 <= 168, so 255 + 114 - 168 = 201.
    {"NoDigitReadsZero", "C867A8Z7", "ab\xC9"},
    // T = 77 ^ 133 = 200 = P takes the first branch: 255 + 200 - 200 = 255.
    {"CodeZeroComesBackAs255", "C885", "\xFF"},
    // T = 77 ^ 77 = 0 <= 255: 255 + 0 - 255 = 0.
    {"Code255AfterStart255ComesBackAsZero", "FF4D", Text(1, '\0')},
    {"Code255AfterPair255ComesBackAsZero", "C8FF61", Text("\xE9") + Text(1, '\0')},
    {"NoText", "", ""},
    {"OneCharacter", "C", ""},
    {"HeaderOnly", "C8", ""},
    // Header "GG" reads 0; T = 77 ^ 103 = 42 > 0: 42.
    {"HeaderWithoutDigits", "GG67", "*"},
};

void PrintTo(const Reading& r, std::ostream* os) {
    *os << r.name;
}

class CipherReadings : public ::testing::TestWithParam<Reading> {};

TEST_P(CipherReadings, DeciphersToTheHandWorkedText) {
    EXPECT_EQ(Decipher(GetParam().cipher), GetParam().plain);
}

INSTANTIATE_TEST_SUITE_P(ByHand, CipherReadings, ::testing::ValuesIn(kReadings),
                         [](const auto& info) { return std::string(info.param.name); });

// A text is no mode; only a cast makes a value beside the two, and it gives the empty text.
template <typename Mode>
concept IsAMode = requires(Mode mode) {
    CryptText(mode, Text(), Text());
};
static_assert(!IsAMode<const char*> && !IsAMode<Text> && !IsAMode<char>, "a text or a letter is not a mode");
static_assert(static_cast<char>(CryptMode::Encipher) == 'E' && static_cast<char>(CryptMode::Decipher) == 'D');

TEST(CryptText, OtherModesGiveTheEmptyText) {
    for (const char letter : {'e', 'd', 'X', '\0', ' '}) {
        const auto mode = static_cast<CryptMode>(letter);
        auto result = CryptText(mode, kKey, "abc");
        ASSERT_TRUE(result.ok()) << letter;
        EXPECT_EQ(result.value(), "") << letter;
        auto fixed = CryptTextWithDraw(mode, kKey, "C867A87E", DrawFor(200));
        ASSERT_TRUE(fixed.ok()) << letter;
        EXPECT_EQ(fixed.value(), "") << letter;
    }
}

TEST(CryptText, EmptyKeyFailsAtTheFirstCharacterOrPair) {
    using enum CryptMode;
    const struct {
        CryptMode mode;
        Text text;
        bool fails;
    } cases[] = {
        {Encipher, "", false},   {Encipher, "a", true},    {Decipher, "", false},
        {Decipher, "C8", false}, {Decipher, "C867", true}, {Decipher, "C86", true},
    };
    for (const auto& c : cases) {
        auto result = CryptTextWithDraw(c.mode, "", c.text, DrawFor(200));
        ASSERT_EQ(!result.ok(), c.fails) << static_cast<char>(c.mode) << " \"" << c.text << "\"";
        if (c.fails) {
            EXPECT_EQ(result.error().number, textops::kInvalidArgument);
            EXPECT_EQ(result.error().description, "Invalid procedure call or argument");
        } else if (c.mode == Encipher) {
            EXPECT_EQ(result.value(), "C8");
        } else {
            EXPECT_EQ(result.value(), "");
        }
    }
}

TEST(CryptText, TextsOf32767CharactersOverflow) {
    using enum CryptMode;
    const struct {
        CryptMode mode;
        size_t length;
        bool fails;
    } cases[] = {
        {Encipher, 32766, false}, {Encipher, 32767, true}, {Encipher, 40000, true},
        {Decipher, 32766, false}, {Decipher, 32767, true}, {Decipher, 40000, true},
    };
    for (const auto& c : cases) {
        auto result = CryptTextWithDraw(c.mode, kKey, Text(c.length, 'A'), DrawFor(200));
        ASSERT_EQ(!result.ok(), c.fails) << static_cast<char>(c.mode) << " " << c.length;
        if (c.fails) {
            EXPECT_EQ(result.error().number, textops::kOverflow);
            EXPECT_EQ(result.error().description, "Overflow");
        }
    }
    // Overflow is found before the empty key is.
    auto both = CryptTextWithDraw(CryptMode::Encipher, "", Text(32767, 'A'), DrawFor(200));
    ASSERT_FALSE(both.ok());
    EXPECT_EQ(both.error().number, textops::kOverflow);
}

TEST(CryptText, LongestRoundTripIs16382Characters) {
    Text longest;
    for (int i = 0; i < 16382; ++i) {
        longest.push_back(static_cast<char>(1 + i % 254));
    }
    const Text cipher = Encipher(longest, 99);
    EXPECT_EQ(cipher.size(), 32766u);
    EXPECT_EQ(Decipher(cipher), longest);

    auto tooLong = CryptTextWithDraw(CryptMode::Encipher, kKey, longest + "A", DrawFor(99));
    ASSERT_TRUE(tooLong.ok());
    EXPECT_EQ(tooLong.value().size(), 32768u);
    auto back = CryptText(CryptMode::Decipher, kKey, tooLong.value());
    ASSERT_FALSE(back.ok());
    EXPECT_EQ(back.error().number, textops::kOverflow);
}

TEST(CryptText, KeyIsUsedCyclically) {
    // A one-character key gives the same as "MMM..." of any length.
    const Text plain = "THE SEVENTEENTH CHARACTER AND ON";
    EXPECT_EQ(Encipher(plain, 42, "M"), Encipher(plain, 42, Text(plain.size(), 'M')));
    // The 17th character uses the key's first character again.
    const Text seventeen(17, 'Q');
    EXPECT_EQ(Encipher(seventeen, 42), Encipher(seventeen, 42, kKey + "M"));
    EXPECT_NE(Encipher(seventeen, 42), Encipher(seventeen, 42, kKey + "X"));
}

TEST(CryptText, EveryCodeFrom1To254RoundTripsAtEveryStartValue) {
    Text all;
    for (int code = 1; code <= 254; ++code) {
        all.push_back(static_cast<char>(code));
    }
    for (int start = 1; start <= 255; ++start) {
        for (int code = 1; code <= 254; ++code) {
            const Text one(1, static_cast<char>(code));
            ASSERT_EQ(Decipher(Encipher(one, start)), one) << "code " << code << " start " << start;
        }
        const Text cipher = Encipher(all, start);
        ASSERT_EQ(cipher.size(), 2 + 2 * all.size());
        ASSERT_EQ(Decipher(cipher), all) << "start " << start;
    }
}

TEST(CryptText, CipherTextIsHeaderAndRightAlignedUpperCaseHexPairs) {
    Text all;
    for (int code = 0; code <= 255; ++code) {
        all.push_back(static_cast<char>(code));
    }
    for (int start = 1; start <= 255; start += 7) {
        const Text cipher = Encipher(all, start);
        ASSERT_EQ(cipher.size(), 2 + 2 * all.size());
        for (size_t i = 0; i < cipher.size(); i += 2) {
            const char high = cipher[i];
            const char low = cipher[i + 1];
            EXPECT_TRUE(high == ' ' || (high >= '1' && high <= '9') || (high >= 'A' && high <= 'F')) << cipher;
            EXPECT_TRUE((low >= '0' && low <= '9') || (low >= 'A' && low <= 'F')) << cipher;
        }
    }
}

struct Draw {
    const char* name;
    double draw;
    int start;
};

// Products checked with printf("%.17g", r * 10000): the halves below are exact.
const Draw kDraws[] = {
    {"Zero", 0.0, 1},                          // N = 0
    {"OneTenThousandth", 0.0001, 2},           // N = 1
    {"HalfToZero", 0.00005, 1},                // 0.5 -> 0 (half up would give 2)
    {"TwoAndAHalfToTwo", 0.00025, 3},          // 2.5 -> 2
    {"ThreeAndAHalfToFour", 0.00035, 5},       // 3.5 -> 4
    {"ExactDyadicHalf", 0.03125, 58},          // 312.5 exactly -> 312, 312 mod 255 = 57
    {"ExactDyadicHalfUp", 0.09375, 174},       // 937.5 exactly -> 938, 938 - 765 = 173
    {"ExactDyadicHalfDown", 0.15625, 33},      // 1562.5 exactly -> 1562, 1562 - 1530 = 32
    {"Largest", 0.0254, 255},                  // N = 254
    {"WrapsToOne", 0.0255, 1},                 // 254.99999999999997 -> 255, mod 255 = 0
    {"NineNineNineNine", 0.9999, 55},          // 9999 - 9945 = 54
    {"HalfBelowTop", 0.99985, 54},             // 9998.5 -> 9998, 9998 - 9945 = 53
    {"HalfAtTop", 0.99995, 56},                // 9999.5 -> 10000, 10000 - 9945 = 55
    {"JustBelowOne", 0.99999999999999989, 56}, // 9999.9999999999982 -> 10000
};

void PrintTo(const Draw& d, std::ostream* os) {
    *os << d.name;
}

class StartValues : public ::testing::TestWithParam<Draw> {};

TEST_P(StartValues, RoundHalfToEvenThenModulo255PlusOne) {
    EXPECT_EQ(StartValueFromDraw(GetParam().draw), GetParam().start);
}

TEST_P(StartValues, HeaderCarriesTheStartValue) {
    auto cipher = CryptTextWithDraw(CryptMode::Encipher, kKey, "", GetParam().draw);
    ASSERT_TRUE(cipher.ok());
    char expected[3];
    std::snprintf(expected, sizeof expected, "%2X", GetParam().start);
    EXPECT_EQ(cipher.value(), expected);
}

INSTANTIATE_TEST_SUITE_P(Draws, StartValues, ::testing::ValuesIn(kDraws),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClockSeededDraw, StaysInTheUnitInterval) {
    for (int i = 0; i < 10000; ++i) {
        const double draw = ClockSeededDraw();
        ASSERT_GE(draw, 0.0);
        ASSERT_LT(draw, 1.0);
        const int start = StartValueFromDraw(draw);
        ASSERT_GE(start, 1);
        ASSERT_LE(start, 255);
    }
}

TEST(CryptText, TwoEncipheringsUsuallyDifferAndBothDecipher) {
    const Text plain = "LANTERN9|5|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM";
    std::set<Text> ciphers;
    for (int i = 0; i < 20; ++i) {
        auto cipher = CryptText(CryptMode::Encipher, kKey, plain);
        ASSERT_TRUE(cipher.ok());
        EXPECT_EQ(Decipher(cipher.value()), plain);
        ciphers.insert(cipher.value());
    }
    // Twenty clock-seeded start values out of 255 all alike would mean the seed never moves.
    EXPECT_GT(ciphers.size(), 1u);
}

// The legacy user file, exported with mdbtools. Its PasswordTexts and start values are those
// listed beside it in tests/data/password-jet4.md.
struct LegacyRow {
    Text id;
    Text passwordText;
    int start;
};

const LegacyRow kLegacyRows[] = {
    {"ADMIN", "LANTERN9|5|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM", 200},
    {"JSMITH", "HARBOUR1|2|10/3/2026 2:05:09 PM|1/1/2027 2:05:09 PM", 5},
    {"MGR01", "\xC4PFEL77|4|7/25/2026 2:05:09 PM|10/23/2026 2:05:09 PM", 16},
    {"GUEST", "WELCOME1|1|12/1/2026|3/1/2027", 255},
    {"O'NEIL", "QUOTE99|3|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM", 1},
    {"SUP,ERV", "COMMA123|3|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM", 77},
};

struct ExportedRow {
    Text id;
    Text password;
};

std::vector<ExportedRow> ExportLegacyFile() {
    const testing::ChildResult exported = testing::RunChild(
        {"mdb-export", "-H", "-Q", "-d", "\t", std::string(TALLOWICK_TEST_DATA) + "/password-jet4.mdb", "Passwords"});
    std::fputs(exported.err.c_str(), stderr);
    std::vector<ExportedRow> rows;
    const std::string& output = exported.out;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const auto first = line.find('\t');
        const auto last = line.rfind('\t');
        if (first == std::string::npos || first == last) {
            ADD_FAILURE() << "unexpected export line: " << line;
            continue;
        }
        // IDs and Password are plain ASCII, so the export's UTF-8 is the code page here.
        rows.push_back({line.substr(0, first), line.substr(last + 1)});
    }
    return rows;
}

TEST(CryptText, LegacyFileIsReadBitForBit) {
    if (std::system("command -v mdb-export > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "mdb-export (mdbtools) is not installed";
    }
    const auto rows = ExportLegacyFile();
    ASSERT_EQ(rows.size(), std::size(kLegacyRows));
    for (size_t i = 0; i < rows.size(); ++i) {
        const LegacyRow& expected = kLegacyRows[i];
        SCOPED_TRACE(expected.id);
        EXPECT_EQ(rows[i].id, expected.id);
        EXPECT_EQ(rows[i].password.size(), 2 + 2 * expected.passwordText.size());
        EXPECT_EQ(Decipher(rows[i].password), expected.passwordText);
        char header[3];
        std::snprintf(header, sizeof header, "%2X", expected.start);
        EXPECT_EQ(rows[i].password.substr(0, 2), header);
        // Enciphering anew with the same start value writes the very same field.
        EXPECT_EQ(Encipher(expected.passwordText, expected.start), rows[i].password);
    }
}

} // namespace
} // namespace tallowick
