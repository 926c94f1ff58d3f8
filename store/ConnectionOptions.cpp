// The options of a server connection around the office's string: read with libpq's own parser,
// and with its order of precedence (the string, then the service's entry, then the environment)
// for the few options the program decides on.
#include "store/ConnectionOptions.h"

#include "store/PgStore.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

namespace tallowick::pg {
namespace {

// The environment variable libpq reads for each option the program looks at.
const std::map<std::string, const char*>& EnvironmentNames() {
    static const std::map<std::string, const char*> names = {
        {"host", "PGHOST"},       {"hostaddr", "PGHOSTADDR"},     {"port", "PGPORT"},
        {"sslmode", "PGSSLMODE"}, {"requiressl", "PGREQUIRESSL"}, {"service", "PGSERVICE"},
    };
    return names;
}

using Options = std::map<std::string, std::string>;

// The options a string sets, as libpq reads them; nothing when libpq refuses the string.
std::optional<Options> Parsed(const LibPq& pq, const std::string& connectionInfo) {
    char* error = nullptr;
    PQconninfoOption* parsed = pq.PQconninfoParse(connectionInfo.c_str(), &error);
    if (parsed == nullptr) {
        if (error != nullptr) {
            pq.PQfreemem(error);
        }
        return std::nullopt;
    }
    Options options;
    for (const PQconninfoOption* option = parsed; option->keyword != nullptr; ++option) {
        if (option->val != nullptr) {
            options[option->keyword] = option->val;
        }
    }
    pq.PQconninfoFree(parsed);
    return options;
}

// The entry of a service in one service file, in libpq's format: "[name]" and then
// "keyword=value" lines; blank lines and lines starting with "#" are skipped.
std::optional<Options> ServiceEntry(const std::string& file, const std::string& service) {
    std::ifstream in(file);
    if (!in) {
        return std::nullopt;
    }
    std::optional<Options> entry;
    bool inEntry = false;
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
            line.pop_back();
        }
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') {
            continue;
        }
        line.erase(0, start);
        if (line.front() == '[') {
            if (inEntry) {
                break;
            }
            inEntry = line == "[" + service + "]";
            if (inEntry) {
                entry.emplace();
            }
            continue;
        }
        if (const auto equals = line.find('='); inEntry && equals != std::string::npos) {
            (*entry)[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return entry;
}

// The service's entry where libpq looks for it: the user's file, then the system's.
Options ServiceOptions(const std::string& service, const Environment& environment) {
    std::vector<std::string> files;
    if (const char* named = environment("PGSERVICEFILE"); named != nullptr) {
        files.emplace_back(named);
    } else if (const char* home = environment("HOME"); home != nullptr) {
        files.push_back(std::string(home) + "/.pg_service.conf");
    }
    const char* system = environment("PGSYSCONFDIR");
    // Where Debian's libpq keeps the system's service file.
    files.push_back(std::string(system != nullptr ? system : "/etc/postgresql-common") + "/pg_service.conf");
    for (const auto& file : files) {
        if (auto entry = ServiceEntry(file, service)) {
            return *entry;
        }
    }
    return {};
}

// An option's value as libpq would take it: the string's, else the service's, else the environment's.
class Resolved {
public:
    Resolved(Options given, const Environment& environment) : given_(std::move(given)), environment_(environment) {
        if (const auto service = Get("service"); service && !service->empty()) {
            service_ = ServiceOptions(*service, environment);
        }
    }
    std::optional<std::string> Get(const std::string& keyword) const {
        if (const auto found = given_.find(keyword); found != given_.end()) {
            return found->second;
        }
        if (const auto found = service_.find(keyword); found != service_.end()) {
            return found->second;
        }
        if (const auto name = EnvironmentNames().find(keyword); name != EnvironmentNames().end()) {
            if (const char* value = environment_(name->second); value != nullptr) {
                return std::string(value);
            }
        }
        return std::nullopt;
    }
    const Options& Given() const { return given_; }

private:
    Options given_;
    Options service_;
    const Environment& environment_;
};

std::vector<std::string> Split(const std::optional<std::string>& list) {
    std::vector<std::string> items;
    if (!list) {
        return items;
    }
    std::size_t start = 0;
    for (;;) {
        const auto comma = list->find(',', start);
        items.push_back(list->substr(start, comma - start));
        if (comma == std::string::npos) {
            return items;
        }
        start = comma + 1;
    }
}

// keyword='value', quoted as libpq reads it.
std::string Quoted(const std::string& keyword, const std::string& value) {
    std::string text = keyword + "='";
    for (const char c : value) {
        if (c == '\'' || c == '\\') {
            text += '\\';
        }
        text += c;
    }
    return text + "' ";
}

} // namespace

const char* ProcessEnvironment(const char* name) {
    return std::getenv(name);
}

bool IsSocketHost(const std::string& host) {
    return host.empty() || host.front() == '/' || host.front() == '@';
}

ConnectionTarget TargetOf(const LibPq& pq, const std::string& connectionInfo, const Environment& environment) {
    auto given = Parsed(pq, connectionInfo);
    if (!given) {
        return {}; // libpq refuses the string, so nothing is sent with it
    }
    const Resolved options(std::move(*given), environment);
    ConnectionTarget target;
    for (const auto& host : Split(options.Get("host"))) {
        target.tcpHost = target.tcpHost || !IsSocketHost(host);
    }
    for (const auto& address : Split(options.Get("hostaddr"))) {
        target.tcpHost = target.tcpHost || !address.empty();
    }
    const auto chosen = [&](const char* keyword) {
        const auto value = options.Get(keyword);
        return value && !value->empty();
    };
    target.sslModeChosen = chosen("sslmode") || chosen("requiressl");
    return target;
}

std::vector<ConnectionOption> ConnectionOptions(const LibPq& pq, const std::string& connectionInfo,
                                                const Environment& environment) {
    // Keepalives and the TCP user timeout find a server gone from an idle or a sending TCP
    // connection; a Unix socket needs neither.
    std::vector<ConnectionOption> options = {
        {"connect_timeout", std::to_string(kPgConnectSeconds)},
        {"keepalives", "1"},
        {"keepalives_idle", "5"},
        {"keepalives_interval", "2"},
        {"keepalives_count", "2"},
        {"tcp_user_timeout", std::to_string(kPgAnswerSeconds * 1000)},
    };
    // libpq's own default over TCP tries TLS without checking whom it talks to, and falls back
    // to plain text; a socket on the machine itself needs no certificate.
    if (const ConnectionTarget target = TargetOf(pq, connectionInfo, environment);
        target.tcpHost && !target.sslModeChosen) {
        options.push_back({"sslmode", kDefaultTcpSslMode});
    }
    options.push_back({"dbname", connectionInfo});
    options.push_back({"client_encoding", "UTF8"});
    return options;
}

ConnectParameters ParametersOf(const std::vector<ConnectionOption>& options, const std::string& password) {
    ConnectParameters parameters;
    for (const auto& [keyword, value] : options) {
        parameters.keywords.push_back(keyword.c_str());
        parameters.values.push_back(value.c_str());
    }
    if (!password.empty()) {
        parameters.keywords.push_back("password");
        parameters.values.push_back(password.c_str());
    }
    parameters.keywords.push_back(nullptr);
    parameters.values.push_back(nullptr);
    return parameters;
}

std::vector<std::string> ConnectionPerHost(const LibPq& pq, const std::string& connectionInfo,
                                           const Environment& environment) {
    auto given = Parsed(pq, connectionInfo);
    if (!given) {
        return {connectionInfo};
    }
    const Resolved options(std::move(*given), environment);
    const auto hosts = Split(options.Get("host"));
    const auto addresses = Split(options.Get("hostaddr"));
    const auto ports = Split(options.Get("port"));
    const std::size_t count = std::max(hosts.size(), addresses.size());
    if (count <= 1) {
        return {connectionInfo};
    }
    std::string common;
    for (const auto& [keyword, value] : options.Given()) {
        if (keyword != "host" && keyword != "hostaddr" && keyword != "port" && keyword != "target_session_attrs") {
            common += Quoted(keyword, value);
        }
    }
    std::vector<std::string> each;
    for (std::size_t i = 0; i < count; ++i) {
        std::string one = common + Quoted("target_session_attrs", "any");
        if (i < hosts.size()) {
            one += Quoted("host", hosts[i]);
        }
        if (i < addresses.size()) {
            one += Quoted("hostaddr", addresses[i]);
        }
        if (ports.size() == 1) {
            one += Quoted("port", ports[0]);
        } else if (i < ports.size()) {
            one += Quoted("port", ports[i]);
        }
        one.pop_back();
        each.push_back(std::move(one));
    }
    return each;
}

} // namespace tallowick::pg
