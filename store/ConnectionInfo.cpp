// Reading a libpq connection string the way libpq's own parser does, step for step, so that a
// password is found wherever libpq would find one; a test holds it against PQconninfoParse.
#include "store/ConnectionInfo.h"

#include <optional>

namespace tallowick {
namespace {

// isspace of the C locale. libpq uses the process's locale, but glibc counts no byte above
// 0x7F as a blank in any locale, so the two agree.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::size_t UriPrefixLength(std::string_view text) {
    for (const std::string_view prefix : {"postgresql://", "postgres://"}) {
        if (text.substr(0, prefix.size()) == prefix) {
            return prefix.size();
        }
    }
    return 0;
}

// %XX decoded; libpq refuses a broken escape and %00.
std::optional<std::string> UriDecoded(std::string_view text) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '%') {
            out += text[at];
            continue;
        }
        // A digit beyond the end counts as a bad one, so a text ending in "%" or "%4" is refused
        // without reading past it.
        const int high = at + 1 < text.size() ? digit(text[at + 1]) : -1;
        const int low = at + 2 < text.size() ? digit(text[at + 2]) : -1;
        if (high < 0 || low < 0 || high * 16 + low == 0) {
            return std::nullopt;
        }
        // "%41" gives 4 * 16 + 1 = 65, the letter A. The two digits are skipped here and the
        // percent sign by the loop's own step.
        out += static_cast<char>(high * 16 + low);
        at += 2;
    }
    return out;
}

// Reads keyword=value pairs parted by blanks. An early return leaves `complete` as it was and
// keeps the options read up to the fault, which ConnectionInfoHasPassword relies on.
ConnectionInfoReading ReadPairs(std::string_view info) {
    ConnectionInfoReading reading;
    auto& options = reading.options;
    std::size_t at = 0;
    while (at < info.size()) {
        if (IsBlank(info[at])) {
            ++at;
            continue;
        }
        std::string keyword;
        while (at < info.size() && info[at] != '=' && !IsBlank(info[at])) {
            keyword += info[at++];
        }
        while (at < info.size() && IsBlank(info[at])) {
            ++at;
        }
        if (at >= info.size() || info[at] != '=') {
            return reading;
        }
        ++at;
        while (at < info.size() && IsBlank(info[at])) {
            ++at;
        }
        // The option goes in before its value is read, so a value cut short by the end of the
        // string is still in the list. The reference below stays good because nothing more is
        // added until this value is done.
        options.push_back({keyword, {}});
        std::string& value = options.back().value;
        if (at < info.size() && info[at] == '\'') {
            ++at;
            while (true) {
                if (at >= info.size()) {
                    return reading; // unterminated; what was read still counts for the check
                }
                // A backslash takes the next character as it is, so a quote after one does not
                // close the value: 'a\'b' reads as a'b.
                if (info[at] == '\\') {
                    if (++at < info.size()) {
                        value += info[at++];
                    }
                    continue;
                }
                if (info[at] == '\'') {
                    ++at;
                    break;
                }
                value += info[at++];
            }
        } else {
            // An unquoted value ends at the first blank. Blanks after the "=" were already
            // skipped, so "password= host=x" gives the password "host=x" and no host.
            while (at < info.size()) {
                if (IsBlank(info[at])) {
                    ++at;
                    break;
                }
                if (info[at] == '\\') {
                    if (++at < info.size()) {
                        value += info[at++];
                    }
                } else {
                    value += info[at++];
                }
            }
        }
    }
    reading.complete = true;
    return reading;
}

bool IsOneOf(char c, std::string_view set) {
    return set.find(c) != std::string_view::npos;
}

