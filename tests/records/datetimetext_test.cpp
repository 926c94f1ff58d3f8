// The date-time texts of a PasswordText under several regional conventions: what is written,
// that it reads back, and the older and ISO forms that must read under any of them.
#include "records/DateTimeText.h"
#include "records/NewPasswordText.h"
#include "records/PasswordText.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cstdlib>
#include <ctime>
#include <string>

namespace tallowick {
namespace {

QDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

// Sets the conventions for one test and puts the earlier ones back afterwards.
class LocaleTest : public ::testing::Test {
protected:
    void TearDown() override { QLocale::setDefault(saved_); }
    static void Use(const char* name) { QLocale::setDefault(QLocale(QString::fromLatin1(name))); }

private:
    QLocale saved_;
};

struct Written {
    const char* locale;
    QDateTime moment;
    // What earlier versions wrote under the conventions; it must still read as the moment, or
    // as the earlier date where day-first conventions write the same text for another day.
    Text earlierText;
    QDateTime readsAs = QDateTime();
};

void PrintTo(const Written& w, std::ostream* os) {
    *os << w.locale << " " << w.earlierText;
}

class WrittenTexts : public LocaleTest, public ::testing::WithParamInterface<Written> {};

TEST_P(WrittenTexts, WritesIsoAndReadsWhatEarlierVersionsWrote) {
    Use(GetParam().locale);
    const QDateTime& moment = GetParam().moment;
    const bool midnight = moment.time() == QTime(0, 0);
    EXPECT_EQ(DateTimeText(moment), moment.toString(midnight ? "yyyy-MM-dd" : "yyyy-MM-dd HH:mm:ss").toStdString());
    const auto iso = ReadDateTimeText(DateTimeText(moment));
    ASSERT_TRUE(iso.has_value());
    EXPECT_EQ(*iso, moment);
    const auto back = ReadDateTimeText(GetParam().earlierText);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, GetParam().readsAs.isValid() ? GetParam().readsAs : moment);
}

// What Qt 6.4's locale data gave, with the year widened to four digits and the zone left out.
const Written kWritten[] = {
    {"en_US", At(2026, 11, 2, 14, 5, 9), "11/2/2026 2:05:09 PM"},
    {"en_US", At(2027, 1, 31, 2, 5, 9), "1/31/2027 2:05:09 AM"},
    // Day-first conventions write "12/1/2026" for the twelfth of January.
    {"en_US", At(2026, 12, 1), "12/1/2026", At(2026, 1, 12)},
    {"en_US", At(2026, 12, 1, 0, 0, 1), "12/1/2026 12:00:01 AM"},
    {"en_US", At(2026, 12, 31, 23, 59, 59), "12/31/2026 11:59:59 PM"},
    // Under C or POSIX the US conventions held; Qt's own C form has a month name.
    {"C", At(2026, 11, 2, 14, 5, 9), "11/2/2026 2:05:09 PM"},
    {"C", At(2026, 12, 1), "12/1/2026", At(2026, 1, 12)},
    {"en_GB", At(2026, 11, 2, 14, 5, 9), "02/11/2026 14:05:09"},
    // The US form reads "01/12/2026" as the twelfth of January.
    {"en_GB", At(2026, 12, 1), "01/12/2026", At(2026, 1, 12)},
    {"de_DE", At(2026, 11, 2, 14, 5, 9), "02.11.2026 14:05:09"},
    {"de_DE", At(2026, 12, 1), "01.12.2026"},
    {"fr_FR", At(2026, 11, 2, 14, 5, 9), "02/11/2026 14:05:09"},
    {"fr_FR", At(2026, 12, 1), "01/12/2026", At(2026, 1, 12)},
    // Qt writes "2026/11/02 14時05分09秒": the time's characters are outside the code page,
    // so the whole locale fell back to ISO 8601, midnight included.
    {"ja_JP", At(2026, 11, 2, 14, 5, 9), "2026-11-02 14:05:09"},
    {"ja_JP", At(2026, 12, 1), "2026-12-01"},
    // "H:mm:ss (t)": the parentheses went with the zone. zu_ZA writes the month first with a
    // 24-hour time, "2/11/2026 14:05:09" for the eleventh of February.
    {"es_ES", At(2026, 11, 2, 14, 5, 9), "2/11/2026 14:05:09", At(2026, 2, 11, 14, 5, 9)},
    {"es_ES", At(2026, 11, 22, 14, 5, 9), "22/11/2026 14:05:09"},
    // "h:mm:ss AP, t": so did the comma.
    {"sq_AL", At(2026, 11, 2, 14, 5, 9), "2.11.2026 2:05:09 E PASDITES"},
    // Arabic-Indic digits and right-to-left marks: ISO 8601.
    {"ar_EG", At(2026, 11, 2, 14, 5, 9), "2026-11-02 14:05:09"},
    {"ko_KR", At(2026, 11, 2, 14, 5, 9), "2026-11-02 14:05:09"},
    // Forms that only their own workstations read before.
    {"nl_NL", At(2026, 11, 2, 14, 5, 9), "02-11-2026 14:05:09"},
    {"da_DK", At(2026, 11, 2, 14, 5, 9), "02.11.2026 14.05.09"},
    {"hr_HR", At(2026, 11, 2, 14, 5, 9), "02. 11. 2026. 14:05:09"},
    {"hu_HU", At(2026, 3, 4), "2026. 03. 04."},
    {"fr_CA", At(2026, 11, 2, 14, 5, 9), "2026-11-02 14 h 05 min 09 s"},
};

INSTANTIATE_TEST_SUITE_P(Locales, WrittenTexts, ::testing::ValuesIn(kWritten));

TEST_F(LocaleTest, EveryLocaleWritesASoundText) {
    const QDateTime moments[] = {
        At(2026, 11, 2, 14, 5, 9), At(2027, 1, 31, 2, 5, 9), At(2026, 12, 1),
        At(2026, 7, 4, 12, 0, 0),  At(2026, 3, 9, 0, 30, 5),
    };
    const auto locales = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    ASSERT_GT(locales.size(), 100);
    for (const QLocale& locale : locales) {
        QLocale::setDefault(locale);
        for (const QDateTime& moment : moments) {
            const Text text = DateTimeText(moment);
            SCOPED_TRACE(locale.name().toStdString() + " " + text);
            EXPECT_EQ(text.find('|'), Text::npos);
            for (const char c : text) {
                EXPECT_GE(static_cast<unsigned char>(c), 0x20);
            }
            // Four digits of the year, never two.
            EXPECT_NE(text.find(std::to_string(moment.date().year())), Text::npos);
            const auto back = ReadDateTimeText(text);
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(*back, moment);
        }
    }
}

struct Read {
    const char* locale;
    Text text;
    QDateTime moment;
};

void PrintTo(const Read& r, std::ostream* os) {
    *os << r.locale << " " << r.text;
}

class ReadTexts : public LocaleTest, public ::testing::WithParamInterface<Read> {};

TEST_P(ReadTexts, ReadsAsThisMoment) {
    Use(GetParam().locale);
    const auto read = ReadDateTimeText(GetParam().text);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, GetParam().moment);
}

