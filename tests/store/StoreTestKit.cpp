// Shell, lock holder, raw reads and unusable files for the store and start-up tests.
#include "StoreTestKit.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <unistd.h>

namespace tallowick::testing {
namespace fs = std::filesystem;

std::unique_ptr<RecordSet> OpenRecordSet(const fs::path& file) {
    auto database = OpenDatabase(file);
    if (!database) {
        ADD_FAILURE() << "OpenDatabase: " << database.error().number << " " << database.error().description;
        return nullptr;
    }
    auto records = CreateDynaset(database.value(), "Passwords");
    if (!records) {
        ADD_FAILURE() << "CreateDynaset: " << records.error().number << " " << records.error().description;
        return nullptr;
    }
    return std::move(records).value();
}

LockHolder::LockHolder(const fs::path& file, const std::string& statements)
    : shell_({"sqlite3", "-bail", file.string()}) {
    if (!shell_.started()) {
        ADD_FAILURE() << "cannot start sqlite3";
        return;
    }
    // The shell prints the mark only once the statements have run; with -bail it quits otherwise.
    if (!shell_.Write(statements + ";\n.print locked\n")) {
        return;
    }
    constexpr int kLongestStatementMs = 60'000;
    std::string line;
    while (!locked_ && shell_.ReadLine(line, kLongestStatementMs)) {
        locked_ = line == "locked";
    }
}

LockHolder::~LockHolder() {
    // End of input: the shell rolls back and quits.
    shell_.CloseInput();
    shell_.Wait();
}

namespace {

void WriteBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

void MakeShellFile(const fs::path& file, const std::string& sql) {
    if (!RunShell(file, sql)) {
        ADD_FAILURE() << "the shell refused: " << sql;
    }
}

void RandomBytes(const fs::path& file) {
    std::mt19937 generator(1234);
    std::string bytes(4096, '\0');
    std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<char>(generator() & 0xFF); });
    WriteBytes(file, bytes);
}

void TextFile(const fs::path& file) {
    WriteBytes(file, "UserID,UserName,Password\r\nADMIN,SYSTEM ADMINISTRATOR,0A1B\r\n");
}

void ZeroBytes(const fs::path& file) {
    WriteBytes(file, "");
}

void LegacyJetFile(const fs::path& file) {
    fs::copy_file(fs::path(TALLOWICK_TEST_DATA) / "password-jet4.mdb", file);
}

void OtherTableOnly(const fs::path& file) {
    MakeShellFile(file, "CREATE TABLE Users(UserID TEXT, UserName TEXT, Password TEXT);"
                        "INSERT INTO Users VALUES('ADMIN', 'SYSTEM ADMINISTRATOR', '0A1B');");
}

void PasswordsIsAView(const fs::path& file) {
    MakeShellFile(file, "CREATE TABLE Users(UserID TEXT, UserName TEXT, Password TEXT);"
                        "CREATE VIEW Passwords AS SELECT UserID, UserName, Password FROM Users;");
}

void WithoutUserID(const fs::path& file) {
    MakeShellFile(file, "CREATE TABLE Passwords(UserName TEXT, Password TEXT);");
}
void WithoutUserName(const fs::path& file) {
    MakeShellFile(file, "CREATE TABLE Passwords(UserID TEXT, Password TEXT);");
}
void WithoutPassword(const fs::path& file) {
    MakeShellFile(file, "CREATE TABLE Passwords(UserID TEXT, UserName TEXT);");
}

// A real user table whose first page, which holds the schema, is overwritten.
void DamagedSchemaPage(const fs::path& file) {
    MakeShellFile(file, "CREATE TABLE Passwords(UserID TEXT, UserName TEXT, Password TEXT);");
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    stream.seekp(100);
    const std::string garbage(400, '\xFF');
    stream.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

void Folder(const fs::path& file) {
    fs::create_directory(file);
}

void Unreadable(const fs::path& file) {
    MakeShellFile(file, "CREATE TABLE Passwords(UserID TEXT, UserName TEXT, Password TEXT);");
    fs::permissions(file, fs::perms::none);
}

} // namespace

void PrintTo(const UnusableFileKind& kind, std::ostream* out) {
    *out << kind.name;
}

const std::vector<UnusableFileKind>& UnusableFileKinds() {
    static const std::vector<UnusableFileKind> kinds = {
        {"RandomBytes", RandomBytes, SQLITE_NOTADB, true, false},
        {"TextFile", TextFile, SQLITE_NOTADB, true, false},
        {"LegacyJetFile", LegacyJetFile, SQLITE_NOTADB, true, false},
        {"DamagedSchemaPage", DamagedSchemaPage, SQLITE_CORRUPT, true, false},
        {"Folder", Folder, SQLITE_CANTOPEN, true, false},
        {"Unreadable", Unreadable, SQLITE_CANTOPEN, true, true},
        {"ZeroBytes", ZeroBytes, SQLITE_ERROR, false, false},
        {"OtherTableOnly", OtherTableOnly, SQLITE_ERROR, false, false},
        {"PasswordsIsAView", PasswordsIsAView, SQLITE_ERROR, false, false},
        {"WithoutUserID", WithoutUserID, SQLITE_ERROR, false, false},
        {"WithoutUserName", WithoutUserName, SQLITE_ERROR, false, false},
        {"WithoutPassword", WithoutPassword, SQLITE_ERROR, false, false},
    };
    return kinds;
}

std::vector<std::string> FolderSnapshot(const fs::path& folder) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string line = entry.path().filename().string();
        if (entry.is_directory()) {
            line += "/";
        } else {
            const std::string bytes = FileBytes(entry.path());
            line +=
                " " + std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
        }
        entries.push_back(line);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace tallowick::testing
