// The date-time texts of a PasswordText: written in ISO 8601, so that every workstation reads
// them alike; read in that form, the US form the older files hold, or any form that earlier
// versions wrote under a workstation's regional conventions.
#pragma once

#include "text/Outcome.h"

#include <QDateTime>

#include <functional>
#include <optional>
#include <vector>

namespace tallowick {

// Every local date-time goes through the C library, which reads the zone file again on each
// conversion while TZ is unset (a look-up per call, dozens per record). For a process that
// converts many: TZ is set to that same file, which the library then reads once. Nothing
// changes where TZ is set already.
void ReadLocalZoneOnce();

// The current local date-time in whole seconds.
QDateTime NowInWholeSeconds();

// "yyyy-MM-dd HH:mm:ss", local time without a zone; the date alone at exactly midnight.
Text DateTimeText(const QDateTime& moment);

// What a stored text can mean. The reading does not depend on the workstation's conventions.
struct DateTimeReading {
    // Every distinct date-time the text reads as, earliest first; empty when it reads as none.
    std::vector<QDateTime> readings;

    bool readable() const { return !readings.empty(); }
    // Written under conventions that read it as more than one date, such as "3/1/2027": the
    // earliest counts, so an expiry never comes later than the writer meant.
    bool ambiguous() const { return readings.size() > 1; }
    std::optional<QDateTime> earliest() const;
};

DateTimeReading ReadDateTime(const Text& text);

// The earliest reading, or nothing when the text reads as no date-time.
std::optional<QDateTime> ReadDateTimeText(const Text& text);

} // namespace tallowick
