// The module of regional date-time forms: every text the reader without Qt is not sure of,
// read with Qt's parser against the forms of Qt's locale data that earlier versions wrote.
#include "records/DateFormsModule.h"
#include "records/QtDateTime.h"
#include "records/QuickDateTime.h"
#include "text/QtText.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tallowick {
namespace {

using namespace quickdates;

const QLatin1String kIsoDateTime("yyyy-MM-dd HH:mm:ss");
const QLatin1String kIsoDate("yyyy-MM-dd");

std::optional<QDateTime> Parse(const QLocale& locale, const QString& text, const QString& format) {
    QDateTime parsed = locale.toDateTime(text, format);
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    return parsed;
}

// What QString sees of each code: its mark in a shape.
struct CodeClasses {
    CodeClasses() {
        for (int code = 0; code < 256; ++code) {
            const char byte = static_cast<char>(code);
            const QChar c = ToQString(std::string_view(&byte, 1)).front();
            mark[code] = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ? '9' : c.isLetter() ? 'a' : byte;
        }
    }
    std::array<char, 256> mark{};
};

const CodeClasses& Classes() {
    static const CodeClasses classes;
    return classes;
}

// The moments one text's forms have read so far: forms that differ only where the text does
// not, such as "d.M.yyyy" and "dd.MM.yyyy" on "12.11.2026", read the same fields.
using ReadFields = std::vector<std::pair<Fields, LocalDateTime>>;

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
Text Shape(std::string_view text) {
    const auto& marks = Classes().mark;
    Text shape;
    for (const char c : text) {
        const char mark = marks[static_cast<unsigned char>(c)];
        if (shape.empty() || mark != shape.back() || (mark != '9' && mark != 'a')) {
            shape.push_back(mark);
        }
    }
    return shape;
}

Text Shape(const QString& text) {
    return Shape(FromQString(text).value_or(Text{}));
}

// One field or literal of a written form.
struct Piece {
    enum Kind { Literal, Day, Month, Year, Hour, Minute, Second, AmPm };
    Kind kind = Literal;
    int width = 0; // 2 or 4 for a padded number; 0 for one without leading zeros
    Text literal;  // for AmPm, the morning's text
    Text pm;
};

// One form that an earlier version wrote under some conventions.
struct WrittenForm {
    WrittenForm(QLocale formLocale, QString formFormat)
        : locale(std::move(formLocale)), format(std::move(formFormat)), pieces(Compile()) {}

    QLocale locale;
    QString format;
    // The form field by field, when the quick reading writes exactly what Qt writes; else empty.
    std::vector<Piece> pieces;

    // The text is exactly what the form writes for some date-time: a text that merely parses,
    // such as "1/2/2027" against "dd/MM/yyyy", was written under other conventions.
    std::optional<LocalDateTime> Read(std::string_view text, ReadFields& read) const {
        if (!pieces.empty()) {
            Fields fields;
            const Matched matched = Match(text, fields);
            if (matched == Matched::No) {
                return std::nullopt;
            }
            if (matched == Matched::Yes) {
                for (const auto& [known, moment] : read) {
                    if (known == fields) {
                        return moment;
                    }
                }
                if (auto moment = LocalMoment(fields)) {
                    read.emplace_back(fields, *moment);
                    return moment;
                }
            }
        }
        const QString value = ToQString(text);
        auto parsed = Parse(locale, value, format);
        if (!parsed || locale.toString(*parsed, format) != value) {
            return std::nullopt;
        }
        return ToLocalDateTime(*parsed);
    }

private:
    enum class Matched { No, Yes, Unsure };

    // Whether the text is what Write gives for some fields, and which. A number is the whole run
    // of digits, so that no two numbers may touch. Qt writes a year in at least four digits; one
    // beyond 9999 or before the common era is Qt's to read.
    Matched Match(std::string_view text, Fields& fields) const {
        size_t at = 0;
        bool pm = false;
        bool twelveHours = false;
        for (const Piece& piece : pieces) {
            if (piece.kind == Piece::Literal) {
                if (text.substr(at, piece.literal.size()) != piece.literal) {
                    return Matched::No;
                }
                at += piece.literal.size();
                continue;
            }
            if (piece.kind == Piece::AmPm) {
                pm = !text.substr(at).starts_with(piece.literal);
                const Text& said = pm ? piece.pm : piece.literal;
                if (text.substr(at, said.size()) != said) {
                    return Matched::No;
                }
                at += said.size();
                twelveHours = true;
                continue;
            }
            const size_t run = DigitRun(text, at);
            if (piece.kind == Piece::Year && run != 4) {
                const bool beforeCommonEra = run == 0 && at < text.size() && text[at] == '-';
                return run > 4 || beforeCommonEra ? Matched::Unsure : Matched::No;
            }
            if (piece.width != 0 ? run != static_cast<size_t>(piece.width)
                                 : run < 1 || run > 2 || (run == 2 && text[at] == '0')) {
                return Matched::No;
            }
            const int value = Number(text, at, run);
            at += run;
            int* field[] = {nullptr,      &fields.day,    &fields.month, &fields.year,
                            &fields.hour, &fields.minute, &fields.second};
            *field[piece.kind] = value;
        }
        if (at != text.size()) {
            return Matched::No;
        }
        if (twelveHours) {
            if (fields.hour < 1 || fields.hour > 12) {
                return Matched::No;
            }
            fields.hour = fields.hour % 12 + (pm ? 12 : 0);
        }
        const bool written = fields.month >= 1 && fields.month <= 12 && fields.day >= 1 && fields.hour <= 23 &&
                             fields.minute <= 59 && fields.second <= 59 &&
                             IsValidDate(fields.year, fields.month, fields.day);
        return written ? Matched::Yes : Matched::No;
    }

