// Writing and reading the date-time texts.
#include "records/DateTimeText.h"

#include "text/QtText.h"

#include <QString>

namespace tallowick {
namespace {

QString Normalised(QString format) {
    // Newer locale data puts no-break spaces in times; the code page has only one of them.
    format.replace(QChar(0x202F), QChar(' '));
    format.replace(QChar(0x00A0), QChar(' '));
    return format;
}

QString ShortDateFormat(const QLocale& locale) {
    QString format = Normalised(locale.dateFormat(QLocale::ShortFormat));
    // A two-digit year reads back in the wrong century.
    if (!format.contains(QLatin1String("yyyy"))) {
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    }
    return format;
}

QString LongTimeFormatWithoutZone(const QLocale& locale) {
    const QString format = Normalised(locale.timeFormat(QLocale::LongFormat));
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
        }
        if (!quoted && c == QLatin1Char('t')) {
            continue;
        }
        out.append(c);
    }
    out.replace(QLatin1String("()"), QString());
    // What stood next to the zone, such as the comma of "h:mm:ss AP, t", goes with it.
    out = out.simplified();
    while (out.endsWith(QLatin1Char(',')) || out.endsWith(QLatin1Char(' '))) {
        out.chop(1);
    }
    while (out.startsWith(QLatin1Char(',')) || out.startsWith(QLatin1Char(' '))) {
        out.remove(0, 1);
    }
    return out;
}

bool SameToTheSecond(const QDateTime& read, const QDateTime& moment) {
    const QTime time = moment.time();
    return read.date() == moment.date() && read.time() == QTime(time.hour(), time.minute(), time.second());
}

std::optional<QDateTime> Parse(const QLocale& locale, const QString& text, const QString& format) {
    QDateTime parsed = locale.toDateTime(text, format);
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    return parsed;
}

} // namespace

QLocale DateTimeLocale() {
    const QLocale locale;
    if (locale.language() == QLocale::C) {
        return QLocale(QLocale::English, QLocale::UnitedStates);
    }
    return locale;
}

QDateTime NowInWholeSeconds() {
    QDateTime now = QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    return now;
}

namespace {

// The text under the conventions when it is usable: in the code page, free of "|" and read
// back as the same date and time.
std::optional<Text> UsableText(const QLocale& locale, const QDateTime& moment, const QString& format) {
    auto text = FromQString(locale.toString(moment, format));
    if (!text || text->find('|') != Text::npos) {
        return std::nullopt;
    }
    const auto back = ReadDateTimeText(*text);
    if (!back || !SameToTheSecond(*back, moment)) {
        return std::nullopt;
    }
    return text;
}

} // namespace

Text DateTimeText(const QDateTime& moment) {
    const QLocale locale = DateTimeLocale();
    const QString date = ShortDateFormat(locale);
    const bool midnight = moment.time().msecsSinceStartOfDay() == 0;
    // Decided on the full form even at midnight, so that one locale never mixes its own
    // dates with ISO ones.
    if (auto full = UsableText(locale, moment, date + QLatin1Char(' ') + LongTimeFormatWithoutZone(locale))) {
        if (!midnight) {
            return *full;
        }
        if (auto dateOnly = UsableText(locale, moment, date)) {
            return *dateOnly;
        }
    }
    const char* iso = midnight ? "yyyy-MM-dd" : "yyyy-MM-dd HH:mm:ss";
    return moment.toString(QLatin1String(iso)).toStdString();
}

std::optional<QDateTime> ReadDateTimeText(const Text& text) {
    const QString value = ToQString(text).trimmed();
    if (value.isEmpty()) {
        return std::nullopt;
    }
    const QLocale locale = DateTimeLocale();
    const QString date = ShortDateFormat(locale);
    const QLocale c = QLocale::c();
    const struct {
        const QLocale& locale;
        QString format;
    } candidates[] = {
        {locale, date + QLatin1Char(' ') + LongTimeFormatWithoutZone(locale)},
        {locale, date},
        {c, QStringLiteral("M/d/yyyy h:mm:ss AP")},
        {c, QStringLiteral("M/d/yyyy")},
        {c, QStringLiteral("yyyy-MM-dd HH:mm:ss")},
        {c, QStringLiteral("yyyy-MM-ddTHH:mm:ss")},
        {c, QStringLiteral("yyyy-MM-dd")},
    };
    for (const auto& [candidateLocale, format] : candidates) {
        if (auto parsed = Parse(candidateLocale, value, format)) {
            return parsed;
        }
    }
    // ISO 8601 with a zone or fractions, as another tool may have written it.
    const QDateTime iso = QDateTime::fromString(value, Qt::ISODate);
    if (iso.isValid()) {
        return iso.toLocalTime();
    }
    return std::nullopt;
}

Text NewPasswordText(const Text& password, const Text& level) {
    return NewPasswordText(password, level, NowInWholeSeconds);
}

Text NewPasswordText(const Text& password, const Text& level, const std::function<QDateTime()>& clock) {
    const Text lastChange = DateTimeText(clock());
    const Text expires = DateTimeText(clock().addDays(kPasswordLifetimeDays));
    return password + "|" + level + "|" + lastChange + "|" + expires;
}

} // namespace tallowick
