// Checks shared by the tool's tests: a PasswordText written just now, and secrets kept out of
// what the tool printed.
#pragma once

#include "AdminRunner.h"

#include "records/DateTimeText.h"
#include "records/NewPasswordText.h"
#include "records/PasswordText.h"
#include "text/Outcome.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace tallowick::testing {

struct Clock {
    QDateTime before = NowInWholeSeconds();
    QDateTime after;
    void Stop() { after = NowInWholeSeconds(); }
};

// password|level|last change|expiry, the last change within the clock, the expiry 90 days on.
inline void ExpectNewPasswordText(const Text& plain, const Text& password, const Text& level, const Clock& clock) {
    const auto first = plain.find('|');
    const auto second = plain.find('|', first + 1);
    const auto third = plain.find('|', second + 1);
    ASSERT_NE(third, Text::npos) << plain;
    EXPECT_EQ(plain.substr(0, first), password);
    EXPECT_EQ(plain.substr(first + 1, second - first - 1), level);
    const auto lastChange = ReadDateTimeText(plain.substr(second + 1, third - second - 1));
    const auto expires = ReadDateTimeText(plain.substr(third + 1));
    ASSERT_TRUE(lastChange && expires) << plain;
    EXPECT_LE(clock.before, *lastChange);
    EXPECT_LE(*lastChange, clock.after);
    EXPECT_LE(clock.before.addDays(90), *expires);
    EXPECT_LE(*expires, clock.after.addDays(90));
}

inline void ExpectNoSecret(const RunResult& run, const std::string& secret) {
    EXPECT_EQ(run.out.find(secret), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find(secret), std::string::npos) << run.err;
}

} // namespace tallowick::testing