    static Text Write(const std::vector<Piece>& pieces, const QDateTime& moment) {
        const auto number = [](int value, int width) {
            Text digits = std::to_string(value);
            return Text(static_cast<size_t>(std::max(0, width - static_cast<int>(digits.size()))), '0') + digits;
        };
        const QDate date = moment.date();
        const QTime time = moment.time();
        const bool twelveHours =
            std::any_of(pieces.begin(), pieces.end(), [](const Piece& piece) { return piece.kind == Piece::AmPm; });
        Text out;
        for (const Piece& piece : pieces) {
            switch (piece.kind) {
            case Piece::Literal:
                out += piece.literal;
                break;
            case Piece::AmPm:
                out += time.hour() < 12 ? piece.literal : piece.pm;
                break;
            case Piece::Day:
                out += number(date.day(), piece.width);
                break;
            case Piece::Month:
                out += number(date.month(), piece.width);
                break;
            case Piece::Year:
                out += number(date.year(), piece.width);
                break;
            case Piece::Hour:
                out += number(twelveHours ? (time.hour() + 11) % 12 + 1 : time.hour(), piece.width);
                break;
            case Piece::Minute:
                out += number(time.minute(), piece.width);
                break;
            case Piece::Second:
                out += number(time.second(), piece.width);
                break;
            }
        }
        return out;
    }

    // The pieces of the format, kept only when they write what Qt writes for moments of every
    // kind; a form with names of months or days, or numbers that touch, is left to Qt.
    std::vector<Piece> Compile() const {
        std::vector<Piece> compiled;
        const auto literal = [&](const QString& part) {
            const auto text = FromQString(part);
            if (!text) {
                return false;
            }
            if (compiled.empty() || compiled.back().kind != Piece::Literal) {
                compiled.push_back({});
            }
            compiled.back().literal += *text;
            return true;
        };
        bool hasAmPm = false;
        bool hasHour12 = false;
        for (qsizetype i = 0; i < format.size();) {
            const QChar c = format[i];
            qsizetype run = 1;
            while (i + run < format.size() && format[i + run] == c) {
                ++run;
            }
            if (c == QLatin1Char('\'')) {
                const qsizetype close = format.indexOf(QLatin1Char('\''), i + 1);
                if (close < 0 || !literal(close == i + 1 ? QStringLiteral("'") : format.mid(i + 1, close - i - 1))) {
                    return {};
                }
                i = close + 1;
                continue;
            }
            const char letter = c.toLatin1();
            Piece piece;
            if (letter == 'a' || letter == 'A') {
                run = i + 1 < format.size() && (format[i + 1] == QLatin1Char('p') || format[i + 1] == QLatin1Char('P'))
                          ? 2
                          : 1;
                const QString token = format.mid(i, run);
                const auto am = FromQString(locale.toString(QTime(9, 5, 9), token));
                const auto pm = FromQString(locale.toString(QTime(14, 5, 9), token));
                if (!am || !pm || am->empty() || pm->empty() || am->starts_with(*pm) || pm->starts_with(*am) ||
                    IsDigit(am->front()) || IsDigit(pm->front())) {
                    return {};
                }
                piece = {Piece::AmPm, 0, *am, *pm};
                hasAmPm = true;
            } else if (letter == 'd' || letter == 'M' || letter == 'h' || letter == 'H' || letter == 'm' ||
                       letter == 's') {
                if (run > 2) {
                    return {};
                }
                const Piece::Kind kinds[] = {Piece::Day,  Piece::Month,  Piece::Hour,
                                             Piece::Hour, Piece::Minute, Piece::Second};
                piece = {kinds[std::string_view("dMhHms").find(letter)], run == 2 ? 2 : 0, {}, {}};
                hasHour12 = hasHour12 || letter == 'h';
            } else if (letter == 'y') {
                if (run != 4) {
                    return {};
                }
                piece = {Piece::Year, 4, {}, {}};
            } else if (letter == 'z' || letter == 't') {
                return {};
            } else {
                if (!literal(format.mid(i, run))) {
                    return {};
                }
                i += run;
                continue;
            }
            // A number must end where its digits end.
            if (!compiled.empty() && compiled.back().kind != Piece::Literal && piece.kind != Piece::AmPm &&
                compiled.back().kind != Piece::AmPm) {
                return {};
            }
            compiled.push_back(std::move(piece));
            i += run;
        }
        // Each number once, of the date all three; literals after numbers start with no digit.
        for (size_t i = 0; i < compiled.size(); ++i) {
            if (compiled[i].kind == Piece::Literal && i > 0 && IsDigit(compiled[i].literal.front())) {
                return {};
            }
        }
        for (const Piece::Kind kind :
             {Piece::Day, Piece::Month, Piece::Year, Piece::Hour, Piece::Minute, Piece::Second, Piece::AmPm}) {
            const auto count =
                std::count_if(compiled.begin(), compiled.end(), [&](const Piece& piece) { return piece.kind == kind; });
            const bool needed = kind == Piece::Day || kind == Piece::Month || kind == Piece::Year;
            if (count > 1 || (needed && count == 0)) {
                return {};
            }
        }
        if (hasAmPm && !hasHour12) {
            return {};
        }
        bool writesAsQt = true;
        for (const QDateTime& moment :
             {QDateTime(QDate(2026, 11, 2), QTime(14, 5, 9)), QDateTime(QDate(2026, 3, 4), QTime(9, 5, 9)),
              QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)), QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0)),
              QDateTime(QDate(2026, 7, 14), QTime(12, 0, 10)), QDateTime(QDate(2026, 10, 10), QTime(10, 10, 10))}) {
            writesAsQt = writesAsQt && FromQString(locale.toString(moment, format)) == Write(compiled, moment);
        }
        return writesAsQt ? compiled : std::vector<Piece>{};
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

    const std::vector<WrittenForm>& WithShape(const Text& shape) const {
        static const std::vector<WrittenForm> none;
        const auto found = byShape_.find(shape);
        return found == byShape_.end() ? none : found->second;
    }

