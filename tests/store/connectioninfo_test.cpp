// The password check of connection strings against libpq's own parser: every string that
// PQconninfoParse reads with a password is refused. libpq is linked into this executable
// alone, since the store's other tests need it unloaded.
#include "store/ConnectionInfo.h"

#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>

namespace tallowick::testing {
namespace {

using Options = std::map<std::string, std::string>;

// libpq's reading: each option it holds a value for, or nothing when it refuses the string.
std::optional<Options> LibPqReading(const std::string& info) {
    char* error = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(info.c_str(), &error);
    if (parsed == nullptr) {
        PQfreemem(error);
        return std::nullopt;
    }
    Options options;
    for (const PQconninfoOption* option = parsed; option->keyword != nullptr; ++option) {
        if (option->val != nullptr) {
            options[option->keyword] = option->val;
        }
    }
    PQconninfoFree(parsed);
    return options;
}

bool HoldsPassword(const Options& options) {
    const auto password = options.find("password");
    return password != options.end() && !password->second.empty();
}

// Ours as libpq keeps them: the last value of each keyword.
Options LastValues(const ConnectionInfoReading& reading) {
    Options options;
    for (const auto& [keyword, value] : reading.options) {
        options[keyword] = value;
    }
    return options;
}

// The forms that slip past a check reading the string its own way.
TEST(ConnectionInfoHasPassword, FindsThePasswordWhereLibPqFindsIt) {
    const struct {
        const char* info;
        bool password;
    } cases[] = {
        {"service=tallowick", false},
        {"host=/run/postgresql dbname=users", false},
        {"host=db password=secret", true},
        {"password = secret host=db", true},
        {"host=db password='two words'", true},
        {"host=db password='it\\'s'", true},
        {"host=db password=\\ ", true},
        {"host=db password=", false},
        {"host=db password=''", false},
        {"host=db password= sslmode=require", true}, // the value is "sslmode=require"
        {"host=db dbname='password=secret'", false},
        {"host=db application_name=password", false},
        {"host=db passfile=/home/clerk/.pgpass", false},
        {"host=db sslpassword=keysecret", true},
        {"host=db\fpassword=secret", true},
        {"host=db password=secret password=", true}, // overridden, yet written in the file
        {"postgresql://clerk:Pa?ss1@127.0.0.1:5432/tallowick", true},
        {"postgresql://clerk:secret@db.example/users", true},
        {"postgres://clerk:secret@db.example", true},
        {"postgresql://clerk:@db.example/users", false},
        {"postgresql://clerk@db.example/users", false},
        {"postgresql://db?user=a:b@c", true},
        {"postgresql://db/users?password=secret", true},
        {"postgresql://db/users?sslmode=require&password=secret", true},
        {"postgresql://db/users?pass%77ord=secret", true},
        {"postgresql://db/users?%70%61%73%73%77%6F%72%64=%73", true},
        {"postgresql://db/users?password=", false},
        {"postgresql://db/users?application_name=password", false},
        {"postgresql://db/us:er@s?host=x", false},
        {"postgresql://[::1]:5432,db2/users?password=%20", true},
        {"postgresql:///users?host=/run/postgresql", false},
        {"postgresql://db/users?dbname=postgresql://a:b@c", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info);
        const auto reference = LibPqReading(c.info);
        ASSERT_TRUE(reference.has_value()) << "libpq does not take this string";
        if (HoldsPassword(*reference)) {
            EXPECT_TRUE(c.password) << "the table disagrees with libpq";
        }
        EXPECT_EQ(ConnectionInfoHasPassword(c.info), c.password);
    }
}

// A password read before the point where libpq gives up still sits in the file.
TEST(ConnectionInfoHasPassword, CountsAPasswordInAStringLibPqRefuses) {
    for (const char* info : {"host=db password=secret oops", "host=db password='secret", "password=secret host",
                             "postgresql://clerk:secret@db/users?sslmode", "postgresql://clerk:sec%zzret@db"}) {
        SCOPED_TRACE(info);
        EXPECT_FALSE(LibPqReading(info).has_value());
        EXPECT_TRUE(ConnectionInfoHasPassword(info));
    }
    for (const char* info : {"tallowick", "host=db oops", "postgresql://db/users?sslmode"}) {
        SCOPED_TRACE(info);
        EXPECT_FALSE(ConnectionInfoHasPassword(info));
    }
}

// Strings built from the pieces a connection string is made of, in the places where readers
// differ: blanks, quotes and backslashes, "@", ":", "?" and "/" in credentials, percent escapes
// in keywords and values, several hosts, IPv6 addresses; one in eight then changed at random.
class ConnectionStrings {
public:
    explicit ConnectionStrings(unsigned seed) : random_(seed) {}

    std::string Next() {
        std::string info = Chance(2) ? Uri() : Pairs();
        if (Chance(8)) {
            Mutate(info);
        }
        return info;
    }

private:
    bool Chance(int oneIn) { return std::uniform_int_distribution<int>(0, oneIn - 1)(random_) == 0; }
    int Below(int limit) { return std::uniform_int_distribution<int>(0, limit - 1)(random_); }
    template <std::size_t N> const char* Pick(const char* const (&choices)[N]) {
        return choices[Below(static_cast<int>(N))];
    }

    static constexpr const char* kKeywords[] = {
        "host",     "hostaddr",    "port",    "dbname",  "user",    "password",        "password",
        "passfile", "sslpassword", "sslmode", "service", "options", "application_name"};
    static constexpr const char* kBlanks[] = {" ", " ", "  ", "\t", "\n", "\r\n", "\f", "\v"};
    static constexpr char kCharacters[] = "abcXYZ019 _-.'\\\"=@:/?&%#,[]+;\t";

