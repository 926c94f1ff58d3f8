// Date-time texts written on one workstation and read on another: every write and read runs in
// a real process under the conventions its environment sets, as the program meets them. The
// locales are generated for the test, so the machine needs none installed.
#include "records/DateTimeText.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tallowick {
namespace {

using testing::TempFolder;

// en_US is the older files' form; en_GB and fr_FR write the day first with a slash, de_DE with
// a dot; ja_JP's form lies outside the code page, so it fell back to ISO 8601.
const char* const kLocales[] = {"en_US", "en_GB", "de_DE", "fr_FR", "ja_JP"};

QDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

std::string Iso(const QDateTime& moment) {
    return moment.toString(Qt::ISODate).toStdString();
}

// What the login decides: valid while the expiry lies on a later calendar day.
const char* Answer(const QDateTime& expiry, const QDate& today) {
    return today.daysTo(expiry.date()) >= 1 ? "valid" : "expired";
}

class DateTextsAcrossWorkstations : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        locales_ = std::make_unique<TempFolder>();
        // One thread per locale, as localedef takes a while for each.
        std::vector<testing::ChildResult> runs(std::size(kLocales));
        std::vector<std::thread> threads;
        for (size_t n = 0; n < std::size(kLocales); ++n) {
            const std::string locale = kLocales[n];
            const std::string folder = (*locales_ / (locale + ".UTF-8")).string();
            threads.emplace_back([&runs, n, locale, folder] {
                testing::ChildOptions options;
                options.mergeErrors = true;
                options.timeoutMilliseconds = 120000;
                runs[n] = testing::RunChild({"localedef", "-i", locale, "-f", "UTF-8", folder}, options);
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        for (size_t n = 0; n < runs.size(); ++n) {
            // localedef warns, and may end with 1, on details of the locale sources.
            ASSERT_FALSE(runs[n].timedOut) << "localedef";
            // 127: it could not start; above that, a signal ended it.
            ASSERT_TRUE(runs[n].exitCode >= 0 && runs[n].exitCode < 127) << runs[n].out << runs[n].err;
        }
    }
    static void TearDownTestSuite() { locales_.reset(); }

    // The probe's answers to the requests, one line each, under the locale.
    static std::vector<std::string> Ask(const char* locale, const std::vector<std::string>& requests) {
        const std::string name = std::string(locale) + ".UTF-8";
        testing::ChildOptions options;
        for (const std::string& request : requests) {
            options.input += request + "\n";
        }
        options.dropVariables = {"LC_", "LANG=", "LANGUAGE="};
        options.setVariables = {"LANG=" + name, "LC_ALL=" + name, "LOCPATH=" + locales_->path().string()};
        options.timeoutMilliseconds = 60000;
        const testing::ChildResult probe = testing::RunChild({TALLOWICK_DATETIME_PROBE}, options);
        EXPECT_FALSE(probe.timedOut) << locale;
        EXPECT_EQ(probe.exitCode, 0) << locale << probe.err;
        std::vector<std::string> lines;
        std::istringstream out(probe.out);
        for (std::string line; std::getline(out, line);) {
            if (!line.empty()) {
                lines.push_back(line);
            }
        }
        EXPECT_EQ(lines.size(), requests.size()) << locale;
        lines.resize(requests.size());
        return lines;
    }

    // The expiry answers on the day before the expiry, on its day and on the day after.
    static std::vector<std::string> AnswersAround(const QDateTime& expiry, const QDateTime& counted) {
        const QDate day = expiry.date();
        return {Answer(counted, day.addDays(-1)), Answer(counted, day), Answer(counted, day.addDays(1))};
    }

private:
    static std::unique_ptr<TempFolder> locales_;
};

std::unique_ptr<TempFolder> DateTextsAcrossWorkstations::locales_;

TEST_F(DateTextsAcrossWorkstations, EachRunsUnderItsOwnConventions) {
    for (const char* locale : kLocales) {
        EXPECT_EQ(Ask(locale, {"L"}), std::vector<std::string>{std::string(locale) + ".UTF-8 " + locale});
    }
}

// Midnight moments are written as the date alone. The day and the month are both 12 or less
// in most of them, so that a day-first reading would give another date.
const QDateTime kExpiries[] = {
    At(2027, 3, 22, 10, 22, 4),
    At(2027, 10, 11, 14, 5, 9),
    At(2027, 11, 10, 9, 5, 9),
    At(2027, 2, 3, 0, 0, 1),
    At(2027, 10, 11),
    At(2027, 11, 10),
    At(2027, 3, 1),
    At(2027, 1, 3),
    At(2027, 12, 12),
    At(2027, 1, 31),
};

TEST_F(DateTextsAcrossWorkstations, WhatOneWritesEveryOtherReadsAsTheSameExpiry) {
    std::vector<std::string> writes;
    for (const QDateTime& expiry : kExpiries) {
        writes.push_back("W " + Iso(expiry));
    }
    std::map<std::string, std::vector<std::string>> written;
    for (const char* writer : kLocales) {
        written[writer] = Ask(writer, writes);
    }
    for (const char* reader : kLocales) {
        std::vector<std::string> reads;
        for (const char* writer : kLocales) {
            for (const std::string& text : written[writer]) {
                reads.push_back("R " + text);
            }
        }
        const auto readings = Ask(reader, reads);
        std::size_t at = 0;
        for (const char* writer : kLocales) {
            for (const QDateTime& expiry : kExpiries) {
                const std::string& reading = readings[at++];
                SCOPED_TRACE(std::string(writer) + " wrote \"" + written[writer][&expiry - kExpiries] + "\", " +
                             reader + " read " + reading);
                // To the second, and only so.
                ASSERT_EQ(reading, Iso(expiry));
                const QDateTime counted = QDateTime::fromString(QString::fromStdString(reading), Qt::ISODate);
                EXPECT_EQ(AnswersAround(expiry, counted), (std::vector<std::string>{"valid", "expired", "expired"}));
            }
        }
    }
}

struct Stored {
    const char* writer;
    Text text;
    QDateTime meant;
    // The expiry the reading counts with: the earliest date the text can mean.
    QDateTime counted;
    bool ambiguous;
};

// Texts the earlier versions wrote under each writer's conventions for the expiries above.
const Stored kStored[] = {
    {"en_US", "3/22/2027 10:22:04 AM", At(2027, 3, 22, 10, 22, 4), At(2027, 3, 22, 10, 22, 4), false},
    {"en_GB", "22/03/2027 10:22:04", At(2027, 3, 22, 10, 22, 4), At(2027, 3, 22, 10, 22, 4), false},
    {"de_DE", "22.03.2027 10:22:04", At(2027, 3, 22, 10, 22, 4), At(2027, 3, 22, 10, 22, 4), false},
    {"fr_FR", "22/03/2027 10:22:04", At(2027, 3, 22, 10, 22, 4), At(2027, 3, 22, 10, 22, 4), false},
    {"ja_JP", "2027-03-22 10:22:04", At(2027, 3, 22, 10, 22, 4), At(2027, 3, 22, 10, 22, 4), false},
    {"en_US", "10/11/2027 2:05:09 PM", At(2027, 10, 11, 14, 5, 9), At(2027, 10, 11, 14, 5, 9), false},
    {"de_DE", "11.10.2027 14:05:09", At(2027, 10, 11, 14, 5, 9), At(2027, 10, 11, 14, 5, 9), false},
    {"en_US", "11/10/2027 9:05:09 AM", At(2027, 11, 10, 9, 5, 9), At(2027, 11, 10, 9, 5, 9), false},
    {"de_DE", "10.11.2027 09:05:09", At(2027, 11, 10, 9, 5, 9), At(2027, 11, 10, 9, 5, 9), false},
    {"en_US", "2/3/2027 12:00:01 AM", At(2027, 2, 3, 0, 0, 1), At(2027, 2, 3, 0, 0, 1), false},
    {"fr_FR", "03/02/2027 00:00:01", At(2027, 2, 3, 0, 0, 1), At(2027, 2, 3, 0, 0, 1), false},
    {"ja_JP", "2027-02-03 00:00:01", At(2027, 2, 3, 0, 0, 1), At(2027, 2, 3, 0, 0, 1), false},
    // Some conventions (zu_ZA's) write the month first with a 24-hour time: with both numbers
    // from 10 to 12 the day-first text can mean either date.
    {"en_GB", "11/10/2027 14:05:09", At(2027, 10, 11, 14, 5, 9), At(2027, 10, 11, 14, 5, 9), true},
    {"fr_FR", "10/11/2027 09:05:09", At(2027, 11, 10, 9, 5, 9), At(2027, 10, 11, 9, 5, 9), true},
    // Dates alone: the US form and the day-first forms give the same texts other dates.
    {"en_US", "10/11/2027", At(2027, 10, 11), At(2027, 10, 11), true},
    {"en_GB", "11/10/2027", At(2027, 10, 11), At(2027, 10, 11), true},
    {"en_US", "11/10/2027", At(2027, 11, 10), At(2027, 10, 11), true},
    {"en_GB", "10/11/2027", At(2027, 11, 10), At(2027, 10, 11), true},
    {"fr_FR", "01/03/2027", At(2027, 3, 1), At(2027, 1, 3), true},
    {"en_US", "3/1/2027", At(2027, 3, 1), At(2027, 1, 3), true},
    {"en_US", "1/3/2027", At(2027, 1, 3), At(2027, 1, 3), true},
    {"en_US", "12/12/2027", At(2027, 12, 12), At(2027, 12, 12), false},
    {"de_DE", "10.11.2027", At(2027, 11, 10), At(2027, 11, 10), false},
    {"de_DE", "01.03.2027", At(2027, 3, 1), At(2027, 3, 1), false},
    {"en_US", "1/31/2027", At(2027, 1, 31), At(2027, 1, 31), false},
    {"en_GB", "31/01/2027", At(2027, 1, 31), At(2027, 1, 31), false},
    {"ja_JP", "2027-11-10", At(2027, 11, 10), At(2027, 11, 10), false},
};

TEST_F(DateTextsAcrossWorkstations, StoredTextsGiveOneAnswerEverywhereAndNeverPassAnExpiry) {
    std::vector<std::string> reads;
    for (const Stored& stored : kStored) {
        reads.push_back("R " + stored.text);
    }
    for (const char* reader : kLocales) {
        const auto readings = Ask(reader, reads);
        for (std::size_t i = 0; i < std::size(kStored); ++i) {
            const Stored& stored = kStored[i];
            SCOPED_TRACE(std::string(stored.writer) + " wrote \"" + stored.text + "\", " + reader + " read " +
                         readings[i]);
            ASSERT_LE(stored.counted, stored.meant);
            const std::string earliest = readings[i].substr(0, readings[i].find(' '));
            ASSERT_EQ(earliest, Iso(stored.counted));
            // Several readings only where the text can mean several dates.
            EXPECT_EQ(readings[i].find(' ') != std::string::npos, stored.ambiguous);
            const auto answers = AnswersAround(stored.meant, stored.counted);
            EXPECT_EQ(answers[1], "expired");
            EXPECT_EQ(answers[2], "expired");
            EXPECT_EQ(answers[0], stored.counted.date() == stored.meant.date() ? "valid" : "expired");
        }
    }
}

} // namespace
} // namespace tallowick