// The US form that the older files hold, read whatever the conventions, and ISO 8601.
const Read kRead[] = {
    {"de_DE", "11/2/2026 2:05:09 PM", At(2026, 11, 2, 14, 5, 9)},
    {"de_DE", "1/31/2027 2:05:09 PM", At(2027, 1, 31, 14, 5, 9)},
    {"de_DE", "12/1/2026", At(2026, 1, 12)},
    {"de_DE", "1/1/2027 12:30:00 AM", At(2027, 1, 1, 0, 30, 0)},
    {"fr_FR", "11/2/2026 2:05:09 PM", At(2026, 11, 2, 14, 5, 9)},
    {"fr_FR", "1/31/2027 2:05:09 PM", At(2027, 1, 31, 14, 5, 9)},
    // Day-first conventions that leave out leading zeros wrote this for the twelfth of
    // January; the earlier date counts.
    {"fr_FR", "12/1/2026", At(2026, 1, 12)},
    {"en_GB", "12/1/2026", At(2026, 1, 12)},
    {"ja_JP", "11/2/2026 2:05:09 PM", At(2026, 11, 2, 14, 5, 9)},
    {"ja_JP", "2026/11/02", At(2026, 11, 2)},
    {"C", "11/2/2026 2:05:09 PM", At(2026, 11, 2, 14, 5, 9)},
    {"de_DE", "2026-11-02 14:05:09", At(2026, 11, 2, 14, 5, 9)},
    {"de_DE", "2026-11-02T14:05:09", At(2026, 11, 2, 14, 5, 9)},
    {"de_DE", "2026-11-02", At(2026, 11, 2)},
    {"fr_FR", " 2026-11-02 14:05:09 ", At(2026, 11, 2, 14, 5, 9)},
    {"en_US", "2026-11-02 14:05:09", At(2026, 11, 2, 14, 5, 9)},
    {"ja_JP", "2026-11-02 14:05:09", At(2026, 11, 2, 14, 5, 9)},
};

