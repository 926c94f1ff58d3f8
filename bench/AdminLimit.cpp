// The limits of the tallowick-admin figures: the same work done by a plain program on SQLite's C
// API and the record cipher, without Qt or the record set. Also writes the inputs those figures
// share: the lines of a batch and a CSV as mdb-export writes it.
//   --scan FILE [--json]           every row read and its Password deciphered, one line each
//   --show FILE ID                 one indexed lookup and one decipher
//   --insert FILE LINES            the batch's users enciphered and inserted in one transaction
//   --import FILE SCHEMA CSV       the CSV's rows, each deciphered once, into a new file made
//                                  with the schema of SCHEMA, in one transaction
//   --batch-lines N OUT, --csv FILE OUT
#include "app/Settings.h"
#include "records/CryptText.h"
#include "store/UserTableSchema.h"

#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using tallowick::CryptMode;
using tallowick::CryptText;
using tallowick::kDefaultKeyPhrase;

struct Connection {
    explicit Connection(const char* file, int flags = SQLITE_OPEN_READWRITE) {
        sqlite3* raw = nullptr;
        if (sqlite3_open_v2(file, &raw, flags, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "cannot open %s\n", file);
            std::exit(1);
        }
        db.reset(raw);
    }
    sqlite3_stmt* Prepare(const std::string& sql) const {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "%s: %s\n", sql.c_str(), sqlite3_errmsg(db.get()));
            std::exit(1);
        }
        return statement;
    }
    void Execute(const std::string& sql) const {
        if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "%s: %s\n", sql.c_str(), sqlite3_errmsg(db.get()));
            std::exit(1);
        }
    }
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db{nullptr, &sqlite3_close};
};

std::string Column(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text != nullptr ? text : "";
}

std::string Plain(const std::string& cipher) {
    auto plain = CryptText(CryptMode::Decipher, kDefaultKeyPhrase, cipher);
    return plain ? plain.value() : std::string();
}

int Scan(const char* file, bool json) {
    const Connection connection(file, SQLITE_OPEN_READONLY);
    sqlite3_stmt* rows = connection.Prepare("SELECT UserID, UserName, Password FROM Passwords ORDER BY rowid");
    long count = 0;
    while (sqlite3_step(rows) == SQLITE_ROW) {
        const std::string plain = Plain(Column(rows, 2));
        // The fields after the password, as stored.
        const auto bar = plain.find('|');
        const std::string fields = bar == std::string::npos ? std::string() : plain.substr(bar + 1);
        if (json) {
            std::printf("{\"id\":\"%s\",\"name\":\"%s\",\"fields\":\"%s\"}\n", Column(rows, 0).c_str(),
                        Column(rows, 1).c_str(), fields.c_str());
        } else {
            std::printf("%s\t%s\t%s\n", Column(rows, 0).c_str(), Column(rows, 1).c_str(), fields.c_str());
        }
        ++count;
    }
    sqlite3_finalize(rows);
    return count > 0 ? 0 : 1;
}

int Show(const char* file, const std::string& id) {
    const Connection connection(file, SQLITE_OPEN_READONLY);
    sqlite3_stmt* lookup = connection.Prepare(std::string("SELECT UserID, UserName, Password FROM Passwords WHERE ") +
                                              tallowick::kFoldedIDColumn + " = ?1 LIMIT 1");
    sqlite3_bind_text(lookup, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
    const bool found = sqlite3_step(lookup) == SQLITE_ROW;
    if (found) {
        std::printf("%s\t%s\t%s\n", Column(lookup, 0).c_str(), Column(lookup, 1).c_str(),
                    Plain(Column(lookup, 2)).c_str());
    }
    sqlite3_finalize(lookup);
    return found ? 0 : 1;
}

// Rows of ID, name and cipher inserted in one transaction, synced as the program's file is.
void InsertAll(const Connection& connection, const std::vector<std::array<std::string, 3>>& rows) {
    connection.Execute("PRAGMA journal_mode = DELETE");
    connection.Execute("PRAGMA synchronous = EXTRA");
    connection.Execute("BEGIN IMMEDIATE");
    sqlite3_stmt* insert = connection.Prepare("INSERT INTO Passwords(UserID, UserName, Password) VALUES(?1, ?2, ?3)");
    for (const auto& row : rows) {
        for (int i = 0; i < 3; ++i) {
            sqlite3_bind_text(insert, i + 1, row[i].data(), static_cast<int>(row[i].size()), SQLITE_STATIC);
        }
        if (sqlite3_step(insert) != SQLITE_DONE) {
            std::fprintf(stderr, "insert %s: %s\n", row[0].c_str(), sqlite3_errmsg(connection.db.get()));
            std::exit(1);
        }
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    connection.Execute("COMMIT");
}

// The batch's lines ID:NAME:LEVEL:PASSWORD, enciphered as new PasswordTexts.
int Insert(const char* file, const char* lines) {
    std::ifstream in(lines);
    std::vector<std::array<std::string, 3>> rows;
    for (std::string line; std::getline(in, line);) {
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        const auto third = line.find(':', second + 1);
        const std::string plain = line.substr(third + 1) + "|" + line.substr(second + 1, third - second - 1) +
                                  "|2026-11-02 14:05:09|2027-01-31 14:05:09";
        rows.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1),
                        CryptText(CryptMode::Encipher, kDefaultKeyPhrase, plain).value()});
    }
    const Connection connection(file);
    InsertAll(connection, rows);
    return 0;
}

