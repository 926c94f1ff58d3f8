// The order of the user list box against Qt's own comparisons, over lines made of every code of
// the code page, and the IDs the lines keep.
#include "support/RealWidgets.h"
#include "ui/QtText.h"
#include "ui/UserListBox.h"

#include <gtest/gtest.h>

#include <QListWidget>

#include <algorithm>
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
};

class UserListOrder : public ::testing::TestWithParam<AlphabetCase> {};

TEST_P(UserListOrder, MatchesQtsComparisonsAndKeepsEachLinesID) {
    const AlphabetCase& c = GetParam();
    std::mt19937 random(1234);
    std::vector<UserLine> lines;
    std::vector<Shown> expected;
    for (int i = 0; i < 3000; ++i) {
        const Text id = RandomText(random, c.alphabet, c.longest);
        const Text line = UserListLine(id, RandomText(random, c.alphabet, c.longest));
        lines.push_back({id, line});
        expected.push_back({ToQString(line), id});
    }
    std::sort(expected.begin(), expected.end(), ShownBefore);

    QListWidget list;
    FillUserList(&list, lines);
    ASSERT_EQ(list.count(), static_cast<int>(expected.size()));
    for (int row = 0; row < list.count(); ++row) {
        const auto& want = expected[static_cast<size_t>(row)];
        ASSERT_EQ(list.item(row)->text(), want.text) << "row " << row;
        const QByteArray id = list.item(row)->data(Qt::UserRole).toByteArray();
        ASSERT_EQ(Text(id.constData(), static_cast<size_t>(id.size())), want.userID) << "row " << row;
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
                         ::testing::Values(AlphabetCase{"EveryCode", EveryCode(), 6},
                                           // Few letters, so that many lines differ only in case.
                                           AlphabetCase{"CaseTwins", "aAbB\xe9\xc9\x9a\x8a\xff\x9f\xdf, ", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tallowick::testing