INSTANTIATE_TEST_SUITE_P(Forms, ReadTexts, ::testing::ValuesIn(kRead));

TEST_F(LocaleTest, GarbageAndEmptyReadAsNothing) {
    for (const char* locale : {"en_US", "de_DE", "fr_FR", "ja_JP", "C"}) {
        Use(locale);
        for (const Text text : {"", "   ", "garbage", "|", "13/45/2026", "2/30/2026", "2026-13-01",
                                "11/2/2026 2:05:09 XM", "11/2/2026 25:05:09", "11/2/26 2:05:09 PM", "11/2/26"}) {
            EXPECT_FALSE(ReadDateTimeText(text).has_value()) << locale << " \"" << text << "\"";
        }
    }
}

struct Meanings {
    Text text;
    std::vector<QDateTime> readings;
};

void PrintTo(const Meanings& m, std::ostream* os) {
    *os << m.text;
}

class AllReadings : public LocaleTest, public ::testing::WithParamInterface<Meanings> {};

TEST_P(AllReadings, AreTheSameUnderEveryConvention) {
    for (const char* locale : {"en_US", "en_GB", "de_DE", "fr_FR", "ja_JP", "C"}) {
        Use(locale);
        const DateTimeReading reading = ReadDateTime(GetParam().text);
        EXPECT_EQ(reading.readings, GetParam().readings) << locale;
        EXPECT_EQ(reading.ambiguous(), GetParam().readings.size() > 1) << locale;
        EXPECT_EQ(reading.readable(), !GetParam().readings.empty()) << locale;
    }
}

const Meanings kMeanings[] = {
    {"2027-03-01", {At(2027, 3, 1)}},
    {"3/1/2027", {At(2027, 1, 3), At(2027, 3, 1)}},
    {"03.01.2027", {At(2027, 1, 3)}},
    {"12/12/2027", {At(2027, 12, 12)}},
    {"31/01/2027", {At(2027, 1, 31)}},
    // The US date-time of the older files holds against the day-first 12-hour forms.
    {"3/1/2027 2:05:09 PM", {At(2027, 3, 1, 14, 5, 9)}},
    {"22/03/2027 10:22:19", {At(2027, 3, 22, 10, 22, 19)}},
    {"11/12/2027 14:05:09", {At(2027, 11, 12, 14, 5, 9), At(2027, 12, 11, 14, 5, 9)}},
    {"garbage", {}},
    {"31/31/2027", {}},
};

INSTANTIATE_TEST_SUITE_P(Texts, AllReadings, ::testing::ValuesIn(kMeanings));

struct NewText {
    const char* locale;
    QDateTime firstReading;
    QDateTime secondReading;
    Text passwordText;
};

void PrintTo(const NewText& n, std::ostream* os) {
    *os << n.locale << " " << n.passwordText;
}

class NewPasswordTexts : public LocaleTest, public ::testing::WithParamInterface<NewText> {};

TEST_P(NewPasswordTexts, ExpiresNinetyCalendarDaysAfterTheSecondReading) {
    Use(GetParam().locale);
    int readings = 0;
    const auto clock = [&] { return ++readings == 1 ? GetParam().firstReading : GetParam().secondReading; };
    EXPECT_EQ(NewPasswordText("LANTERN9", "5", clock), GetParam().passwordText);
    EXPECT_EQ(readings, 2);
}