// scheme://[user[:password]@][host][:port][,...][/dbname][?keyword=value&...], cut as libpq cuts
// it: the credentials end at the first "@" before any "/", whatever "?" or ":" they hold.
ConnectionInfoReading ReadUri(std::string_view uri, std::size_t prefixLength) {
    ConnectionInfoReading reading;
    auto& options = reading.options;
    // Adds the part decoded, or raw when an escape is broken. The false result then makes the
    // caller stop, but the option is already in the list, so a password with a bad escape is still
    // found.
    const auto store = [&](const std::string& keyword, std::string_view raw) {
        const auto decoded = UriDecoded(raw);
        options.push_back({keyword, decoded ? *decoded : std::string(raw)});
        return decoded.has_value();
    };
    const std::size_t size = uri.size();
    const std::size_t start = prefixLength;
    std::size_t p = start;
    while (p < size && uri[p] != '@' && uri[p] != '/') {
        ++p;
    }
    if (p < size && uri[p] == '@') {
        p = start;
        // These scans need no check against the size: the loop above has found an "@" at or after
        // `start`, and they stop there at the latest.
        while (uri[p] != ':' && uri[p] != '@') {
            ++p;
        }
        if (p > start && !store("user", uri.substr(start, p - start))) {
            return reading;
        }
        if (uri[p] == ':') {
            // The password runs to the "@", so further colons belong to it: "u:a:b@h" gives the
            // user u and the password a:b.
            const std::size_t password = ++p;
            while (uri[p] != '@') {
                ++p;
            }
            if (p > password && !store("password", uri.substr(password, p - password))) {
                return reading;
            }
        }
        ++p;
    } else {
        // No credentials: the scan met a "/" or the end first, so the same characters are read
        // again as host and port.
        p = start;
    }

    // Both lists get a comma at each host's end, even where a host has no port, so their entries
    // stay paired: "a:1,b,c:3" gives "a,b,c" and "1,,3".
    std::string hosts;
    std::string ports;
    char ended = '\0'; // the character that ended the last part; '\0' at the string's end
    const auto endAt = [&](std::size_t at) { return at < size ? uri[at] : '\0'; };
    while (true) {
        if (p < size && uri[p] == '[') {
            const std::size_t host = ++p;
            while (p < size && uri[p] != ']') {
                ++p;
            }
            // An unclosed or empty bracket ends the reading before any host is stored; the user
            // and password are already in the list by then.
            if (p >= size || p == host) {
                return reading;
            }
            hosts += uri.substr(host, p - host);
            ++p;
            if (p < size && !IsOneOf(uri[p], ":/?,")) {
                return reading;
            }
        } else {
            const std::size_t host = p;
            while (p < size && !IsOneOf(uri[p], ":/?,")) {
                ++p;
            }
            hosts += uri.substr(host, p - host);
        }
        ended = endAt(p);
        if (ended == ':') {
            const std::size_t port = ++p;
            while (p < size && !IsOneOf(uri[p], "/?,")) {
                ++p;
            }
            ports += uri.substr(port, p - port);
            ended = endAt(p);
        }
        if (ended != ',') {
            break;
        }
        ++p;
        hosts += ',';
        ports += ',';
    }
    if (!hosts.empty() && !store("host", hosts)) {
        return reading;
    }
    if (!ports.empty() && !store("port", ports)) {
        return reading;
    }
    // Only "/" is left here, since the loop above ends on "/", "?" or the end of the string. An
    // empty name, as in "/?", stores no dbname.
    if (ended != '\0' && ended != '?') {
        const std::size_t dbname = ++p;
        while (p < size && uri[p] != '?') {
            ++p;
        }
        ended = endAt(p);
        if (p > dbname && !store("dbname", uri.substr(dbname, p - dbname))) {
            return reading;
        }
    }
    if (ended != '\0') {
        ++p;
        while (p < size) {
            const std::size_t parameter = p;
            std::optional<std::size_t> equals;
            for (; p < size && uri[p] != '&'; ++p) {
                // A second bare "=" within one parameter ends the reading; a value that holds one
                // has to write it as %3D.
                if (uri[p] == '=') {
                    if (equals) {
                        return reading;
                    }
                    equals = p;
                }
            }
            const std::size_t end = p;
            // Steps over the "&". One at the very end is accepted, since the loop then finds
            // nothing more to read, but an empty parameter between two of them has no "=" and
            // stops the reading.
            if (p < size) {
                ++p;
            }
            if (!equals) {
                return reading;
            }
            const auto keyword = UriDecoded(uri.substr(parameter, *equals - parameter));
            const std::string_view rawValue = uri.substr(*equals + 1, end - *equals - 1);
            const auto value = UriDecoded(rawValue);
            if (!keyword) {
                return reading;
            }
            // A broken escape in the value still stores the raw text before the return below, as
            // `store` does; one in the keyword stores nothing, as there is no name to file it
            // under.
            options.push_back({*keyword, value ? *value : std::string(rawValue)});
            if (!value) {
                return reading;
            }
            // libpq's own spelling for JDBC's.
            if (options.back().keyword == "ssl" && options.back().value == "true") {
                options.back() = {"sslmode", "require"};
            }
        }
    }
    // Reached only when the whole string was read without a fault.
    reading.complete = true;
    return reading;
}

} // namespace

ConnectionInfoReading ReadConnectionInfo(std::string_view connectionInfo) {
    // libpq reads a C string.
    connectionInfo = connectionInfo.substr(0, connectionInfo.find('\0'));
    const std::size_t prefix = UriPrefixLength(connectionInfo);
    return prefix != 0 ? ReadUri(connectionInfo, prefix) : ReadPairs(connectionInfo);
}

bool ConnectionInfoHasPassword(const std::string& connectionInfo) {
    // A string libpq refuses connects nowhere, but a password read before the fault still sits
    // in the file; so every option read counts, complete or not.
    for (const auto& [keyword, value] : ReadConnectionInfo(connectionInfo).options) {
        // An empty value does not count as a password, but one non-empty entry is enough, even if
        // the same keyword comes again later with an empty value. In libpq, sslpassword is the
        // passphrase of the client's key, a secret just as much.
        if ((keyword == "password" || keyword == "sslpassword") && !value.empty()) {
            return true;
        }
    }
    return false;
}

} // namespace tallowick
