// The date-time texts of a PasswordText without Qt: written in ISO 8601, so that every
// workstation reads them alike; read in that form, the US form the older files hold, or any
// form that earlier versions wrote under a workstation's regional conventions. The command-line
// tool reads them so; records/DateTimeText.h gives the same readings as Qt date-times.
#pragma once

#include "text/Outcome.h"

#include <compare>
#include <cstdint>
#include <ctime>
#include <optional>
#include <vector>

namespace tallowick {

// A moment and the local clock's reading at it, as the C library's local time gives it.
struct LocalDateTime {
    std::int64_t msecsSinceEpoch = 0;
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;

    // Two readings are the same when they are the same moment, as Qt compares date-times.
    bool operator==(const LocalDateTime& other) const { return msecsSinceEpoch == other.msecsSinceEpoch; }
    auto operator<=>(const LocalDateTime& other) const { return msecsSinceEpoch <=> other.msecsSinceEpoch; }
};

// Every local date-time goes through the C library, which reads the zone file again on each
// conversion while TZ is unset (a look-up per call, dozens per record). For a process that
// converts many: TZ is set to that same file, which the library then reads once. Nothing
// changes where TZ is set already.
void ReadLocalZoneOnce();

// The local date-time at a moment, in whole seconds; now.
LocalDateTime LocalDateTimeAt(std::time_t moment);
LocalDateTime LocalNowInWholeSeconds();

// "yyyy-MM-dd HH:mm:ss", local time without a zone; the date alone at exactly midnight.
Text LocalDateTimeText(const LocalDateTime& moment);

// What Qt's ISO 8601 form writes for a local date-time ("yyyy-MM-ddTHH:mm:ss") and for its
// date: empty for a year before 1 or after 9999.
Text IsoDateTimeText(const LocalDateTime& moment);
Text IsoDateText(const LocalDateTime& moment);

// Calendar days from the date of `from` to the date of `to`, as the login counts them.
std::int64_t CalendarDaysFromTo(const LocalDateTime& from, const LocalDateTime& to);

// What a stored text can mean, in moments of either kind (records/DateTimeText.h has the same
// readings as Qt date-times). The reading does not depend on the workstation's conventions.
template <typename Moment> struct DateTimeReadingOf {
    // Every distinct date-time the text reads as, earliest first; empty when it reads as none.
    std::vector<Moment> readings;

    bool readable() const { return !readings.empty(); }
    // Written under conventions that read it as more than one date, such as "3/1/2027": the
    // earliest counts, so an expiry never comes later than the writer meant.
    bool ambiguous() const { return readings.size() > 1; }
    std::optional<Moment> earliest() const {
        return readings.empty() ? std::nullopt : std::optional<Moment>(readings.front());
    }
};
using LocalDateTimeReading = DateTimeReadingOf<LocalDateTime>;

// The program's own texts (ISO 8601) and the US date-time of the older files are read here.
// Every other text is read by the module of regional forms beside the program
// (records/DateFormsModule.h), which is built on Qt's locale data and loaded on the first such
// text, so that a process reading only these never loads Qt.
LocalDateTimeReading ReadLocalDateTime(const Text& text);

// The earliest reading, or nothing when the text reads as no date-time.
std::optional<LocalDateTime> ReadLocalDateTimeText(const Text& text);

} // namespace tallowick