// The CSV that --csv writes: a header, then one unquoted row a line.
int Import(const char* file, const char* schemaFile, const char* csv) {
    std::vector<std::string> schema;
    {
        const Connection source(schemaFile, SQLITE_OPEN_READONLY);
        sqlite3_stmt* statements = source.Prepare(
            "SELECT sql FROM sqlite_schema WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%' ORDER BY rowid");
        while (sqlite3_step(statements) == SQLITE_ROW) {
            schema.push_back(Column(statements, 0));
        }
        sqlite3_finalize(statements);
    }
    std::ifstream in(csv);
    std::vector<std::array<std::string, 3>> rows;
    std::string line;
    std::getline(in, line);
    long undeciphered = 0;
    while (std::getline(in, line)) {
        const auto first = line.find(',');
        const auto second = line.find(',', first + 1);
        rows.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)});
        undeciphered += Plain(rows.back()[2]).find('|') == std::string::npos;
    }
    const Connection connection(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    connection.Execute("BEGIN IMMEDIATE");
    for (const auto& statement : schema) {
        connection.Execute(statement);
    }
    // The record counter's row, which the triggers keep.
    connection.Execute(std::string("ATTACH '") + schemaFile + "' AS source");
    for (const auto& statement : schema) {
        if (statement.rfind("CREATE TABLE ", 0) == 0 && statement.find("Passwords") == std::string::npos) {
            const auto name = statement.substr(13, statement.find_first_of(" (", 13) - 13);
            connection.Execute("INSERT INTO main." + name + " SELECT * FROM source." + name);
        }
    }
    connection.Execute("COMMIT");
    connection.Execute("DETACH source");
    InsertAll(connection, rows);
    return undeciphered == 0 ? 0 : 1;
}

int BatchLines(long count, const char* out) {
    std::ofstream lines(out);
    for (long i = 0; i < count; ++i) {
        lines << "BATCHUSER" << i << ":BATCH USER " << i << ":" << (i % 5 + 1) << ":BATCHPASS" << i << "\n";
    }
    return lines ? 0 : 1;
}

// The header mdb-export writes, then every row of the file; the generated IDs, names and
// ciphers hold no comma or quote.
int Csv(const char* file, const char* out) {
    const Connection connection(file, SQLITE_OPEN_READONLY);
    sqlite3_stmt* rows = connection.Prepare("SELECT UserID, UserName, Password FROM Passwords ORDER BY rowid");
    std::ofstream csv(out);
    csv << "UserID,UserName,Password\n";
    while (sqlite3_step(rows) == SQLITE_ROW) {
        csv << Column(rows, 0) << "," << Column(rows, 1) << "," << Column(rows, 2) << "\n";
    }
    sqlite3_finalize(rows);
    return csv ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const auto is = [&](const char* mode, int operands) {
        return argc == operands + 2 && std::strcmp(argv[1], mode) == 0;
    };
    if (is("--scan", 1) || (argc == 4 && std::strcmp(argv[1], "--scan") == 0 && std::strcmp(argv[3], "--json") == 0)) {
        return Scan(argv[2], argc == 4);
    }
    if (is("--show", 2)) {
        return Show(argv[2], argv[3]);
    }
    if (is("--insert", 2)) {
        return Insert(argv[2], argv[3]);
    }
    if (is("--import", 3)) {
        return Import(argv[2], argv[3], argv[4]);
    }
    if (is("--batch-lines", 2)) {
        return BatchLines(std::stol(argv[2]), argv[3]);
    }
    if (is("--csv", 2)) {
        return Csv(argv[2], argv[3]);
    }
    std::fprintf(stderr,
                 "usage: %s --scan FILE [--json] | --show FILE ID | --insert FILE LINES | "
                 "--import FILE SCHEMA CSV | --batch-lines N OUT | --csv FILE OUT\n",
                 argv[0]);
    return 2;
}
