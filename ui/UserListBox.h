// The list box of users that the list and delete dialogs share: one line "ID, NAME" per user,
// kept sorted by its text, each line carrying the UserID of its own record.
#pragma once

#include "app/AccessModule.h"

#include <optional>
#include <vector>

class QListWidget;

namespace tallowick {

struct UserLine {
    Text userID;
    // The ID, ", " and the name, as shown.
    Text line;
};

struct SelectedUserLine {
    int row = -1;
    UserLine user;
};

Text UserListLine(const Text& userID, const Text& userName);

// One line per record of UserRecords, walked from the first to past the last. A failing step
// is shown as a read error and ends the walk with the lines read so far.
std::vector<UserLine> ReadEveryUserLine(AccessModule& module);

// Replaces the lines of the list with these, sorted by their text, in one bulk insert.
void FillUserList(QListWidget* list, std::vector<UserLine> lines);

// The selected line with its own ID; nothing when no line is selected.
std::optional<SelectedUserLine> SelectedLine(const QListWidget* list);

} // namespace tallowick