const NewText kNewTexts[] = {
    // 11/2 + 28 days is 11/30, + 31 is 12/31, + 31 is 1/31: the legacy file's ADMIN record.
    {"en_US", At(2026, 11, 2, 14, 5, 9), At(2026, 11, 2, 14, 5, 9),
     "LANTERN9|5|2026-11-02 14:05:09|2027-01-31 14:05:09"},
    // The clock ticked between the two readings.
    {"en_US", At(2026, 11, 2, 14, 5, 9), At(2026, 11, 2, 14, 5, 10),
     "LANTERN9|5|2026-11-02 14:05:09|2027-01-31 14:05:10"},
    // Both at midnight: dates alone, as the legacy GUEST record.
    {"en_US", At(2026, 12, 1), At(2026, 12, 1), "LANTERN9|5|2026-12-01|2027-03-01"},
    // Over a leap day: 12/1/2027 + 90 days is 2/29/2028.
    {"de_DE", At(2027, 12, 1, 8, 0, 0), At(2027, 12, 1, 8, 0, 0), "LANTERN9|5|2027-12-01 08:00:00|2028-02-29 08:00:00"},
    {"ja_JP", At(2026, 11, 2, 14, 5, 9), At(2026, 11, 2, 14, 5, 9),
     "LANTERN9|5|2026-11-02 14:05:09|2027-01-31 14:05:09"},
};

INSTANTIATE_TEST_SUITE_P(FixedClock, NewPasswordTexts, ::testing::ValuesIn(kNewTexts));

TEST_F(LocaleTest, NewPasswordTextFromTheRealClock) {
    Use("en_GB");
    const Text text = NewPasswordText("HARBOUR1", "2");
    const auto first = text.find('|');
    const auto second = text.find('|', first + 1);
    const auto third = text.find('|', second + 1);
    ASSERT_NE(third, Text::npos) << text;
    EXPECT_EQ(text.find('|', third + 1), Text::npos) << text;
    EXPECT_EQ(text.substr(0, first), "HARBOUR1");
    EXPECT_EQ(text.substr(first + 1, second - first - 1), "2");
    const auto lastChange = ReadDateTimeText(text.substr(second + 1, third - second - 1));
    const auto expires = ReadDateTimeText(text.substr(third + 1));
    ASSERT_TRUE(lastChange && expires) << text;
    EXPECT_GE(*expires, lastChange->addDays(kPasswordLifetimeDays));
    EXPECT_EQ(expires->time().msec(), 0);
}

// The keeper writes a new PasswordText without Qt; it must write what the dialogs write, in
// zones whose clocks change (the 90 days crossing a change each way, a moment in the repeated
// hour, midnight) and in one whose change is half an hour.
TEST(NewPasswordTextAt, WritesWhatQtsClockWrites) {
    const char* saved = std::getenv("TZ");
    const std::string savedZone = saved != nullptr ? saved : "";
    const char* zones[] = {"UTC", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata"};
    for (const char* zone : zones) {
        setenv("TZ", zone, 1);
        tzset();
        // Every 7 hours and 13 minutes across two years, so each hour of the day and each
        // change of the clock come up.
        const std::time_t start = 1798761600; // 2027-01-01 00:00:00 UTC
        for (std::time_t now = start; now < start + 2 * 366 * 86400; now += 7 * 3600 + 13 * 60) {
            const QDateTime moment = QDateTime::fromSecsSinceEpoch(now);
            ASSERT_EQ(NewPasswordTextAt("DOOR5", "3", now), NewPasswordText("DOOR5", "3", [&] { return moment; }))
                << zone << " at " << now;
        }
        const std::time_t midnight = QDateTime(QDate(2027, 3, 1), QTime(0, 0)).toSecsSinceEpoch();
        EXPECT_EQ(NewPasswordTextAt("DOOR5", "3", midnight),
                  NewPasswordText("DOOR5", "3", [&] { return QDateTime::fromSecsSinceEpoch(midnight); }))
            << zone;
    }
    if (saved != nullptr) {
        setenv("TZ", savedZone.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST(NowInWholeSeconds, HasNoFraction) {
    const QDateTime now = NowInWholeSeconds();
    EXPECT_EQ(now.time().msec(), 0);
    EXPECT_EQ(now.timeSpec(), Qt::LocalTime);
}

} // namespace
} // namespace tallowick
