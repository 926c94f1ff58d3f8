// Qt strings at the edge of the program's texts.
#include "text/QtText.h"

#include "text/CodePage.h"

#include <QList>

namespace tallowick {

QString ToQString(std::string_view text) {
    // Every code is one UTF-16 unit, so the string is sized once and filled in place.
    QString out(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    char16_t* unit = reinterpret_cast<char16_t*>(out.data());
    for (const char c : text) {
        *unit++ = static_cast<char16_t>(codepage::ToUnicode(static_cast<unsigned char>(c)));
    }
    return out;
}

std::optional<Text> FromQString(const QString& string) {
    Text out;
    out.reserve(static_cast<size_t>(string.size()));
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
