// Main: opens the user file, then shows the main window and the login dialog over it, or
// reports a missing or unusable user file and ends the program; and the reads before it.
#pragma once

#include "app/AccessModule.h"

namespace tallowick {

// The two windows Main shows; the Qt program passes its real forms.
class StartWindows {
public:
    virtual ~StartWindows() = default;
    virtual void ShowMainForm() = 0;      // without waiting
    virtual void ShowLoginDialog() = 0;   // modally
};

inline constexpr const char* kMissingFileTitle = "Missing or Corrupt Password File";

// The users as Main opens them before any window: the record set, and the user file's
// database when they are kept in a file; or the keeper's way to them, when this process may
// not open them itself.
struct UserRecordsOpening {
    std::shared_ptr<Database> database;
    Outcome<std::unique_ptr<RecordSet>> records = Error{};
    std::shared_ptr<UserRecordAccess> keeper;
};

// Over the server's table when the settings name one, else over the user file in the folder.
// Why it failed does not matter to the user, who is told one thing.
UserRecordsOpening OpenUserRecords(const Settings& settings, const std::filesystem::path& programFolder);

// What the program reads before its first window, which needs no window system: it runs on
// a second thread while Qt connects to the display. The users are opened only with usable
// settings.
struct StartReads {
    Outcome<Settings> settings = Error{};
    UserRecordsOpening users;
};
StartReads ReadBeforeWindows(const std::filesystem::path& programFolder);

void Main(AccessModule& module, StartWindows& windows);
// The same with the users opened beforehand by OpenUserRecords.
void Main(AccessModule& module, StartWindows& windows, UserRecordsOpening opened);

// The box of a settings file that cannot be used, before Main runs; then the end.
void ReportUnusableSettings(Windowing& windowing, const Error& error);

} // namespace tallowick
