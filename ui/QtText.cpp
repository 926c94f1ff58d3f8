// Qt strings at the edge of the program's texts.
#include "ui/QtText.h"

#include "store/CodePage.h"

#include <QList>

namespace tallowick {

// Converts single-byte code-page texts to Qt's UTF-16 strings and back, one character at a time
// through the codepage functions; text to string takes any byte, string to text can fail.
QString ToQString(const Text& text) {
    QString out;
    out.reserve(static_cast<qsizetype>(text.size()));
    for (const char c : text) {
        out.append(QChar(static_cast<char16_t>(codepage::ToUnicode(static_cast<unsigned char>(c)))));
    }
    return out;
}

std::optional<Text> FromQString(const QString& string) {
    Text out;
    out.reserve(static_cast<size_t>(string.size()));
    // UCS-4 joins a surrogate pair into one code point, so each pass looks up a whole character.
    for (const char32_t codePoint : string.toUcs4()) {
        const auto code = codepage::FromUnicode(codePoint);
        if (!code) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(*code));
    }
    return out;
}

bool IsRepresentable(const QString& string) {
    for (const QChar c : string) {
        if (c.isSurrogate() || !codepage::FromUnicode(c.unicode())) {
            return false;
        }
    }
    return true;
}

} // namespace tallowick
