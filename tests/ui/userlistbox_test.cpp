// The order of the user list box against Qt's own comparisons, over lines made of every code of
// the code page, and the IDs the lines keep.
#include "support/RealWidgets.h"
#include "text/QtText.h"
#include "ui/UserListBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>

namespace tallowick::testing {
namespace {

struct Shown {
    QString text;
    Text userID;
};

// The order the list promises, written out with Qt's comparisons.
bool ShownBefore(const Shown& a, const Shown& b) {
    if (const int byText = a.text.compare(b.text, Qt::CaseInsensitive); byText != 0) {
        return byText < 0;
    }
    if (a.text != b.text) {
        return a.text < b.text;
    }
    return a.userID < b.userID;
}

Text RandomText(std::mt19937& random, const Text& alphabet, size_t longest) {
    std::uniform_int_distribution<size_t> length(0, longest);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    Text text(length(random), ' ');
    for (char& c : text) {
        c = alphabet[pick(random)];
    }
    return text;
}

struct AlphabetCase {
    const char* name;
    Text alphabet;
    size_t longest;
    // Every ID begins with it.
    Text prefix;
};

void PrintTo(const AlphabetCase& c, std::ostream* out) {
    *out << c.name;
}

class UserListOrder : public ::testing::TestWithParam<AlphabetCase> {};

TEST_P(UserListOrder, MatchesQtsComparisonsAndKeepsEachLinesID) {
    const AlphabetCase& c = GetParam();
    std::mt19937 random(1234);
    UserLines lines;
    std::vector<Shown> expected;
    for (int i = 0; i < 3000; ++i) {
        const Text id = c.prefix + RandomText(random, c.alphabet, c.longest);
        const Text name = RandomText(random, c.alphabet, c.longest);
        lines.Add(id, name);
        expected.push_back({ToQString(id + ", " + name), id});
    }
    std::sort(expected.begin(), expected.end(), ShownBefore);

    UserListBox list(nullptr);
    list.Fill(std::move(lines));
    ASSERT_EQ(list.count(), static_cast<int>(expected.size()));
    for (int row = 0; row < list.count(); ++row) {
        const auto& want = expected[static_cast<size_t>(row)];
        ASSERT_EQ(list.model()->index(row, 0).data().toString(), want.text) << "row " << row;
        ASSERT_EQ(list.UserIDAt(row), want.userID) << "row " << row;
    }
}

Text EveryCode() {
    Text codes;
    for (int code = 1; code < 256; ++code) {
        codes.push_back(static_cast<char>(code));
    }
    return codes;
}

INSTANTIATE_TEST_SUITE_P(Alphabets, UserListOrder,
                         ::testing::Values(AlphabetCase{"EveryCode", EveryCode(), 6, ""},
                                           // Few letters, so that many lines differ only in case.
                                           AlphabetCase{"CaseTwins", "aAbB\xe9\xc9\x9a\x8a\xff\x9f\xdf, ", 4, ""},
                                           // Lines alike in all the first letters the sort keys hold.
                                           AlphabetCase{"BeyondTheFirstLetters", "aAbB\xe9\xc9\x9a\x8a\xff\x9f\xdf, ",
                                                        4, "SAME.LONG.BEGINNING.FOR.ALL."}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tallowick::testing
