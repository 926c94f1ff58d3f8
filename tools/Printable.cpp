// Escaping control and invisible characters for the terminal.
#include "tools/Printable.h"

#include "text/CodePage.h"

#include <cstdio>

namespace tallowick::admin {

bool IsControlCode(char code) {
    return codepage::IsControl(code);
}

bool IsEscapedCode(char code) {
    return IsControlCode(code) || code == '\xA0' || code == '\xAD';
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
        if (IsEscapedCode(c)) {
            out += codepage::ToUtf8(run) + Escaped(c);
            run.clear();
        } else {
            run += c;
        }
    }
    return out + codepage::ToUtf8(run);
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
