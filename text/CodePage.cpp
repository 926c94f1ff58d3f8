// Windows-1252 tables and the UTF-8 coding at the edge of the user file.
#include "text/CodePage.h"

#include <array>

namespace tallowick::codepage {
namespace {

// Code points of 0x80 to 0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Writes at most three bytes, so cp must be below 0x10000. ToUtf8 keeps to that: it passes results
// of ToUnicode, the highest of which is 0x2122. For example, 0xE9 gives C3 A9 and 0x20AC gives E2
// 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes one UTF-8 sequence at pos; nothing on a malformed or overlong sequence.
std::optional<char32_t> NextCodePoint(std::string_view utf8, size_t& pos) {
    // The caller must make sure that pos is inside the text. It moves only on success, so after a
    // failure it still points at the lead byte.
    const auto lead = static_cast<unsigned char>(utf8[pos]);
    int extra = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        // A continuation byte (0x80 to 0xBF) or 0xF8 and above cannot start a sequence.
        return std::nullopt;
    }
    // The last byte needed is at pos + extra. E2 82 at the end of a text of size 2 gives 0 + 2 >=
    // 2 and is refused before any read past the end.
    if (pos + extra >= utf8.size()) {
        return std::nullopt;
    }
    for (int i = 1; i <= extra; ++i) {
        const auto next = static_cast<unsigned char>(utf8[pos + i]);
        if ((next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    // The minimum for each length refuses overlong forms: C0 80 decodes to 0, which is below 0x80.
    // Surrogates and values above 0x10FFFF are no characters either.
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return std::nullopt;
    }
    pos += extra + 1;
    return cp;
}

} // namespace

char32_t ToUnicode(unsigned char code) {
    if (code >= 0x80 && code <= 0x9F) {
        return kHighControls[code - 0x80];
    }
    return code;
}

// Tested after the mapping, because the raw code would mislead: 0x80 becomes U+20AC and is
// printable, while 0x81 stays U+0081 and is a control.
bool IsControl(char code) {
    const char32_t codePoint = ToUnicode(static_cast<unsigned char>(code));
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

// Code points 0x80 to 0x9F must go through the table and not the shortcut: U+0081 is found at
// index 1 and gives 0x81, but U+0080 is not in the table and gives nothing.
std::optional<unsigned char> FromUnicode(char32_t codePoint) {
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
        return static_cast<unsigned char>(codePoint);
    }
    for (size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == codePoint) {
            return static_cast<unsigned char>(0x80 + i);
        }
    }
    return std::nullopt;
}

std::string ToUtf8(std::string_view text) {
    std::string out;
    // Only an estimate for a few longer characters; the string grows if there are more.
    out.reserve(text.size() + text.size() / 4);
    for (const char c : text) {
        AppendUtf8(out, ToUnicode(static_cast<unsigned char>(c)));
    }
    return out;
}

// One bad sequence or unknown character discards the whole result. An empty input gives an empty
// text, not a failure.
std::optional<Text> FromUtf8(std::string_view utf8) {
    Text out;
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        const auto cp = NextCodePoint(utf8, pos);
        if (!cp) {
            return std::nullopt;
        }
        const auto code = FromUnicode(*cp);
        if (!code) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(*code));
    }
    return out;
}

Text FromUtf8Lossy(std::string_view utf8) {
    Text out;
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        // ASCII reads the same in both, and makes up nearly every field: copy each run whole.
        size_t ascii = pos;
        while (ascii < utf8.size() && static_cast<unsigned char>(utf8[ascii]) < 0x80) {
            ++ascii;
        }
        out.append(utf8.substr(pos, ascii - pos));
        pos = ascii;
        // NextCodePoint reads the byte at pos, so a text ending in ASCII must stop here.
        if (pos == utf8.size()) {
            break;
        }
        const auto cp = NextCodePoint(utf8, pos);
        if (!cp) {
            // A failed decode leaves pos where it was; without this step the loop would never end.
            ++pos;
            out.push_back('?');
            continue;
        }
        const auto code = FromUnicode(*cp);
        out.push_back(code ? static_cast<char>(*code) : '?');
    }
    return out;
}

unsigned char UpperCode(unsigned char code) {
    if (code >= 'a' && code <= 'z') {
        return static_cast<unsigned char>(code - 0x20);
    }
    // 0xF7 is the division sign, and subtracting 0x20 would turn it into the multiplication sign
    // 0xD7. ß (0xDF) lies just below the range and stays.
    if (code >= 0xE0 && code <= 0xFE && code != 0xF7) {
        return static_cast<unsigned char>(code - 0x20);
    }
    // These pairs are 0x10 apart, so 0x9A becomes 0x8A. ÿ needs its own case, since 0xFF less 0x20
    // would be 0xDF, which is ß.
    switch (code) {
    case 0x9A: // š
    case 0x9C: // œ
    case 0x9E: // ž
        return static_cast<unsigned char>(code - 0x10);
    case 0xFF: // ÿ
        return 0x9F;
    default:
        return code;
    }
}

Text UCase(std::string_view text) {
    Text out(text);
    for (char& c : out) {
        // The cast to unsigned matters where char is signed: 0xE9 would otherwise be negative and
        // miss every range.
        c = static_cast<char>(UpperCode(static_cast<unsigned char>(c)));
    }
    return out;
}

} // namespace tallowick::codepage
