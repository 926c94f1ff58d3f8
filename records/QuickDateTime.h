// The quick readers of the date-time texts the program and earlier versions wrote, field by
// field and without Qt's parser, which costs tens of microseconds a text. Wherever they are not
// sure what Qt would read, they give nothing and Qt reads the text. Shared by the reader
// without Qt (records/LocalDateTime.h) and the module of regional forms.
#pragma once

#include "records/LocalDateTime.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tallowick::quickdates {

struct Fields {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    bool operator==(const Fields&) const = default;
};

inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The digits of text[at, at + count) as a number, or -1 where one is not a digit.
int Number(std::string_view text, size_t at, size_t count);
size_t DigitRun(std::string_view text, size_t at);

// The text without the codes Qt's trimming drops at either end (the Windows-1252 codes whose
// characters are white space).
std::string_view Trimmed(std::string_view text);

// Days from 1970-01-01 to the date, in the proleptic Gregorian calendar.
std::int64_t DaysFromEpoch(int year, int month, int day);

// Whether the date exists in the proleptic Gregorian calendar.
bool IsValidDate(int year, int month, int day);

// The local date-time of the fields. Nothing where Qt itself should decide: a year where the C
// library's local time may not reach, no such date or time, or a day whose clock changes.
std::optional<LocalDateTime> LocalMoment(const Fields& fields);

// "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss" and "yyyy-MM-dd" exactly, as the program writes.
std::optional<LocalDateTime> QuickIso(std::string_view text);

// "M/d/yyyy", and with " h:mm:ss AP" after it, in the digits and capitals the older files hold.
std::optional<LocalDateTime> QuickUs(std::string_view text, bool withTime);

// The text starts as ISO 8601 does, with the year and a dash; no other form reads such a text.
bool StartsAsIso(std::string_view text);

// Qt's "M/d/yyyy" reads no month beyond 1 to 12 and no day beyond 1 to 31: a day-first date
// such as "25/12/2026" needs no parse to be refused.
bool IsNoUsDate(std::string_view text);

// Qt reads "AM" or "PM" in any case for AP: a text without either cannot be a US date-time.
bool MayHoldAmPm(std::string_view text);

// Qt reads at most two characters for M and d and five for yyyy (a sign and four digits), and
// "/" only as itself.
bool MayBeUsDate(std::string_view text);

} // namespace tallowick::quickdates
