// The server's side of check: each host asked on its own connection (made as every connection
// of the store is, bounds and certificate check included), and the role's rights asked of the
// server's own privilege functions.
#include "store/PgServerCheck.h"

#include "store/ConnectionOptions.h"
#include "store/PgConnection.h"
#include "store/PgStore.h"
#include "text/CodePage.h"

#include <cstring>
#include <map>

namespace tallowick {
namespace {

// The options a live connection uses, defaults included.
std::map<std::string, std::string> OptionsInUse(const LibPq& pq, PGconn* connection) {
    std::map<std::string, std::string> used;
    PQconninfoOption* options = pq.PQconninfo(connection);
    if (options == nullptr) {
        return used;
    }
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        // The password libpq holds ("*": shown hidden) is copied nowhere.
        const bool secret = option->dispchar != nullptr && option->dispchar[0] == '*';
        if (option->val != nullptr && !secret) {
            used[option->keyword] = option->val;
        }
    }
    pq.PQconninfoFree(options);
    return used;
}

// The host as a per-host string names it.
std::string NameOf(const std::map<std::string, std::string>& options) {
    const auto get = [&](const char* keyword) {
        const auto found = options.find(keyword);
        return found == options.end() ? std::string() : found->second;
    };
    std::string name = get("host").empty() ? get("hostaddr") : get("host");
    if (name.empty()) {
        name = "the default socket";
    }
    if (!get("port").empty()) {
        name += ":" + get("port");
    }
    return name;
}

std::map<std::string, std::string> ParsedOptions(const LibPq& pq, const std::string& connectionInfo) {
    std::map<std::string, std::string> parsed;
    char* error = nullptr;
    PQconninfoOption* options = pq.PQconninfoParse(connectionInfo.c_str(), &error);
    if (options == nullptr) {
        if (error != nullptr) {
            pq.PQfreemem(error);
        }
        return parsed;
    }
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (option->val != nullptr) {
            parsed[option->keyword] = option->val;
        }
    }
    pq.PQconninfoFree(options);
    return parsed;
}

// Whether the server takes writes and its timeline: a primary's is that of the WAL it writes
// (the first eight digits of the segment's name), a standby's that of its last checkpoint.
constexpr const char* kWhatItIs =
    "SELECT NOT pg_is_in_recovery(), CASE WHEN pg_is_in_recovery() THEN (SELECT timeline_id FROM "
    "pg_control_checkpoint())::bigint ELSE ('x' || substr(pg_walfile_name(pg_current_wal_lsn()), 1, 8))::bit(32)"
    "::bigint END";

ServerHost AskHost(const LibPq& pq, const std::string& hostInfo, const std::filesystem::path& passwordFile) {
    ServerHost host;
    const auto given = ParsedOptions(pq, hostInfo);
    host.name = NameOf(given);
    host.overTcp = pg::TargetOf(pq, hostInfo).tcpHost;
    auto connection = pg::Connect(hostInfo, passwordFile);
    if (!connection) {
        host.failure = connection.error();
        return host;
    }
    const auto used = OptionsInUse(pq, connection.value()->get());
    host.sslMode = used.count("sslmode") != 0 ? used.at("sslmode") : "";
    host.verified = host.sslMode == pg::kDefaultTcpSslMode;
    auto answer = connection.value()->Query(kWhatItIs);
    if (!answer) {
        host.failure = answer.error();
        return host;
    }
    host.takesWrites = pq.PQgetvalue(answer.value().get(), 0, 0)[0] == 't';
    host.timeline = std::stoll(pq.PQgetvalue(answer.value().get(), 0, 1));
    return host;
}

std::string Literal(const char* text) {
    std::string quoted = "'";
    for (const char* c = text; *c != '\0'; ++c) {
        quoted += *c == '\'' ? "''" : std::string(1, *c);
    }
    return quoted + "'";
}

// A schema of the search path by its name: "$user" is the role's, a quoted name is as it
// stands, any other is folded to lower case.
constexpr const char* kSearchPathSchema =
    "CASE WHEN trim(item) IN ('$user', '\"$user\"') THEN current_user::text WHEN trim(item) LIKE '\"%' THEN "
    "replace(substr(trim(item), 2, length(trim(item)) - 2), '\"\"', '\"') ELSE lower(trim(item)) END";

