// Writing and reading the date-time texts.
#include "records/DateTimeText.h"

#include "store/CodePage.h"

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
    return out.simplified();
}

std::optional<Text> InCodePage(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return codepage::FromUtf8(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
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

Text DateTimeText(const QDateTime& moment) {
    const QLocale locale = DateTimeLocale();
    QString format = ShortDateFormat(locale);
    if (moment.time() != QTime(0, 0)) {
        format += QLatin1Char(' ') + LongTimeFormatWithoutZone(locale);
    }
    if (auto text = InCodePage(locale.toString(moment, format))) {
        return *text;
    }
    const char* iso = moment.time() == QTime(0, 0) ? "yyyy-MM-dd" : "yyyy-MM-dd HH:mm:ss";
    return moment.toString(QLatin1String(iso)).toStdString();
}

std::optional<QDateTime> ReadDateTimeText(const Text& text) {
    const std::string utf8 = codepage::ToUtf8(text);
    const QString value = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).trimmed();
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
    return std::nullopt;
}

Text NewPasswordText(const Text& password, const Text& level) {
    const Text lastChange = DateTimeText(NowInWholeSeconds());
    const Text expires = DateTimeText(NowInWholeSeconds().addDays(kPasswordLifetimeDays));
    return password + "|" + level + "|" + lastChange + "|" + expires;
}

} // namespace tallowick
