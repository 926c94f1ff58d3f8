// Finding a password in a libpq connection string without libpq, so the settings refuse one
// the same way whether or not the library can be loaded. Both forms libpq takes are read:
// "keyword = value" pairs and postgresql:// URIs.
#include "store/PgStore.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace tallowick {
namespace {

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::optional<std::string> PercentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '%') {
            out += text[at];
            continue;
        }
        if (at + 2 >= text.size()) {
            return std::nullopt;
        }
        const auto digit = [](char c) -> int {
            if (c >= '0' && c <= '9') {
                return c - '0';
            }
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        };
        const int high = digit(text[at + 1]);
        const int low = digit(text[at + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(high * 16 + low);
        at += 2;
    }
    return out;
}

bool IsUri(std::string_view text) {
    return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

bool NamesPassword(const std::string& keyword, const std::string& value) {
    return keyword == "password" && !value.empty();
}

bool UriHasPassword(std::string_view uri) {
    uri.remove_prefix(uri.find("://") + 3);
    const auto query = uri.find('?');
    const std::string_view authority = uri.substr(0, std::min(uri.find('/'), query));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const auto colon = authority.substr(0, at).find(':');
        if (colon != std::string_view::npos && colon + 1 < at) {
            return true;
        }
    }
    if (query == std::string_view::npos) {
        return false;
    }
    std::string_view parameters = uri.substr(query + 1);
    while (!parameters.empty()) {
        const auto end = parameters.find('&');
        const std::string_view parameter = parameters.substr(0, end);
        const auto equals = parameter.find('=');
        const auto keyword = PercentDecoded(parameter.substr(0, equals));
        const auto value = equals == std::string_view::npos ? std::optional<std::string>("")
                                                            : PercentDecoded(parameter.substr(equals + 1));
        // A parameter that does not decode is refused by libpq as well; count it as a password
        // rather than let a string pass unread.
        if (!keyword || !value || NamesPassword(*keyword, *value)) {
            return true;
        }
        parameters = end == std::string_view::npos ? std::string_view() : parameters.substr(end + 1);
    }
    return false;
}

bool PairsHavePassword(std::string_view info) {
    std::size_t at = 0;
    const auto skipBlanks = [&] {
        while (at < info.size() && IsBlank(info[at])) {
            ++at;
        }
    };
    while (true) {
        skipBlanks();
        if (at >= info.size()) {
            return false;
        }
        std::string keyword;
        while (at < info.size() && info[at] != '=' && !IsBlank(info[at])) {
            keyword += info[at++];
        }
        skipBlanks();
        if (at >= info.size() || info[at] != '=') {
            return false; // libpq refuses the string, so nothing is sent with it
        }
        ++at;
        skipBlanks();
        std::string value;
        if (at < info.size() && info[at] == '\'') {
            ++at;
            while (at < info.size() && info[at] != '\'') {
                if (info[at] == '\\' && at + 1 < info.size()) {
                    ++at;
                }
                value += info[at++];
            }
            ++at;
        } else {
            while (at < info.size() && !IsBlank(info[at])) {
                if (info[at] == '\\' && at + 1 < info.size()) {
                    ++at;
                }
                value += info[at++];
            }
        }
        if (NamesPassword(keyword, value)) {
            return true;
        }
    }
}

} // namespace

bool ConnectionInfoHasPassword(const std::string& connectionInfo) {
    return IsUri(connectionInfo) ? UriHasPassword(connectionInfo) : PairsHavePassword(connectionInfo);
}

} // namespace tallowick
