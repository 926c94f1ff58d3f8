// The program's module-level state: the settings, the record set over the users, the current
// user and the last Yes/No answer. One instance lives for the whole run and is passed to every
// procedure and window that the design lets read or write it. The user file's database stays
// with the record set, which keeps it open: no window needs it. The module's procedure on forms,
// CenterForm, comes with it from app/CenterForm.h.
#pragma once

#include "app/CenterForm.h"
#include "app/Settings.h"
#include "app/Windowing.h"
#include "store/RecordSet.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace tallowick {

class UserRecordAccess;

inline constexpr const char* kUserFileName = "password.mdb";

// The logged-in user as the login leaves it and the dialogs read it. A part of its own, so
// that ReadUser's steps can fill it where no module and no window exist.
struct CurrentUserState {
    Text CurrentUserID;
    Text CurrentUserName;
    Text CurrentPassword;
    Text CurrentLevel;
    Text CurrentLastChange;
    Text CurrentExpires;
};

struct AccessModule : CurrentUserState {
    AccessModule(Windowing& windowing, Settings settings, std::filesystem::path programFolder)
        : platform(windowing), settings(std::move(settings)), programFolder(std::move(programFolder)) {}

    Windowing& platform;
    const Settings settings;
    const std::filesystem::path programFolder;

    std::unique_ptr<RecordSet> UserRecords;
    // The keeper's way to the records (records/UserRecordAccess.h) when this process may not
    // open the users itself; UserRecords is then empty. Shared, as it is declared above this
    // layer.
    std::shared_ptr<UserRecordAccess> RecordKeeper;

    MsgBoxAnswer LastAnswer = MsgBoxAnswer::None;

    std::filesystem::path UserFilePath() const { return programFolder / kUserFileName; }
};

} // namespace tallowick
