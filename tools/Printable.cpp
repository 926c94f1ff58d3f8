// Escaping control characters for the terminal.
#include "tools/Printable.h"

#include "text/CodePage.h"

#include <cstdio>

namespace tallowick::admin {

bool IsControlCode(char code) {
    const auto byte = static_cast<unsigned char>(code);
    if (byte < 0x20 || byte == 0x7F) {
        return true;
    }
    // The code page leaves a few codes undefined; they travel as the C1 controls U+0080 to U+009F.
    const std::string utf8 = codepage::ToUtf8(Text(1, code));
    return utf8.size() == 2 && static_cast<unsigned char>(utf8[0]) == 0xC2 &&
           static_cast<unsigned char>(utf8[1]) <= 0x9F;
}

std::string Escaped(char code) {
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(code));
    return escaped;
}

std::string Printable(const Text& text) {
    std::string out;
    Text run;
    for (const char c : text) {
        if (IsControlCode(c)) {
            out += codepage::ToUtf8(run) + Escaped(c);
            run.clear();
        } else {
            run += c;
        }
    }
    return out + codepage::ToUtf8(run);
}

} // namespace tallowick::admin
