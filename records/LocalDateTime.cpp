// Writing and reading the date-time texts without Qt.
#include "records/LocalDateTime.h"

#include "records/DateFormsModule.h"
#include "records/QuickDateTime.h"

#include <cstdlib>

namespace tallowick {
namespace {

// A number not below zero, with leading zeros to the width: digit by digit, since the tool
// writes two date-times a record.
void PutNumber(Text& out, int value, int width) {
    char digits[12];
    int count = 0;
    unsigned rest = static_cast<unsigned>(value);
    do {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (count < width) {
        out.append(static_cast<size_t>(width - count), '0');
    }
    while (count > 0) {
        out += digits[--count];
    }
}

// The year as Qt writes "yyyy": four digits at least, a minus before the common era.
void PutYear(Text& out, int year) {
    if (year < 0) {
        out += '-';
    }
    PutNumber(out, year < 0 ? -year : year, 4);
}

void PutDate(Text& out, const LocalDateTime& moment) {
    PutYear(out, moment.year);
    out += '-';
    PutNumber(out, moment.month, 2);
    out += '-';
    PutNumber(out, moment.day, 2);
}

void PutTime(Text& out, const LocalDateTime& moment) {
    PutNumber(out, moment.hour, 2);
    out += ':';
    PutNumber(out, moment.minute, 2);
    out += ':';
    PutNumber(out, moment.second, 2);
}

bool IsoYear(const LocalDateTime& moment) {
    return moment.year >= 1 && moment.year <= 9999;
}

} // namespace

void ReadLocalZoneOnce() {
    if (std::getenv("TZ") == nullptr) {
        // The file the C library reads when TZ is unset; the colon names a file.
        ::setenv("TZ", ":/etc/localtime", 0);
        ::tzset();
    }
}

LocalDateTime LocalDateTimeAt(std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    return LocalDateTime{static_cast<std::int64_t>(moment) * 1000,
                         local.tm_year + 1900,
                         local.tm_mon + 1,
                         local.tm_mday,
                         local.tm_hour,
                         local.tm_min,
                         local.tm_sec,
                         0};
}

LocalDateTime LocalNowInWholeSeconds() {
    return LocalDateTimeAt(std::time(nullptr));
}

Text LocalDateTimeText(const LocalDateTime& moment) {
    Text out;
    PutDate(out, moment);
    if (moment.hour != 0 || moment.minute != 0 || moment.second != 0 || moment.msec != 0) {
        out += ' ';
        PutTime(out, moment);
    }
    return out;
}

Text IsoDateTimeText(const LocalDateTime& moment) {
    if (!IsoYear(moment)) {
        return {};
    }
    // Every field at its place in the one form, since the tool writes two a record.
    Text out = "0000-00-00T00:00:00";
    const auto put = [&](size_t at, int value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10) {
            out[at + static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
        }
    };
    put(0, moment.year, 4);
    put(5, moment.month, 2);
    put(8, moment.day, 2);
    put(11, moment.hour, 2);
    put(14, moment.minute, 2);
    put(17, moment.second, 2);
    return out;
}

Text IsoDateText(const LocalDateTime& moment) {
    Text out;
    if (IsoYear(moment)) {
        PutDate(out, moment);
    }
    return out;
}

std::int64_t CalendarDaysFromTo(const LocalDateTime& from, const LocalDateTime& to) {
    return quickdates::DaysFromEpoch(to.year, to.month, to.day) -
           quickdates::DaysFromEpoch(from.year, from.month, from.day);
}

LocalDateTimeReading ReadLocalDateTime(const Text& text) {
    const std::string_view trimmed = quickdates::Trimmed(text);
    if (trimmed.empty()) {
        return {};
    }
    // What the program writes, and the US date-time of the older files: no other form reads
    // these as another date-time.
    if (quickdates::StartsAsIso(trimmed)) {
        if (auto quick = quickdates::QuickIso(trimmed)) {
            return LocalDateTimeReading{{*quick}};
        }
    } else if (quickdates::MayHoldAmPm(trimmed)) {
        if (auto quick = quickdates::QuickUs(trimmed, true)) {
            return LocalDateTimeReading{{*quick}};
        }
    }
    LocalDateTimeReading reading;
    LoadedDateForms()(
        trimmed.data(), trimmed.size(),
        [](void* context, const LocalDateTime& moment) {
            static_cast<LocalDateTimeReading*>(context)->readings.push_back(moment);
        },
        &reading);
    return reading;
}

std::optional<LocalDateTime> ReadLocalDateTimeText(const Text& text) {
    return ReadLocalDateTime(text).earliest();
}

} // namespace tallowick
