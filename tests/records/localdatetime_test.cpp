// The date-time texts without Qt, held against Qt: the reader must give what Qt's parser gives
// for the texts it reads itself, in zones whose clocks change, and pass every other text to the
// module; the writers must write what Qt writes.
#include "records/DateFormsModule.h"
#include "records/DateTimeText.h"
#include "records/LocalDateTime.h"
#include "records/QtDateTime.h"
#include "records/QuickDateTime.h"
#include "text/QtText.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cstdlib>
#include <ctime>
#include <string>

namespace tallowick {
namespace {

// Runs the test body in each zone, then puts the process's zone back.
class InZones : public ::testing::Test {
protected:
    void TearDown() override {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    static void Use(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    std::optional<std::string> saved_ =
        std::getenv("TZ") != nullptr ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

const char* const kZones[] = {"UTC", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata"};

std::string Described(const std::optional<LocalDateTime>& moment) {
    if (!moment) {
        return "nothing";
    }
    return IsoDateTimeText(*moment) + " at " + std::to_string(moment->msecsSinceEpoch);
}

// Qt's parse alone, as earlier versions read the text.
std::optional<LocalDateTime> QtReads(const Text& text, const char* format) {
    const QDateTime parsed = QLocale::c().toDateTime(ToQString(text), QString::fromLatin1(format));
    return parsed.isValid() ? std::optional(ToLocalDateTime(parsed)) : std::nullopt;
}

// Every day of two years, at hours that include those a change of the clock skips or repeats,
// in each form that the reader reads without Qt: the same moment and the same fields as Qt's.
TEST_F(InZones, TheProgramsTextsAndTheUsFormReadAsQtReadsThem) {
    const char* const forms[] = {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd", "M/d/yyyy h:mm:ss AP"};
    for (const char* zone : kZones) {
        Use(zone);
        for (int day = 0; day < 2 * 365; ++day) {
            for (const int hour : {0, 2, 3, 12, 23}) {
                const QDateTime moment(QDate(2026, 1, 1).addDays(day), QTime(hour, 30, 15));
                for (const char* form : forms) {
                    const Text text = QLocale::c().toString(moment, QString::fromLatin1(form)).toStdString();
                    const auto read = ReadLocalDateTimeText(text);
                    const auto expected = QtReads(text, form);
                    ASSERT_EQ(Described(read), Described(expected)) << zone << " \"" << text << "\"";
                    if (read) {
                        ASSERT_EQ(LocalDateTimeText(*read), DateTimeText(ToQDateTime(*read))) << zone << " " << text;
                    }
                }
            }
        }
        // Where the C library's local time may not reach, Qt decides.
        for (const Text text : {"1901-12-13 20:45:52", "1902-01-01 00:00:00", "2037-12-31 23:59:59",
                                "2038-01-19 03:14:08", "2099-01-31", "9999-12-31 23:59:59"}) {
            const auto qt = text.size() == 10 ? QtReads(text, "yyyy-MM-dd") : QtReads(text, "yyyy-MM-dd HH:mm:ss");
            EXPECT_EQ(Described(ReadLocalDateTimeText(text)), Described(qt)) << zone << " " << text;
        }
    }
}

// What the reader passes on, it passes whole: the module's readings, every one, in order.
TEST(ReadLocalDateTime, GivesTheModulesReadingsForTheTextsItDoesNotReadItself) {
    for (const Text text : {"3/1/2027", "01.03.2027 14:05:09", "2027-03-01T10:00:00+05:00", "2027-03-01 10:00:00.250",
                            " 2026-11-02 ", "2. 11. 2026 14:05:09", "no date", "13/13/2027"}) {
        std::vector<LocalDateTime> fromModule;
        LoadedDateForms()(
            text.data(), text.size(),
            [](void* context, const LocalDateTime& moment) {
                static_cast<std::vector<LocalDateTime>*>(context)->push_back(moment);
            },
            &fromModule);
        const LocalDateTimeReading reading = ReadLocalDateTime(text);
        ASSERT_EQ(reading.readings.size(), fromModule.size()) << text;
        for (size_t i = 0; i < fromModule.size(); ++i) {
            EXPECT_EQ(reading.readings[i].msecsSinceEpoch, fromModule[i].msecsSinceEpoch) << text;
            EXPECT_EQ(IsoDateTimeText(reading.readings[i]), IsoDateTimeText(fromModule[i])) << text;
        }
    }
    EXPECT_EQ(ReadLocalDateTime("3/1/2027").readings.size(), 2u);
    EXPECT_EQ(ReadLocalDateTime("2027-03-01 10:00:00.250").earliest()->msec, 250);
}

// The writers against Qt's, across the years Qt writes in ISO 8601 and beyond them.
TEST(LocalDateTimeWriters, WriteWhatQtWrites) {
    const QDateTime moments[] = {
        QDateTime(QDate(2026, 11, 2), QTime(14, 5, 9)), QDateTime(QDate(2027, 1, 1), QTime(0, 0)),
        QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0, 5)), QDateTime(QDate(1, 1, 1), QTime(3, 4, 5)),
        QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59)), QDateTime(QDate(10000, 1, 1), QTime(1, 2, 3)),
        QDateTime(QDate(-5, 6, 7), QTime(8, 9, 10)),   QDateTime(QDate(5, 6, 7), QTime(0, 0)),
    };
    for (const QDateTime& moment : moments) {
        const LocalDateTime local = ToLocalDateTime(moment);
        const bool midnight = moment.time().msecsSinceStartOfDay() == 0;
        EXPECT_EQ(LocalDateTimeText(local),
                  moment.toString(midnight ? "yyyy-MM-dd" : "yyyy-MM-dd HH:mm:ss").toStdString());
        EXPECT_EQ(IsoDateTimeText(local), moment.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(IsoDateText(local), moment.date().toString(Qt::ISODate).toStdString());
    }
}

TEST(CalendarDaysFromTo, CountsAsQtsDaysTo) {
    const QDate dates[] = {QDate(2026, 12, 26), QDate(2027, 3, 1),  QDate(2028, 2, 29), QDate(2100, 3, 1),
                           QDate(2000, 2, 29),  QDate(1902, 1, 1),  QDate(1, 1, 1),     QDate(9999, 12, 31)};
    for (const QDate& from : dates) {
        for (const QDate& to : dates) {
            const auto local = [](const QDate& date) { return ToLocalDateTime(QDateTime(date, QTime(12, 0))); };
            EXPECT_EQ(CalendarDaysFromTo(local(from), local(to)), from.daysTo(to))
                << from.toString().toStdString() << " to " << to.toString().toStdString();
        }
    }
}

// The reader trims as QString::trimmed() did: exactly the codes whose characters Qt calls space.
TEST(QuickReaders, TrimTheCodesQtCallsSpace) {
    for (int code = 0; code < 256; ++code) {
        const Text one(1, static_cast<char>(code));
        EXPECT_EQ(quickdates::Trimmed(one).empty(), ToQString(one).front().isSpace()) << code;
    }
}

} // namespace
} // namespace tallowick