private:
    void Add(const Text& shape, WrittenForm form) { byShape_[shape].push_back(std::move(form)); }

    std::unordered_map<Text, std::vector<WrittenForm>> byShape_;
};

const WrittenForms& Forms() {
    static const WrittenForms forms;
    return forms;
}

// The quick readers' moments go out as they are; only what Qt parsed is converted.
std::vector<LocalDateTime> Only(const LocalDateTime& moment) {
    return {moment};
}

// Every reading of the text, earliest first.
std::vector<LocalDateTime> ReadDateTime(std::string_view text) {
    const std::string_view trimmed = Trimmed(text);
    if (trimmed.empty()) {
        return {};
    }
    const QLocale c = QLocale::c();
    // No other form reads these as another date-time. Every one starts with the year and a
    // dash, which spares the other texts four parses.
    if (StartsAsIso(trimmed)) {
        if (auto quick = QuickIso(trimmed)) {
            return Only(*quick);
        }
        const QString value = ToQString(trimmed);
        for (const QString& format :
             {QString(kIsoDateTime), QStringLiteral("yyyy-MM-ddTHH:mm:ss"), QString(kIsoDate)}) {
            if (auto parsed = Parse(c, value, format)) {
                return Only(ToLocalDateTime(*parsed));
            }
        }
        const QDateTime iso = QDateTime::fromString(value, Qt::ISODate);
        if (iso.isValid()) {
            // With a zone or fractions, as another tool may have written it.
            return Only(ToLocalDateTime(iso));
        }
    }
    // The older files hold the US date-time, and every reader has always tried it. A day-first
    // text with a 12-hour time, as Australian conventions wrote it, reads as US too: the
    // legacy files decide.
    if (MayHoldAmPm(trimmed)) {
        if (auto quick = QuickUs(trimmed, true)) {
            return Only(*quick);
        }
        if (auto us = Parse(c, ToQString(trimmed), QStringLiteral("M/d/yyyy h:mm:ss AP"))) {
            return Only(ToLocalDateTime(*us));
        }
    }
    std::vector<LocalDateTime> readings;
    const auto add = [&](const LocalDateTime& moment) {
        const auto at = std::lower_bound(readings.begin(), readings.end(), moment);
        if (at == readings.end() || *at != moment) {
            readings.insert(at, moment);
        }
    };
    // A date alone: "3/1/2027" in the older files is the first of March, and day-first
    // conventions wrote the same text for the third of January; both readings stand.
    if (MayBeUsDate(trimmed)) {
        if (auto usDate = QuickUs(trimmed, false)) {
            add(*usDate);
        } else if (IsNoUsDate(trimmed)) {
            // Only the day-first forms below may read it.
        } else if (auto parsed = Parse(c, ToQString(trimmed), QStringLiteral("M/d/yyyy"))) {
            add(ToLocalDateTime(*parsed));
        }
    }
    ReadFields read;
    for (const WrittenForm& form : Forms().WithShape(Shape(trimmed))) {
        if (auto parsed = form.Read(trimmed, read)) {
            add(*parsed);
        }
    }
    return readings;
}

} // namespace
} // namespace tallowick

extern "C" __attribute__((visibility("default"))) void tallowick_read_date_forms(const char* text, std::size_t size,
                                                                                 tallowick::AddDateReading add,
                                                                                 void* context) {
    static_assert(std::is_same_v<decltype(&tallowick_read_date_forms), tallowick::ReadDateForms>);
    for (const tallowick::LocalDateTime& moment : tallowick::ReadDateTime(std::string_view(text, size))) {
        add(context, moment);
    }
}
