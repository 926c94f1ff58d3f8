// The date-time texts of a PasswordText under several regional conventions: what is written,
// that it reads back, and the older and ISO forms that must read under any of them.
#include "records/DateTimeText.h"
#include "records/PasswordText.h"

#include <gtest/gtest.h>

#include <QLocale>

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
    Text text;
};

void PrintTo(const Written& w, std::ostream* os) {
    *os << w.locale << " " << w.text;
}

class WrittenTexts : public LocaleTest, public ::testing::WithParamInterface<Written> {};

TEST_P(WrittenTexts, WritesThisTextAndReadsItBack) {
    Use(GetParam().locale);
    EXPECT_EQ(DateTimeText(GetParam().moment), GetParam().text);
    const auto back = ReadDateTimeText(GetParam().text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, GetParam().moment);
}

// What Qt 6.4's locale data gives, with the year widened to four digits and the zone left out.
const Written kWritten[] = {
    {"en_US", At(2026, 11, 2, 14, 5, 9), "11/2/2026 2:05:09 PM"},
    {"en_US", At(2027, 1, 31, 2, 5, 9), "1/31/2027 2:05:09 AM"},
    {"en_US", At(2026, 12, 1), "12/1/2026"},
    {"en_US", At(2026, 12, 1, 0, 0, 1), "12/1/2026 12:00:01 AM"},
    {"en_US", At(2026, 12, 31, 23, 59, 59), "12/31/2026 11:59:59 PM"},
    // Under C or POSIX the US conventions hold; Qt's own C form has a month name.
    {"C", At(2026, 11, 2, 14, 5, 9), "11/2/2026 2:05:09 PM"},
    {"C", At(2026, 12, 1), "12/1/2026"},
    {"en_GB", At(2026, 11, 2, 14, 5, 9), "02/11/2026 14:05:09"},
    {"en_GB", At(2026, 12, 1), "01/12/2026"},
    {"de_DE", At(2026, 11, 2, 14, 5, 9), "02.11.2026 14:05:09"},
    {"de_DE", At(2026, 12, 1), "01.12.2026"},
    {"fr_FR", At(2026, 11, 2, 14, 5, 9), "02/11/2026 14:05:09"},
    {"fr_FR", At(2026, 12, 1), "01/12/2026"},
    // Qt writes "2026/11/02 14時05分09秒": the time's characters are outside the code page,
    // so the whole locale falls back to ISO 8601, midnight included.
    {"ja_JP", At(2026, 11, 2, 14, 5, 9), "2026-11-02 14:05:09"},
    {"ja_JP", At(2026, 12, 1), "2026-12-01"},
    // "H:mm:ss (t)": the parentheses go with the zone.
    {"es_ES", At(2026, 11, 2, 14, 5, 9), "2/11/2026 14:05:09"},
    // "h:mm:ss AP, t": so does the comma.
    {"sq_AL", At(2026, 11, 2, 14, 5, 9), "2.11.2026 2:05:09 E PASDITES"},
    // Arabic-Indic digits and right-to-left marks: ISO 8601.
    {"ar_EG", At(2026, 11, 2, 14, 5, 9), "2026-11-02 14:05:09"},
    {"ko_KR", At(2026, 11, 2, 14, 5, 9), "2026-11-02 14:05:09"},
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
    {"de_DE", "12/1/2026", At(2026, 12, 1)},
    {"de_DE", "1/1/2027 12:30:00 AM", At(2027, 1, 1, 0, 30, 0)},
    {"fr_FR", "11/2/2026 2:05:09 PM", At(2026, 11, 2, 14, 5, 9)},
    {"fr_FR", "1/31/2027 2:05:09 PM", At(2027, 1, 31, 14, 5, 9)},
    // dd/MM/yyyy needs two digits each, so this stays the first of December.
    {"fr_FR", "12/1/2026", At(2026, 12, 1)},
    {"en_GB", "12/1/2026", At(2026, 12, 1)},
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
     "LANTERN9|5|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM"},
    // The clock ticked between the two readings.
    {"en_US", At(2026, 11, 2, 14, 5, 9), At(2026, 11, 2, 14, 5, 10),
     "LANTERN9|5|11/2/2026 2:05:09 PM|1/31/2027 2:05:10 PM"},
    // Both at midnight: dates alone, as the legacy GUEST record.
    {"en_US", At(2026, 12, 1), At(2026, 12, 1), "LANTERN9|5|12/1/2026|3/1/2027"},
    // Over a leap day: 12/1/2027 + 90 days is 2/29/2028.
    {"de_DE", At(2027, 12, 1, 8, 0, 0), At(2027, 12, 1, 8, 0, 0), "LANTERN9|5|01.12.2027 08:00:00|29.02.2028 08:00:00"},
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

TEST(NowInWholeSeconds, HasNoFraction) {
    const QDateTime now = NowInWholeSeconds();
    EXPECT_EQ(now.time().msec(), 0);
    EXPECT_EQ(now.timeSpec(), Qt::LocalTime);
}

} // namespace
} // namespace tallowick
