// Writing and reading the date-time texts.
#include "records/DateTimeText.h"

#include "text/QtText.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <set>
#include <unordered_map>

namespace tallowick {
namespace {

const QLatin1String kIsoDateTime("yyyy-MM-dd HH:mm:ss");
const QLatin1String kIsoDate("yyyy-MM-dd");

std::optional<QDateTime> Parse(const QLocale& locale, const QString& text, const QString& format) {
    QDateTime parsed = locale.toDateTime(text, format);
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    return parsed;
}

// Earlier versions wrote the short date and the long time of the workstation's conventions;
// these rebuild the formats they used.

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

// Digits and letters collapsed to one mark per run, so that texts of one form share a shape
// whatever their numbers and whether the time is before or after noon.
QString Shape(const QString& text) {
    QString shape;
    for (const QChar c : text) {
        const QChar mark = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ? QLatin1Char('9')
                           : c.isLetter()                                   ? QLatin1Char('a')
                                                                            : c;
        if (shape.isEmpty() || mark != shape.back() || (mark != QLatin1Char('9') && mark != QLatin1Char('a'))) {
            shape.append(mark);
        }
    }
    return shape;
}

// One form that an earlier version wrote under some conventions.
struct WrittenForm {
    QLocale locale;
    QString format;

    // The text is exactly what the form writes for some date-time: a text that merely parses,
    // such as "1/2/2027" against "dd/MM/yyyy", was written under other conventions.
    std::optional<QDateTime> Read(const QString& text) const {
        auto parsed = Parse(locale, text, format);
        if (!parsed || locale.toString(*parsed, format) != text) {
            return std::nullopt;
        }
        return parsed;
    }
};

// Every form of Qt's locale data that earlier versions wrote instead of falling back to ISO,
// by shape. Built once, on the first text that is neither ISO 8601 nor the US date-time.
class WrittenForms {
public:
    WrittenForms() {
        const QDateTime afternoon(QDate(2026, 11, 2), QTime(14, 5, 9));
        const QDateTime morning(QDate(2026, 3, 4), QTime(9, 5, 9));
        std::set<QString> seen;
        for (QLocale locale :
             QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
            if (locale.language() == QLocale::C) {
                // C and POSIX wrote the US form.
                locale = QLocale(QLocale::English, QLocale::UnitedStates);
            }
            const QString date = ShortDateFormat(locale);
            const QString full = date + QLatin1Char(' ') + LongTimeFormatWithoutZone(locale);
            const QString pm = locale.toString(afternoon, full);
            const QString am = locale.toString(morning, full);
            const bool written = IsRepresentable(pm) && IsRepresentable(am) && !pm.contains(QLatin1Char('|')) &&
                                 Parse(locale, pm, full) == afternoon && Parse(locale, am, full) == morning;
            if (!written || !seen.insert(full + QChar(0x1F) + pm + QChar(0x1F) + am).second) {
                continue;
            }
            Add(Shape(pm), {locale, full});
            if (Shape(am) != Shape(pm)) {
                Add(Shape(am), {locale, full});
            }
            const QString dateText = locale.toString(afternoon, date);
            if (seen.insert(date + QChar(0x1F) + dateText).second) {
                Add(Shape(dateText), {locale, date});
            }
        }
    }

    const std::vector<WrittenForm>& WithShape(const QString& shape) const {
        static const std::vector<WrittenForm> none;
        const auto found = byShape_.find(shape);
        return found == byShape_.end() ? none : found->second;
    }

private:
    void Add(const QString& shape, WrittenForm form) { byShape_[shape].push_back(std::move(form)); }

    std::unordered_map<QString, std::vector<WrittenForm>> byShape_;
};

const WrittenForms& Forms() {
    static const WrittenForms forms;
    return forms;
}

DateTimeReading Only(const QDateTime& moment) {
    return DateTimeReading{{moment}};
}

} // namespace

QDateTime NowInWholeSeconds() {
    QDateTime now = QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    return now;
}

Text DateTimeText(const QDateTime& moment) {
    const bool midnight = moment.time().msecsSinceStartOfDay() == 0;
    return moment.toString(midnight ? kIsoDate : kIsoDateTime).toStdString();
}

std::optional<QDateTime> DateTimeReading::earliest() const {
    if (readings.empty()) {
        return std::nullopt;
    }
    return readings.front();
}

DateTimeReading ReadDateTime(const Text& text) {
    const QString value = ToQString(text).trimmed();
    if (value.isEmpty()) {
        return {};
    }
    const QLocale c = QLocale::c();
    // No other form reads these as another date-time. Every one starts with the year and a
    // dash, which spares the other texts four parses.
    const auto digit = [&](int i) { return value[i] >= QLatin1Char('0') && value[i] <= QLatin1Char('9'); };
    if (value.size() >= 10 && digit(0) && digit(1) && digit(2) && digit(3) && value[4] == QLatin1Char('-')) {
        for (const QString& format :
             {QString(kIsoDateTime), QStringLiteral("yyyy-MM-ddTHH:mm:ss"), QString(kIsoDate)}) {
            if (auto parsed = Parse(c, value, format)) {
                return Only(*parsed);
            }
        }
        const QDateTime iso = QDateTime::fromString(value, Qt::ISODate);
        if (iso.isValid()) {
            // With a zone or fractions, as another tool may have written it.
            return Only(iso.toLocalTime());
        }
    }
    // The older files hold the US date-time, and every reader has always tried it. A day-first
    // text with a 12-hour time, as Australian conventions wrote it, reads as US too: the
    // legacy files decide.
    if (auto us = Parse(c, value, QStringLiteral("M/d/yyyy h:mm:ss AP"))) {
        return Only(*us);
    }
    DateTimeReading reading;
    const auto add = [&](const QDateTime& moment) {
        const auto at = std::lower_bound(reading.readings.begin(), reading.readings.end(), moment);
        if (at == reading.readings.end() || *at != moment) {
            reading.readings.insert(at, moment);
        }
    };
    // A date alone: "3/1/2027" in the older files is the first of March, and day-first
    // conventions wrote the same text for the third of January; both readings stand.
    if (auto usDate = Parse(c, value, QStringLiteral("M/d/yyyy"))) {
        add(*usDate);
    }
    for (const WrittenForm& form : Forms().WithShape(Shape(value))) {
        if (auto parsed = form.Read(value)) {
            add(*parsed);
        }
    }
    return reading;
}

std::optional<QDateTime> ReadDateTimeText(const Text& text) {
    return ReadDateTime(text).earliest();
}

} // namespace tallowick
