// Escaping control and invisible characters for the terminal.
#include "tools/Printable.h"

#include "text/CodePage.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace tallowick::admin {

bool IsControlCode(char code) {
    return codepage::IsControl(code);
}

bool IsEscapedCode(char code) {
    // Asked for every character the tool prints, so the answer for each of the 256 codes is
    // worked out once.
    static const std::array<bool, 256> escaped = [] {
        std::array<bool, 256> table{};
        for (int value = 0; value < 256; ++value) {
            const char c = static_cast<char>(value);
            // The two extra codes are written as char literals, so they compare equal to c whether
            // char is signed or not; a plain 0xA0 would never match a negative char.
            table[static_cast<size_t>(value)] = IsControlCode(c) || c == '\xA0' || c == '\xAD';
        }
        return table;
    }();
    // Where char is signed, codes from 0x80 up are negative, and without the cast they would index
    // before the table.
    return escaped[static_cast<unsigned char>(code)];
}

std::string Escaped(char code) {
    // Room for the backslash, the x, two digits and the closing null.
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(code));
    return escaped;
}

void AppendUtf8(std::string& out, std::string_view run) {
    // ASCII bytes are the same in UTF-8, so the run needs no conversion. An empty run passes too
    // and appends nothing.
    if (std::all_of(run.begin(), run.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out += run;
    } else {
        out += codepage::ToUtf8(run);
    }
}

std::string Printable(const Text& text) {
    std::string out;
    out.reserve(text.size());
    const std::string_view all(text);
    size_t start = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (IsEscapedCode(all[i])) {
            AppendUtf8(out, all.substr(start, i - start));
            out += Escaped(all[i]);
            // The next run starts behind the escaped character. For A, ESC, B the loop writes A
            // and \x1B, and B is left for the call after the loop.
            start = i + 1;
        }
    }
    AppendUtf8(out, all.substr(start));
    return out;
}

Text MarkedField(const Text& field) {
    Text out;
    out.reserve(field.size());
    for (std::size_t at = 0; at < field.size(); ++at) {
        const char c = field[at];
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            out += "\\\\";
            break;
        case ' ':
            // A field of one blank is both first and last and gives a single \x20.
            out += at == 0 || at + 1 == field.size() ? "\\x20" : " ";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string PrintableField(const Text& field) {
    return Printable(MarkedField(field));
}

} // namespace tallowick::admin
