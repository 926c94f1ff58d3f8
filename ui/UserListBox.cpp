// Filling and reading the user list box.
#include "ui/UserListBox.h"

#include "records/UserRecordAccess.h"
#include "records/UserRecordBoxes.h"
#include "text/CodePage.h"
#include "text/QtText.h"

#include <QAbstractListModel>
#include <QItemSelectionModel>

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace tallowick {
namespace {

// A damaged counter must not make the list reserve absurdly much.
constexpr long kMostReserved = 1L << 22;

constexpr std::string_view kSeparator = ", ";

// The order of Qt's case-insensitive comparison, taken once per code of the code page: every
// character of a line is one UTF-16 unit, and Qt compares such strings unit by unit, so
// comparing the codes' ranks in that order sorts the same way without folding each time.
class LineOrder {
public:
    LineOrder() {
        std::array<int, 256> codes{};
        std::array<QString, 256> single;
        for (int code = 0; code < 256; ++code) {
            const auto unit = static_cast<char16_t>(codepage::ToUnicode(static_cast<unsigned char>(code)));
            unicode_[static_cast<size_t>(code)] = unit;
            single[static_cast<size_t>(code)] = QString(QChar(unit));
            codes[static_cast<size_t>(code)] = code;
        }
        const auto before = [&](int a, int b) {
            return single[static_cast<size_t>(a)].compare(single[static_cast<size_t>(b)], Qt::CaseInsensitive) < 0;
        };
        std::stable_sort(codes.begin(), codes.end(), before);
        // Letters that differ only in case share a rank; ranks start at 1, above the padding.
        std::uint8_t rank = 1;
        for (size_t i = 0; i < codes.size(); ++i) {
            if (i > 0 && before(codes[i - 1], codes[i])) {
                ++rank;
            }
            ranks_[static_cast<size_t>(codes[i])] = rank;
        }
    }

    std::uint8_t Rank(char c) const { return ranks_[static_cast<unsigned char>(c)]; }
    char16_t Unicode(char c) const { return unicode_[static_cast<unsigned char>(c)]; }

    UserLines::Key KeyOf(std::string_view line) const {
        std::array<char, UserLines::kKeyLength> first{};
        const size_t filled = std::min(line.size(), first.size());
        std::copy_n(line.begin(), filled, first.begin());
        UserLines::Key key{};
        for (size_t word = 0; word < key.size(); ++word) {
            std::uint64_t packed = 0;
            for (size_t i = word * 8; i < word * 8 + 8; ++i) {
                packed = packed << 8 | (i < filled ? Rank(first[i]) : 0U);
            }
            key[word] = packed;
        }
        return key;
    }

    // Qt's order regardless of case; then, between lines equal in it, Qt's exact order.
    int Compare(std::string_view a, std::string_view b) const {
        const size_t common = std::min(a.size(), b.size());
        for (size_t i = 0; i < common; ++i) {
            if (Rank(a[i]) != Rank(b[i])) {
                return Rank(a[i]) < Rank(b[i]) ? -1 : 1;
            }
        }
        if (a.size() != b.size()) {
            return a.size() < b.size() ? -1 : 1;
        }
        for (size_t i = 0; i < common; ++i) {
            if (Unicode(a[i]) != Unicode(b[i])) {
                return Unicode(a[i]) < Unicode(b[i]) ? -1 : 1;
            }
        }
        return 0;
    }

private:
    std::array<char16_t, 256> unicode_{};
    std::array<std::uint8_t, 256> ranks_{};
};

const LineOrder& Order() {
    static const LineOrder order;
    return order;
}

} // namespace

// The sorted lines behind the list box, given to the view one line at a time as it paints.
class UserLineModel final : public QAbstractListModel {
public:
    explicit UserLineModel(QObject* parent) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !Holds(index.row())) {
            return {};
        }
        return ToQString(Line(index.row()));
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return Holds(index.row()) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                                  : Qt::NoItemFlags;
    }

    void Replace(Text texts, std::vector<LinePlace> rows) {
        beginResetModel();
        texts_ = std::move(texts);
        rows_ = std::move(rows);
        endResetModel();
    }

    void Remove(int row) {
        if (!Holds(row)) {
            return;
        }
        beginRemoveRows(QModelIndex(), row, row);
        rows_.erase(rows_.begin() + row);
        endRemoveRows();
    }

    bool Holds(int row) const { return row >= 0 && static_cast<size_t>(row) < rows_.size(); }

    std::string_view Line(int row) const {
        const LinePlace& at = rows_[static_cast<size_t>(row)];
        return std::string_view(texts_).substr(at.offset, at.length);
    }

    std::string_view UserID(int row) const { return Line(row).substr(0, rows_[static_cast<size_t>(row)].idLength); }

