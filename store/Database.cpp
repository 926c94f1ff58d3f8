// SQLite connection handling for the user file.
#include "Database.h"

#include "store/SqliteStore.h"

#include "UserTableSchema.h"
#include "store/StoreRules.h"
#include "text/CodePage.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallowick {

void ConnectionCloser::operator()(sqlite3* connection) const {
    sqlite3_close_v2(connection);
}
void StatementFinalizer::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

Error Database::LastError(int resultCode) const {
    const int extended = connection_ ? sqlite3_extended_errcode(connection_.get()) : resultCode;
    const char* message = connection_ ? sqlite3_errmsg(connection_.get()) : sqlite3_errstr(resultCode);
    // The connection may hold an older error than the one just returned; trust the return code.
    if ((extended & 0xFF) != (resultCode & 0xFF)) {
        return Error{resultCode, codepage::FromUtf8Lossy(sqlite3_errstr(resultCode))};
    }
    return Error{extended, codepage::FromUtf8Lossy(message)};
}

Status Database::check(int resultCode) const {
    if (resultCode == SQLITE_OK || resultCode == SQLITE_ROW || resultCode == SQLITE_DONE) {
        return {};
    }
    return LastError(resultCode);
}

Outcome<StatementHandle> Database::Prepare(const char* sql) const {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v3(connection_.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    StatementHandle statement(raw);
    if (rc != SQLITE_OK) {
        return LastError(rc);
    }
    return statement;
}

Status Database::Execute(const char* sql) const {
    return check(sqlite3_exec(connection_.get(), sql, nullptr, nullptr, nullptr));
}

namespace {

void FoldFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
    if (text == nullptr) {
        sqlite3_result_null(context);
        return;
    }
    const std::string folded = FoldUtf8(std::string_view(text, sqlite3_value_bytes(arguments[0])));
    sqlite3_result_text(context, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}

Outcome<std::shared_ptr<Database>> Connect(const std::filesystem::path& path, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    auto database = std::make_shared<Database>(ConnectionHandle(raw));
    if (rc != SQLITE_OK) {
        if (raw == nullptr) {
            return Error{rc, codepage::FromUtf8Lossy(sqlite3_errstr(rc))};
        }
        return database->LastError(rc);
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, kLockWaitMilliseconds);
    sqlite3_create_function_v2(raw, kFoldFunction, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               FoldFunction, nullptr, nullptr, nullptr);
    // Our own schema objects use nothing the program registers, so a file from elsewhere
    // gains nothing by running its triggers or views with the program's functions.
    if (auto status = database->Execute("PRAGMA trusted_schema = OFF"); !status) {
        return status.error();
    }
    // A changed or deleted record's old cipher text is overwritten, not left in a free page,
    // whatever default the platform's SQLite was built with.
    if (auto status = database->Execute("PRAGMA secure_delete = ON"); !status) {
        return status.error();
    }
    return database;
}

// The first read of the file: SQLite opens lazily, so garbage and unreadable files only
// show here. Also leaves a file that another tool switched to WAL back in rollback mode,
// since WAL does not work on a network share.
Status Validate(const Database& database) {
    auto statement = database.Prepare("PRAGMA journal_mode");
    if (!statement) {
        return statement.error();
    }
    const int rc = sqlite3_step(statement.value().get());
    if (rc != SQLITE_ROW) {
        return database.LastError(rc);
    }
    const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(statement.value().get(), 0));
    const bool wal = mode != nullptr && std::strcmp(mode, "wal") == 0;
    statement.value().reset();
    if (wal) {
        if (auto status = database.Execute("PRAGMA journal_mode = DELETE"); !status) {
            return status;
        }
    }
    if (auto status = database.Execute("SELECT count(*) FROM sqlite_schema"); !status) {
        return status;
    }
    // Every commit reaches the disk before the write is confirmed. FULL is not enough: it
    // syncs the file and the journal but not the folder after the journal is deleted, so a
    // power cut soon after a confirmed write can bring the journal back and roll the write back.
    return database.Execute("PRAGMA synchronous = EXTRA");
}

// Only the owner may read a new user file, whatever the umask: the record cipher is no hash.
// In a folder that belongs to another group (a folder the workstation's users share), the file
// takes that group and the group may read and write it too. SQLite gives its journal the same.
void RestrictNewFile(int fd, const std::filesystem::path& path) {
    mode_t mode = S_IRUSR | S_IWUSR;
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    struct stat folderState {};
    struct stat fileState {};
    if (::stat(folder.c_str(), &folderState) == 0 && folderState.st_gid != ::getegid()) {
        // Fails for a group the user is not in; the file then stays the owner's alone.
        (void)::fchown(fd, static_cast<uid_t>(-1), folderState.st_gid);
        if (::fstat(fd, &fileState) == 0 && fileState.st_gid == folderState.st_gid) {
            mode |= S_IRGRP | S_IWGRP;
        }
    }
    (void)::fchmod(fd, mode);
}

} // namespace

Outcome<std::shared_ptr<Database>> OpenDatabase(const std::filesystem::path& path) {
    // A connection serves one thread only, so SQLite's lock around every call would be cost alone.
    auto database = Connect(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (!database) {
        return database.error();
    }
    if (auto status = Validate(*database.value()); !status) {
        return status.error();
    }
    return database;
}

std::filesystem::path LinkTarget(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec)) {
        return path;
    }
    const auto target = std::filesystem::read_symlink(path, ec);
    if (ec) {
        return path;
    }
    return target.is_absolute() ? target : path.parent_path() / target;
}

Outcome<std::shared_ptr<Database>> CreateUserFile(const std::filesystem::path& link) {
    // O_EXCL refuses a link, even a dangling one; the file belongs where it points.
    const auto path = LinkTarget(link);
    // O_EXCL makes "refuse an existing file" atomic; SQLite takes an empty file as a new database.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        const int saved = errno;
        return Error{SQLITE_CANTOPEN, codepage::FromUtf8Lossy(std::strerror(saved))};
    }
    RestrictNewFile(fd, path);
    ::close(fd);
    auto database = OpenDatabase(path);
    Status created = database ? CreateUserTable(*database.value()) : Status(database.error());
    if (!created) {
        database = Error{};
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return created.error();
    }
    return database;
}

void Database::RollbackTransaction() {
    sqlite3_exec(get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace tallowick
