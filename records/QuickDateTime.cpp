// The quick readers of the date-time texts, on the C library's local time.
#include "records/QuickDateTime.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <unordered_map>

namespace tallowick::quickdates {
namespace {

// The Windows-1252 codes whose characters Qt counts as white space: tab to carriage return,
// the space and the no-break space. A test holds this against Qt's own classes.
constexpr std::array<bool, 256> kSpaceCodes = [] {
    std::array<bool, 256> space{};
    for (const int code : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0xA0}) {
        space[code] = true;
    }
    return space;
}();

long OffsetAt(std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    return local.tm_gmtoff;
}

// The local clock's offset from UTC on the day, when it keeps that one offset from 36 hours
// before the day's noon to 36 hours after, so that no time of the day is skipped or told
// twice; nothing when it changes. Asked once a day and thread.
std::optional<long> SteadyOffset(int year, int month, int day) {
    thread_local std::unordered_map<std::int64_t, std::optional<long>> offsets;
    const auto [known, inserted] = offsets.try_emplace(DaysFromEpoch(year, month, day));
    if (inserted) {
        std::tm noonFields{};
        noonFields.tm_year = year - 1900;
        noonFields.tm_mon = month - 1;
        noonFields.tm_mday = day;
        noonFields.tm_hour = 12;
        noonFields.tm_isdst = -1;
        const std::time_t noon = std::mktime(&noonFields);
        const long before = OffsetAt(noon - 36 * 3600);
        if (before == OffsetAt(noon + 36 * 3600)) {
            known->second = before;
        }
    }
    return known->second;
}

// One or two digits at `at`, then `end`; the position after `end`, or npos.
size_t ShortNumber(std::string_view text, size_t at, char end, int& value) {
    const size_t run = DigitRun(text, at);
    if (run < 1 || run > 2 || at + run >= text.size() || text[at + run] != end) {
        return std::string_view::npos;
    }
    value = Number(text, at, run);
    return at + run + 1;
}

// The fields of "M/d/yyyy", and with " h:mm:ss AP" after it, in the digits and capitals the
// older files hold; nothing for a text of another form.
std::optional<Fields> UsFields(std::string_view text, bool withTime) {
    Fields fields;
    size_t at = ShortNumber(text, 0, '/', fields.month);
    if (at != std::string_view::npos) {
        at = ShortNumber(text, at, '/', fields.day);
    }
    if (at == std::string_view::npos || DigitRun(text, at) != 4) {
        return std::nullopt;
    }
    fields.year = Number(text, at, 4);
    at += 4;
    if (!withTime) {
        return at == text.size() ? std::optional(fields) : std::nullopt;
    }
    int hour = 0;
    if (at >= text.size() || text[at] != ' ' || (at = ShortNumber(text, at + 1, ':', hour)) == std::string_view::npos ||
        text.size() != at + 8 || text[at + 2] != ':' || text[at + 5] != ' ' || text[at + 7] != 'M' ||
        (text[at + 6] != 'A' && text[at + 6] != 'P') || hour < 1 || hour > 12) {
        return std::nullopt;
    }
    fields.minute = Number(text, at, 2);
    fields.second = Number(text, at + 3, 2);
    if (fields.minute < 0 || fields.second < 0) {
        return std::nullopt;
    }
    fields.hour = hour % 12 + (text[at + 6] == 'P' ? 12 : 0);
    return fields;
}

} // namespace

std::int64_t DaysFromEpoch(int year, int month, int day) {
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yearOfEra = y - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

int Number(std::string_view text, size_t at, size_t count) {
    if (at + count > text.size()) {
        return -1;
    }
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (!IsDigit(text[i])) {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

size_t DigitRun(std::string_view text, size_t at) {
    size_t end = at;
    while (end < text.size() && IsDigit(text[end])) {
        ++end;
    }
    return end - at;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && kSpaceCodes[static_cast<unsigned char>(text.front())]) {
        text.remove_prefix(1);
    }
    while (!text.empty() && kSpaceCodes[static_cast<unsigned char>(text.back())]) {
        text.remove_suffix(1);
    }
    return text;
}

bool IsValidDate(int year, int month, int day) {
    if (year == 0 || month < 1 || month > 12 || day < 1) {
        return false;
    }
    // Before the common era, Qt's year -1 is the astronomers' year 0, a leap year.
    const int y = year < 0 ? year + 1 : year;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// On a steady day the moment is the local time less the day's offset, which the C library
// turns back into local time far faster than it searches for it.
std::optional<LocalDateTime> LocalMoment(const Fields& fields) {
    if (fields.year < 1902 || fields.year > 2037) {
        return std::nullopt;
    }
    if (!IsValidDate(fields.year, fields.month, fields.day) || fields.hour < 0 || fields.hour > 23 ||
        fields.minute < 0 || fields.minute > 59 || fields.second < 0 || fields.second > 59) {
        return std::nullopt;
    }
    const auto offset = SteadyOffset(fields.year, fields.month, fields.day);
    if (!offset) {
        return std::nullopt;
    }
    const std::int64_t localSeconds = DaysFromEpoch(fields.year, fields.month, fields.day) * 86400 +
                                      fields.hour * 3600 + fields.minute * 60 + fields.second;
    const std::time_t moment = static_cast<std::time_t>(localSeconds - *offset);
    const LocalDateTime local = LocalDateTimeAt(moment);
    const Fields back{local.year, local.month, local.day, local.hour, local.minute, local.second};
    if (back != fields) {
        return std::nullopt;
    }
    return local;
}

std::optional<LocalDateTime> QuickIso(std::string_view text) {
    if ((text.size() != 10 && text.size() != 19) || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    Fields fields{Number(text, 0, 4), Number(text, 5, 2), Number(text, 8, 2)};
    if (text.size() == 19) {
        if ((text[10] != ' ' && text[10] != 'T') || text[13] != ':' || text[16] != ':') {
            return std::nullopt;
        }
        fields.hour = Number(text, 11, 2);
        fields.minute = Number(text, 14, 2);
        fields.second = Number(text, 17, 2);
    }
    if (fields.year < 0 || fields.month < 0 || fields.day < 0 || fields.hour < 0 || fields.minute < 0 ||
        fields.second < 0) {
        return std::nullopt;
    }
    return LocalMoment(fields);
}

std::optional<LocalDateTime> QuickUs(std::string_view text, bool withTime) {
    const auto fields = UsFields(text, withTime);
    return fields ? LocalMoment(*fields) : std::nullopt;
}

bool StartsAsIso(std::string_view text) {
    return text.size() >= 10 && IsDigit(text[0]) && IsDigit(text[1]) && IsDigit(text[2]) && IsDigit(text[3]) &&
           text[4] == '-';
}

bool IsNoUsDate(std::string_view text) {
    const auto fields = UsFields(text, false);
    return fields && (fields->month < 1 || fields->month > 12 || fields->day < 1 || fields->day > 31);
}

bool MayHoldAmPm(std::string_view text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const char c = static_cast<char>(text[i] | 0x20);
        if ((c == 'a' || c == 'p') && (text[i + 1] | 0x20) == 'm') {
            return true;
        }
    }
    return false;
}

bool MayBeUsDate(std::string_view text) {
    return text.size() <= 11 && std::count(text.begin(), text.end(), '/') == 2;
}

} // namespace tallowick::quickdates
