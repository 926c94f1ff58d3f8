// Building and splitting PasswordTexts.
#include "records/PasswordText.h"

#include "records/CryptText.h"
#include "text/SecretMemory.h"
#include "text/TextOps.h"

#include <algorithm>
#include <utility>

namespace tallowick {
namespace {

// A position search whose result must fit the 16-bit integer it is stored in.
Outcome<long> InStr16(long start, const Text& text) {
    auto found = textops::InStr(start, text, '|');
    if (!found) {
        return found.error();
    }
    // Integer16 serves only as a range check; the position handed back is the one InStr found.
    auto fits = textops::Integer16(found.value());
    if (!fits) {
        return fits.error();
    }
    return found;
}

// A + 1 and similar sums of 16-bit positions.
Outcome<long> Sum16(long value) {
    auto fits = textops::Integer16(value);
    if (!fits) {
        return fits.error();
    }
    return value;
}

// Runs `next` on the value of `first`, or passes the error of `first` on without calling it. The
// return type is that of `next`, so a position step can lead to a text step.
template <typename F> auto Then(Outcome<long> first, F next) -> decltype(next(0L)) {
    if (!first) {
        return first.error();
    }
    return next(first.value());
}

// The position of the first bar after position `after`, or 0 when there is none; positions
// are 16-bit, so one beyond that range counts as none.
long NextBar(long after, const Text& text) {
    // The sum is checked before the search, since the start position has to fit 16 bits as well as
    // the result.
    if (!textops::Integer16(after + 1)) {
        return 0;
    }
    const auto found = textops::InStr(after + 1, text, '|');
    if (!found || !textops::Integer16(found.value())) {
        return 0;
    }
    return found.value();
}

// Drops the error, so a part that cannot be taken shows as empty.
Text OrEmpty(const Outcome<Text>& part) {
    return part ? part.value() : Text{};
}

} // namespace

// Nothing is checked or escaped: CheckSeparator has to refuse a stray bar beforehand. Empty fields
// keep their bars, so the result has at least three.
Text JoinPasswordText(const Text& password, const Text& level, const Text& lastChange, const Text& expires) {
    return password + "|" + level + "|" + lastChange + "|" + expires;
}

Text NewPasswordTextAt(const Text& password, const Text& level, std::time_t now) {
    // As Qt's addDays on a local date-time: the same clock time on the calendar day 90 days on,
    // the zone's offset for that day found by mktime.
    const auto written = [](std::tm moment) {
        const bool midnight = moment.tm_hour == 0 && moment.tm_min == 0 && moment.tm_sec == 0;
        char text[32];
        // strftime returns the length without the closing NUL, which is what the Text is built
        // from.
        const size_t length = std::strftime(text, sizeof text, midnight ? "%Y-%m-%d" : "%Y-%m-%d %H:%M:%S", &moment);
        return Text(text, length);
    };
    std::tm local{};
    localtime_r(&now, &local);
    std::tm later = local;
    // The day may run past the month's end, and mktime carries it over: January 20 becomes January
    // 110, which is April 20 in a common year.
    later.tm_mday += kPasswordLifetimeDays;
    // A negative flag makes mktime work out daylight saving for the new day; today's flag could
    // shift the clock time by an hour.
    later.tm_isdst = -1;
    const std::time_t expires = std::mktime(&later);
    std::tm expiresLocal{};
    localtime_r(&expires, &expiresLocal);
    return JoinPasswordText(password, level, written(local), written(expiresLocal));
}

void SplitForCurrentUser(const Text& working, PasswordParts& parts, const std::function<void(const Error&)>& report) {
    // A failed step reports and leaves its target alone, so later steps go on with the old value
    // of `a` or `b`.
    const auto take = [&](auto outcome, auto& target) {
        if (outcome) {
            target = std::move(outcome).value();
        } else {
            report(outcome.error());
        }
    };
    // Positions count from 1. In "secret|5|2026-01-20|2026-04-20" `a` is 7, so the password is the
    // left 6 characters and the level is at 8. The second bar is at 9 and the third at 20, which
    // gives a last change of 20 - 9 - 1 = 10 characters and an expiry of 30 - 20 = 10.
    long a = 0;
    long b = 0;
    take(InStr16(1, working), a);
    take(Then(Sum16(a - 1), [&](long n) { return textops::Left(working, n); }), parts.password);
    take(Then(Sum16(a + 1), [&](long start) { return InStr16(start, working); }), b);
    take(Then(Sum16(a + 1), [&](long start) { return textops::Mid(working, start, 1); }), parts.level);
    // The second bar becomes the left edge of the last change. This must come before the next
    // search overwrites `b`.
    a = b;
    take(Then(Sum16(a + 1), [&](long start) { return InStr16(start, working); }), b);
    take(Then(Sum16(a + 1),
              [&](long start) {
                  return Then(Sum16(b - a - 1), [&](long n) { return textops::Mid(working, start, n); });
              }),
         parts.lastChange);
    take(textops::Right(working, static_cast<long>(working.size()) - b), parts.expires);
}

PasswordDetails SplitPasswordDetails(const Text& passwordText) {
    PasswordDetails details;
    const long length = static_cast<long>(passwordText.size());
    const long a = NextBar(0, passwordText);
    if (a == 0) {
        return details;
    }
    // One character only, however long the level is.
    details.level = OrEmpty(textops::Mid(passwordText, a + 1, 1));
    const long b = NextBar(a, passwordText);
    if (b == 0) {
        return details;
    }
    const long c = NextBar(b, passwordText);
    // Without a third bar the end is set one past the text, so the last change takes all that
    // remains: in "pw|5|2026-01-20" the length is 15 and `b` is 5, giving 16 - 5 - 1 = 10
    // characters.
    const long lastChangeEnd = c == 0 ? length + 1 : c;
    details.lastChange = OrEmpty(textops::Mid(passwordText, b + 1, lastChangeEnd - b - 1));
    if (c != 0) {
        details.expires = OrEmpty(textops::Right(passwordText, length - c));
    }
    return details;
}

PasswordFields SplitPasswordText(const Text& plain) {
    PasswordFields fields;
    // Counts every bar, also those past the third, so a caller can tell a damaged text from a
    // whole one.
    fields.bars = static_cast<int>(std::count(plain.begin(), plain.end(), '|'));
    std::size_t bar[3] = {};
    int found = 0;
    for (std::size_t from = 0; found < 3; ++found) {
        const auto next = plain.find('|', from);
        if (next == Text::npos) {
            break;
        }
        bar[found] = next;
        from = next + 1;
    }
    const auto between = [&](int after) {
        // A field ends at the next bar found, or at the end of the text. Positions count from 0
        // here: in "pw|5|x" the bars are at 2 and 4, so the level is 4 - 2 - 1 = 1 character.
        // Unlike the other splits, this takes the level at its full length.
        const std::size_t end = found > after + 1 ? bar[after + 1] : plain.size();
        return plain.substr(bar[after] + 1, end - bar[after] - 1);
    };
    if (found >= 1) {
        fields.level = between(0);
    }
    if (found >= 2) {
        fields.lastChange = between(1);
    }
    if (found >= 3) {
        // A fourth bar and what follows it stay in the expiry.
        fields.expires = plain.substr(bar[2] + 1);
    }
    return fields;
}

Outcome<PasswordFields> DecipherPasswordFields(const Text& keyPhrase, const Text& cipher, Text& plain) {
    auto deciphered = CryptText(CryptMode::Decipher, keyPhrase, cipher);
    if (!deciphered) {
        return deciphered.error();
    }
    // `plain` is set only once deciphering has succeeded. The fields are copies, so wiping `plain`
    // later leaves them intact.
    plain = std::move(deciphered).value();
    return SplitPasswordText(plain);
}

Outcome<PasswordFields> DecipherPasswordFields(const Text& keyPhrase, const Text& cipher) {
    Text plain;
    // Declared after `plain`, so it is destroyed first and wipes a text that still exists, on the
    // error return too.
    WipeOnExit wipe(plain);
    return DecipherPasswordFields(keyPhrase, cipher, plain);
}

} // namespace tallowick