    std::string Word(int maxLength, bool uri) {
        std::string word;
        for (int length = Below(maxLength + 1); length > 0; --length) {
            if (uri && Chance(6)) {
                static constexpr char kHex[] = "0123456789abcdefABCDEF";
                word += '%';
                word += Chance(3) ? "2" : std::string(1, kHex[Below(22)]);
                word += kHex[Below(22)];
            } else {
                word += kCharacters[Below(static_cast<int>(sizeof kCharacters) - 1)];
            }
        }
        return word;
    }

    // A keyword with some letters percent-encoded, as a URI may write it.
    std::string Encoded(const std::string& keyword) {
        std::string out;
        for (const char c : keyword) {
            if (Chance(4)) {
                char escaped[4];
                std::snprintf(escaped, sizeof escaped, Chance(2) ? "%%%02x" : "%%%02X", static_cast<unsigned char>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
        return out;
    }

    std::string Blanks() {
        std::string blanks;
        for (int count = Below(3); count > 0; --count) {
            blanks += Pick(kBlanks);
        }
        return blanks;
    }

    std::string QuotedValue() {
        std::string value = "'";
        for (const char c : Word(8, false)) {
            if (c == '\'' || c == '\\') {
                value += '\\';
            }
            value += c;
        }
        return value + "'";
    }

    std::string UnquotedValue() {
        std::string value;
        for (const char c : Word(8, false)) {
            if (c == ' ' || c == '\t' || (c == '\\' && Chance(2))) {
                value += '\\';
            }
            value += c;
        }
        return value;
    }

    std::string Pairs() {
        std::string info = Blanks();
        for (int count = 1 + Below(4); count > 0; --count) {
            info += Pick(kKeywords) + Blanks() + "=" + Blanks();
            info += Chance(10)  ? (Chance(2) ? "" : "''")
                    : Chance(8) ? "'" + Uri() + "'"
                    : Chance(2) ? QuotedValue()
                                : UnquotedValue();
            info += count > 1 || Chance(3) ? std::string(Pick(kBlanks)) + Blanks() : "";
        }
        return info;
    }

    std::string Uri() {
        std::string uri = Chance(2) ? "postgresql://" : "postgres://";
        if (Chance(2)) {
            uri += Word(6, true);
            if (!Chance(4)) {
                uri += ":" + Word(8, true);
            }
            uri += "@";
        }
        for (int hosts = 1 + (Chance(4) ? Below(3) : 0); hosts > 0; --hosts) {
            uri += Chance(6) ? "[" + std::string(Pick({"::1", "fe80::1", "", "2001:db8::7"})) + "]"
                             : std::string(Pick({"db", "127.0.0.1", "", "db.example", "h"}));
            if (Chance(3)) {
                uri += ":" + std::string(Pick({"5432", "", "6543"}));
            }
            if (hosts > 1) {
                uri += ",";
            }
        }
        if (Chance(2)) {
            uri += "/" + Word(6, true);
        }
        if (Chance(2)) {
            uri += "?";
            for (int count = 1 + Below(3); count > 0; --count) {
                const std::string keyword = Chance(5) ? "ssl" : Pick(kKeywords);
                uri += Encoded(keyword) + "=" + (Chance(6) ? "" : Chance(8) ? "true" : Word(6, true));
                if (count > 1) {
                    uri += "&";
                }
            }
        }
        return uri;
    }

    void Mutate(std::string& info) {
        for (int changes = 1 + Below(2); changes > 0; --changes) {
            const auto at = static_cast<std::size_t>(Below(static_cast<int>(info.size()) + 1));
            const char c = kCharacters[Below(static_cast<int>(sizeof kCharacters) - 1)];
            switch (Below(3)) {
            case 0:
                info.insert(at, 1, c);
                break;
            case 1:
                if (at < info.size()) {
                    info.erase(at, 1);
                }
                break;
            default:
                if (at < info.size()) {
                    info[at] = c;
                }
            }
        }
    }

    std::mt19937 random_;
};

TEST(ConnectionInfoHasPassword, RefusesEveryGeneratedStringLibPqReadsWithAPassword) {
    constexpr int kStrings = 200'000;
    ConnectionStrings strings(20261225);
    long parsed = 0, withPassword = 0, refusedWithout = 0, failures = 0;
    for (int i = 0; i < kStrings && failures < 20; ++i) {
        const std::string info = strings.Next();
        const bool refused = ConnectionInfoHasPassword(info);
        const auto reference = LibPqReading(info);
        if (!reference) {
            continue;
        }
        ++parsed;
        const ConnectionInfoReading ours = ReadConnectionInfo(info);
        if (!ours.complete || LastValues(ours) != *reference) {
            ADD_FAILURE() << "read otherwise than libpq reads it: \"" << info << "\"";
            ++failures;
        }
        if (HoldsPassword(*reference)) {
            ++withPassword;
            if (!refused) {
                ADD_FAILURE() << "libpq reads a password in \"" << info << "\"";
                ++failures;
            }
        } else if (refused) {
            ++refusedWithout;
        }
    }
    // The figures of the run, and proof that the strings reach both answers in numbers.
    std::printf("%d strings, %ld read by libpq, %ld of them with a password (all refused), %ld others refused for an "
                "overridden password or an sslpassword\n",
                kStrings, parsed, withPassword, refusedWithout);
    EXPECT_GT(withPassword, 20'000);
    EXPECT_GT(parsed - withPassword, 20'000);
}

} // namespace
} // namespace tallowick::testing