private:
    // The lines one after another; a removed line's text stays until the next fill.
    Text texts_;
    std::vector<LinePlace> rows_;
};

void UserLines::Reserve(size_t count) {
    lines_.reserve(count);
}

void UserLines::Add(const Text& userID, const Text& userName) {
    const size_t offset = texts_.size();
    texts_.append(userID).append(kSeparator).append(userName);
    const std::string_view line = std::string_view(texts_).substr(offset);
    lines_.push_back({Order().KeyOf(line),
                      {offset, static_cast<std::uint32_t>(userID.size()), static_cast<std::uint32_t>(line.size())}});
}

UserLines ReadEveryUserLine(AccessModule& module) {
    BusyPointer busy(module.platform);
    UserLines lines;
    const auto failed = OnRecords(module, [&](UserRecordAccess& records) {
        return records.ListUsers(
            [&](long count) { lines.Reserve(static_cast<size_t>(std::min(count, kMostReserved))); },
            [&](const Text& userID, const Text& userName) { lines.Add(userID, userName); });
    });
    if (failed) {
        ShowReadError(module.platform, *failed);
    }
    return lines;
}

UserListBox::UserListBox(QWidget* parent) : QListView(parent), lines_(new UserLineModel(this)) {
    setModel(lines_);
}

void UserListBox::Fill(UserLines lines) {
    const LineOrder& order = Order();
    const std::string_view texts = lines.texts_;
    const auto text = [&](const UserLines::Line& line) { return texts.substr(line.place.offset, line.place.length); };
    std::sort(lines.lines_.begin(), lines.lines_.end(), [&](const UserLines::Line& a, const UserLines::Line& b) {
        for (size_t word = 0; word < a.key.size(); ++word) {
            if (a.key[word] != b.key[word]) {
                return a.key[word] < b.key[word];
            }
        }
        if (const int byText = order.Compare(text(a), text(b)); byText != 0) {
            return byText < 0;
        }
        return text(a).substr(0, a.place.idLength) < text(b).substr(0, b.place.idLength);
    });

    // The keys are done with once sorted; the list keeps only where each line lies.
    std::vector<LinePlace> rows;
    rows.reserve(lines.lines_.size());
    for (const UserLines::Line& line : lines.lines_) {
        rows.push_back(line.place);
    }
    std::vector<UserLines::Line>().swap(lines.lines_);
    lines_->Replace(std::move(lines.texts_), std::move(rows));
    NoCurrentLine();
}

void UserListBox::NoCurrentLine() {
    // Qt would make the first line current when the list takes the focus; a current line has
    // a focus frame and looks selected while More Info and Delete see none. With none current
    // the first Down selects the first line.
    setCurrentIndex(QModelIndex());
}

int UserListBox::count() const {
    return lines_->rowCount();
}

Text UserListBox::LineAt(int row) const {
    return lines_->Holds(row) ? Text(lines_->Line(row)) : Text{};
}

Text UserListBox::UserIDAt(int row) const {
    return lines_->Holds(row) ? Text(lines_->UserID(row)) : Text{};
}

std::optional<SelectedUserLine> UserListBox::SelectedLine() const {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (selected.isEmpty() || !lines_->Holds(selected.front().row())) {
        return std::nullopt;
    }
    const int row = selected.front().row();
    return SelectedUserLine{row, UserIDAt(row), LineAt(row)};
}

void UserListBox::RemoveLine(int row) {
    lines_->Remove(row);
    NoCurrentLine();
}

} // namespace tallowick