// For each table the workstations use: whether the role finds it, its qualified name, the
// privileges it lacks there, and the schemas holding a table of that name that the role may
// not enter; then the role's name and whether it may end its own lost sessions.
std::string RightsQuery() {
    std::string wanted;
    for (const TableGrant& grant : kWorkstationGrants) {
        wanted += std::string(wanted.empty() ? "" : ", ") + "(" + Literal(grant.table) + ", " +
                  Literal(grant.privileges) + ")";
    }
    return std::string("WITH wanted(name, privileges) AS (VALUES ") + wanted +
           "), found AS (SELECT name, privileges, to_regclass(name) AS relation FROM wanted) "
           "SELECT name, relation IS NOT NULL, coalesce((SELECT quote_ident(n.nspname) || '.' || "
           "quote_ident(c.relname) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.oid = "
           "relation), ''), coalesce(array_to_string(ARRAY(SELECT p FROM unnest(string_to_array(privileges, ', ')) "
           "WITH ORDINALITY AS u(p, o) WHERE NOT has_table_privilege(relation, p) ORDER BY o), ', '), ''), "
           "coalesce((SELECT string_agg(DISTINCT quote_ident(n.nspname), ', ') FROM pg_class c JOIN pg_namespace n "
           "ON n.oid = c.relnamespace WHERE c.relname = lower(name) AND NOT has_schema_privilege(n.oid, 'USAGE') AND "
           "n.nspname IN (SELECT " +
           kSearchPathSchema +
           " FROM unnest(string_to_array(current_setting('search_path'), "
           "',')) AS path(item))), "
           "''), quote_ident(current_user), has_function_privilege('pg_terminate_backend(integer, bigint)', "
           "'EXECUTE') FROM found";
}

} // namespace

std::vector<ServerHost> SurveyServerHosts(const std::string& connectionInfo,
                                          const std::filesystem::path& passwordFile) {
    const auto& loaded = TheLibPq();
    if (!loaded) {
        ServerHost none;
        none.failure = loaded.error();
        return {none};
    }
    std::vector<ServerHost> hosts;
    for (const auto& hostInfo : pg::ConnectionPerHost(loaded.value(), connectionInfo)) {
        hosts.push_back(AskHost(loaded.value(), hostInfo, passwordFile));
    }
    return hosts;
}

Outcome<std::vector<MissingRight>> MissingRights(const std::string& connectionInfo,
                                                 const std::filesystem::path& passwordFile) {
    auto connection = pg::Connect(connectionInfo, passwordFile);
    if (!connection) {
        return connection.error();
    }
    auto answer = connection.value()->Query(RightsQuery().c_str());
    if (!answer) {
        return answer.error();
    }
    const LibPq& pq = connection.value()->pq();
    const PGresult* rows = answer.value().get();
    std::vector<MissingRight> missing;
    const auto text = [&](int row, int column) { return std::string(pq.PQgetvalue(rows, row, column)); };
    for (int row = 0; row < pq.PQntuples(rows); ++row) {
        const std::string role = text(row, 5);
        const std::string closedSchemas = text(row, 4);
        if (text(row, 1) != "t") {
            const std::string grant = "GRANT USAGE ON SCHEMA " + closedSchemas + " TO " + role + ";";
            if (!closedSchemas.empty() && (missing.empty() || missing.back().grant != grant)) {
                missing.push_back({"USAGE on schema " + closedSchemas + ", which holds table " + text(row, 0), grant});
            } else if (closedSchemas.empty()) {
                missing.push_back({"table " + text(row, 0) + " is not found in the role's search_path", ""});
            }
            continue;
        }
        if (const std::string privileges = text(row, 3); !privileges.empty()) {
            missing.push_back({privileges + " on table " + text(row, 2),
                               "GRANT " + privileges + " ON TABLE " + text(row, 2) + " TO " + role + ";"});
        }
    }
    if (pq.PQntuples(rows) > 0 && text(0, 6) != "t") {
        const std::string role = text(0, 5);
        missing.push_back({"EXECUTE on function pg_terminate_backend(integer, bigint), which ends the session of a "
                           "write whose answer was lost",
                           "GRANT EXECUTE ON FUNCTION pg_terminate_backend(integer, bigint) TO " + role + ";"});
    }
    return missing;
}

} // namespace tallowick
