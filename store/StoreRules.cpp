// The lock wait and the fold shared by the file's store and the server's.
#include "store/StoreRules.h"

#include "text/CodePage.h"

#include <cstdint>

namespace tallowick {

// Folds a UserID to upper case in two ways, as an SQL expression and directly in C++, so that a
// folded text from one matches the other. Both draw their accented letters from the list built
// here out of codes 0x80 to 0xFF. Both apply it in list order, after the ASCII letters.
std::vector<std::pair<std::string, std::string>> AccentedPairs() {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int code = 0x80; code <= 0xFF; ++code) {
        const auto upper = codepage::UpperCode(static_cast<unsigned char>(code));
        if (upper != code) {
            pairs.emplace_back(codepage::ToUtf8(std::string(1, static_cast<char>(code))),
                               codepage::ToUtf8(std::string(1, static_cast<char>(upper))));
        }
    }
    return pairs;
}

std::string ReplaceAccents(std::string expression, std::size_t first, std::size_t last) {
    const auto pairs = AccentedPairs();
    // SIZE_MAX as last runs to the end of the list. Each pass wraps the one before, so pair first
    // is innermost.
    for (std::size_t i = first; i < last && i < pairs.size(); ++i) {
        expression = "replace(" + expression + ",'" + pairs[i].first + "','" + pairs[i].second + "')";
    }
    return expression;
}

std::string FoldedExpression(const char* column) {
    return ReplaceAccents(std::string("upper(") + column + ")", 0, SIZE_MAX);
}

std::string FoldUtf8(std::string_view utf8) {
    std::string folded(utf8);
    for (char& c : folded) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    for (const auto& [from, to] : AccentedPairs()) {
        // The search resumes behind the text just written, so a replacement is not searched again.
        for (std::size_t at = folded.find(from); at != std::string::npos; at = folded.find(from, at + to.size())) {
            folded.replace(at, from.size(), to);
        }
    }
    return folded;
}

} // namespace tallowick
