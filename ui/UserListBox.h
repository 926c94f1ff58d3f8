// The list box of users that the list and delete dialogs share: one line "ID, NAME" per user,
// kept sorted by its text, each line knowing the UserID of its own record.
#pragma once

#include "app/AccessModule.h"

#include <QListView>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tallowick {

// Where a line "ID, NAME" lies in a buffer of lines, and how long its ID is.
struct LinePlace {
    size_t offset;
    std::uint32_t idLength;
    std::uint32_t length;
};

// The lines gathered for a list box. Each is kept in the code page, one after another in one
// buffer, with a key of its first letters for the sort, so that a walk over many users costs
// no allocation per user and the sort moves only small entries.
class UserLines {
public:
    // The first letters of a line as their ranks in the list's order; a shorter line is
    // padded with zero, below every rank, so that it comes first.
    static constexpr size_t kKeyLength = 24;
    using Key = std::array<std::uint64_t, kKeyLength / 8>;

    void Reserve(size_t count);
    // The line "userID, userName" of one user.
    void Add(const Text& userID, const Text& userName);

private:
    friend class UserListBox;
    struct Line {
        Key key;
        LinePlace place;
    };
    std::vector<Line> lines_;
    Text texts_;
};

struct SelectedUserLine {
    int row = -1;
    Text userID;
    // The line as shown.
    Text line;
};

// One line per record of UserRecords, walked from the first to past the last. A failing step
// is shown as a read error and ends the walk with the lines read so far.
UserLines ReadEveryUserLine(AccessModule& module);

class UserLineModel;

// A list view over the lines rather than a list of items: an item object per user would cost
// more than the rest of the dialog in time and memory for a list of many users, and a line
// becomes a Qt string only when the view shows it.
class UserListBox : public QListView {
public:
    explicit UserListBox(QWidget* parent);

    // Replaces the lines with these, sorted by their text regardless of letter case. Lines
    // equal in that order keep a fixed order, so the list looks the same at every opening. No
    // line is current or selected.
    void Fill(UserLines lines);
    int count() const;
    Text LineAt(int row) const;
    Text UserIDAt(int row) const;
    // The selected line with its own ID; nothing when no line is selected.
    std::optional<SelectedUserLine> SelectedLine() const;
    // Removes the line and the ID it carries; no line is current afterwards, as after Fill.
    void RemoveLine(int row);

private:
    void NoCurrentLine();

    UserLineModel* lines_;
};

} // namespace tallowick
