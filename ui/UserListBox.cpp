// Filling and reading the user list box.
#include "ui/UserListBox.h"

#include "records/UserRecords.h"

#include "store/CodePage.h"
#include "ui/QtText.h"

#include <QListWidget>
#include <QSignalBlocker>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace tallowick {
namespace {

// A damaged counter must not make the list reserve absurdly much.
constexpr long kMostReserved = 1L << 22;

Text AsText(const QByteArray& bytes) {
    return Text(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QByteArray AsBytes(const Text& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The order of Qt's case-insensitive comparison, taken once per code of the code page: every
// character of a line is one UTF-16 unit, and Qt compares such strings unit by unit, so the
// codes' ranks in that order make a key that sorts the same way without folding each time.
class LineOrder {
public:
    static constexpr size_t kKeyLength = 16;
    // The ranks of the first letters, one past each so that a shorter line comes first.
    using Key = std::array<std::uint64_t, 2>;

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
        // Letters that differ only in case share a rank, so one past the highest still fits a byte.
        std::uint8_t rank = 1;
        for (size_t i = 0; i < codes.size(); ++i) {
            if (i > 0 && before(codes[i - 1], codes[i])) {
                ++rank;
            }
            ranks_[static_cast<size_t>(codes[i])] = rank;
        }
    }

    QString ToQString(const Text& text) const {
        QString out(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
        char16_t* unit = reinterpret_cast<char16_t*>(out.data());
        for (const char c : text) {
            *unit++ = unicode_[static_cast<unsigned char>(c)];
        }
        return out;
    }

    Key KeyOf(const Text& text) const {
        Key key{};
        for (size_t i = 0; i < kKeyLength; ++i) {
            std::uint64_t& part = key[i / 8];
            part <<= 8;
            if (i < text.size()) {
                part |= ranks_[static_cast<unsigned char>(text[i])];
            }
        }
        return key;
    }

private:
    std::array<char16_t, 256> unicode_{};
    std::array<std::uint8_t, 256> ranks_{};
};

} // namespace

Text UserListLine(const Text& userID, const Text& userName) {
    return userID + ", " + userName;
}

std::vector<UserLine> ReadEveryUserLine(AccessModule& module) {
    BusyPointer busy(module.platform);
    RecordSet& records = *module.UserRecords;
    std::vector<UserLine> lines;
    // The count only sizes the vector; a count that cannot be read costs growth, nothing else.
    if (auto count = records.RecordCount(); count && count.value() > 0) {
        lines.reserve(static_cast<size_t>(std::min(count.value(), kMostReserved)));
    }
    if (auto moved = records.MoveFirst(); !moved) {
        ShowReadError(module.platform, moved.error());
        return lines;
    }
    while (!records.Eof()) {
        auto id = records.Fields("UserID");
        if (!id) {
            ShowReadError(module.platform, id.error());
            break;
        }
        auto name = records.Fields("UserName");
        if (!name) {
            ShowReadError(module.platform, name.error());
            break;
        }
        lines.push_back({id.value(), UserListLine(id.value(), name.value())});
        if (auto moved = records.MoveNext(); !moved) {
            ShowReadError(module.platform, moved.error());
            break;
        }
    }
    return lines;
}

void FillUserList(QListWidget* list, std::vector<UserLine> lines) {
    static const LineOrder order;
    // Each line gets a sort key of its first letters, so that nearly every comparison is
    // decided by the key alone; the sort moves only these small entries.
    struct Entry {
        LineOrder::Key key;
        std::uint32_t row;
    };
    std::vector<Entry> entries;
    entries.reserve(lines.size());
    std::vector<QString> texts;
    texts.reserve(lines.size());
    std::vector<Text> ids;
    ids.reserve(lines.size());
    // Each line is converted once and its text freed as it goes, so the lines are not held
    // twice over while the list fills.
    for (auto& line : lines) {
        entries.push_back({order.KeyOf(line.line), static_cast<std::uint32_t>(texts.size())});
        texts.push_back(order.ToQString(line.line));
        Text().swap(line.line);
        ids.push_back(std::move(line.userID));
    }
    std::vector<UserLine>().swap(lines);

    // Text order regardless of letter case, as a sorted list box keeps it; equal texts keep a
    // fixed order so that the list looks the same at every opening.
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.key != b.key) {
            return a.key < b.key;
        }
        const QString& left = texts[a.row];
        const QString& right = texts[b.row];
        if (const int byText = left.compare(right, Qt::CaseInsensitive); byText != 0) {
            return byText < 0;
        }
        if (left != right) {
            return left < right;
        }
        return ids[a.row] < ids[b.row];
    });

    QStringList sorted;
    sorted.reserve(static_cast<qsizetype>(entries.size()));
    for (const Entry& entry : entries) {
        sorted.append(std::move(texts[entry.row]));
    }
    std::vector<QString>().swap(texts);

    list->clear();
    list->addItems(sorted);
    // The IDs are never shown, so the view need not hear of each one as it is set.
    const QSignalBlocker quiet(list->model());
    for (int row = 0; row < list->count(); ++row) {
        list->item(row)->setData(Qt::UserRole, AsBytes(ids[entries[static_cast<size_t>(row)].row]));
    }
}

std::optional<SelectedUserLine> SelectedLine(const QListWidget* list) {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty()) {
        return std::nullopt;
    }
    QListWidgetItem* item = selected.front();
    return SelectedUserLine{
        list->row(item), {AsText(item->data(Qt::UserRole).toByteArray()), FromQString(item->text()).value_or(Text{})}};
}

} // namespace tallowick
